// The form generator's model of one Notes form: its elements (static texts,
// fields, buttons) with names, captions, fonts, colours, keywords, paragraph
// styles and row numbers, the paragraph definitions they refer to and the
// form-wide colours, and the layout that gives every element a position and
// a size in twips on the generated Visual Basic form.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace formgen {

// Element kind.
enum tagTQFieldTypes : int { TQ_LABEL = 1, TQ_FIELD = 2, TQ_FIELD_CAPTION = 3 };

// Control kind of an element.
enum tagTQUITypes : int {
  TQUI_PLAIN = 0,       // text box for a field, label for a text
  TQUI_LISTBOX = 1,     // list kinds nothing produces today
  TQUI_MULTILIST = 2,
  TQUI_DROPDOWN = 3,    // list with keywords, written as a drop-down list
  TQUI_KEYWORDS = 4,    // list with keywords (what keyword fields get)
  TQUI_OPTIONS = 5,     // option buttons
  TQUI_CHECKBOXES = 6,  // check boxes
  TQUI_BUTTON = 7,      // command button
  TQUI_RICHTEXT = 8,
};

// Data types of elements: the message-store property types.
inline constexpr int kTypeLong = 3, kTypeDouble = 5, kTypeCurrency = 6, kTypeAppTime = 7, kTypeString = 30,
                     kTypeSysTime = 64, kTypeBinary = 258;

struct tagTQFont {
  int32_t pointSize = 0;
  int32_t height = 0, width = 0;  // of the screen font, in pixels
  int32_t weight = 400;           // 400 normal, 700 bold
  uint8_t italic = 0, underline = 0;
  char faceName[32] = {0};  // 31 characters and the terminator
  uint16_t extra = 0;
};

using TableCell = std::array<uint8_t, 18>;  // a CDTABLECELL record as read
using PabDefinition = std::array<uint8_t, 70>;  // a CDPABDEFINITION record as read

class CTQFormGenField {
 public:
  virtual ~CTQFormGenField() = default;

  // "$" becomes "D", "." becomes "_", and names the form's menus use get "_1".
  void SetFieldName(const std::string& name);
  const std::string& GetFieldName() const { return name_; }
  // Double quotes are doubled (the caption is a Visual Basic string).
  void SetFieldCaption(const std::string& caption);
  const std::string& GetFieldCaption() const { return caption_; }
  void SetFieldDescription(const std::string& d) { description_ = d; }
  const std::string& GetFieldDescription() const { return description_; }
  void SetFormattedString(const std::string& s) { formatted_ = s; }
  const std::string& GetFormattedString() const { return formatted_; }
  void SetFieldType(tagTQFieldTypes t) { kind_ = t; }
  tagTQFieldTypes GetFieldType() const { return kind_; }
  void SetDataType(int t) { dataType_ = t; }
  int GetDataType() const { return dataType_; }
  void SetUIType(tagTQUITypes t) { uiType_ = t; }
  tagTQUITypes GetUIType() const { return uiType_; }
  void SetMultiLine(bool m) { multiLine_ = m; }
  bool IsMultiLine() const { return multiLine_; }
  void SetPabID(uint16_t id) { pabId_ = id; }
  uint16_t GetPabID() const { return pabId_; }
  void SetRowId(uint16_t id) { rowId_ = id; }
  uint16_t GetRowId() const { return rowId_; }

  void SetFontProperties(const tagTQFont* font) {
    if (font) font_ = *font;
  }
  void GetFontProperties(tagTQFont* font) const {
    if (font) *font = font_;
  }
  const tagTQFont& Font() const { return font_; }
  uint16_t GetFontSize() const { return uint16_t(font_.pointSize & 0xFFFF); }
  std::string GetFontName() const { return font_.faceName; }

  // Blanks of the stored text become "0" (a colour literal).
  void SetForeColor(const std::string& c);
  void SetBackColor(const std::string& c);
  const std::string& GetForeColor() const { return foreColor_; }
  const std::string& GetBackColor() const { return backColor_; }

  void AddKeyWord(const std::string& k) { keywords_.push_back(k); }
  std::string GetKeyWordAt(size_t i) const { return i < keywords_.size() ? keywords_[i] : std::string(); }
  size_t GetNumberOfKeyWords() const { return keywords_.size(); }

  void SetFieldPosition(int top, int left) { top_ = top, left_ = left; }
  void GetFieldPosition(int* top, int* left) const { *top = top_, *left = left_; }
  int Top() const { return top_; }
  int Left() const { return left_; }
  void SetFieldWidth(int w) { width_ = w; }
  int GetFieldWidth() const { return width_; }
  void SetFieldHeight(int h) { height_ = h; }
  int GetFieldHeight() const { return height_; }
  void SetFieldRight(int r) { right_ = r; }
  int GetFieldRight() const { return right_; }

  void SetTableCell(const TableCell* cell) { cell_ = cell ? std::make_unique<TableCell>(*cell) : nullptr; }
  const TableCell* GetTableCell() const { return cell_.get(); }
  bool IsTableCell() const { return cell_ != nullptr; }

 private:
  std::string name_, description_, caption_, formatted_;
  tagTQFieldTypes kind_ = TQ_LABEL;
  int dataType_ = kTypeString;
  tagTQUITypes uiType_ = TQUI_PLAIN;
  std::vector<std::string> keywords_;
  bool multiLine_ = false;
  int top_ = 0, left_ = 0, height_ = 0, width_ = 0, right_ = 0;
  uint16_t pabId_ = 0, rowId_ = 0;
  tagTQFont font_;
  std::string foreColor_, backColor_;
  std::unique_ptr<TableCell> cell_;
};

class CTQFormWideAttributes {
 public:
  virtual ~CTQFormWideAttributes() = default;
  void SetBackColor(const std::string& c);
  void SetForeColor(const std::string& c);
  const std::string& GetBackColor() const { return back_; }
  const std::string& GetForeColor() const { return fore_; }

 private:
  std::string back_, fore_;
};

class CTQFormGen {
 public:
  virtual ~CTQFormGen() = default;

  void SetOutDirectory(const std::string& d) { outDir_ = d; }
  void SetNotesFormName(const std::string& n) { formName_ = n; }
  void SetProjectName(const std::string& n) { projectName_ = n; }
  void SetVBCodeOption(int option) { codeOption_ = option; }
  const std::string& GetOutDirectory() const { return outDir_; }
  const std::string& GetNotesFormName() const { return formName_; }
  const std::string& GetProjectName() const { return projectName_; }
  int GetVBCodeOption() const { return codeOption_; }
  // The form's class identifier; GenerateExchangeForm makes a new one when none is set.
  void SetStringUuid(const std::string& uuid) { uuid_ = uuid; }
  const std::string& GetStringUuid() const { return uuid_; }

  // Takes the element. A field that follows a static text makes that text
  // its caption (kind 3, carrying the field's name).
  void AddFormField(std::unique_ptr<CTQFormGenField> field);
  size_t GetFieldArraySize() const { return fields_.size(); }
  CTQFormGenField* GetFieldAt(size_t i) const { return i < fields_.size() ? fields_[i].get() : nullptr; }

  void AddPabDef(uint16_t id, const PabDefinition& block) { pabs_[id] = block; }
  const PabDefinition* GetPabDefAt(uint16_t id) const;

  void SetFormWideAttr(const CTQFormWideAttributes& a);
  const CTQFormWideAttributes& GetFormWideAttr() const { return attrs_; }

  bool IsFieldInSameCellAsPrev(size_t i) const;
  uint16_t GetPreviousRow(uint16_t row) const;
  int GetMaxBottomValueOfRow(uint16_t row) const;
  int GetMaxRightValueOfField(uint16_t row, long index) const;
  // Lays out the element at index i.
  void ComputeFieldPosition(size_t i);

  // Writes the project into the output directory (Visual Basic 4 or 5 by
  // the code option). 0 when every file was written; otherwise non-zero and
  // *error names the first file that failed (the others are still written).
  int GenerateExchangeForm(std::string* error = nullptr);

 private:
  std::string outDir_, formName_, projectName_, uuid_;
  std::vector<std::unique_ptr<CTQFormGenField>> fields_;
  std::map<uint16_t, PabDefinition> pabs_;
  CTQFormWideAttributes attrs_;
  int codeOption_ = 0;
};

// Windows' MulDiv: a * b / c in 64 bits, rounded half away from zero; -1 for c == 0.
int MulDiv(int a, int b, int c);

// A new random UUID as lower-case text (8-4-4-4-12).
std::string NewUuidText();

}  // namespace formgen
