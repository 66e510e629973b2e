// CTQRecordSetNotes: the cursor over a select's documents (a formula
// search's note array, a view walked entry by entry without its categories,
// or a key lookup in an index view), with the reading and writing of the
// current document's items.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/dilcore/tqrecordset.h"
#include "platform/notes/lnnotes.h"

class CTQAccessDefNotes;
class CTQFieldNotes;
class CTQRichTextBuffer;
class CTQTableNotes;

class CTQRecordSetNotes : public CTQRecordSet {
 public:
  explicit CTQRecordSetNotes(CTQAccessDefNotes* def);
  CTQRecordSetNotes(const CTQRecordSetNotes&) = delete;
  CTQRecordSetNotes& operator=(const CTQRecordSetNotes&) = delete;
  ~CTQRecordSetNotes() override;

  TQLong FetchNextRecord() override;
  TQLong CursorUpdate() override;
  TQLong CursorDelete() override;
  TQLong GetMoreData() override;
  TQLong AttachFile(TQAttachArray& attachments) override;
  TQLong DetachFile(TQAttachArray& attachments) override;
  TQLong GetNeededDataColumn(unsigned& column) override;
  TQLong GetValue(unsigned column) override;
  TQLong PutValue(unsigned column) override;
  TQLong UpdateValue() override;
  TQLong UpdateValue(unsigned column) override;

  // Preparation by the access definition.
  void InitRowCount();
  TQLong InitViewPosition();
  // One RTF buffer per rich-text column of the field list.
  TQLong CreateRichTextBuffers();
  // Deletes the files the last row's conversions extracted.
  void ClearRichTextFiles();
  TQLong FindDocumentByFormula(const std::string& formula);
  TQLong MakeCurrentResponse();

  void SetFormulaFilter(bool on) { m_formulaFilter = on ? 1 : 0; }
  bool GetFormulaFilter() const { return m_formulaFilter != 0; }
  bool Found() const { return m_found != 0; }
  tqnotes::LNNoteArray& NoteArray() { return m_notes; }
  void SetView(const tqnotes::LNViewFolder& view) { m_view = view; }
  std::vector<CTQFieldNotes*>& SortArray() { return m_sortArray; }
  // The document being created by an insert, or the current one.
  tqnotes::LNDocument& Document() { return m_current; }
  void SetDocumentOpen(bool open) { m_docOpen = open ? 1 : 0; }
  const tqnotes::LNDocument& Parent() const { return m_parent; }

  // Writes one column's value into the current document (shared with the
  // insert). accessType selects appending for rich text (7).
  TQLong WriteColumn(CTQField* column, CTQFieldNotes* tableField, const char* failureText, int accessType);

  // Writes every rich-text buffer holding a new value into the document.
  TQLong StorePendingRichText();

  // Reads the output columns from the current document (after a write).
  TQLong ReadBack() { return LoadRecordValues(); }

  // Error records: a class-library status, a string id and an extra text.
  void SetNotesError(std::uint32_t status, int stringId, const std::string& extra);
  void SetAPIError(std::uint16_t status, const std::string& extra = "");

 private:
  CTQAccessDefNotes* Def() const;
  CTQTableNotes* Table() const;
  TQLong OpenDocument();
  void CloseDocument();
  TQLong FetchFromView();
  TQLong FetchByKey();
  TQLong DocumentMatchesFormula(bool& match);
  // The selection formula compiled once per cursor.
  TQLong CompileFilter();
  // The notes changed after the formula's modification bound, when it has one.
  TQLong ReadChangedNotes();
  TQLong BuildFindKeys(tqnotes::LNVFFindKeys& keys);
  TQLong LoadRecordValues();
  TQLong LoadColumn(int index, CTQField* column);
  CTQRichTextBuffer* RichTextBufferOf(const std::string& name) const;
  // The column's buffer (made when missing), emptied for a new value.
  CTQRichTextBuffer* StartRichTextValue(const std::string& name);
  // The current note's handle for the converter (the document opened when needed); 0 when it cannot be opened.
  tqnotes::NOTEHANDLE GetNoteHandle();
  // Copies a buffer's failure into this record set's error record; -1.
  TQLong RichTextFailure(const CTQRichTextBuffer& buffer);

  // The table's field of a column, or a stand-in of the kind of its SQL type.
  CTQFieldNotes* TableFieldOf(CTQField* column, CTQFieldNotes& standIn);
  void FreeFormula();

  tqnotes::LNDocument m_parent;
  TQLong m_found = 0;
  TQLong m_formulaFilter = 0;
  tqnotes::LNVFPosition m_position;
  tqnotes::LNViewFolder m_view;
  TQLong m_docOpen = 0;
  tqnotes::DHANDLE m_formula = 0;
  tqnotes::LNNoteArray m_notes;
  tqnotes::LNDocument m_current;
  std::vector<CTQFieldNotes*> m_sortArray;
  bool m_lookupDone = false;
  // A view walk whose formula only notes changed after a time can meet
  // reads only those (ascending ids in m_changed).
  bool m_changedKnown = false, m_changedOnly = false;
  std::vector<tqnotes::NOTEID> m_changed;
  bool m_unsaved = false;  // pieces of rich text appended since the last save
  // Long values of text columns arriving in pieces (PutValue), by field
  // name; each is written whole into its item when the value ends.
  std::map<std::string, std::string> m_textPieces;
  // Writes the collected pieces of one column (all when name is empty);
  // TQ_SUCCESS_WITH_INFO with the message recorded when a value was cut.
  TQLong StorePendingText(const std::string& name);
  int m_lastNeeded = -1;
  std::vector<std::unique_ptr<CTQRichTextBuffer>> m_richText;
};
