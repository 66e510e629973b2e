// Lookups over the driver's code tables and form tables.
#include "drivers/exchange/tables/code_tables.h"

#include <cstdio>
#include <span>
#include <strings.h>

#include "drivers/exchange/tables/code_table_data.h"

namespace tqexchange {

namespace {

// Answers lookups over constant row arrays: a name picks a table, then a scan from the first row
// or an index picks the row. An unknown name gives an empty span, so scans find nothing and index
// checks fail without a special case. Returned texts and rows point into the constant tables and
// are not the caller's to free.
bool SameNoCase(std::string_view a, std::string_view b) {
  // The sizes must agree first: strncasecmp over a.size() characters alone would take "PropType"
  // for a match of any longer name beginning with it.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::span<const CodeRow> CodeTable(std::string_view name) {
  if (SameNoCase(name, "MAPIErrors")) return kMapiErrors;
  if (SameNoCase(name, "PropType")) return kPropTypes;
  if (SameNoCase(name, "TypeName")) return kTypeNames;
  if (SameNoCase(name, "InternalID")) return kInternalIds;
  return {};
}

std::span<const FormFieldRow> FormTable(std::string_view messageClass) {
  if (SameNoCase(messageClass, "IPM.Contact")) return kContactForm;
  if (SameNoCase(messageClass, "IPM.Task")) return kTaskForm;
  if (SameNoCase(messageClass, "IPM.Post")) return kPostForm;
  if (SameNoCase(messageClass, "IPM.Note")) return kNoteForm;
  return {};
}

const char* Give(const char* s, std::string* text) {
  if (s && text) *text = s;
  return s;
}

}  // namespace

const char* LookupCodeText(std::string_view table, std::uint32_t code, std::string* text) {
  auto rows = CodeTable(table);
  // Leaving here keeps *text as it was, which tells an unknown table from an unknown code.
  if (rows.empty()) return nullptr;
  for (const CodeRow& r : rows)
    if (r.code == code) return Give(r.text, text);
  if (text) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", code);
    *text = buf;
  }
  return nullptr;
}

const char* GetCodeTableText(std::string_view table, std::size_t index, std::string* text) {
  auto rows = CodeTable(table);
  return index < rows.size() ? Give(rows[index].text, text) : nullptr;
}

bool LookupCodeByText(std::string_view table, std::string_view text, std::uint32_t* code) {
  for (const CodeRow& r : CodeTable(table))
    if (text == r.text) {
      if (code) *code = r.code;
      return true;
    }
  return false;
}

std::size_t GetCodeTableSize(std::string_view name) {
  // Code tables are asked first; no name belongs to both kinds.
  if (auto rows = CodeTable(name); !rows.empty()) return rows.size();
  return FormTable(name).size();
}

const FormFieldRow* GetFormField(std::string_view messageClass, std::size_t index) {
  auto rows = FormTable(messageClass);
  return index < rows.size() ? &rows[index] : nullptr;
}

const char* GetFormFieldName(std::string_view messageClass, std::size_t index, std::string* text) {
  const FormFieldRow* row = GetFormField(messageClass, index);
  return Give(row ? row->name : nullptr, text);
}

bool FindFormField(std::string_view messageClass, std::string_view field, std::uint32_t* identifier,
                   std::uint16_t* type, bool* named) {
  for (const FormFieldRow& r : FormTable(messageClass))
    if (field == r.name) {
      if (identifier) *identifier = r.identifier;
      if (type) *type = r.type;
      if (named) *named = r.named;
      return true;
    }
  return false;
}

// Unlike FormTable this minds case, so "ipm.post" has a table but gets no built-in fields.
bool HasBuiltInFormFields(std::string_view c) {
  return c.starts_with("IPM.Contact") || c.starts_with("IPM.Task") || c.starts_with("IPM.Note") || c == "IPM.Post";
}

// The answer is either a literal or c itself, and in the second case it lives only as long as the
// caller's characters. "IPM.Contact.Special" gives "IPM.Contact", while "IPM.Post.LogTable" comes
// back whole.
std::string_view BuiltInFormClass(std::string_view c) {
  for (std::string_view prefix : {"IPM.Contact", "IPM.Task", "IPM.Note", "IPM.Appointment"})
    if (c.starts_with(prefix)) return prefix;
  return c;
}

}  // namespace tqexchange
