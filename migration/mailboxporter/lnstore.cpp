// The Notes mail reader: selecting the mail notes of a mail file and reading
// each into the mailbox model.
#include "migration/mailboxporter/lnstore.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "drivers/notes/richtext/nsfrtf.h"
#include "migration/mailboxporter/notesdates.h"
#include "migration/mailboxporter/tempfiles.h"
#include "platform/notes/notesapi.h"

using namespace tqnotes;

namespace mboxporter {

namespace {

constexpr const char* kSelection = "SELECT Form = \"Memo\" | Form = \"Reply\" | !@IsAvailable(Form)";
constexpr WORD kOpenOption = 0x0080;
constexpr WORD kTextBuffer = 65000;  // long subjects and lists are read whole

// The buffer the item texts are read into, kept for the thread: a fresh
// 64 KB for every item of every note cost more than the reading.
char* TextBuffer() {
  thread_local std::vector<char> buf(kTextBuffer + 1);
  return buf.data();
}

std::string ItemText(NOTEHANDLE note, WORD code) {
  char* buf = TextBuffer();
  WORD len = 0;
  MailGetMessageItem(note, code, buf, kTextBuffer, &len);
  if (len > kTextBuffer) len = kTextBuffer;
  return LmbcsToUtf8(std::string_view(buf, len));
}

std::string NamedText(NOTEHANDLE note, const char* item) {
  char* buf = TextBuffer();
  WORD len = NSFItemGetText(note, item, buf, kTextBuffer);
  if (len > kTextBuffer) len = kTextBuffer;
  return LmbcsToUtf8(std::string_view(buf, len));
}

// The entries of a text or text-list item in LMBCS, each as stored, so that
// a name holding a comma stays one name.
bool ListEntries(NOTEHANDLE note, const char* item, std::vector<std::string>* out) {
  BLOCKID valueBlock;
  WORD type = 0;
  DWORD length = 0;
  if (NSFItemInfo(note, item, WORD(std::strlen(item)), nullptr, &type, &valueBlock, &length) != NOERROR) return false;
  const char* p = static_cast<const char*>(OSLockBlock(valueBlock));
  if (!p || length < 2) {
    if (p) OSUnlockBlock(valueBlock);
    return false;
  }
  if (type == TYPE_TEXT) {
    out->emplace_back(p + 2, length - 2);
  } else if (type == TYPE_TEXT_LIST) {
    const void* list = p + 2;
    WORD n = ListGetNumEntries(list, FALSE);
    for (WORD i = 0; i < n; ++i) {
      char* text = nullptr;
      WORD len = 0;
      if (ListGetText(list, FALSE, i, &text, &len) == NOERROR && text) out->emplace_back(text, len);
    }
  }
  OSUnlockBlock(valueBlock);
  return true;
}

std::string Hex(const TIMEDATE& t) {
  char b[20];
  std::snprintf(b, sizeof b, "%08X%08X", t.Innards[1], t.Innards[0]);
  return b;
}

// Takes the converter's RTF into the message: in memory up to the limit,
// then into a temporary file (created exclusively) with what came before.
struct BodySink {
  CTQMessage* message;
  std::FILE* file = nullptr;
  bool failed = false;
};

RTFWORD AppendToBody(const char* data, RTFWORD length, RTFWORD* accepted, void* context) {
  auto* sink = static_cast<BodySink*>(context);
  *accepted = 0;
  CTQMessage* m = sink->message;
  if (!sink->file && m->m_bodyRtf.size() + length > BodyMemoryLimit()) {
    m->m_bodyPath = CreateTempFile();
    if (!m->m_bodyPath.empty()) sink->file = std::fopen(m->m_bodyPath.c_str(), "wb");
    if (!sink->file ||
        std::fwrite(m->m_bodyRtf.data(), 1, m->m_bodyRtf.size(), sink->file) != m->m_bodyRtf.size()) {
      sink->failed = true;
      return RTF_ERR_FILE;
    }
    std::string().swap(m->m_bodyRtf);
  }
  if (sink->file) {
    size_t n = std::fwrite(data, 1, length, sink->file);
    *accepted = static_cast<RTFWORD>(n);
    if (n != length) sink->failed = true;
    return n == length ? RTF_OK : RTF_ERR_FILE;
  }
  m->m_bodyRtf.append(data, length);
  *accepted = length;
  return RTF_OK;
}

}  // namespace

// ---- one note

CTQLNMessage::CTQLNMessage(DBHANDLE db, NOTEID id, const std::string& replicaKey)
    : m_db(db), m_id(id), m_replicaKey(replicaKey) {}

CTQLNMessage::~CTQLNMessage() {
  CloseNote();
  RemoveTemp(m_bodyPath);
  // The attachments remove their own files.
}

void CTQLNMessage::CloseNote() {
  if (m_note) NSFNoteClose(m_note);
  m_note = 0;
}

bool CTQLNMessage::ReadTime(WORD code, FileTime* out) {
  TIMEDATE t{};
  if (!MailGetMessageItemTimeDate(m_note, code, &t)) return false;
  return TimeDateToFileTime(t, out);
}

std::uint32_t CTQLNMessage::Open() {
  if (m_note) return TQMB_FAILURE;
  m_importance = "0";
  STATUS s = NSFNoteOpen(m_db, m_id, 0, &m_note);
  if (s != NOERROR) {
    m_note = 0;
    m_readFailed = true;
    char text[256] = {0};
    OSLoadString(0, s, text, sizeof text - 1);
    SetErrorText("Unable to open note " + std::to_string(m_id) + ": " + text);
    return TQMB_FAILURE;
  }
  ORIGINATORID oid{};
  NSFNoteGetInfo(m_note, _NOTE_OID, &oid);
  m_sourceKey = m_replicaKey + ":" + Hex(oid.File) + Hex(oid.Note);

  m_originator = ItemText(m_note, MAIL_FROM_ITEM_NUM);
  ProcessMailUser(m_originator, TQRECIP_ORIGINATOR);
  m_subject = ItemText(m_note, MAIL_SUBJECT_ITEM_NUM);
  m_priority = ItemText(m_note, MAIL_DELIVERYPRIORITY_ITEM_NUM);
  m_importance = NamedText(m_note, "Importance");
  if (m_importance.empty()) m_importance = "0";

  m_type = TQMSG_UNSENT;
  if (ReadTime(MAIL_POSTEDDATE_ITEM_NUM, &m_posted)) m_type = TQMSG_POSTED;
  if (ReadTime(MAIL_DELIVEREDDATE_ITEM_NUM, &m_delivered)) m_type = TQMSG_DELIVERED;

  ProcessRecipients();

  if (ConvertBodyToRTF() != 0 && m_readFailed) return TQMB_FAILURE;

  for (WORD n = 0;; ++n) {
    BLOCKID item;
    char name[512] = {0};
    if (!MailGetMessageAttachmentInfo(m_note, n, &item, name, nullptr, nullptr, nullptr, nullptr, nullptr)) break;
    auto attach = std::make_unique<CTQMailAttach>(TQATTACH_FILE);
    attach->PutAttachName(LmbcsToUtf8(name));
    // The extraction creates its file exclusively: a fresh unused name, and
    // another when someone took that one meanwhile.
    s = ERR_INJECTED;
    for (int tries = 0; tries < 5 && s != NOERROR; ++tries) {
      std::string path = FreshTempName();
      if (path.empty()) break;
      s = MailExtractMessageAttachment(m_note, item, path.c_str());
      if (s == NOERROR) attach->PutAttachPath(path);
    }
    if (s != NOERROR) {
      m_readFailed = true;
      SetErrorText("Unable to extract the attachment " + attach->GetAttachName());
      return TQMB_FAILURE;
    }
    m_attachments.push_back(std::move(attach));
  }
  return 0;
}

std::uint32_t CTQLNMessage::ProcessMailUser(std::string& text, TQRecipientType type) {
  // text is UTF-8 here; the parts are abbreviated in LMBCS.
  std::string lmbcs = Utf8ToLmbcs(text);
  std::string last;
  size_t start = 0;
  while (start <= lmbcs.size()) {
    size_t comma = lmbcs.find(',', start);
    if (comma == std::string::npos) comma = lmbcs.size();
    std::string part = lmbcs.substr(start, comma - start);
    start = comma + 1;
    if (part.empty()) continue;
    char out[1025] = {0};
    WORD len = 0;
    if (DNAbbreviate(0, nullptr, part.c_str(), out, sizeof out - 1, &len) != NOERROR) len = 0;
    std::string name = len ? LmbcsToUtf8(std::string_view(out, len)) : LmbcsToUtf8(part);
    m_recipients.push_back(std::make_unique<CTQRecipient>(name, type));
    last = name;
  }
  text = last;
  return 0;
}

std::uint16_t CTQLNMessage::ProcessRecipients() {
  // The lists item by item: an entry is one name even when it holds a
  // comma ("Doe, Jane" <jane@example.com>). Blind copies are read too.
  static const struct {
    const char* item;
    TQRecipientType type;
  } kLists[] = {{"SendTo", TQRECIP_TO}, {"CopyTo", TQRECIP_CC}, {"BlindCopyTo", TQRECIP_BCC}};
  for (const auto& list : kLists) {
    std::vector<std::string> entries;
    if (!ListEntries(m_note, list.item, &entries)) continue;
    for (const std::string& entry : entries) {
      if (entry.empty()) continue;
      char out[1025] = {0};
      WORD len = 0;
      if (DNAbbreviate(0, nullptr, entry.c_str(), out, sizeof out - 1, &len) != NOERROR) len = 0;
      std::string name = LmbcsToUtf8(len ? std::string_view(out, len) : std::string_view(entry));
      m_recipients.push_back(std::make_unique<CTQRecipient>(name, list.type));
    }
  }
  return 0;
}

std::uint32_t CTQLNMessage::ConvertBodyToRTF() {
  BOOL isSigned = FALSE, isSealed = FALSE;
  STATUS decrypt = NOERROR;
  if (NSFNoteIsSignedOrSealed(m_note, &isSigned, &isSealed)) decrypt = NSFNoteDecrypt(m_note, 0, nullptr);
  if (decrypt != NOERROR) SetErrorText("You do not have the priviledge to Decrypt message\n");
  RemoveTemp(m_bodyPath);
  m_bodyPath.clear();
  m_bodyRtf.clear();
  m_hasBody = false;
  if (decrypt != NOERROR && decrypt != ERR_NOTE_NOT_SEALED) return TQMB_FAILURE;  // on without a body
  m_hasBody = true;
  if (!NSFItemIsPresent(m_note, "Body", 4)) return 0;  // an empty body
  // The body's own attachments are extracted by the converter and dropped:
  // the mail's attachments are read on their own.
  BodySink sink{this};
  RTFErrorRecord error{};
  RTFPathTable extracted{};
  RTFWORD status = GetRTFData(m_note, "Body", 4, AppendToBody, nullptr, &extracted, nullptr, &sink, &error);
  bool closed = !sink.file || std::fclose(sink.file) == 0;
  for (uint32_t i = 0; i < extracted.count; ++i)
    if (extracted.paths[i] && *extracted.paths[i]) ::unlink(extracted.paths[i]);
  RTFFreePathTable(&extracted);
  if (status != RTF_OK || !closed || sink.failed) {
    m_readFailed = true;
    SetErrorText("The body could not be converted to RTF (status " + std::to_string(status) + "): " +
                 (sink.failed ? std::string("the body file could not be written") : std::string(error.text)));
    return TQMB_FAILURE;
  }
  return 0;
}

// ---- the mail file

CTQLNStore::~CTQLNStore() { Close(); }

std::uint32_t CTQLNStore::Open(const std::string& server, const std::string& path) {
  char full[1024] = {0};
  if (server.size() + path.size() + 4 >= sizeof full) return TQMB_FAILURE;
  m_status = OSPathNetConstruct(nullptr, server.c_str(), path.c_str(), full);
  if (m_status) return TQMB_FAILURE;
  Close();
  m_status = NSFDbOpenExtended(full, kOpenOption, 0, nullptr, &m_db, nullptr, nullptr);
  if (m_status) {
    m_db = 0;
    return TQMB_FAILURE;
  }
  WORD mode = 0;
  m_status = NSFDbModeGet(m_db, &mode);
  if (m_status || mode != 1) return TQMB_FAILURE;
  TIMEDATE replica{};
  if (NSFDbReplicaInfoGet(m_db, &replica) == NOERROR) m_replicaKey = Hex(replica);
  WORD formulaLen = 0;
  STATUS compileError = 0;
  WORD line, col, offset, errLen;
  m_status = NSFFormulaCompile(nullptr, 0, kSelection, WORD(std::strlen(kSelection)), &m_formula, &formulaLen,
                               &compileError, &line, &col, &offset, &errLen);
  if (m_status) {
    m_formula = 0;
    return TQMB_FAILURE;
  }
  m_status = IDCreateTable(sizeof(NOTEID), &m_ids);
  if (m_status) {
    m_ids = 0;
    return TQMB_FAILURE;
  }
  m_status = NSFSearch(
      m_db, m_formula, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr,
      [](void* ctx, const SEARCH_MATCH* match, const void*) -> STATUS {
        if (!(match->SERetFlags & 1)) return NOERROR;
        return STATUS(IDInsert(*static_cast<DHANDLE*>(ctx), match->ID, nullptr) & 0x3FFF);
      },
      &m_ids, nullptr);
  if (m_status) return TQMB_FAILURE;
  m_total = IDEntries(m_ids);
  m_read = 0;
  m_scanning = false;
  return 0;
}

std::uint32_t CTQLNStore::Close() {
  m_current.reset();
  std::string().swap(m_spareBody);
  if (m_ids) IDDestroyTable(m_ids);
  if (m_formula) OSMemFree(m_formula);
  if (m_db) NSFDbClose(m_db);
  m_ids = m_formula = m_db = 0;
  return 1;
}

std::uint32_t CTQLNStore::ReadMessage() {
  // The message before goes first, and its body's buffer is kept for the
  // next: bodies of mail are much alike in size, and a buffer freed and
  // grown again for every note cost more than the copying into it.
  if (m_current) {
    m_spareBody.swap(m_current->m_bodyRtf);
    m_current.reset();
  }
  m_current = std::make_unique<CTQLNMessage>(m_db, m_currentId, m_replicaKey);
  m_spareBody.clear();
  m_current->m_bodyRtf.swap(m_spareBody);
  return m_current->Open();
}

void CTQLNStore::GiveBackBody(std::string&& buffer) {
  if (buffer.capacity() > m_spareBody.capacity()) m_spareBody.swap(buffer);
}

std::uint32_t CTQLNStore::GetNextMessage() {
  if (!m_ids) return TQMB_FAILURE;
  // The scan starts once: the 16-bit count of notes read wraps in a mail
  // file of more than 65,535 notes, and must not start it again.
  if (!IDScan(m_ids, !m_scanning, &m_currentId)) return TQMB_FAILURE;
  m_scanning = true;
  ++m_read;
  // A note that could not be read still yields its message; ReadFailed()
  // tells the caller not to write it.
  ReadMessage();
  return 0;
}

std::uint32_t CTQLNStore::NotesProcessMessage() {
  ReadMessage();
  IncrementSuccess();
  return 0;
}

std::uint32_t CTQLNStore::ProcessMessage() {
  bool first = true;
  while (m_ids && IDScan(m_ids, first, &m_currentId)) {
    first = false;
    NotesProcessMessage();
  }
  return TQMB_FAILURE;
}

}  // namespace mboxporter
