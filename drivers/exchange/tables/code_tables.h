// The Exchange driver's code tables and built-in form fields, and their
// lookups. Code tables: "MAPIErrors" (texts of result codes), "PropType"
// (MAPI names of property types), "TypeName" (the type texts of field
// descriptions) and "InternalID" (the eight internal fields by tag). Form
// tables: the fields of the standard forms "IPM.Contact", "IPM.Task",
// "IPM.Post" and "IPM.Note", each a full property tag or the numeric name of
// a named property of the form's property set.
//
// Table names are matched without regard to case, field names and texts with
// regard to it; a code or a name that appears twice answers with its first row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tqexchange {

struct CodeRow {
  std::uint32_t code;
  const char* text;
};

struct FormFieldRow {
  const char* name;
  std::uint16_t type;   // MAPI property type
  bool named;           // identifier is a numeric name, else a property tag
  std::uint32_t identifier;
};

// The first row's text for the code, also copied into *text when given. A
// code not in the table writes "0x%08X" into *text and answers null; an
// unknown table answers null and leaves *text alone.
const char* LookupCodeText(std::string_view table, std::uint32_t code, std::string* text = nullptr);
// The text of a row by its index (null when out of range), also into *text.
const char* GetCodeTableText(std::string_view table, std::size_t index, std::string* text = nullptr);
// true with the code of the first row whose text equals `text` exactly.
bool LookupCodeByText(std::string_view table, std::string_view text, std::uint32_t* code);
// Rows of the code table, else of the form table, of that name; 0 when none.
std::size_t GetCodeTableSize(std::string_view name);

// The form table's row by index: its field name (null when out of range).
const char* GetFormFieldName(std::string_view messageClass, std::size_t index, std::string* text = nullptr);
const FormFieldRow* GetFormField(std::string_view messageClass, std::size_t index);
// true when the class's form table has a field of exactly that name.
bool FindFormField(std::string_view messageClass, std::string_view field, std::uint32_t* identifier,
                   std::uint16_t* type, bool* named);

// Which classes get built-in fields: those beginning with "IPM.Contact",
// "IPM.Task" or "IPM.Note", and "IPM.Post" itself.
bool HasBuiltInFormFields(std::string_view messageClass);
// The form table whose fields a class gets: "IPM.Contact", "IPM.Task" or
// "IPM.Note" for the classes beginning with them, "IPM.Appointment" (which
// has no table) for those beginning with that, else the class itself.
std::string_view BuiltInFormClass(std::string_view messageClass);

}  // namespace tqexchange
