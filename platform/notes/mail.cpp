// Mail items of a note by their codes, message attachments, and rich-text
// records kept in CD files ("TQCD" header, version, record count).
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "platform/notes/internal.h"
#include "platform/notes/lmbcs.h"

namespace tqnotes {
namespace {

using namespace core;

// The codes have gaps, so 7, for one, gives nullptr, which both callers treat like a missing item.
// The names are literals and need no freeing.
const char* MailItemName(WORD code) {
  switch (code) {
    case MAIL_SENDTO_ITEM_NUM: return "SendTo";
    case MAIL_COPYTO_ITEM_NUM: return "CopyTo";
    case MAIL_FROM_ITEM_NUM: return "From";
    case MAIL_SUBJECT_ITEM_NUM: return "Subject";
    case MAIL_BODY_ITEM_NUM: return "Body";
    case MAIL_POSTEDDATE_ITEM_NUM: return "PostedDate";
    case MAIL_BLINDCOPYTO_ITEM_NUM: return "BlindCopyTo";
    case MAIL_DELIVERYPRIORITY_ITEM_NUM: return "DeliveryPriority";
    case MAIL_DELIVEREDDATE_ITEM_NUM: return "DeliveredDate";
    default: return nullptr;
  }
}

}  // namespace

void MailGetMessageItem(NOTEHANDLE note, WORD code, char* buf, WORD len, WORD* outLen) {
  // Cleared before the checks, so the early returns all report length 0.
  if (outLen) *outLen = 0;
  if (!buf || !len) return;
  // Terminated before the lookup, so an unknown code leaves valid empty text.
  buf[0] = 0;
  const char* name = MailItemName(code);
  if (!name) return;
  WORD n = NSFItemConvertToText(note, name, buf, len, ',');
  if (outLen) *outLen = n;
}

// Leaves *t untouched whenever it returns FALSE.
BOOL MailGetMessageItemTimeDate(NOTEHANDLE note, WORD code, TIMEDATE* t) {
  const char* name = MailItemName(code);
  auto n = FindNote(note);
  if (!name || !n || !t) return FALSE;
  int i = FindItem(*n, name);
  if (i < 0) return FALSE;
  const Item& item = n->items[i];
  // A single time is exactly 8 bytes. A range item starts with two count words, so its first time
  // is at offset 4 and needs 4 + 8 = 12 bytes; with a first count of 0 there is no single time to
  // take.
  if (item.type == TYPE_TIME && item.value.size() == 8) *t = TimeFromBytes(item.value.data());
  else if (item.type == TYPE_TIME_RANGE && item.value.size() >= 12 && GetW(item.value.data()) > 0)
    *t = TimeFromBytes(item.value.data() + 4);
  else return FALSE;
  return TRUE;
}

STATUS MailExtractMessageAttachment(NOTEHANDLE note, BLOCKID item, const char* path) {
  return NSFNoteExtractFile(note, item, path, nullptr);
}

// Gathers and checks the records in memory before creating the file, so a malformed item leaves
// nothing on disk.
STATUS NSFItemCDToFile(NOTEHANDLE note, const char* item, const char* path) {
  auto n = FindNote(note);
  if (!n) return ERR_INVALID_HANDLE;
  if (!item || !path) return ERR_INVALID_ARG;
  std::string records;
  DWORD count = 0;
  // A long rich text may span several items of one name; each search resumes just after the last
  // hit, and items of other types are skipped.
  for (int i = FindItem(*n, item); i >= 0; i = FindItem(*n, item, size_t(i) + 1)) {
    if (n->items[i].type != TYPE_COMPOSITE) continue;
    const std::string& v = n->items[i].value;
    // Walks the records both to validate them and to add to count, which runs on across the items.
    STATUS s = EnumCompositeRecords(reinterpret_cast<const BYTE*>(v.data()), DWORD(v.size()),
                                    [](const BYTE*, WORD, DWORD, void* c) -> STATUS {
                                      ++*static_cast<DWORD*>(c);
                                      return NOERROR;
                                    },
                                    &count);
    if (s) return s;
    records += v;
    // CD records start at even offsets: after 7 bytes, a pad byte puts the next item's records at
    // 8.
    if (records.size() & 1) records.push_back('\0');
  }
  if (records.empty()) return ERR_ITEM_NOT_FOUND;
  // The tag and three DWORDs make 16 bytes, the offset at which EnumCompositeFile starts reading
  // records.
  std::string file = "TQCD";
  PutD(file, 1);
  PutD(file, count);
  PutD(file, 0);
  file += records;
  // O_EXCL refuses an existing file instead of overwriting it, and 0600 keeps the contents to the
  // owner.
  int fd = ::open(LmbcsToUtf8(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EEXIST ? ERR_FILE_EXISTS : ERR_FILE_IO;
  bool ok = ::write(fd, file.data(), file.size()) == ssize_t(file.size());
  // close comes first in the expression so that it runs even after a failed write.
  ok = ::close(fd) == 0 && ok;
  return ok ? NOERROR : ERR_FILE_IO;
}

STATUS EnumCompositeFile(const char* path, ACTIONPROC action, void* ctx) {
  if (!path) return ERR_INVALID_ARG;
  std::ifstream in(LmbcsToUtf8(path), std::ios::binary);
  if (!in) return ERR_FILE_IO;
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The size test comes first, so the tag and version are read only when present.
  if (data.size() < 16 || data.compare(0, 4, "TQCD") != 0 || GetD(data.data() + 4) != 1) return ERR_INVALID_ITEM;
  // The action gets pointers into data, which is freed on return; it must copy what it wants to
  // keep.
  return EnumCompositeRecords(reinterpret_cast<const BYTE*>(data.data() + 16), DWORD(data.size() - 16), action, ctx);
}

}  // namespace tqnotes
