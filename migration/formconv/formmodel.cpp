// The form model's setters that adjust what they store, and the layout of
// one element: rows stack downwards, elements of one row continue the line
// of the element before them, leading tabs move to the paragraph's tab stops.
#include "migration/formconv/formmodel.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <strings.h>

namespace formgen {

namespace {
// Cleans the names, captions and colours of form elements as they are stored, and computes each
// element's position and size in twips. Elements must be added in document order, because a field
// claims the text just before it as its caption. ComputeFieldPosition must then run in ascending
// index order: it takes the top from the heights of the previous row and the left edge from the
// right edge of the element before, and both are 0 until those elements are laid out.
std::string BlanksToZero(std::string s) {
  std::replace(s.begin(), s.end(), ' ', '0');
  return s;
}
// Joins two bytes, low one first, into a signed number, so FF FF is -1. The caller keeps at + 1
// inside the 70 bytes.
int16_t Sword(const PabDefinition& p, size_t at) { return int16_t(p[at] | p[at + 1] << 8); }
}  // namespace

int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  int64_t n = int64_t(a) * b;
  bool negative = (n < 0) != (c < 0);
  // Division truncates towards zero, so it works on magnitudes and puts the sign back afterwards:
  // 7 * 1 / 2 becomes (7 + 1) / 2 = 4, and -7 gives -4.
  int64_t an = n < 0 ? -n : n, ac = c < 0 ? -int64_t(c) : c;
  int64_t q = (an + ac / 2) / ac;
  return int(negative ? -q : q);
}

std::string NewUuidText() {
  std::random_device rd;
  std::mt19937_64 gen((uint64_t(rd()) << 32) ^ rd());
  uint8_t b[16];
  for (auto& x : b) x = uint8_t(gen());
  // These two lines set the version (4, random) and the variant bits that a random UUID must
  // carry; the other bits stay random.
  b[6] = uint8_t((b[6] & 0x0F) | 0x40);
  b[8] = uint8_t((b[8] & 0x3F) | 0x80);
  char out[40];
  std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return out;
}

// ---- elements

void CTQFormGenField::SetFieldName(const std::string& name) {
  std::string n = name;
  for (char& c : n) {
    if (c == '$') c = 'D';
    else if (c == '.') c = '_';
  }
  // The comparison ignores case and comes after the replacements. "Reply" becomes "Reply_1", which
  // is no longer reserved, so storing a cleaned name again leaves it unchanged.
  for (const char* reserved : {"File", "Compose", "Menu", "Reply", "Help", "Insert", "Edit"})
    if (strcasecmp(n.c_str(), reserved) == 0) {
      n += "_1";
      break;
    }
  name_ = n;
}

void CTQFormGenField::SetFieldCaption(const std::string& caption) {
  std::string out;
  for (char c : caption) {
    out += c;
    // Each call doubles the quotes again, so pass the raw text and not a caption read back from an
    // element.
    if (c == '"') out += '"';
  }
  caption_ = out;
}

void CTQFormGenField::SetForeColor(const std::string& c) { foreColor_ = BlanksToZero(c); }
void CTQFormGenField::SetBackColor(const std::string& c) { backColor_ = BlanksToZero(c); }
void CTQFormWideAttributes::SetBackColor(const std::string& c) { back_ = BlanksToZero(c); }
void CTQFormWideAttributes::SetForeColor(const std::string& c) { fore_ = BlanksToZero(c); }

// ---- the form

void CTQFormGen::AddFormField(std::unique_ptr<CTQFormGenField> field) {
  if (!field) return;
  // Only the element directly before counts, and only while it is still a plain label, so a text
  // serves one field at most. Buttons are of kind TQ_FIELD too and claim a text in the same way.
  if (field->GetFieldType() == TQ_FIELD && !fields_.empty() && fields_.back()->GetFieldType() == TQ_LABEL) {
    fields_.back()->SetFieldType(TQ_FIELD_CAPTION);
    fields_.back()->SetFieldName(field->GetFieldName());
  }
  fields_.push_back(std::move(field));
}

const PabDefinition* CTQFormGen::GetPabDefAt(uint16_t id) const {
  auto it = pabs_.find(id);
  return it == pabs_.end() ? nullptr : &it->second;
}

void CTQFormGen::SetFormWideAttr(const CTQFormWideAttributes& a) {
  attrs_.SetBackColor(a.GetBackColor());
  attrs_.SetForeColor(a.GetForeColor());
}

bool CTQFormGen::IsFieldInSameCellAsPrev(size_t i) const {
  // Every element owns its own copy of its cell, so two elements share one
  // only when neither lies in a table.
  return i >= 1 && i < fields_.size() && !fields_[i]->IsTableCell() && !fields_[i - 1]->IsTableCell();
}

uint16_t CTQFormGen::GetPreviousRow(uint16_t row) const {
  // Picks the highest lower row that holds an element. Row numbers can have gaps, since blank
  // lines use one up: with rows 1, 2 and 4, the row before 4 is 2. The result is 0 when there is
  // none.
  uint16_t best = 0;
  for (const auto& f : fields_)
    if (f->GetRowId() < row && f->GetRowId() > best) best = f->GetRowId();
  return best;
}

int CTQFormGen::GetMaxBottomValueOfRow(uint16_t row) const {
  int best = 0;
  for (const auto& f : fields_)
    if (f->GetRowId() == row) best = std::max(best, f->Top() + f->GetFieldHeight());
  return best;
}

int CTQFormGen::GetMaxRightValueOfField(uint16_t row, long index) const {
  // The index is signed so that a caller can pass i - 1 unchecked. 0 also stands for an element of
  // another row.
  if (index < 0 || size_t(index) >= fields_.size()) return 0;
  const auto& f = fields_[size_t(index)];
  return f->GetRowId() == row ? f->GetFieldRight() : 0;
}

namespace {
// The next tab stop at or after x (the paragraph's own, or every half inch).
int NextTab(int x, uint16_t pabId, const PabDefinition* p) {
  // This always moves forward, even from an exact stop: 1440 goes to 2160.
  if (pabId == 1 || !p || Sword(*p, 22) == 0) return (x / 720 + 1) * 720;
  for (int t = 0; t < 20; ++t) {
    int stop = Sword(*p, 22 + 2 * size_t(t));
    if (stop == 0) break;
    // The sign of a stop is ignored. With stops 2880 and 4320, x = 1440 gives 2880; past the last
    // stop x stays where it is.
    if (std::abs(stop) >= x) return std::abs(stop);
  }
  return x;
}

// Walks blanks and tabs from `from`, moving x; stops at the first other character.
void WalkBlanks(const std::string& text, size_t from, int& x, int& spaces, int w, uint16_t pabId,
                const PabDefinition* p) {
  for (size_t i = from; i < text.size(); ++i) {
    if (text[i] == ' ') {
      ++spaces;
    } else if (text[i] == '\t') {
      // Blanks move x only when a tab follows them: two blanks of width 7 add 140 * 2 / 3 = 93
      // twips before the jump to the stop. Otherwise they stay counted in spaces for the caller's
      // next walk.
      x += MulDiv(spaces * w * 10, 2, 3);
      spaces = 0;
      x = NextTab(x, pabId, p);
    } else {
      break;
    }
  }
}
}  // namespace

void CTQFormGen::ComputeFieldPosition(size_t i) {
  if (i >= fields_.size()) return;
  CTQFormGenField& f = *fields_[i];
  const tagTQFont& font = f.Font();
  const PabDefinition* p = GetPabDefAt(f.GetPabID());
  int left = p ? int(uint16_t((*p)[14] | (*p)[15] << 8)) : 1440;
  int bottom = GetMaxBottomValueOfRow(GetPreviousRow(f.GetRowId()));
  // The first row starts at 350 and later ones 200 below the lowest edge of the row above: a
  // 195-high element at 350 puts the next row at 745.
  int top = bottom ? bottom + 200 : 350;
  if (IsFieldInSameCellAsPrev(i)) {
    int r = GetMaxRightValueOfField(f.GetRowId(), long(i) - 1);
    left = r ? r + 40 : 1440;
  }
  f.SetFieldPosition(top, left);
  int w = font.width, h = font.height;
  int width = 0, height = 0, right = 0;
  switch (f.GetUIType()) {
    case TQUI_PLAIN: {
      int x = left, spaces = 0;
      const std::string& text = f.GetFormattedString();
      WalkBlanks(text, 0, x, spaces, w, f.GetPabID(), p);
      f.SetFieldPosition(top, x);
      // Widths are estimated from the byte count: the 8-letter name "Customer" at width 7 gives
      // 560 * 3 / 5 = 336.
      if (f.GetFieldType() == TQ_FIELD)
        width = MulDiv(int(f.GetFieldName().size()) * w * 10, 3, 5);
      else
        width = MulDiv(int(f.GetFieldCaption().size()) * w * 10, 4, 5);
      bool bold = font.weight > 500;
      // At most one bold factor applies, and bold italic has to be tested before plain bold, which
      // would match it too.
      if (font.pointSize <= 10 && bold) width = width * 28 / 25;
      else if (font.pointSize >= 11 && bold && font.italic) width = width * 3 / 2;
      else if (font.pointSize >= 11 && bold) width = width * 5 / 4;
      height = MulDiv(h * 10, 3, 2);
      x += width;
      const std::string& caption = f.GetFieldCaption();
      // The empty caption is excluded because find would report it at 0, and the leading blanks
      // would be walked a second time.
      size_t at = caption.empty() ? std::string::npos : text.find(caption);
      if (at != std::string::npos) WalkBlanks(text, at + caption.size(), x, spaces, w, f.GetPabID(), p);
      right = x;
      break;
    }
    case TQUI_DROPDOWN:
    case TQUI_KEYWORDS:
      width = 2000, height = 300;
      break;
    case TQUI_OPTIONS:
    case TQUI_CHECKBOXES: {
      int longest = 0;
      for (size_t k = 0; k < f.GetNumberOfKeyWords(); ++k) longest = std::max(longest, int(f.GetKeyWordAt(k).size()));
      // Every keyword gets a line of one and a half font heights plus 200, and the group 400 more:
      // two keywords at font height 13 make (195 + 200) * 2 + 400 = 1190.
      height = (MulDiv(h * 10, 3, 2) + 200) * int(f.GetNumberOfKeyWords()) + 400;
      width = MulDiv(w * longest * 10, 2, 3);
      if (width <= 2000) width = 2000;
      break;
    }
    case TQUI_BUTTON:
      width = f.GetFieldWidth(), height = 500;
      break;
    default:
      width = 2000, height = 1500;
      break;
  }
  // Only the plain case sets the right edge itself, because tabs after its caption can push the
  // edge beyond the element's width.
  if (right == 0) right = f.Left() + width;
  f.SetFieldRight(right);
  f.SetFieldWidth(width);
  f.SetFieldHeight(height);
}

}  // namespace formgen
