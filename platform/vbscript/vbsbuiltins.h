// The table of built-in functions and constants, filled from the string,
// date, math/conversion and object files. The table is built once per process, so
// creating an engine costs nothing for it.
#pragma once
#include <string_view>
#include <vector>

#include "platform/vbscript/vbsvariant.h"

namespace tqvbs {

class Interpreter;

using BuiltinFn = Variant (*)(Interpreter& interp, std::vector<Variant>& args);

struct Builtin {
  const char* name;  // lower case
  int minArgs;
  int maxArgs;
  BuiltinFn fn;
};

// nullptr when there is no built-in function of that (lower-case) name.
const Builtin* FindBuiltin(std::string_view lowerName);
bool FindConstant(std::string_view lowerName, Variant& out);

// Each file adds its entries to the table.
void AddStringBuiltins(std::vector<Builtin>& table);
void AddDateBuiltins(std::vector<Builtin>& table);
void AddMathBuiltins(std::vector<Builtin>& table);
void AddObjectBuiltins(std::vector<Builtin>& table);

// Helpers shared by the builtin files.
bool HasArg(const std::vector<Variant>& args, std::size_t i);
// Compare mode argument: 0 binary, 1 text.
bool TextCompareArg(const std::vector<Variant>& args, std::size_t i);

}  // namespace tqvbs
