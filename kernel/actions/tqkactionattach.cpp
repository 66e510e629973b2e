// File-attachment actions: the attachment's name and path are script
// expressions over the document; the file is attached to the written row.
#include <filesystem>
#include <fstream>

#include "foundation/ctqutils/tqresult.h"
#include "foundation/dilcore/tqattach.h"
#include "kernel/actions/tqkaction.h"
#include "kernel/actions/tqkactionmessages.h"

namespace {

// The path may come from record values: it must name a file this process
// can read before any driver is handed it.
bool ReadableFile(const std::string& path) {
  std::error_code ec;
  // The error_code overload returns false instead of throwing when the path cannot be examined.
  // Directories are refused here because some platforms let a stream open them.
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  return in.good();
}

// A code outside these tests counts as done, even if it is not a plain success.
// TQ_SUCCESS_WITH_INFO is exempted by name so that the range cannot turn it into a failure.
bool AttachFailed(TQLong rc) { return rc == TQ_FAILURE || (rc >= 513 && rc <= 767 && rc != TQ_SUCCESS_WITH_INFO); }

}  // namespace

TQLong CTQKAction::ActionFileAttachment(TQKFieldArray& fields, const std::string& nameExpression,
                                        const std::string& pathExpression, CTQAccessDef* written,
                                        CTQRecordSet* recordSet, short operation) {
  TQKTempField record("TQAttachName", TQ_INOUT_IN);
  // Declared after record, so it is destroyed first: the temporary field leaves the document's
  // array before the field itself goes away, on every return path.
  TQKFieldAppend scope(fields, record.Info());
  // Pass 0 when the cause has already been recorded; the general attachment text is added either
  // way.
  auto fail = [&](unsigned scriptMessage) {
    if (scriptMessage) m_error.SetError(TQKActionText(scriptMessage), TQK_LEVEL_ACTION);
    m_error.SetError(TQKActionText(TQKA_MSG_ATTACHMENT), TQK_LEVEL_ACTION);
    return TQLong{-1};
  };

  if (!Evaluate(fields, record, nameExpression)) return fail(TQKA_MSG_ATTACH_NAME_SCRIPT);
  CTQAttach attachment(TQ_ATTACH_FILE);
  attachment.PutAttachName(record.Text());
  // The same temporary field serves both expressions, so the name has to be handed over before
  // this point.
  record.Rename("TQAttachPath");
  if (!Evaluate(fields, record, pathExpression)) return fail(TQKA_MSG_ATTACH_PATH_SCRIPT);
  std::string path = record.Text();
  attachment.PutAttachPath(path);
  m_error.SetError("Attachment file: " + path, TQK_LEVEL_INFO);
  if (!ReadableFile(path)) {
    m_error.SetError("The attachment file <" + path + "> does not exist or cannot be read", TQK_LEVEL_ACTION);
    return fail(0);
  }

  // Marks a record set opened here, which must be closed here; one passed in by the caller stays
  // open.
  bool opened = false;
  if (!recordSet) {
    if (!written || written->GetAccessType() != TQ_ACCESS_INSERT) {
      m_error.SetError("No written document to attach the file to", TQK_LEVEL_ACTION);
      return fail(0);
    }
    if (!TQSucceeded(written->OpenRecordSet(recordSet)) || !recordSet) {
      m_error.SetError(written->GetNativeErrorText(), TQK_LEVEL_ACTION);
      return fail(0);
    }
    opened = true;
    recordSet->FetchNextRecord();
  }
  TQAttachArray attachments{&attachment};
  TQLong result = 0;
  // A failure does not return at once, so that the closing step below still runs. The error text
  // is read while the record set is open.
  if (AttachFailed(recordSet->AttachFile(attachments))) {
    m_error.SetError(recordSet->GetNativeErrorText(), TQK_LEVEL_ACTION);
    result = fail(0);
  }
  if (opened) written->CloseRecordSet();
  return result;
}
