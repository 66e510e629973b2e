// Fixture builders: profiles through the shared profile code, store
// contents and the organisation directory written straight into their files.
#include "platform/mapi/extended/fixtures.h"

#include <sqlite3.h>

#include <cstring>

#include "platform/host/host.h"
#include "platform/mapi/extended/objects.h"
#include "platform/mapi/extended/storedb.h"
#include "platform/mapi/profiles.h"

namespace tqmapix::fx {
namespace {

using impl::StoreDb;
using impl::Value;

// Builds fixture data in the places the layer reads it from. Store, Message and FolderForm open a
// store file through OpenStore and write between Begin and Commit, while Gal and Mailbox write to
// the directory database that Directory opens. Profile edits the profile list inside
// UpdateProfiles. Failures come back as a false or zero result. Store has to run before Message or
// FolderForm when these name a folder that does not exist yet.
bool OpenStore(const std::string& file, const std::string& kindText, std::shared_ptr<StoreDb>& db, std::string& error) {
  impl::StoreKind kind = impl::StoreKind::Private;
  if (!kindText.empty() && !impl::ParseStoreKind(kindText, kind)) {
    error = "unknown store kind " + kindText;
    return false;
  }
  std::string path;
  if (!impl::StoreFilePath(file, path)) {
    error = "invalid store file name " + file;
    return false;
  }
  return SUCCEEDED(StoreDb::Open(path, kind, file, db, error));
}

// Splits at backslashes, so two names with one between them give two parts. An empty path gives
// none, while a trailing backslash adds an empty last part.
std::vector<std::string> Split(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (c == '\\') {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!path.empty()) parts.push_back(part);
  return parts;
}

// The folder at path, made with its parents when create is set; 0 when missing.
std::int64_t FolderAt(StoreDb& db, const std::string& path, bool create) {
  // An empty path has no parts and so names the root folder itself.
  std::int64_t at = db.RootFolder();
  for (const std::string& part : Split(path)) {
    impl::FolderRow row;
    if (db.FindChild(at, part, row)) {
      at = row.id;
      continue;
    }
    if (!create) return 0;
    std::int64_t id = 0;
    if (!db.AddFolder(at, part, FOLDER_GENERIC, id)) return 0;
    at = id;
  }
  return at;
}

// On success the caller owns the open handle and must close it; on failure it is already closed
// and error is set. The tables are made when missing, so Gal and Mailbox may come in either order.
bool Directory(sqlite3*& db, std::string& error) {
  std::string path = tqhost::StatePath("mapi/directory.db");
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    error = "cannot open " + path;
    sqlite3_close(db);
    return false;
  }
  // Waits up to 15 seconds for another connection's lock before giving up as busy.
  sqlite3_busy_timeout(db, 15000);
  if (sqlite3_exec(db,
                   "CREATE TABLE IF NOT EXISTS gal(id INTEGER PRIMARY KEY, display_name TEXT, email_address TEXT, "
                   "addrtype TEXT, smtp_address TEXT);"
                   "CREATE TABLE IF NOT EXISTS mailboxes(server_dn TEXT, mailbox_dn TEXT, store_file TEXT, "
                   "PRIMARY KEY(server_dn, mailbox_dn));",
                   nullptr, nullptr, nullptr) != SQLITE_OK) {
    // The message belongs to the handle, so it is copied before the close.
    error = sqlite3_errmsg(db);
    sqlite3_close(db);
    return false;
  }
  return true;
}

Prop Make(ULONG tag, Value v) {
  // The tag decides the stored type, and the value itself is not converted. A PT_UNSPECIFIED tag
  // keeps the type the value came with.
  if (PROP_TYPE(tag) != PT_UNSPECIFIED) v.type = PROP_TYPE(tag);
  return Prop{tag, std::move(v)};
}

}  // namespace

Prop S(ULONG tag, std::string text) { return Make(tag, impl::Text(text)); }
Prop L(ULONG tag, std::int64_t n) { return Make(tag, impl::Long(n)); }
Prop B(ULONG tag, std::string bytes) { return Make(tag, impl::Bin(bytes)); }
Prop D(ULONG tag, double d) {
  Value v;
  v.d = d;
  return Make(tag, v);
}

bool Profile(const std::string& name, const std::string& password, bool isDefault,
             const std::vector<StoreLine>& stores, const Identity& identity,
             const std::vector<std::pair<std::string, std::string>>& pab, bool mailboxAdmin, std::string& error) {
  return tqmapi::UpdateProfiles(
      [&](std::vector<tqmapi::Profile>& all, std::string& err) {
        tqmapi::Profile* p = tqmapi::FindProfile(all, name);
        if (!p) {
          all.emplace_back();
          // Taken after emplace_back, which may move the list; nothing is added to it later, so p
          // stays valid.
          p = &all.back();
          p->name = name;
        }
        if (isDefault)
          for (tqmapi::Profile& other : all) other.isDefault = false;
        // The loop above also clears this profile, so its own flag has to be set after it.
        p->isDefault = isDefault;
        if (!tqmapi::SetPassword(*p, password, err)) return false;
        // Stores and address book entries are replaced, so building the same profile twice does
        // not double them.
        p->stores.clear();
        for (const StoreLine& s : stores) p->stores.push_back({s.displayName, s.kind, s.file, s.isDefault});
        p->identityName = identity.name;
        p->identityAddress = identity.address;
        p->identityAddrType = identity.addrtype;
        p->identityHomeMta = identity.homeMta;
        p->addressBook.clear();
        for (const auto& [n, a] : pab) p->addressBook.push_back({n, a});
        p->mailboxAdmin = mailboxAdmin;
        return true;
      },
      error);
}

bool Store(const std::string& file, const std::string& kind, const std::vector<std::string>& folders,
           const std::map<ULONG, std::string>& specialFolders, const std::map<std::string, std::string>& receiveFolders,
           std::string& error) {
  std::shared_ptr<StoreDb> db;
  if (!OpenStore(file, kind, db, error)) return false;
  if (!db->Begin()) {
    error = db->lastError();
    return false;
  }
  bool ok = true;
  // Folders that exist are reused, so the list may name a parent and its child in either order.
  // After the first failure ok skips the rest.
  for (const std::string& f : folders) ok = ok && FolderAt(*db, f, true) != 0;
  for (const auto& [tag, path] : specialFolders) {
    std::int64_t id = FolderAt(*db, path, true);
    // Special folders are kept as entry ids in properties of the store object, whose object id is
    // 0.
    ok = ok && id && db->PutProp(impl::kPropStore, 0, PROP_ID(tag), impl::Bin(db->EntryIdOf(impl::Kind::Folder, id)));
  }
  for (const auto& [cls, path] : receiveFolders) {
    std::int64_t id = FolderAt(*db, path, true);
    ok = ok && id && db->SetReceiveFolder(cls, id);
  }
  if (!ok || !db->Commit()) {
    error = "cannot fill store " + file + ": " + db->lastError();
    db->Rollback();
    return false;
  }
  return true;
}

// Returns the new message id, or 0 on failure. The folder is looked up without being created, so
// it must exist already.
std::int64_t Message(const std::string& file, const std::string& folder, const Props& props,
                     const std::vector<Props>& recipients, const std::vector<Props>& attachments, bool associated,
                     std::string& error) {
  std::shared_ptr<StoreDb> db;
  if (!OpenStore(file, "", db, error)) return 0;
  if (!db->Begin()) {
    error = db->lastError();
    return 0;
  }
  std::int64_t at = FolderAt(*db, folder, false);
  if (!at) {
    error = "no folder " + folder;
    db->Rollback();
    return 0;
  }
  std::int64_t now = db->NextModified();
  impl::Stmt st(*db, "INSERT INTO messages(folder, associated, created, modified) VALUES(?, ?, ?, ?)");
  st.Bind(1, at).Bind(2, associated ? 1 : 0).Bind(3, now).Bind(4, now);
  bool ok = st.Step() == SQLITE_DONE;
  // Read before PutProp runs, since another insert on this connection would change it. After a
  // failed insert the value is stale, but ok keeps it from being written.
  std::int64_t id = sqlite3_last_insert_rowid(db->db());
  for (const Prop& p : props) ok = ok && db->PutProp(impl::kPropMessage, id, PROP_ID(p.tag), p.value);
  ok = ok && db->RepackMessage(id);
  // Writes the rows of one child table with their properties, numbering the rows from 0 on each
  // call. ok is shared by reference, so an earlier failure skips the inserts.
  auto children = [&](const char* sql, int kind, const std::vector<Props>& rows) {
    std::int64_t key = 0;
    for (const Props& row : rows) {
      impl::Stmt ins(*db, sql);
      ins.Bind(1, id).Bind(2, key++);
      ok = ok && ins.Step() == SQLITE_DONE;
      // The properties hang on the row's own id, not on the message id or the key.
      std::int64_t object = sqlite3_last_insert_rowid(db->db());
      for (const Prop& p : row) ok = ok && db->PutProp(kind, object, PROP_ID(p.tag), p.value);
    }
  };
  children("INSERT INTO recipients(message, row_id) VALUES(?, ?)", impl::kPropRecip, recipients);
  children("INSERT INTO attachments(message, num) VALUES(?, ?)", impl::kPropAttach, attachments);
  if (!ok || !db->Commit()) {
    error = "cannot write the message: " + db->lastError();
    db->Rollback();
    return 0;
  }
  return id;
}

bool FolderForm(const std::string& file, const std::string& folder, const std::string& cls,
                const std::vector<FormPropDef>& props, std::string& error) {
  // The form is an associated message with a fixed message class; cls goes into
  // PR_FORM_MESSAGE_CLASS. Message runs its own transaction, so the one below can begin after it
  // has returned, and the id ties the definitions to the message.
  std::int64_t id = Message(file, folder, {S(PR_FORM_MESSAGE_CLASS, cls), S(PR_MESSAGE_CLASS, "IPM.FormDefinition"), S(PR_DISPLAY_NAME, cls)}, {}, {}, true, error);
  if (!id) return false;
  std::shared_ptr<StoreDb> db;
  if (!OpenStore(file, "", db, error) || !db->Begin()) return false;
  int ordinal = 0;
  for (const FormPropDef& d : props) {
    impl::FormProp p{d.flags, d.type, d.guid, d.kind, d.lid, d.name, d.displayName};
    if (!db->AddFormProp(id, ordinal++, p)) {
      error = db->lastError();
      db->Rollback();
      return false;
    }
  }
  return db->Commit();
}

// Adds rows without looking for existing ones, so a second call with the same entries doubles
// them. Each insert commits by itself, as no transaction is opened.
bool Gal(const std::vector<GalEntry>& entries, std::string& error) {
  sqlite3* db = nullptr;
  if (!Directory(db, error)) return false;
  bool ok = true;
  for (const GalEntry& e : entries) {
    sqlite3_stmt* st = nullptr;
    ok = ok && sqlite3_prepare_v2(db, "INSERT INTO gal(display_name, email_address, addrtype, smtp_address) VALUES(?, ?, ?, ?)",
                                  -1, &st, nullptr) == SQLITE_OK;
    // Nothing to finalize here: a failed prepare leaves st null, and after a failed step no new
    // statement is prepared.
    if (!ok) break;
    sqlite3_bind_text(st, 1, e.displayName.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, e.emailAddress.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, e.addrtype.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 4, e.smtpAddress.c_str(), -1, SQLITE_TRANSIENT);
    ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_finalize(st);
  }
  if (!ok) error = sqlite3_errmsg(db);
  sqlite3_close(db);
  return ok;
}

bool Mailbox(const std::string& serverDN, const std::string& mailboxDN, const std::string& storeFile,
             std::string& error) {
  sqlite3* db = nullptr;
  if (!Directory(db, error)) return false;
  sqlite3_stmt* st = nullptr;
  // The key is the pair of names, so a repeated call points the mailbox at the new store file.
  bool ok = sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO mailboxes(server_dn, mailbox_dn, store_file) VALUES(?, ?, ?)",
                               -1, &st, nullptr) == SQLITE_OK;
  if (ok) {
    sqlite3_bind_text(st, 1, serverDN.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, mailboxDN.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, storeFile.c_str(), -1, SQLITE_TRANSIENT);
    ok = sqlite3_step(st) == SQLITE_DONE;
  }
  sqlite3_finalize(st);
  if (!ok) error = sqlite3_errmsg(db);
  sqlite3_close(db);
  return ok;
}

}  // namespace tqmapix::fx
