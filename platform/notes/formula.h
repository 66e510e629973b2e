// Formulas inside the core: the parsed tree, values with list semantics, the
// document an evaluation reads, and the compiled layout's header fields.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/notes/notesapi.h"

namespace tqnotes::core {

// A value: missing, or a list of numbers, times, texts (UTF-8 reading form) or UNIDs.
struct Value {
  enum Kind { Missing, Number, Time, Text, Unid } kind = Missing;
  std::vector<double> nums;
  std::vector<TIMEDATE> times;
  std::vector<std::string> texts;  // texts, or UNIDs as 32 hexadecimal digits
  size_t size() const {
    return kind == Number ? nums.size() : kind == Time ? times.size() : (kind == Text || kind == Unid) ? texts.size() : 0;
  }
  static Value Num(double d) { Value v; v.kind = Number; v.nums = {d}; return v; }
  static Value Str(std::string s) { Value v; v.kind = Text; v.texts = {std::move(s)}; return v; }
  static Value Bool(bool b) { return Num(b ? 1 : 0); }
};

// What an evaluation reads of a note.
class EvalDoc {
 public:
  virtual ~EvalDoc() = default;
  // The first item of the name (LMBCS, case ignored): its type and value bytes without the type word.
  virtual bool Find(std::string_view name, WORD* type, std::string_view* value) const = 0;
  UNID unid{};
  TIMEDATE created{}, modified{};
  bool saved = false;
};

// A document over an ITEM_TABLE summary.
class SummaryDoc : public EvalDoc {
 public:
  // False when the table is malformed.
  bool Load(const void* summary, size_t size);
  bool Find(std::string_view name, WORD* type, std::string_view* value) const override;

 private:
  // The table is checked once at load and searched in place.
  const BYTE* m_table = nullptr;
  WORD m_count = 0;
};

// The reading form of an LMBCS text: UTF-8, each NUL as CR LF.
std::string ReadingForm(std::string_view lmbcs);
// An item's value as a formula value (R3: no bytes, or no entries, is missing).
Value ItemValue(WORD type, std::string_view value, bool* valid);
std::string UnidText(const UNID& u);

struct Node;
struct Program {
  std::shared_ptr<Node> root;
  bool selection = false;
};

// Parses a formula source (LMBCS); on error gives the status, byte offset and token length.
STATUS ParseFormula(std::string_view source, Program* out, size_t* errOffset, size_t* errLen,
                    std::vector<std::pair<WORD, TIMEDATE>>* dateLiterals,
                    const std::vector<std::pair<WORD, TIMEDATE>>* resolved = nullptr);
// Evaluates; ERR_FORMULA_TYPE on a type error.
STATUS Evaluate(const Program& p, const EvalDoc& doc, Value* result);
// Whether a selection matches: Matches() of Evaluate(), cheaper for the
// logical and comparison operators.
STATUS EvaluateMatch(const Program& p, const EvalDoc& doc, bool* matches);
// "number, first element non-zero"
inline bool Matches(const Value& v) { return v.kind == Value::Number && !v.nums.empty() && v.nums[0] != 0; }

struct Note;
// Evaluates compiled bytes on an open note.
STATUS EvaluateOnNote(std::string_view compiled, const Note& note, Value* result);
// A value as an item (type and bytes without the type word); texts go back to
// their stored form (CR LF as NUL).
std::string ValueItem(const Value& v, WORD* type);

// Reads a compiled formula's header and parses its source for evaluation.
STATUS LoadCompiled(const void* formula, size_t maxLen, Program* out, std::string* source);
// Total length of a compiled formula (0 when malformed).
WORD CompiledLength(const void* formula);

}  // namespace tqnotes::core
