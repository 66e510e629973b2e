// Search conditions and key fields as Notes selection formulas.
#include "drivers/notes/nsfformula.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "drivers/notes/nsferror.h"
#include "drivers/notes/nsftable.h"
#include "foundation/ctqparser/tqnode.h"
#include "foundation/ctqutils/tqresult.h"
#include "foundation/dilcore/tqfield.h"
#include "foundation/tqserverutil/tqvalue.h"
#include "platform/notes/notesapi.h"

namespace nsfdil {

// Writes Notes selection formulas from form names, parsed search conditions and key fields.
// ConditionBuilder appends the condition either from a tree or from the key fields. For a tree,
// Walk visits the nodes from left to right and counts the columns; the count pairs each column
// with the search field at the same place in the list, and Value writes that field's value.
// keySearch starts at 1 and is cleared by whatever is not an equality test on a key. The
// lower-level functions quote texts and put dates into the client's format.
std::string FormulaString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string FixedFormulaPart(bool isForm, const std::string& tableName, const std::string& nativePredicate) {
  std::string f;
  if (isForm) f = "(SELECT Form =" + FormulaString(tableName) + "|$Title =" + FormulaString(tableName) + ")";
  if (!nativePredicate.empty()) {
    // The joiner needs a form part before it; a view's formula starts with the predicate itself.
    // Form T with the predicate A=1 gives (SELECT Form ="T"|$Title ="T")&(A=1).
    if (!f.empty()) f += "&";
    f += nativePredicate[0] == '(' ? nativePredicate : "(" + nativePredicate + ")";
  }
  return f;
}

std::string FieldText(const CTQField* field) {
  if (!field) return "";
  const tagTQFieldInfo& i = field->Info();
  if (!i.value) return "";
  // Without an indicator the value is taken as null-terminated. A missing field, a missing value
  // and TQ_NULL_DATA all give "", so callers cannot tell NULL from an empty text.
  TQLen length = i.indicator ? *i.indicator : TQ_NTS;
  if (length == TQ_NULL_DATA) return "";
  return ValueToText(i.value, i.cType, length);
}

namespace {

// The client's date order flags and separators; ReadIntl replaces both default separators with the
// client's own.
struct Intl {
  tqnotes::WORD flags = 0;
  std::string dateSep = "/", timeSep = ":";
};

Intl ReadIntl() {
  tqnotes::INTLFORMAT f{};
  tqnotes::OSGetIntlSettings(&f, sizeof f);
  Intl i;
  // The flags are put together low byte first, so the bytes 04 01 read as 0x0104.
  i.flags = tqnotes::WORD(f.bytes[0] | f.bytes[1] << 8);
  // Reads a separator of at most five bytes, which needs no terminator when it fills all five.
  auto text = [&](size_t at) {
    size_t n = 0;
    while (n < 5 && f.bytes[at + n]) ++n;
    return std::string(reinterpret_cast<const char*>(f.bytes + at), n);
  };
  i.dateSep = text(tqnotes::INTL_DATESEP);
  i.timeSep = text(tqnotes::INTL_TIMESEP);
  return i;
}

std::string DatePart(const Intl& intl, int y, int m, int d, const std::string& original) {
  char buf[64];
  // The input is already in year-month-day order, so its first ten characters are returned with
  // their hyphens, not with the client's separator.
  if (intl.flags & tqnotes::DATE_YMD) return original.substr(0, 10);
  // With "/" as separator, 31 December 1998 becomes 12/31/1998 here and 31/12/1998 in the branch
  // below.
  if (intl.flags & tqnotes::DATE_MDY)
    std::snprintf(buf, sizeof buf, "%02d%s%02d%s%04d", m, intl.dateSep.c_str(), d, intl.dateSep.c_str(), y);
  else
    std::snprintf(buf, sizeof buf, "%02d%s%02d%s%04d", d, intl.dateSep.c_str(), m, intl.dateSep.c_str(), y);
  return buf;
}

}  // namespace

// A hyphen in the text means it has a date and a colon that it has a time; sqlType then decides
// which parts are written. With month-first order and the separators "/" and ":", "1998-12-31
// 13:05:09" as type 11 gives "12/31/1998 01:05:09 PM".
std::string NotesDateText(const std::string& text, short sqlType) {
  const Intl intl = ReadIntl();
  const bool hasDate = text.find('-') != std::string::npos;
  const bool hasTime = text.find(':') != std::string::npos;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  size_t timeAt = 0;
  if (hasDate) {
    std::sscanf(text.c_str(), "%d-%d-%d", &y, &mo, &d);
    timeAt = text.find(' ');
    // A date with no space after it puts timeAt at the end, so no time is scanned. A text without
    // a date keeps timeAt at 0 and is scanned from its start.
    timeAt = timeAt == std::string::npos ? text.size() : timeAt + 1;
  }
  if (hasTime && timeAt < text.size()) std::sscanf(text.c_str() + timeAt, "%d:%d:%d", &h, &mi, &s);
  char buf[64];
  auto time24 = [&] {
    std::snprintf(buf, sizeof buf, "%02d%s%02d%s%02d", h, intl.timeSep.c_str(), mi, intl.timeSep.c_str(), s);
    return std::string(buf);
  };
  switch (sqlType) {
    case 9: case 91:
      return DatePart(intl, y, mo, d, text);
    case 10: case 92:
      // A time taken out of a full timestamp gets a leading space; a text that is only a time does
      // not.
      return hasDate ? " " + time24() : time24();
    default: {
      if (!hasDate) return hasTime ? time24() : "";
      std::string out = DatePart(intl, y, mo, d, text);
      if (!hasTime) return out;
      // Hours 0 and 12 both show as 12, and 13 shows as 1; AM or PM is taken from the 24-hour
      // value.
      int h12 = h % 12 == 0 ? 12 : h % 12;
      std::snprintf(buf, sizeof buf, " %02d%s%02d%s%02d %s", h12, intl.timeSep.c_str(), mi, intl.timeSep.c_str(), s,
                    h < 12 ? "AM" : "PM");
      return out + buf;
    }
  }
}

std::string ColumnExpression(const std::string& name) {
  if (strcasecmp(name.c_str(), "UNID") == 0) return "@Text(@DocumentUniqueID)";
  if (strcasecmp(name.c_str(), "$Modified") == 0) return "@TextToTime(@Text(@Modified))";
  if (strcasecmp(name.c_str(), "$CREATION_DATE") == 0) return "@TextToTime(@Text(@Created))";
  return name;
}

const CTQField* ConditionBuilder::Current() const {
  // Null before the first column and after the last search field, so lists shorter than the
  // condition are allowed.
  return m_counter >= 0 && m_counter < int(m_fields.size()) ? m_fields[size_t(m_counter)] : nullptr;
}

// Records the reason without a status and returns TQ_FAILURE, so a caller can return the result
// directly.
TQLong ConditionBuilder::Invalid(const std::string& why) {
  RecordNotesError(m_sink.where, m_sink.tag, 0, kNoString, "Invalid search condition: " + why);
  return TQ_FAILURE;
}

// A null root leaves the formula alone and keySearch at 1.
TQLong ConditionBuilder::FromTree(const CTQNode* root, std::string& formula, int& keySearch) {
  keySearch = 1;
  if (!root) return TQ_SUCCESS;
  // Starting the count afresh lets one builder handle several trees.
  m_counter = -1;
  m_beyond = false;
  // The condition grows in its own string, so an error leaves the caller's formula unchanged.
  std::string part;
  TQLong rc = Walk(root, part, keySearch);
  if (rc != TQ_SUCCESS) return rc;
  if (!formula.empty()) formula += " & ";
  formula += part;
  return TQ_SUCCESS;
}

// Appends the node's formula to out; any nonzero result ends the whole walk. If "=" is the
// operator string for equality, a = ? AND b = ? with the texts 1 and 2 becomes ((a="1" )&(b="2"
// )).
TQLong ConditionBuilder::Walk(const CTQNode* node, std::string& out, int& keySearch) {
  if (!node) return TQ_SUCCESS;
  switch (node->GetNodeType()) {
    case TQNODE_OPERATOR: {
      const TQLong op = node->GetOperator();
      const CTQNode* left = node->GetLeft();
      const CTQNode* right = node->GetRight();
      // The right operand is not walked, so it adds nothing to the formula. The column is walked
      // and counted, which keeps later columns matched to their search fields.
      if ((op == TQOP_IS || op == TQOP_IS_NOT) && left && left->GetNodeType() == TQNODE_COLUMN) {
        // A missing item and an empty one are alike to formulas: IS NULL asks
        // whether the item is there at all.
        std::string column;
        if (TQLong rc = Walk(left, column, keySearch)) return rc;
        keySearch = 0;
        out += op == TQOP_IS ? "(!@IsAvailable(" + column + "))" : "(@IsAvailable(" + column + "))";
        return TQ_SUCCESS;
      }
      // Plus and minus are unary only when the right operand is absent; with two operands they
      // take the general path below.
      if (op == TQOP_NOT || ((op == TQOP_PLUS || op == TQOP_MINUS) && !right)) {
        std::string operand;
        if (TQLong rc = Walk(left, operand, keySearch)) return rc;
        keySearch = 0;
        out += op == TQOP_NOT ? "!(" + operand + ")" : std::string(op == TQOP_MINUS ? "-(" : "+(") + operand + ")";
        return TQ_SUCCESS;
      }
      if (op == TQOP_LIKE || op == TQOP_NOT_LIKE) {
        // The subject is walked first because a pattern parameter takes its value from the field
        // of the column just counted.
        std::string subject, pattern;
        if (TQLong rc = Walk(left, subject, keySearch)) return rc;
        if (TQLong rc = Walk(right, pattern, keySearch)) return rc;
        keySearch = 0;
        out += std::string(op == TQOP_NOT_LIKE ? "!" : "") + "@Like(" + subject + ";" + pattern + ")";
        return TQ_SUCCESS;
      }
      std::string text;
      switch (op) {
        case TQOP_AND: text = "&"; break;
        // An alternative cannot be answered by one key lookup, whereas AND keeps keySearch as its
        // operands leave it.
        case TQOP_OR: text = "|"; keySearch = 0; break;
        case TQOP_IS: text = "="; break;
        case TQOP_IS_NOT: text = "!="; keySearch = 0; break;
        default:
          text = node->GetOperatorString();
          if (text.empty()) return Invalid("an operator without a formula form");
          if (text != "=") keySearch = 0;
          break;
      }
      // Every two-sided operation gets its own parentheses, so the grouping of the tree does not
      // depend on formula precedence.
      out += "(";
      if (TQLong rc = Walk(left, out, keySearch)) return rc;
      out += text;
      if (TQLong rc = Walk(right, out, keySearch)) return rc;
      out += ")";
      return TQ_SUCCESS;
    }
    case TQNODE_COLUMN: {
      // Each mention of a column counts, even a repeated one: a > ? AND a < ? uses search fields 0
      // and 1.
      ++m_counter;
      const CTQField* f = Current();
      m_beyond = f == nullptr;
      if (!f) {
        // A column without a search field of its own is compared with the
        // literal that follows it.
        out += ColumnExpression(node->GetText());
        keySearch = 0;
        return TQ_SUCCESS;
      }
      out += ColumnExpression(f->GetName());
      if (f->Info().keyPosition == 0) keySearch = 0;
      return TQ_SUCCESS;
    }
    case TQNODE_PARAMETER:
    case TQNODE_STRING:
    case TQNODE_NUMBER:
    case TQNODE_INTEGER:
    case TQNODE_DATETIME:
      return Value(node, out, keySearch);
    default:
      return Invalid("a function without a formula form");
  }
}

// Writes the value for the column counted last, with a trailing space. The text comes from that
// column's search field where there is one, otherwise from the literal in the tree.
TQLong ConditionBuilder::Value(const CTQNode* node, std::string& out, int& keySearch) {
  if (m_counter < 0) return Invalid("a value before any column");
  const CTQField* f = m_beyond ? nullptr : Current();
  const TQLong kind = node->GetNodeType();
  // Only parameters can keep a key search; a literal rules it out even in an equality test on a
  // key.
  if (kind != TQNODE_PARAMETER) keySearch = 0;
  if (!f) {
    // No search field: the literal's own text.
    switch (kind) {
      case TQNODE_STRING: out += FormulaString(node->IsNullLiteral() ? "" : node->GetText()) + " "; return 0;
      case TQNODE_NUMBER: {
        char buf[64];
        // Fifteen significant digits keep 0.1 as 0.1, without the binary rounding tail that
        // seventeen would show.
        std::snprintf(buf, sizeof buf, "%.15g ", node->GetDouble());
        out += buf;
        return TQ_SUCCESS;
      }
      case TQNODE_INTEGER: out += std::to_string(node->GetLong()) + " "; return TQ_SUCCESS;
      default: return Invalid("a value without a search field");
    }
  }
  const tagTQFieldInfo& info = f->Info();
  const std::string text = FieldText(f);
  switch (kind) {
    case TQNODE_PARAMETER: {
      // The item's own kind decides the literal: a formula never compares a
      // number or a time with a text.
      long kind = 0;
      // kind stays 0 when there is no table or the form lacks the field; the SQL type of the
      // search field then decides.
      if (CTQFieldNotes* tf = m_table ? m_table->FindNotesField(info.name) : nullptr) kind = tf->GetKind();
      const bool timeType = (info.sqlType >= 9 && info.sqlType <= 11) || (info.sqlType >= 91 && info.sqlType <= 93);
      if (kind == kKindTime || (kind == 0 && timeType)) {
        // A time item whose search field is not of a time type is written as a timestamp, hence
        // the 11.
        out += "[" + NotesDateText(text, timeType ? info.sqlType : short(11)) + "]";
      } else if (kind == kKindNumber || (kind == 0 && (info.sqlType == 6 || info.sqlType == 8))) {
        double d = 0;
        // Converts from C type 1, character, to 8, double; an empty text leaves the value at 0.
        if (!text.empty()) ConvertFieldValue(text.c_str(), 1, TQLen(text.size()), &d, 8, sizeof d);
        out += Format("%.15g", d);
      } else {
        out += FormulaString(text);
      }
      out += " ";
      return TQ_SUCCESS;
    }
    case TQNODE_STRING: {
      if (info.sqlType == 1 || info.sqlType == 12 || info.sqlType == -1) {
        std::string v = text;
        // The field's text may still carry its SQL quotes: 'abc' becomes abc. The closing quote is
        // removed only when an opening one was there.
        if (!v.empty() && v.front() == '\'') {
          v.erase(0, 1);
          if (!v.empty() && v.back() == '\'') v.pop_back();
        }
        out += FormulaString(v);
      } else {
        out += FormulaString(node->IsNullLiteral() ? "" : node->GetText());
      }
      out += " ";
      return TQ_SUCCESS;
    }
    case TQNODE_DATETIME:
      if (info.sqlType >= 9 && info.sqlType <= 11) out += "[" + NotesDateText(text, info.sqlType) + "]";
      out += " ";
      return TQ_SUCCESS;
    default:
      out += (text.empty() ? "0" : text) + " ";
      return TQ_SUCCESS;
  }
}

// Used without a tree: every search field becomes an equality test, so text fields A and B with
// the values 1 and 2 give (A="1") &(B="2"). An empty list changes neither the formula nor
// keySearch.
TQLong ConditionBuilder::FromKeyFields(std::string& formula, int& keySearch) {
  if (m_fields.empty()) return TQ_SUCCESS;
  keySearch = 1;
  const int n = int(m_fields.size());
  for (const CTQField* f : m_fields) {
    const tagTQFieldInfo& info = f->Info();
    if (!formula.empty()) formula += " &";
    formula += "(";
    formula += strcasecmp(info.name.c_str(), "UNID") == 0 ? "@Text(@DocumentUniqueID)" : info.name;
    formula += "=";
    CTQField* tf = nullptr;
    TQLong rc = m_table->GetField(info.name.c_str(), tf);
    auto* field = dynamic_cast<CTQFieldNotes*>(tf);
    if (rc != TQ_SUCCESS || !field) {
      // Implicit fields belong to every document, so one that the form does not declare is still
      // accepted.
      if (!CTQTableNotes::bIsImplicitField(info)) {
        RecordNotesError(m_sink.where, m_sink.tag, 0, kFieldNotInForm,
                         Format("FieldName <%s> in Form <%s>", info.name.c_str(), m_table->GetName().c_str()));
        return rc != TQ_SUCCESS ? rc : TQ_FAILURE;
      }
    }
    // The positions must lie within 1 to n. With two fields, a key position of 3 means an earlier
    // part of the key was not supplied.
    if (info.keyPosition == 0 || info.keyPosition > n) keySearch = 0;
    // An implicit field without a form field has no kind of its own; a timestamp counts as a time,
    // everything else as text.
    const long kind = field ? field->GetKind() : (info.sqlType == 11 ? kKindTime : kKindText);
    TQLen length = info.indicator ? *info.indicator : TQ_NTS;
    switch (kind) {
      case kKindNumber: {
        // Binary C values have no conversion to a number, so the search is refused and both type
        // names go into the message.
        if (info.cType == -2) {
          RecordNotesError(m_sink.where, m_sink.tag, 0, kNoString,
                           Format("Select failed. Invalid data type conversion from %s to %s attempted.",
                                  field ? field->Info().nativeTypeName.c_str() : "Number", CTypeName(info.cType)));
          return TQ_FAILURE;
        }
        double d = 0;
        if (info.value && length != TQ_NULL_DATA) ConvertFieldValue(info.value, info.cType, length, &d, 8, sizeof d);
        // %f writes six decimals, so 2.5 becomes 2.500000.
        formula += Format(" %f ", d);
        break;
      }
      case kKindTime: {
        if (info.cType == -2) {
          RecordNotesError(m_sink.where, m_sink.tag, 0, kNoString,
                           Format("Select failed. Invalid data type conversion from %s to %s attempted.",
                                  field ? field->Info().nativeTypeName.c_str() : "Time", CTypeName(info.cType)));
          return TQ_FAILURE;
        }
        TQTimestamp ts{};
        if (info.value && length != TQ_NULL_DATA) ConvertFieldValue(info.value, info.cType, length, &ts, 11, sizeof ts);
        // The value is first written as a year-month-day text because that is the form
        // NotesDateText parses.
        std::string t = Format("%04d-%02d-%02d %02d:%02d:%02d", ts.year, ts.month, ts.day, ts.hour, ts.minute,
                               ts.second);
        formula += "[" + NotesDateText(t, 11) + "]";
        break;
      }
      case kKindAuthors: case kKindReaders: case kKindNames: case kKindKeyWords: case kKindText:
        formula += FormulaString(FieldText(f));
        break;
      default:
        break;
    }
    formula += ")";
  }
  return TQ_SUCCESS;
}

// Compares every field with a quoted text whatever its type, and a NULL value with "".
std::string ThreadSearchFormula(const std::vector<CTQField*>& fields, const std::string& tableName) {
  std::string f;
  bool first = true;
  for (const CTQField* field : fields) {
    if (!first) f += " &";
    first = false;
    const std::string& name = field->GetName();
    f += "(" + (strcasecmp(name.c_str(), "UNID") == 0 ? std::string("@Text(@DocumentUniqueID)") : name) + "=" +
         FormulaString(FieldText(field)) + ")";
  }
  return f + " & Form = " + FormulaString(tableName);
}

}  // namespace nsfdil
