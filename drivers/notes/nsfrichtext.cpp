// Rich text as plain text, and as RTF through the converter.
#include "drivers/notes/nsfrichtext.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "drivers/notes/nsfthrow.h"
#include "platform/notes/lmbcs.h"
#include "platform/notes/notesapi.h"
#include "foundation/ctqutils/tqresult.h"
#include "foundation/tqserverutil/tqvalue.h"

using namespace tqnotes;

namespace nsfdil {

TQLong ReadRichText(LNDocument& doc, const std::string& item, short, std::string& text) {
  text.clear();
  // A missing item is a success with empty text; a caller that must tell it from an empty item has
  // to ask HasItem itself.
  if (!doc.HasItem(item)) return TQ_SUCCESS;
  LNItem value;
  if (Quiet([&] { return doc.GetItem(item, &value); }) != LNNOERROR) return TQ_FAILURE;
  if (value.IsType(LNITEMTYPE_TEXT)) {
    LNText texts(value);
    // The entries of a text list are joined by line ends with none at either end: "a", "b" and "c"
    // give "a\nb\nc".
    for (LNINT i = 0; i < texts.GetCount(); ++i) text += (i ? "\n" : "") + texts[i];
    return TQ_SUCCESS;
  }
  // A long value is stored as several rich-text items of one name: the
  // text is theirs together, in note order.
  if (NOTEHANDLE note = doc.GetNoteHandle()) {
    const std::string name = Utf8ToLmbcs(item);
    BLOCKID found{}, block{};
    WORD type = 0;
    DWORD length = 0;
    // Collected apart from text, so a conversion that fails partway returns failure with text
    // still empty.
    std::string all;
    // Tells composite items with no text, a valid empty result, from finding no composite item at
    // all, which falls through to LNRichText below.
    bool any = false;
    STATUS s = NSFItemInfo(note, name.c_str(), WORD(name.size()), &found, &type, &block, &length);
    while (s == NOERROR) {
      if (type == TYPE_COMPOSITE) {
        DHANDLE out = 0;
        DWORD outLength = 0;
        if (ConvertItemToText(block, length, "\n", 0, &out, &outLength, FALSE) != NOERROR) return TQ_FAILURE;
        all += LmbcsToUtf8(std::string(static_cast<const char*>(OSLockObject(out)), outLength));
        OSMemFree(out);
        any = true;
      }
      s = NSFItemInfoNext(note, found, name.c_str(), WORD(name.size()), &found, &type, &block, &length);
    }
    if (any) {
      text = std::move(all);
      return TQ_SUCCESS;
    }
  }
  LNRichText rich(value);
  return Quiet([&] { return rich.GetText(&text); }) == LNNOERROR ? TQ_SUCCESS : TQ_FAILURE;
}

// Appending rewrites the item as a whole: stored "ab" and a new "cd" are written as "abcd" in
// place of the old item.
LNSTATUS WriteRichText(LNDocument& doc, const std::string& item, const std::string& text, bool append,
                       WORD itemFlags) {
  // Appending continues the stored text where it ends: a new piece that
  // starts with a line end starts a paragraph, one that does not runs on.
  std::string whole = text;
  if (append && doc.HasItem(item)) {
    std::string before;
    // A failed read has to stop the write, because the replacing item would otherwise lose the
    // stored text.
    if (ReadRichText(doc, item, 1, before) != TQ_SUCCESS) return ERR_INVALID_ITEM;
    whole = before + text;
  }
  LNRichText rich;
  if (LNSTATUS s = rich.SetValue(whole, true)) return s;
  return doc.CreateItem(item, rich.ToItem(item), itemFlags, LNDocument::LNITEMOPTION_REPLACE);
}

}  // namespace nsfdil

// ---- RTF through the converter ----

CTQRichTextBuffer::CTQRichTextBuffer(const std::string& name) : m_rtf(name) {}

// rmdir removes only an empty directory, so the extracted files must go first.
CTQRichTextBuffer::~CTQRichTextBuffer() {
  DeleteExtractedFiles();
  if (!m_dir.empty()) ::rmdir(m_dir.c_str());
}

bool CTQRichTextBuffer::EnsureDirectory() {
  if (!m_dir.empty()) return true;
  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/NSRXXXXXX";
  // mkdtemp writes the final name over the X's in place, so it needs the string's own storage.
  // m_dir is set only on success, and a failed attempt is tried again at the next fetch.
  if (!::mkdtemp(templ.data())) return false;
  m_dir = templ;
  return true;
}

void CTQRichTextBuffer::DeleteExtractedFiles() {
  if (m_extracted)
    for (const std::string& path : m_rtf.Attachments()) ::unlink(path.c_str());
  m_rtf.ForgetAttachments();
  m_extracted = false;
}

TQLong CTQRichTextBuffer::FetchRichText(NOTEHANDLE note) {
  m_errorText.clear();
  m_errorCode = 0;
  m_pending = false;
  DeleteExtractedFiles();
  if (!note) {
    m_errorText = "Failed to fetch Rich Text data.";
    m_errorCode = 9999;
    return TQ_FAILURE;
  }
  if (!EnsureDirectory()) {
    m_errorText = "Failed to fetch Rich Text data.";
    m_errorCode = 9999;
    return TQ_FAILURE;
  }
  int s = m_rtf.Fetch(note, m_dir);
  // Set even when the fetch failed, since files may have been written before the error; the next
  // fetch or the destructor then removes them.
  m_extracted = true;
  if (s != 0) {
    // The converter's own text and status take precedence; the general text and 9999 fill in
    // whichever is missing.
    m_errorText = m_rtf.ErrorText().empty() ? "Failed to fetch Rich Text data." : m_rtf.ErrorText();
    m_errorCode = m_rtf.ErrorStatus() ? m_rtf.ErrorStatus() : 9999;
    return TQ_FAILURE;
  }
  return TQ_SUCCESS;
}

TQLong CTQRichTextBuffer::StoreRichText(NOTEHANDLE note) {
  m_errorText.clear();
  m_errorCode = 0;
  int s = note ? m_rtf.Store(note) : RTF_ERR_FILE;
  // Cleared on failure too, so StorePendingRichText does not offer the same value again. A zero
  // handle never reaches the converter.
  m_pending = false;
  if (s != 0) {
    m_errorText = "Failed in retrieving Rich Text data from field.";
    m_errorCode = 9999;
    return TQ_FAILURE;
  }
  return TQ_SUCCESS;
}

TQLong CTQRichTextBuffer::ReadPiece(const tagTQFieldInfo& info) {
  // A null buffer or a length of 0 or less gives no room, so the negative length is never turned
  // into a huge size_t.
  size_t room = info.value && info.bufferLength > 0 ? size_t(info.bufferLength) : 0;
  size_t copied = 0;
  long rc = m_rtf.ReadPiece(static_cast<char*>(info.value), room, &copied);
  if (rc == nsfrtf::RichTextBuffer::kNoMoreData) return kNoMoreData;
  if (rc != 0) return TQ_FAILURE;
  if (info.indicator) *info.indicator = TQLen(copied);
  return TQ_SUCCESS;
}

void CTQRichTextBuffer::StartValue() {
  m_rtf.ResetPositions();
  m_rtf.CloseOverflowFile();
  // Pending from the start, so a value that ends without any piece is still stored.
  m_pending = true;
}

TQLong CTQRichTextBuffer::AppendPiece(const tagTQFieldInfo& info) {
  TQLen length = info.indicator ? *info.indicator : TQ_NTS;
  // Nulls become length 0 before the strlen below could read them. A null piece thus succeeds and
  // adds no bytes, while a negative length other than the two special ones is refused.
  if (!info.value || length == TQ_NULL_DATA) length = 0;
  if (length == TQ_NTS) length = TQLen(std::strlen(static_cast<const char*>(info.value)));
  if (length < 0) return TQ_FAILURE;
  if (m_rtf.AppendPiece(static_cast<const char*>(info.value), size_t(length)) != 0) return TQ_FAILURE;
  m_pending = true;
  return TQ_SUCCESS;
}
