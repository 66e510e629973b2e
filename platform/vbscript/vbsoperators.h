// The language's operators on variants: arithmetic with subtype promotion
// and overflow, '&' and '+' on text, comparison of mixed subtypes, and
// Not/And/Or/Xor/Eqv/Imp as logic on Booleans and bitwise on numbers, each
// with its Null rules.
#pragma once
#include "platform/vbscript/vbsvariant.h"

namespace tqvbs {

enum class BinaryOp { Add, Sub, Mul, Div, IntDiv, Mod, Pow, Concat, Eq, Ne, Lt, Le, Gt, Ge, Is, And, Or, Xor, Eqv, Imp };

Variant Add(const Variant& a, const Variant& b);
Variant Subtract(const Variant& a, const Variant& b);
Variant Multiply(const Variant& a, const Variant& b);
Variant Divide(const Variant& a, const Variant& b);
Variant IntDivide(const Variant& a, const Variant& b);
Variant Modulo(const Variant& a, const Variant& b);
Variant Power(const Variant& a, const Variant& b);
Variant Concat(const Variant& a, const Variant& b);
Variant Negate(const Variant& a);
Variant LogicalNot(const Variant& a);
Variant Logical(BinaryOp op, const Variant& a, const Variant& b);

// Comparison result: -1, 0, 1, or kCompareNull when either side is Null.
// Between a number and a text, a constant written in the script (a literal
// on either side) makes numeric text compare as a number; between two
// variables the number sorts before the text.
inline constexpr int kCompareNull = 2;
int Compare(const Variant& a, const Variant& b, bool aLiteral = false, bool bLiteral = false);
Variant CompareOp(BinaryOp op, const Variant& a, const Variant& b, bool aLiteral, bool bLiteral);
Variant IsOp(const Variant& a, const Variant& b);

Variant Apply(BinaryOp op, const Variant& a, const Variant& b, bool aLiteral = false, bool bLiteral = false);

}  // namespace tqvbs
