// The records that carry column values between the engine and the Notes
// access layer: an engine value (a double for the numeric types, a text for
// every other type, or NULL) and the FieldInfo of one column of a statement.
#pragma once
#include <cstdint>
#include <string>

namespace tqnsql {

struct EngineValue {
  bool null = true;
  double number = 0;  // the numeric types
  std::string text;   // every other type
  void SetNull() { null = true; number = 0; text.clear(); }
  void SetNumber(double d) { null = false; number = d; text.clear(); }
  void SetText(std::string t) { null = false; number = 0; text = std::move(t); }
};

struct FieldInfo {
  std::string fieldName;  // the item read and written
  std::string tableName;
  std::string title;      // column title or description; empty: the name
  int16_t dataType = 0;   // ODBC 2 SQL type; 0 untyped
  uint16_t length = 0, scale = 0;
  std::string itemName;  // formula that computes the column from a note
  std::string defaultValue, translation, validation;  // formulas; empty for none
  // The value slot. For INSERT a column the statement does not give has no
  // slot (hasValue false).
  bool hasValue = true;
  EngineValue value;
  uint16_t keyPos = 0;    // 1-based position among a view's sort keys; 0 not a key
  char sortOrder = 'A';   // 'A' ascending, 'D' descending (keys only)
  bool computed = false, multiValue = false, nullable = true, computedField = false;
  uint16_t notesKind = 0;  // 1 Number .. 9 Section
  // A form's field that refers to the database's shared field of its name:
  // written as a reference, read back with the shared definition's type.
  bool sharedField = false;
};

}  // namespace tqnsql
