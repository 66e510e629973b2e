// Applying a job's transformations to one document.
#include "kernel/mapping/tqkmapping.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "catalog/tqsysfield.h"
#include "catalog/tqsysmapping.h"
#include "foundation/tqserverutil/tqvalue.h"
#include "kernel/errors/tqkmessages.h"

namespace {

// Applies the enabled transformations that a job's field rows name for one activity, relation and
// direction. Execute walks the field rows in collection order and passes each matching mapping to
// ActionScript or MappingTable, by its type. Both work on the document's own fields, so a later
// row sees what an earlier one left there. The first failure ends the run with -1 and does not
// undo earlier changes. Parsed tables and announced names stay in the object between calls, while
// the occurrence counts start afresh in each Execute.
constexpr unsigned kMsgFailed = 1;
constexpr unsigned kMsgApplying = 2;
constexpr std::size_t kLookupTextCapacity = 256;  // 255 characters and a terminator

// Objects of another type are skipped, and a null collection gives an empty vector. The vector
// holds plain pointers, so it must not outlive the objects in the collection.
template <class T>
std::vector<T*> All(CTQCollection* collection) {
  std::vector<T*> out;
  if (!collection) return out;
  POSITION pos = collection->GetStartObjectPosition();
  CTQObject* obj = nullptr;
  while (pos && collection->GetNextObject(pos, obj) == 0)
    if (T* e = dynamic_cast<T*>(obj)) out.push_back(e);
  return out;
}

// The position of the field that the occurrence-th row naming it applies
// to: the occurrence-th field of that name, or the last one when the array
// holds fewer; -1 when none has the name.
int FieldPosition(const TQKFieldArray& fields, const std::string& name, int occurrence) {
  int last = -1, seen = 0;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!fields[i] || fields[i]->name != name) continue;
    last = static_cast<int>(i);
    // seen counts from 0: with fields A, B, A, occurrence 0 gives position 0 and occurrence 1
    // gives position 2. Occurrence 5 runs off the end and also gives 2, through last.
    if (seen++ == occurrence) return last;
  }
  return last;
}

// Whether text is a whole number for a numeric buffer. The conversion reads
// leading digits only ("eighty" would become 0): a lookup replacement must
// not turn into a different number without a word.
bool IsNumericType(short t) {
  switch (t) {
    case TQ_TYPE_NUMERIC: case TQ_TYPE_DECIMAL: case TQ_TYPE_INTEGER: case TQ_TYPE_SMALLINT:
    case TQ_TYPE_FLOAT: case TQ_TYPE_REAL: case TQ_TYPE_DOUBLE: case TQ_TYPE_BIGINT:
    case TQ_TYPE_TINYINT: case TQ_TYPE_BIT:
      return true;
    default:
      return false;
  }
}

// Trims spaces at both ends, then requires strtod to use up all that is left. " 12 " and "2.5"
// pass, "12x" stops at the x and fails, and blank text is refused before parsing.
bool WholeNumber(const std::string& text) {
  std::size_t b = text.find_first_not_of(' ');
  if (b == std::string::npos) return false;
  std::size_t e = text.find_last_not_of(' ');
  std::string core = text.substr(b, e - b + 1);
  char* end = nullptr;
  std::strtod(core.c_str(), &end);
  return end && *end == '\0' && end != core.c_str();
}

}  // namespace

CTQKMapping::CTQKMapping() = default;
CTQKMapping::~CTQKMapping() = default;

std::string CTQKMapping::MessageText(unsigned id, const std::string& name) {
  switch (id) {
    case kMsgFailed: return TQKFormat("Error encountered on this Data Transformation: %s", {name});
    case kMsgApplying: return TQKFormat("Applying Data Transformation: %s", {name});
    default: return "";
  }
}

const std::string& CTQKMapping::GetNativeErrorText() {
  // The returned reference is to m_result, so the next call changes the text a caller still refers
  // to.
  m_result = m_error.GetText();
  return m_result;
}

TQLong CTQKMapping::ActionScript(TQKFieldArray& fields, const std::string& script, TQInOut role, int asCondition,
                                 int& holds) {
  if (m_script.ExecuteScript(fields, script, role, asCondition, holds) == -1) {
    // GetNativeErrorText reads m_error alone, so the script's own text has to be copied over here.
    m_error.SetError(m_script.GetNativeErrorText(), TQK_LEVEL_ACTION);
    return -1;
  }
  return 0;
}

// Returns 0 whenever there is nothing to replace: no such field, no value, a value that does not
// convert to text, or no entry in the table. Only a replacement the field cannot take gives -1.
TQLong CTQKMapping::MappingTable(TQKFieldArray& fields, int position, const std::string& mappingName,
                                 const std::string& when, const std::string& to) {
  if (position < 0 || position >= static_cast<int>(fields.size()) || !fields[position]) return 0;
  tagTQFieldInfo& field = *fields[position];
  // The separator keeps joined names apart: "ab" with "c" and "a" with "bc" would otherwise share
  // one key.
  std::string key = mappingName + '\x1f' + field.name;
  auto& table = m_tables[key];
  // operator[] inserts a null pointer for a new key, so null means not parsed yet. Once a table
  // exists for the key, when and to are not read again.
  if (!table) {
    table = std::make_unique<CTQKMappingTable>();
    table->Parse(when, to);
  }
  if (!field.value || (field.indicator && *field.indicator == TQ_NULL_DATA)) return 0;

  char text[kLookupTextCapacity] = {};
  TQLen length = field.indicator ? *field.indicator : TQ_NTS;
  if (ConvertFieldValue(field.value, field.cType, length, text, TQ_TYPE_CHAR, sizeof text) != 0) return 0;
  std::string replacement;
  // The match is exact, case and spaces included.
  if (table->Lookup(text, replacement) != 0) return 0;

  // Converted into a scratch buffer first: a text that is no value of the
  // field's type must not leave the field cleared.
  std::size_t size = field.bufferLength > 0 ? static_cast<std::size_t>(field.bufferLength) : 0;
  if (size == 0) return 0;
  std::vector<char> scratch(size, '\0');
  // An empty replacement, which the table gives for a "when" entry without a "to" entry, fails the
  // number check, so a numeric field reports an error instead of becoming 0.
  if ((IsNumericType(field.cType) && !WholeNumber(replacement)) ||
      ConvertFieldValue(replacement.c_str(), TQ_TYPE_CHAR, TQ_NTS, scratch.data(), field.cType, size) != 0) {
    m_error.SetError("The value \"" + replacement + "\" cannot be stored in the field " + field.name,
                     TQK_LEVEL_ACTION);
    return -1;
  }
  std::memcpy(field.value, scratch.data(), size);
  if (field.indicator) {
    // A text may change its length, for example from "Y" to "Yes", so the indicator goes from 1 to
    // 3. Other types keep the indicator they had.
    if (field.cType == TQ_TYPE_CHAR)
      *field.indicator = static_cast<TQLen>(strnlen(static_cast<const char*>(field.value), size));
  }
  return 0;
}

TQLong CTQKMapping::Execute(CTQSysCats* cats, MAPPING_TYPE direction, const std::string& activity,
                            const std::string& relation, TQKFieldArray& fields) {
  m_error.ClearError();
  // A job without field rows or without mappings has nothing to apply, and that counts as success.
  if (!cats || !cats->m_fields || !cats->m_mappings || cats->m_fields->GetCount() == 0 ||
      cats->m_mappings->GetCount() == 0)
    return 0;
  std::vector<CTQSysMapping*> mappings = All<CTQSysMapping>(cats->m_mappings);
  std::map<std::string, int> occurrences;  // lookup rows met per field name

  for (CTQSysField* row : All<CTQSysField>(cats->m_fields)) {
    if (row->ActivityName != activity || row->RelationName != relation) continue;
    // A direction other than in or out leaves the pointer null, so each row is skipped and Execute
    // returns 0.
    const std::string* mappingName = direction == TQK_MAPPING_IN    ? &row->InMapping
                                     : direction == TQK_MAPPING_OUT ? &row->OutMapping
                                                                    : nullptr;
    if (!mappingName || mappingName->empty()) continue;
    bool rowCounted = false;
    for (CTQSysMapping* m : mappings) {
      if (m->MappingName != *mappingName || m->Enabled == 0) continue;
      // insert reports true only for a new name, so a mapping is announced once in the object's
      // lifetime, not once per document.
      if (m_announced.insert(m->MappingName).second)
        m_error.SetError(MessageText(kMsgApplying, m->MappingName), TQK_LEVEL_INFO);
      TQLong rc = 0;
      if (m->MappingType == TQ_MAPPING_SCRIPT) {
        // The script runs for its effect on the fields, not as a condition, so holds is not looked
        // at afterwards.
        int holds = 0;
        rc = ActionScript(fields, m->MappingScript, direction == TQK_MAPPING_IN ? TQ_INOUT_IN : TQ_INOUT_OUT, 0,
                          holds);
      } else if (m->MappingType == TQ_MAPPING_TABLE) {
        // Only lookup mappings advance this count; a script gets the whole field array and needs
        // no position.
        int& occurrence = occurrences[row->FieldName];
        int position = FieldPosition(fields, row->FieldName, occurrence);
        if (!rowCounted) {
          ++occurrence;
          rowCounted = true;
        }
        rc = MappingTable(fields, position, m->MappingName, m->MappingTableWhen, m->MappingTableTo);
      } else {
        m_error.SetError(TQK_INVALID_MAPPING_TYPE, TQK_LEVEL_ACTION);
        rc = -1;
      }
      if (rc == -1) {
        m_error.SetError(MessageText(kMsgFailed, m->MappingName), TQK_LEVEL_ACTION);
        return -1;
      }
    }
  }
  return 0;
}
