// Attachments: $FILE items describing objects whose bytes are saved with the
// note; extraction creates the caller's file exclusively. Mail items.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "platform/notes/internal.h"
#include "platform/notes/lmbcs.h"

namespace tqnotes {
namespace {

using namespace core;

// Keeps file attachments on a note in memory. Each one is a TYPE_OBJECT item made of a 36-byte
// header and a file name, with an object id leading to the bytes, which are kept apart from the
// item. Attaching fills newObjects and appends the item; detaching takes both away again, or lists
// the id in droppedObjects when the object was not new. Readers find the item by its block or by
// its place among the $FILE items and decode it with ParseFile, so the layout there and the one
// written by NSFNoteAttachFile must change together.
constexpr size_t kFileFixed = 36;

struct FileInfo {
  DWORD objectId = 0;
  WORD host = 0, compression = 0, attributes = 0, flags = 0;
  DWORD size = 0;
  TIMEDATE created{}, modified{};
  std::string name;
};

// Returns false, with f untouched, when the header is short or the name would run past the value.
// The leading word is not checked, and bytes after the name are ignored.
bool ParseFile(const std::string& v, FileInfo* f) {
  if (v.size() < kFileFixed) return false;
  WORD nameLen = GetW(v.data() + 6);
  if (kFileFixed + nameLen > v.size()) return false;
  f->objectId = GetD(v.data() + 2);
  f->host = GetW(v.data() + 8);
  f->compression = GetW(v.data() + 10);
  f->attributes = GetW(v.data() + 12);
  f->flags = GetW(v.data() + 14);
  f->size = GetD(v.data() + 16);
  f->created = TimeFromBytes(v.data() + 20);
  f->modified = TimeFromBytes(v.data() + 28);
  f->name = v.substr(kFileFixed, nameLen);
  return true;
}

// The test of pool keeps a zero handle from matching an item whose block is zero.
int ItemOfBlock(Note& n, DHANDLE pool) {
  for (size_t i = 0; i < n.items.size(); ++i)
    if (pool && n.items[i].block == pool) return int(i);
  return -1;
}

// Both separators count, so "C:\docs\a.txt" gives "a.txt"; a path ending in a separator gives an
// empty name.
std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

STATUS WriteExclusive(const std::string& path, const std::string& data) {
  // O_EXCL makes the existence test and the creation one step, so a file made by someone else in
  // between is never overwritten.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EEXIST ? ERR_FILE_EXISTS : ERR_FILE_IO;
  size_t at = 0;
  while (at < data.size()) {
    // write may accept only part of the data, so the loop goes on from the bytes already taken.
    ssize_t w = ::write(fd, data.data() + at, data.size() - at);
    // Unlinking is right here because O_EXCL proved that this call created the file.
    if (w <= 0) {
      ::close(fd);
      ::unlink(path.c_str());
      return ERR_FILE_IO;
    }
    at += size_t(w);
  }
  if (::close(fd) != 0) return ERR_FILE_IO;
  return NOERROR;
}

}  // namespace

STATUS NSFNoteAttachFile(NOTEHANDLE h, const char* item, WORD itemLen, const char* path, const char* name,
                         WORD encoding) {
  if (STATUS s = Enter("NSFNoteAttachFile")) return s;
  auto n = FindNote(h);
  if (!n) return ERR_INVALID_HANDLE;
  if (!path) return ERR_INVALID_ARG;
  // A zero itemLen means that item is null-terminated.
  std::string itemName = item ? (itemLen ? std::string(item, itemLen) : std::string(item)) : "$FILE";
  std::string fsPath = LmbcsToUtf8(path);
  std::ifstream in(fsPath, std::ios::binary | std::ios::ate);
  if (!in) return ERR_FILE_IO;
  std::streamoff size = in.tellg();
  if (size < 0 || size_t(size) > MAX_ATTACHMENT) return ERR_FILE_IO;
  std::string data(size_t(size), '\0');
  in.seekg(0);
  if (size && !in.read(data.data(), size)) return ERR_FILE_IO;
  std::string fileName = BaseName(name && *name ? std::string(name) : std::string(path));
  if (fileName.empty() || fileName.size() > 0xFFFF) return ERR_INVALID_ARG;
  // The new id is one above the highest in the items and in newObjects: ids 1 and 4 in items and 5
  // in newObjects give 6.
  DWORD objectId = 1;
  for (const auto& it : n->items) {
    FileInfo f;
    if (it.type == TYPE_OBJECT && ParseFile(it.value, &f)) objectId = std::max(objectId, f.objectId + 1);
  }
  for (const auto& [id, o] : n->newObjects) objectId = std::max(objectId, id + 1);
  Object o;
  // The argument carries two values: 0x0602 splits into host 0x0600 and encoding 2.
  o.host = encoding & 0x0F00;
  o.encoding = encoding & 0x000F;
  o.created = o.modified = Now();
  o.data = std::move(data);
  std::string v;
  PutW(v, 1);
  PutD(v, objectId);
  PutW(v, WORD(fileName.size()));
  PutW(v, o.host);
  PutW(v, o.encoding);
  PutW(v, 0);
  PutW(v, 0);
  // The size and times are read from o, so the value must be complete before o is moved into
  // newObjects. For "a.txt" it is 36 + 5 = 41 bytes.
  PutD(v, DWORD(o.data.size()));
  v += TimeBytes(o.created);
  v += TimeBytes(o.modified);
  v += fileName;
  n->newObjects[objectId] = std::move(o);
  Item file;
  file.name = itemName;
  file.type = TYPE_OBJECT;
  file.flags = ITEM_SIGN | ITEM_SEAL | ITEM_SUMMARY;
  file.value = v;
  n->items.push_back(std::move(file));
  return NOERROR;
}

STATUS NSFNoteExtractFile(NOTEHANDLE h, BLOCKID item, const char* path, void*) {
  if (STATUS s = Enter("NSFNoteExtractFile")) return s;
  auto n = FindNote(h);
  if (!n) return ERR_INVALID_HANDLE;
  if (!path || !*path) return ERR_INVALID_ARG;
  int i = ItemOfBlock(*n, item.pool);
  if (i < 0) return ERR_ATTACH_NOT_FOUND;
  FileInfo f;
  if (n->items[i].type != TYPE_OBJECT || !ParseFile(n->items[i].value, &f)) return ERR_INVALID_ITEM;
  Object o;
  // The object is read before the output file is created, so a missing object leaves nothing on
  // disk.
  if (!ReadObject(*n, f.objectId, &o)) return ERR_ATTACH_NOT_FOUND;
  return WriteExclusive(LmbcsToUtf8(path), o.data);
}

STATUS NSFNoteDetachFile(NOTEHANDLE h, BLOCKID item) {
  if (STATUS s = Enter("NSFNoteDetachFile")) return s;
  auto n = FindNote(h);
  if (!n) return ERR_INVALID_HANDLE;
  int i = ItemOfBlock(*n, item.pool);
  if (i < 0) return ERR_ATTACH_NOT_FOUND;
  FileInfo f;
  if (n->items[i].type != TYPE_OBJECT || !ParseFile(n->items[i].value, &f)) return ERR_INVALID_ITEM;
  // erase returns 0 when the object was not added in memory; its id is then recorded as dropped.
  if (!n->newObjects.erase(f.objectId)) n->droppedObjects.push_back(f.objectId);
  FreeItemBlocks(*n);
  n->items.erase(n->items.begin() + i);
  return NOERROR;
}

BOOL MailGetMessageAttachmentInfo(NOTEHANDLE h, WORD index, BLOCKID* item, char* name, DWORD* size, WORD* attributes,
                                  WORD* host, TIMEDATE* created, TIMEDATE* modified) {
  auto n = FindNote(h);
  if (!n) return FALSE;
  WORD seen = 0;
  for (int i = FindItem(*n, "$FILE"); i >= 0; i = FindItem(*n, "$FILE", size_t(i) + 1)) {
    FileInfo f;
    if (n->items[i].type != TYPE_OBJECT || !ParseFile(n->items[i].value, &f)) continue;
    // Only well-formed $FILE objects are numbered, from 0: with a good, a malformed and a good
    // item, index 1 means the third.
    if (seen++ != index) continue;
    if (item) {
      BLOCKID b;
      NSFItemByIndex(h, WORD(i), nullptr, 0, nullptr, &b, nullptr, nullptr, nullptr);
      *item = b;
    }
    if (name) {
      // At most 255 bytes and a null are written, so name needs room for 256.
      size_t c = LmbcsCut(f.name, 255);
      std::memcpy(name, f.name.data(), c);
      name[c] = 0;
    }
    if (size) *size = f.size;
    if (attributes) *attributes = f.attributes;
    if (host) *host = f.host;
    if (created) *created = f.created;
    if (modified) *modified = f.modified;
    return TRUE;
  }
  return FALSE;
}

}  // namespace tqnotes
