// The input mask of the in-place editor. Mask characters: 0 digit, 9 digit or
// space, # digit, space, k or m, L letter, ? letter or space, A letter or
// digit, a letter, digit or space, & and C any printable character; any other
// character is a literal and a backslash makes the next one a literal. Text
// is handled by characters (code points), not bytes.
#pragma once

#include <string>

class SheetInputMask {
 public:
  // An empty mask turns the mask off.
  void SetMask(const std::string& maskUtf8);
  bool On() const { return m_on; }
  int Positions() const { return static_cast<int>(m_kinds.size()); }
  // The kind of a position: a mask character, or 8 for a literal position.
  char32_t KindAt(int i) const { return m_kinds[i]; }
  // The literal of a position, or 8 for a mask position.
  char32_t LiteralAt(int i) const { return m_template[i]; }

  static bool Fits(char32_t kind, char32_t c);

  // One typed character against the text and its selection [selStart, selEnd).
  // Answers false when the character is refused; otherwise text and caret hold
  // the result (the selection deleted, a literal at the caret inserted first,
  // the character inserted).
  bool Type(std::u32string& text, int& caret, int selStart, int selEnd, char32_t c) const;
  // The text rebuilt along the positions: literals from the template, mask
  // positions from the old characters that fit them.
  std::u32string Reformat(const std::u32string& old) const;

 private:
  bool m_on = false;
  std::u32string m_kinds;
  std::u32string m_template;
};

std::u32string SheetToU32(const std::string& utf8);
std::string SheetToUtf8(const std::u32string& text);
