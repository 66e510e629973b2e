// Exact numbers (NUMERIC, DECIMAL, BIGINT) as the kernel carries them: as
// the text the data source gives, never through a double, which holds 15
// to 17 digits and would merge keys above 2^53 and round amounts. These
// compare such texts by their value.
#pragma once
#include <optional>
#include <string>

#include "foundation/dilcore/tqfieldinfo.h"

// SQL types whose values are carried as text: NUMERIC, DECIMAL and BIGINT.
bool TQKIsExactNumberSqlType(short sqlType);
// A field holding such a value as text.
bool TQKIsExactNumberField(const tagTQFieldInfo& field);

// Compares two decimal texts ("-12.50", "1e3" is not one) by value: -1, 0
// or 1; nothing when either is not a plain decimal number.
std::optional<int> TQKCompareDecimalText(const std::string& a, const std::string& b);

// The field's value as decimal text (its own text, or a number's digits);
// nothing for NULL or a type that holds no number.
std::optional<std::string> TQKDecimalTextOf(const tagTQFieldInfo& field);

// Compares two fields by value when either carries an exact number as text
// and both hold numbers; nothing otherwise (the caller compares as before).
std::optional<int> TQKCompareExactNumbers(const tagTQFieldInfo& a, const tagTQFieldInfo& b);
