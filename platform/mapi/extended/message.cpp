// Messages: properties, recipients and attachments held in memory until
// SaveChanges writes them in one transaction; attachments are transacted
// into their message. An embedded message (ATTACH_EMBEDDED_MSG) lives in its
// attachment's PR_ATTACH_DATA_OBJ as one encoded value: opened there as an
// IMessage, its SaveChanges hands it to the attachment, and the attachment's
// to its message, so it becomes durable with the message that holds it.
#include "platform/mapi/extended/message.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/mapi/extended/embedded_form.h"
#include "platform/mapi/extended/propobject.h"

namespace tqmapix::impl {

// Takes a property id, not a full tag, so a property matches whatever type its tag carries. The
// list has to name the same properties that MessageObject::AllProps fills in over the stored ones;
// one added there belongs here too.
bool IsMessageComputed(ULONG id) {
  for (ULONG tag : {PR_ENTRYID, PR_DISPLAY_TO, PR_DISPLAY_CC, PR_DISPLAY_BCC, PR_HASATTACH, PR_CREATION_TIME,
                    PR_LAST_MODIFICATION_TIME, PR_MESSAGE_SIZE, PR_PARENT_ENTRYID, PR_STORE_ENTRYID, PR_OBJECT_TYPE,
                    PR_INSTANCE_KEY, PR_RECORD_KEY})
    if (PROP_ID(tag) == id) return true;
  return false;
}

// Joins the names of the recipients of one type in list order: two MAPI_TO rows named A and B give
// "A; B". A row without a type or without a display name is left out, and with no match the result
// is empty.
std::string DisplayList(const std::vector<ChildRow>& recipients, ULONG type) {
  std::string out;
  for (const ChildRow& r : recipients) {
    auto t = r.props.find(PROP_ID(PR_RECIPIENT_TYPE));
    if (t == r.props.end() || static_cast<ULONG>(t->second.i) != type) continue;
    auto n = r.props.find(PROP_ID(PR_DISPLAY_NAME));
    if (n == r.props.end()) continue;
    if (!out.empty()) out += "; ";
    out += n->second.s;
  }
  return out;
}

namespace {

const char* kComponent = "Message store";

// Adds up the values alone, without ids or storage overhead, so the sizes reported from it are no
// measure of the space used in the database.
std::size_t MapSize(const PropMap& m) {
  std::size_t n = 0;
  for (const auto& [id, v] : m) n += ValueSize(v);
  return n;
}

// Judges by the bytes of the value, not by its type or by PR_ATTACH_METHOD, which a caller can set
// independently.
bool IsEmbedded(const Value& v) { return IsEmbeddedForm(v.s); }

class MessageObject;

// Edits a private copy of one attachment record. The message sees the changes only when Save hands
// the copy back through PutAttach, and releasing the object without saving drops them.
class AttachObject : public PropObject<IAttach> {
 public:
  AttachObject(Life life, std::shared_ptr<StoreDb> db, MessageObject* message, AttachRec rec, bool writable);
  HRESULT OpenProperty(ULONG tag, const IID* iid, ULONG interfaceOptions, ULONG flags, IUnknown** out) override;
  // An embedded message's SaveChanges: its encoded form becomes this attachment's data.
  void PutEmbedded(std::string encoded);

 protected:
  ~AttachObject() override;
  bool Accepts(const IID& iid) const override { return iid == IID_IAttachment || iid == IID_IMAPIProp; }
  // The computed properties go in last and so win over stored ones with the same id. The size is
  // taken from m_rec.props, not from out, so they do not count towards it.
  HRESULT AllProps(PropMap& out) override {
    out = m_rec.props;
    out[PROP_ID(PR_ATTACH_NUM)] = Long(m_rec.num);
    out[PROP_ID(PR_ATTACH_SIZE)] = Long(static_cast<std::int64_t>(MapSize(m_rec.props)));
    out[PROP_ID(PR_OBJECT_TYPE)] = Long(MAPI_ATTACH);
    return S_OK;
  }
  bool Computed(ULONG id) const override {
    return id == PROP_ID(PR_ATTACH_NUM) || id == PROP_ID(PR_ATTACH_SIZE) || id == PROP_ID(PR_OBJECT_TYPE);
  }
  // Touches only the copy in m_rec; the message keeps its old record until Save.
  HRESULT Put(ULONG id, Value v) override {
    m_rec.props[id] = std::move(v);
    return S_OK;
  }
  // Removing a property that is not there also succeeds.
  HRESULT Remove(ULONG id) override {
    m_rec.props.erase(id);
    return S_OK;
  }
  HRESULT Save(ULONG flags) override;

 private:
  // A counted reference, taken in the constructor and given back in the destructor, so the message
  // outlives its open attachments.
  MessageObject* m_message;
  AttachRec m_rec;
};

// Holds a whole message in memory and saves it in one of two ways: into the database, or, when
// m_container is set, as one encoded value in the attachment that holds it. A row id of 0 means
// that the database has no row for it, which stays so for an embedded message.
class MessageObject : public PropObject<IMessage> {
 public:
  MessageObject(Life life, IMsgStore* store, std::shared_ptr<StoreDb> db, std::int64_t folder, bool associated,
                bool writable)
      : PropObject(std::move(life), std::move(db), kComponent, "IMessage", writable), m_store(store) {
    m_store->AddRef();
    m_row.folder = folder;
    m_row.associated = associated;
  }

  // Meant for a newly made object, since attachments are appended to m_attachments without
  // clearing it first. GetMessage fills m_row, whose id then marks the message as stored.
  HRESULT Load(std::int64_t id) {
    StoreDb::ReadScope read(*m_db);
    if (!m_db->GetMessage(id, m_row)) return MAPI_E_NOT_FOUND;
    HRESULT hr = m_db->LoadProps(kPropMessage, id, m_props);
    if (FAILED(hr)) return hr;
    m_recipients = m_db->LoadRecipients(id);
    for (ChildRow& c : m_db->LoadAttachments(id)) {
      m_attachments.push_back(AttachRec{static_cast<ULONG>(c.key), std::move(c.props)});
      // New numbers start above the highest one in use and gaps are not filled: with attachments 0
      // and 3 stored, the next one gets 4.
      m_nextAttach = std::max<ULONG>(m_nextAttach, static_cast<ULONG>(c.key) + 1);
    }
    for (const ChildRow& r : m_recipients) m_nextRow = std::max<std::int64_t>(m_nextRow, r.key + 1);
    return S_OK;
  }

  IMsgStore* Store() const { return m_store; }
  std::int64_t Folder() const { return m_row.folder; }

  // Makes this an embedded message of container, read from its encoded form
  // (empty: a new message). False when the form is damaged.
  bool Embed(AttachObject* container, std::string_view encoded) {
    m_container = container;
    // Taken before the form is decoded, so a failed Embed needs no cleanup of its own: the
    // caller's Release runs the destructor, which gives this reference back.
    m_container->AddRef();
    if (encoded.empty()) return true;
    EmbeddedForm form;
    if (!DecodeEmbeddedForm(encoded, form)) return false;
    for (auto& [id, v] : form.props) m_props[id] = std::move(v);
    for (ChildRow& r : form.recipients) {
      m_nextRow = std::max<std::int64_t>(m_nextRow, r.key + 1);
      m_recipients.push_back(std::move(r));
    }
    for (AttachRec& a : form.attachments) {
      m_nextAttach = std::max<ULONG>(m_nextAttach, a.num + 1);
      m_attachments.push_back(std::move(a));
    }
    return true;
  }

  std::string EncodeEmbedded() const { return EncodeEmbeddedForm(m_props, m_recipients, m_attachments); }

  // Replaces the whole record with the same number, so of two open copies of one attachment the
  // last one saved wins. A number not in the list is appended, which is how a created attachment
  // enters the message.
  void PutAttach(AttachRec rec) {
    for (AttachRec& a : m_attachments)
      if (a.num == rec.num) {
        a = std::move(rec);
        m_attachDirty = true;
        return;
      }
    m_attachments.push_back(std::move(rec));
    m_attachDirty = true;
  }

  // The rows are copies made now, so a table already handed out does not follow later changes.
  // Attachments saved into the message appear even if the message itself has not been saved yet.
  HRESULT GetAttachmentTable(ULONG flags, IMAPITable** table) override {
    HRESULT hr = Check();
    if (FAILED(hr)) return hr;
    if (!table) return E_INVALIDARG;
    if (flags & ~MAPI_DEFERRED_ERRORS) return MAPI_E_NO_SUPPORT;
    std::vector<PropMap> rows;
    for (const AttachRec& a : m_attachments) {
      PropMap m = a.props;
      m[PROP_ID(PR_ATTACH_NUM)] = Long(a.num);
      m[PROP_ID(PR_ATTACH_SIZE)] = Long(static_cast<std::int64_t>(MapSize(a.props)));
      m[PROP_ID(PR_OBJECT_TYPE)] = Long(MAPI_ATTACH);
      rows.push_back(std::move(m));
    }
    return NewTable(m_life, MemorySource(std::move(rows)),
                    {PR_ATTACH_NUM, PR_RENDERING_POSITION, PR_ATTACH_METHOD, PR_ATTACH_FILENAME,
                     PR_ATTACH_LONG_FILENAME, PR_ATTACH_SIZE},
                    kComponent, table);
  }

  HRESULT OpenAttach(ULONG num, const IID* iid, ULONG flags, IAttach** attach) override {
    HRESULT hr = Check();
    if (FAILED(hr)) return hr;
    if (!attach) return E_INVALIDARG;
    *attach = nullptr;
    for (const AttachRec& a : m_attachments)
      if (a.num == num) {
        // MAPI_BEST_ACCESS settles for what the message allows, while MAPI_MODIFY insists: on a
        // read-only message the first gives a read-only attachment and the second E_ACCESSDENIED.
        // With neither flag the attachment is read-only even if the message is writable.
        bool writable = (flags & (MAPI_MODIFY | MAPI_BEST_ACCESS)) != 0 && m_writable;
        if ((flags & MAPI_MODIFY) && !m_writable) return Fail(E_ACCESSDENIED, "The message was opened read-only");
        return Hand(new AttachObject(m_life, m_db, this, a, writable), iid, attach);
      }
    return Fail(MAPI_E_NOT_FOUND, "Attachment " + std::to_string(num) + " does not exist");
  }

  HRESULT CreateAttach(const IID* iid, ULONG flags, ULONG* num, IAttach** attach) override {
    HRESULT hr = Check();
    if (FAILED(hr)) return hr;
    if (!num || !attach) return E_INVALIDARG;
    *attach = nullptr;
    if (!m_writable) return Fail(E_ACCESSDENIED, "The message was opened read-only");
    if ((hr = Injected("IMessage::CreateAttach")) != S_OK) return Fail(hr, "Creating an attachment failed");
    AttachRec rec;
    // The number is used up here, even if the attachment is never saved, so two attachments
    // created side by side cannot get the same one.
    rec.num = m_nextAttach++;
    // Only a starting value: the id is not among the computed ones, so a caller can set another.
    rec.props[PROP_ID(PR_RENDERING_POSITION)] = Long(0xFFFFFFFFu);
    *num = rec.num;
    return Hand(new AttachObject(m_life, m_db, this, std::move(rec), true), iid, attach);
  }

  HRESULT DeleteAttach(ULONG num, ULONG_PTR, void*, ULONG) override {
    HRESULT hr = Check();
    if (FAILED(hr)) return hr;
    if (!m_writable) return Fail(E_ACCESSDENIED, "The message was opened read-only");
    for (auto it = m_attachments.begin(); it != m_attachments.end(); ++it)
      if (it->num == num) {
        // The iterator is invalid after the erase, so the loop has to be left at once. The
        // database rows go when the message is saved.
        m_attachments.erase(it);
        m_attachDirty = true;
        return S_OK;
      }
    return Fail(MAPI_E_NOT_FOUND, "Attachment " + std::to_string(num) + " does not exist");
  }

  HRESULT GetRecipientTable(ULONG flags, IMAPITable** table) override {
    HRESULT hr = Check();
    if (FAILED(hr)) return hr;
    if (!table) return E_INVALIDARG;
    if (flags & ~MAPI_DEFERRED_ERRORS) return MAPI_E_NO_SUPPORT;
    std::vector<PropMap> rows;
    for (const ChildRow& r : m_recipients) {
      PropMap m = r.props;
      // The key becomes PR_ROWID, the value that ModifyRecipients needs to find this row again.
      m[PROP_ID(PR_ROWID)] = Long(r.key);
      rows.push_back(std::move(m));
    }
    return NewTable(m_life, MemorySource(std::move(rows)),
                    {PR_ROWID, PR_RECIPIENT_TYPE, PR_DISPLAY_NAME, PR_EMAIL_ADDRESS, PR_ADDRTYPE, PR_ENTRYID},
                    kComponent, table);
  }

  // Works in two passes: the first converts the caller's rows into local maps, the second applies
  // them. The flags are tested in the order 0, add, modify, remove, and only the first match runs,
  // so add together with remove just adds.
  HRESULT ModifyRecipients(ULONG flags, const ADRLIST* list) override {
    HRESULT hr = Check();
    if (FAILED(hr)) return hr;
    // Caps the list at 1,048,576 rows before the count is used to size the vectors below.
    if (!list || list->cRows > 1u << 20) return E_INVALIDARG;
    if (flags & ~(MODRECIP_ADD | MODRECIP_MODIFY | MODRECIP_REMOVE)) return MAPI_E_NO_SUPPORT;
    if (!m_writable) return Fail(E_ACCESSDENIED, "The message was opened read-only");
    // Every row is read before anything changes.
    std::vector<PropMap> rows(list->cRows);
    // Stands for a row that brought no PR_ROWID. Row numbers given out here start at 0, so -1
    // matches none of them.
    std::vector<std::int64_t> rowIds(list->cRows, -1);
    for (ULONG k = 0; k < list->cRows; ++k) {
      const SRow& r = list->aRow[k];
      if (r.cValues && !r.lpProps) return E_INVALIDARG;
      for (ULONG j = 0; j < r.cValues; ++j) {
        const SPropValue& pv = r.lpProps[j];
        ULONG type = PROP_TYPE(pv.ulPropTag);
        // Rows built from query results can carry error or null entries; they hold no value and
        // are dropped rather than stored.
        if (pv.ulPropTag == PR_NULL || type == PT_NULL || type == PT_ERROR) continue;
        if (pv.ulPropTag == PR_ROWID) {
          // The row number only selects the recipient and is kept out of its properties; the
          // recipient table adds it again from the key.
          rowIds[k] = pv.Value.l;
          continue;
        }
        Value v;
        if (FAILED(hr = FromProp(pv, v))) return Fail(E_INVALIDARG, "Recipient " + std::to_string(k) + " has a damaged property");
        rows[k][PROP_ID(pv.ulPropTag)] = std::move(v);
      }
    }
    if ((hr = Injected("IMessage::ModifyRecipients")) != S_OK) return Fail(hr, "Changing the recipients failed");
    if (Logging()) Log("IMessage::ModifyRecipients " + std::to_string(flags) + " " + std::to_string(list->cRows) + " rows");
    if (flags == 0) {
      // A full replacement also restarts the numbering: three recipients 0 to 2 replaced by two
      // give 0 and 1, and row numbers read earlier no longer fit.
      m_recipients.clear();
      m_nextRow = 0;
    }
    if (flags == 0 || (flags & MODRECIP_ADD)) {
      // An added row gets a fresh number, whatever PR_ROWID the caller put in it.
      for (PropMap& m : rows) m_recipients.push_back(ChildRow{m_nextRow++, 0, std::move(m)});
    } else if (flags & MODRECIP_MODIFY) {
      // The given properties replace the old set as a whole, so a property left out of the row is
      // lost. A row number that matches nothing is passed over without an error.
      for (ULONG k = 0; k < list->cRows; ++k)
        for (ChildRow& r : m_recipients)
          if (r.key == rowIds[k]) r.props = rows[k];
    } else if (flags & MODRECIP_REMOVE) {
      for (std::int64_t id : rowIds)
        std::erase_if(m_recipients, [&](const ChildRow& r) { return r.key == id; });
    }
    m_recipDirty = true;
    return S_OK;
  }

  HRESULT SubmitMessage(ULONG) override { return Fail(MAPI_E_NO_SUPPORT, "This layer does not send mail"); }

  HRESULT SetReadFlag(ULONG flags) override {
    HRESULT hr = Check();
    if (FAILED(hr)) return hr;
    auto it = m_props.find(PROP_ID(PR_MESSAGE_FLAGS));
    std::int64_t f = it == m_props.end() ? 0 : it->second.i;
    // CLEAR_READ_FLAG 4 clears it; anything else sets it.
    f = (flags & 4) ? (f & ~std::int64_t(MSGFLAG_READ)) : (f | MSGFLAG_READ);
    m_props[PROP_ID(PR_MESSAGE_FLAGS)] = Long(f);
    // A new or embedded message has no database row to update; its flag waits in m_props for
    // SaveChanges.
    if (m_row.id == 0) return S_OK;
    // A stored message takes the flag at once, as a read receipt would.
    if (!m_db->Begin()) return E_FAIL;
    // Writes this one property alone, so other unsaved changes of the message stay pending.
    if (!m_db->PutMessageProp(m_row.id, PROP_ID(PR_MESSAGE_FLAGS), Long(f)) || !m_db->Commit()) {
      m_db->Rollback();
      return E_FAIL;
    }
    return S_OK;
  }

 protected:
  ~MessageObject() override;
  bool Accepts(const IID& iid) const override { return iid == IID_IMessage || iid == IID_IMAPIProp; }

  HRESULT AllProps(PropMap& out) override {
    out = m_props;
    // Entry id, keys and times exist only once there is a row, so an unsaved or embedded message
    // does not report them.
    if (m_row.id) {
      std::string eid = m_db->EntryIdOf(Kind::Message, m_row.id);
      out[PROP_ID(PR_ENTRYID)] = Bin(eid);
      out[PROP_ID(PR_INSTANCE_KEY)] = Bin(eid);
      out[PROP_ID(PR_RECORD_KEY)] = Bin(eid);
      out[PROP_ID(PR_CREATION_TIME)] = Time(static_cast<std::uint64_t>(m_row.created));
      out[PROP_ID(PR_LAST_MODIFICATION_TIME)] = Time(static_cast<std::uint64_t>(m_row.modified));
    }
    // An embedded message was given the folder of the message around it and reports that one as
    // its parent.
    out[PROP_ID(PR_PARENT_ENTRYID)] = Bin(m_db->EntryIdOf(Kind::Folder, m_row.folder));
    out[PROP_ID(PR_STORE_ENTRYID)] = Bin(m_db->EntryIdOf(Kind::Store, 0));
    out[PROP_ID(PR_OBJECT_TYPE)] = Long(MAPI_MESSAGE);
    out[PROP_ID(PR_HASATTACH)] = Bool(!m_attachments.empty());
    out[PROP_ID(PR_DISPLAY_TO)] = Text(DisplayList(m_recipients, MAPI_TO));
    out[PROP_ID(PR_DISPLAY_CC)] = Text(DisplayList(m_recipients, MAPI_CC));
    out[PROP_ID(PR_DISPLAY_BCC)] = Text(DisplayList(m_recipients, MAPI_BCC));
    // Counts the message's own properties and those of its attachments; recipients are not
    // included.
    std::size_t size = MapSize(m_props);
    for (const AttachRec& a : m_attachments) size += MapSize(a.props);
    out[PROP_ID(PR_MESSAGE_SIZE)] = Long(static_cast<std::int64_t>(size));
    return S_OK;
  }
  bool Computed(ULONG id) const override { return IsMessageComputed(id); }
  // Sets no dirty flag, because Write passes the full property map on at every save; only
  // recipients and attachments are tracked.
  HRESULT Put(ULONG id, Value v) override {
    m_props[id] = std::move(v);
    return S_OK;
  }
  HRESULT Remove(ULONG id) override {
    m_props.erase(id);
    return S_OK;
  }

  HRESULT Save(ULONG) override {
    if (m_container) {
      // Nothing is written to the database here: the attachment and then the outer message have to
      // be saved as well, in that order.
      m_container->PutEmbedded(EncodeEmbedded());
      m_recipDirty = m_attachDirty = false;
      return S_OK;
    }
    if (!m_db->Begin()) return Fail(E_FAIL, "The store is busy: " + m_db->lastError());
    HRESULT hr = Write();
    if (FAILED(hr)) {
      m_db->Rollback();
      // The rollback took the new row away, so its id must go too; otherwise the next save would
      // try to update a row that does not exist. The dirty flags stay set, so a retry writes the
      // children again.
      if (m_row.id && m_wasNew) m_row.id = 0;
      return Fail(hr, "Saving the message failed: " + m_db->lastError());
    }
    if (!m_db->Commit()) {
      m_db->Rollback();
      if (m_wasNew) m_row.id = 0;
      return Fail(E_FAIL, "Saving the message failed: " + m_db->lastError());
    }
    m_wasNew = false;
    m_recipDirty = m_attachDirty = false;
    return S_OK;
  }

 private:
  // Runs inside the transaction that Save opens and leaves commit and rollback to it, so a failure
  // halfway leaves no partial message behind.
  HRESULT Write() {
    std::int64_t now = m_db->NextModified();
    if (m_row.id == 0) {
      m_wasNew = true;
      m_recipDirty = m_attachDirty = true;
      // Equal times mark the message as new for the test further down.
      m_row.created = m_row.modified = now;
      if (!m_db->AddMessage(m_row, m_props)) return E_FAIL;
    } else {
      MessageRow still;
      // The row may have been deleted since this object was opened; the caller then gets
      // MAPI_E_NOT_FOUND instead of a general failure.
      if (!m_db->GetMessage(m_row.id, still)) return MAPI_E_NOT_FOUND;
      m_row.modified = now;
      if (!m_db->UpdateMessage(m_row, m_props)) return E_FAIL;
    }
    // A new message has no child rows to replace: only its own are written.
    bool fresh = m_row.created == now;
    // An empty list is skipped only for a new message. When the last recipient of a stored message
    // was removed, the call is still needed, as it deletes the old rows.
    if (m_recipDirty && !(fresh && m_recipients.empty()) &&
        !WriteChildren("recipients", "row_id", kPropRecip, ChildList()))
      return E_FAIL;
    if (m_attachDirty && !(fresh && m_attachments.empty()) &&
        !WriteChildren("attachments", "num", kPropAttach, AttachList()))
      return E_FAIL;
    return S_OK;
  }

  // The pairs point into m_recipients instead of copying the maps, so the result must not be kept
  // across a change to that vector.
  std::vector<std::pair<std::int64_t, const PropMap*>> ChildList() const {
    std::vector<std::pair<std::int64_t, const PropMap*>> out;
    for (const ChildRow& r : m_recipients) out.emplace_back(r.key, &r.props);
    return out;
  }
  std::vector<std::pair<std::int64_t, const PropMap*>> AttachList() const {
    std::vector<std::pair<std::int64_t, const PropMap*>> out;
    for (const AttachRec& a : m_attachments) out.emplace_back(a.num, &a.props);
    return out;
  }

  // Replaces the children of the message wholesale: it deletes the old rows with their properties,
  // then inserts the current ones. It relies on the caller's transaction, without which a failed
  // insert would lose the old rows.
  bool WriteChildren(const char* table, const char* keyColumn, int kind,
                     const std::vector<std::pair<std::int64_t, const PropMap*>>& rows) {
    // Table and column names cannot be bound as SQL parameters, so they are joined into the text;
    // they come from literals in Write. Values are bound.
    std::string t = table, key = keyColumn, k = std::to_string(kind);
    std::string delProps = "DELETE FROM props WHERE kind=" + k + " AND object_id IN (SELECT object_id FROM " + t +
                           " WHERE message=?)";
    std::string delRows = "DELETE FROM " + t + " WHERE message=?";
    std::string insRow = "INSERT INTO " + t + "(message, " + key + ") VALUES(?, ?)";
    sqlite3* db = m_db->db();
    auto run = [&](const std::string& sql, const std::function<void(sqlite3_stmt*)>& bind) {
      sqlite3_stmt* st = nullptr;
      // When preparing fails, SQLite leaves st null, so there is nothing to finalize on this path.
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return false;
      bind(st);
      bool ok = sqlite3_step(st) == SQLITE_DONE;
      sqlite3_finalize(st);
      return ok;
    };
    auto byMessage = [&](sqlite3_stmt* st) { sqlite3_bind_int64(st, 1, m_row.id); };
    // Properties go first: their DELETE finds them through the child rows, which the second
    // statement removes.
    if (!run(delProps, byMessage) || !run(delRows, byMessage)) return false;
    for (const auto& [rowKey, props] : rows) {
      std::int64_t key = rowKey;  // a structured binding is not captured by every compiler (clang 14)
      if (!run(insRow, [&](sqlite3_stmt* st) {
            sqlite3_bind_int64(st, 1, m_row.id);
            sqlite3_bind_int64(st, 2, key);
          }))
        return false;
      // Has to be read before PutProp runs, since a further insert on the same connection may
      // change it. It becomes the object id that ties the properties to this child row.
      std::int64_t object = sqlite3_last_insert_rowid(db);
      for (const auto& [id, v] : *props)
        if (!m_db->PutProp(kind, object, id, v)) return false;
    }
    return true;
  }

  IMsgStore* m_store;
  AttachObject* m_container = nullptr;  // set on an embedded message
  MessageRow m_row;
  PropMap m_props;
  std::vector<ChildRow> m_recipients;
  std::vector<AttachRec> m_attachments;
  std::int64_t m_nextRow = 0;
  ULONG m_nextAttach = 0;
  // The dirty flags let a save leave unchanged children alone. m_wasNew tells Save whether a
  // failed attempt had just added the row.
  bool m_recipDirty = false, m_attachDirty = false, m_wasNew = false;
};

// Defined down here because it calls into MessageObject, which has to be complete first.
AttachObject::AttachObject(Life life, std::shared_ptr<StoreDb> db, MessageObject* message, AttachRec rec,
                           bool writable)
    : PropObject(std::move(life), std::move(db), kComponent, "IAttach", writable), m_message(message),
      m_rec(std::move(rec)) {
  m_message->AddRef();
}
AttachObject::~AttachObject() { m_message->Release(); }

// References run one way, from embedded message to attachment to outer message to store. A message
// keeps attachment records, not attachment objects, so no cycle holds them alive.
MessageObject::~MessageObject() {
  if (m_container) m_container->Release();
  m_store->Release();
}

void AttachObject::PutEmbedded(std::string encoded) {
  Value v;
  v.type = PT_OBJECT;
  v.s = std::move(encoded);
  m_rec.props[PROP_ID(PR_ATTACH_DATA_OBJ)] = std::move(v);
  // A method that is already set is kept; the embedded one is filled in only where there is none.
  if (!m_rec.props.count(PROP_ID(PR_ATTACH_METHOD))) m_rec.props[PROP_ID(PR_ATTACH_METHOD)] = Long(ATTACH_EMBEDDED_MSG);
}

// Handles just the embedded message case and leaves other tags and interfaces to the base class.
// Changes made in the opened message come back through PutEmbedded when it is saved.
HRESULT AttachObject::OpenProperty(ULONG tag, const IID* iid, ULONG interfaceOptions, ULONG flags, IUnknown** out) {
  if (tag != PR_ATTACH_DATA_OBJ || !iid || *iid != IID_IMessage)
    return PropObject::OpenProperty(tag, iid, interfaceOptions, flags, out);
  HRESULT hr = Check();
  if (FAILED(hr)) return hr;
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  bool modify = (flags & (MAPI_MODIFY | MAPI_CREATE)) != 0;
  if (modify && !m_writable) return Fail(E_ACCESSDENIED, "The attachment was opened read-only");
  if ((hr = Injected("IMAPIProp::OpenProperty")) != S_OK) return Fail(hr, "Opening the embedded message failed");
  if (Logging()) Log(Method("OpenProperty") + " " + Hex(tag) + " IMessage");
  std::string encoded;
  auto it = m_rec.props.find(PROP_ID(PR_ATTACH_DATA_OBJ));
  // With STGM_CREATE existing data is ignored and the message starts empty, but the old data stays
  // in the record until the new message is saved.
  bool fresh = it == m_rec.props.end() || (interfaceOptions & STGM_CREATE);
  if (fresh) {
    if (!(flags & MAPI_CREATE)) return Fail(MAPI_E_NOT_FOUND, "The attachment holds no message");
  } else if (!IsEmbedded(it->second)) {
    return Fail(E_NOINTERFACE, "The attachment's data is not a message");
  } else {
    encoded = it->second.s;
  }
  // A fresh message is writable even without MAPI_MODIFY: getting here takes MAPI_CREATE, for
  // which the attachment's own write access was checked above.
  auto* m = new MessageObject(m_life, m_message->Store(), m_db, m_message->Folder(), false,
                              (flags & MAPI_MODIFY) != 0 || fresh);
  if (!m->Embed(this, encoded)) {
    m->Release();
    return Fail(MAPI_E_CORRUPT_DATA, "The embedded message is damaged");
  }
  IMessage* msg = nullptr;
  if (FAILED(hr = Hand(m, nullptr, &msg))) return hr;
  *out = msg;
  return S_OK;
}

HRESULT AttachObject::Save(ULONG) {
  // Passes a copy, so this object keeps its record and can be changed and saved again.
  m_message->PutAttach(m_rec);
  return S_OK;
}

}  // namespace

// Nothing is in the database until the first SaveChanges. The caller owns the reference that comes
// with the returned object.
IMessage* NewMessageObject(Life life, IMsgStore* store, std::shared_ptr<StoreDb> db, std::int64_t folder,
                           bool associated) {
  return new MessageObject(std::move(life), store, std::move(db), folder, associated, true);
}

// Load replaces the folder 0 and the associated false given here with the values of the stored
// row. On failure the half-filled object is released and out is left as it was.
HRESULT OpenMessageObject(Life life, IMsgStore* store, std::shared_ptr<StoreDb> db, std::int64_t id, bool writable,
                          IMessage** out) {
  auto* m = new MessageObject(std::move(life), store, std::move(db), 0, false, writable);
  HRESULT hr = m->Load(id);
  if (FAILED(hr)) {
    m->Release();
    return hr;
  }
  *out = m;
  return S_OK;
}

}  // namespace tqmapix::impl
