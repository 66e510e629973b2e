// Conversions between the script's subtypes, with the language's rules:
// numeric text, banker's rounding, overflow and type-mismatch errors, and the
// display form of numbers, dates and Booleans.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/vbscript/vbsvariant.h"

namespace tqvbs {

// The value an object stands for (its default property); other values as they are.
Variant ValueOf(const Variant& v);

// Numeric text: blanks around, a sign, digits (with thousands commas), a
// decimal point, an exponent; or &H hexadecimal / &O octal.
bool ParseNumber(std::string_view text, double& out);

bool IsNumericType(VarType t);
double RoundHalfEven(double x);

double ToDouble(const Variant& v);
float ToSingle(const Variant& v);
std::int32_t ToLong(const Variant& v);
std::int16_t ToInteger(const Variant& v);
std::uint8_t ToByte(const Variant& v);
std::int64_t ToCurrency(const Variant& v);
bool ToBool(const Variant& v);
double ToDate(const Variant& v);
std::string ToString(const Variant& v);

// Number display: up to `digits` significant digits, exponent form for very
// large and very small magnitudes ("1E+20", "1E-07").
std::string FormatDouble(double x, int digits = 15);
std::string FormatCurrencyValue(std::int64_t scaled);

std::string TypeNameOf(const Variant& v);
// VarType's number, with 8192 added for arrays of variants.
int VarTypeOf(const Variant& v);

}  // namespace tqvbs
