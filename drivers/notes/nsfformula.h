// Selection formulas from the parts of an access definition: the form's own
// selection and a native predicate (the fixed part), and either a parsed
// search condition or the list of key fields (the condition part); the
// formula that finds the parent of a response thread. Every value written
// into a formula is quoted with its backslashes and double quotes escaped.
#pragma once
#include <string>
#include <vector>

#include "foundation/ctqutils/tqtypes.h"

class CTQField;
class CTQNode;
class CTQTableNotes;
class CTQDILObject;

namespace nsfdil {

// A text as a formula string literal: in double quotes, '\' and '"' escaped.
std::string FormulaString(const std::string& text);

// "(SELECT Form =\"T\"|$Title =\"T\")" for a form, nothing for a view, then
// the native predicate joined by "&" (parenthesised unless it starts so).
std::string FixedFormulaPart(bool isForm, const std::string& tableName, const std::string& nativePredicate);

// The value of a field as text (whole; "" for NULL).
std::string FieldText(const CTQField* field);

// An ODBC date, time or timestamp text ("1998-12-31", "13:05:09",
// "1998-12-31 13:05:09") in the Notes client's date order and separators,
// as formula date literals take them.
std::string NotesDateText(const std::string& text, short sqlType);

struct FormulaErrorSink {
  CTQDILObject* where = nullptr;  // records through the access definition
  const char* tag = "AccessDef";
};

// Builds the condition part. The result is 0, -1 (error recorded) or the
// lookup result of a key field the form does not declare.
class ConditionBuilder {
 public:
  ConditionBuilder(CTQTableNotes* table, const std::vector<CTQField*>& searchFields, FormulaErrorSink sink)
      : m_table(table), m_fields(searchFields), m_sink(sink) {}

  // Appends " & " and the condition's formula to formula; keySearch tells
  // whether the condition is only equality tests of key fields.
  TQLong FromTree(const CTQNode* root, std::string& formula, int& keySearch);
  // Appends one "(name=value)" per search field.
  TQLong FromKeyFields(std::string& formula, int& keySearch);

 private:
  TQLong Walk(const CTQNode* node, std::string& out, int& keySearch);
  TQLong Value(const CTQNode* node, std::string& out, int& keySearch);
  TQLong Invalid(const std::string& why);
  const CTQField* Current() const;

  CTQTableNotes* m_table;
  const std::vector<CTQField*>& m_fields;
  FormulaErrorSink m_sink;
  int m_counter = -1;
  bool m_beyond = false;  // the last column reference has no search field
};

// The item expression of a column name: UNID, $Modified and $CREATION_DATE
// become their @functions; every other name stays.
std::string ColumnExpression(const std::string& name);

// "(a=\"1\") &(b=\"2\") & Form = \"T\"" from the thread-search fields.
std::string ThreadSearchFormula(const std::vector<CTQField*>& fields, const std::string& tableName);

}  // namespace nsfdil
