// The driver's seam to rich text. A column bound as character data reads
// and writes the item's plain text (paragraphs as line feeds); a column bound
// any other way moves the item as RTF through the converter, one
// CTQRichTextBuffer per rich-text column of a record set: the first 1 MB in
// memory, the rest in an overflow file, and the files the conversion
// extracted from the note.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "drivers/notes/richtext/rich_text_buffer.h"
#include "foundation/ctqutils/tqobject.h"
#include "foundation/ctqutils/tqtypes.h"
#include "foundation/dilcore/tqfieldinfo.h"
#include "platform/notes/lnnotes.h"

namespace nsfdil {

// The item's text; 0, or -1 when the item cannot be read. A missing item reads as "".
TQLong ReadRichText(tqnotes::LNDocument& doc, const std::string& item, short cType, std::string& text);

// Replaces the item's content with the text, or appends to it (append and
// the item present); line feeds become paragraphs.
tqnotes::LNSTATUS WriteRichText(tqnotes::LNDocument& doc, const std::string& item, const std::string& text,
                                bool append, tqnotes::WORD itemFlags);

// True when a column of this C type moves its rich text as RTF.
inline bool MovesAsRtf(short cType) { return cType != 1; }

}  // namespace nsfdil

// The RTF of one rich-text column of the current document.
class CTQRichTextBuffer : public CTQObject {
 public:
  static constexpr TQLong kNoMoreData = 769;

  explicit CTQRichTextBuffer(const std::string& name);
  ~CTQRichTextBuffer() override;
  CTQRichTextBuffer(const CTQRichTextBuffer&) = delete;
  CTQRichTextBuffer& operator=(const CTQRichTextBuffer&) = delete;

  const std::string& GetName() const { return m_rtf.GetName(); }

  // The note's item as RTF; its attachments are extracted into this
  // buffer's own directory. 0, or -1 with ErrorText/ErrorCode set.
  TQLong FetchRichText(tqnotes::NOTEHANDLE note);
  // Writes the collected RTF into the note's item and saves the note.
  TQLong StoreRichText(tqnotes::NOTEHANDLE note);

  // The next piece into the field's buffer (its indicator the piece's
  // length); kNoMoreData at the end, -1 without data.
  TQLong ReadPiece(const tagTQFieldInfo& info);
  // Starts a new value (StartValue) and adds pieces to it; -1 when memory
  // or the overflow file fails, or after a completed read.
  void StartValue();
  TQLong AppendPiece(const tagTQFieldInfo& info);
  // True once a value was started and not yet stored.
  bool HasPendingValue() const { return m_pending; }
  // Bytes of RTF held (memory and overflow).
  size_t Size() const { return m_rtf.Size(); }

  void ResetPositions() { m_rtf.ResetPositions(); }
  void CloseOverflowFile() { m_rtf.CloseOverflowFile(); }

  // The files the last fetch extracted (full paths), and their removal.
  const std::vector<std::string>& Attachments() const { return m_rtf.Attachments(); }
  void DeleteExtractedFiles();

  const std::string& ErrorText() const { return m_errorText; }
  TQLong ErrorCode() const { return m_errorCode; }

 private:
  bool EnsureDirectory();

  nsfrtf::RichTextBuffer m_rtf;
  std::string m_dir;  // private extraction directory, made on first fetch
  std::string m_errorText;
  TQLong m_errorCode = 0;
  bool m_pending = false;
  bool m_extracted = false;  // the attachment list is of files that still exist
};
