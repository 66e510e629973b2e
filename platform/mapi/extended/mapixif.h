// The interfaces of the extended messaging layer. Every object counts its
// references; what a method hands out follows the memory rules of mapix.h.
#pragma once
#include "platform/mapi/extended/mapix.h"

namespace tqmapix {

// The destructor is protected, so a holder of an interface pointer cannot delete it and gives its
// reference back through Release. A new message object starts with one reference that belongs to
// its creator: OpenMessageObject undoes a failed load with a single Release.
class IUnknown {
 public:
  virtual HRESULT QueryInterface(const IID& iid, void** out) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};

struct STATSTG {
  LPSTR pwcsName;
  ULONG type;
  std::uint64_t cbSize;
};

class IStream : public IUnknown {
 public:
  virtual HRESULT Read(void* buffer, ULONG cb, ULONG* read) = 0;
  // A write may take fewer bytes than cb, which the ShortWrite test hook provokes, so a caller has
  // to compare written with cb.
  virtual HRESULT Write(const void* buffer, ULONG cb, ULONG* written) = 0;
  virtual HRESULT Seek(std::int64_t move, ULONG origin, std::uint64_t* position) = 0;
  virtual HRESULT SetSize(std::uint64_t size) = 0;
  virtual HRESULT CopyTo(IStream* target, std::uint64_t cb, std::uint64_t* read, std::uint64_t* written) = 0;
  virtual HRESULT Commit(ULONG flags) = 0;
  virtual HRESULT Revert() = 0;
  virtual HRESULT LockRegion(std::uint64_t offset, std::uint64_t cb, ULONG type) = 0;
  virtual HRESULT UnlockRegion(std::uint64_t offset, std::uint64_t cb, ULONG type) = 0;
  virtual HRESULT Stat(STATSTG* stat, ULONG flags) = 0;
  virtual HRESULT Clone(IStream** out) = 0;
};

// Base of the objects that carry properties. In messages and attachments a property change stays
// in memory until SaveChanges passes it on: an attachment's to its message, a message's to the
// store.
class IMAPIProp : public IUnknown {
 public:
  virtual HRESULT GetLastError(HRESULT hr, ULONG flags, MAPIERROR** error) = 0;
  virtual HRESULT SaveChanges(ULONG flags) = 0;
  // A value longer than the large-value threshold comes back as a PT_ERROR entry in values, so the
  // type of an entry has to be checked before its value is read.
  virtual HRESULT GetProps(const SPropTagArray* tags, ULONG flags, ULONG* count, SPropValue** values) = 0;
  virtual HRESULT GetPropList(ULONG flags, SPropTagArray** tags) = 0;
  // The interface named by iid decides what stands behind out, which is typed only as IUnknown. On
  // an attachment, PR_ATTACH_DATA_OBJ with IID_IMessage opens the embedded message, and
  // MAPI_CREATE is needed when there is none yet.
  virtual HRESULT OpenProperty(ULONG tag, const IID* iid, ULONG interfaceOptions, ULONG flags,
                               IUnknown** out) = 0;
  virtual HRESULT SetProps(ULONG count, const SPropValue* values, SPropProblemArray** problems) = 0;
  virtual HRESULT DeleteProps(const SPropTagArray* tags, SPropProblemArray** problems) = 0;
  virtual HRESULT GetNamesFromIDs(SPropTagArray** tags, const GUID* propSet, ULONG flags, ULONG* count,
                                  MAPINAMEID*** names) = 0;
  virtual HRESULT GetIDsFromNames(ULONG count, MAPINAMEID** names, ULONG flags, SPropTagArray** tags) = 0;
};

class IMAPITable : public IUnknown {
 public:
  virtual HRESULT GetLastError(HRESULT hr, ULONG flags, MAPIERROR** error) = 0;
  virtual HRESULT Advise(ULONG eventMask, void* sink, ULONG* connection) = 0;
  virtual HRESULT SetColumns(const SPropTagArray* tags, ULONG flags) = 0;
  virtual HRESULT QueryColumns(ULONG flags, SPropTagArray** tags) = 0;
  virtual HRESULT GetRowCount(ULONG flags, ULONG* count) = 0;
  virtual HRESULT SeekRow(ULONG bookmark, LONG rows, LONG* sought) = 0;
  virtual HRESULT QueryPosition(ULONG* row, ULONG* numerator, ULONG* denominator) = 0;
  virtual HRESULT Restrict(const SRestriction* restriction, ULONG flags) = 0;
  virtual HRESULT SortTable(const SSortOrderSet* sort, ULONG flags) = 0;
  virtual HRESULT QueryRows(LONG count, ULONG flags, SRowSet** rows) = 0;
};

class IMAPIContainer : public IMAPIProp {
 public:
  virtual HRESULT GetContentsTable(ULONG flags, IMAPITable** table) = 0;
  virtual HRESULT GetHierarchyTable(ULONG flags, IMAPITable** table) = 0;
};

// Declared ahead because IMAPIFolder hands out messages; a pointer to an incomplete type is enough
// there.
class IMessage;
class IMAPIFolder : public IMAPIContainer {
 public:
  virtual HRESULT CreateMessage(const IID* iid, ULONG flags, IMessage** message) = 0;
  virtual HRESULT DeleteMessages(const ENTRYLIST* messages, ULONG_PTR ui, void* progress, ULONG flags) = 0;
  virtual HRESULT CreateFolder(ULONG type, LPSTR name, LPSTR comment, const IID* iid, ULONG flags,
                               IMAPIFolder** folder) = 0;
  virtual HRESULT DeleteFolder(ULONG cb, const ENTRYID* eid, ULONG_PTR ui, void* progress, ULONG flags) = 0;
};

// Adds no method of its own: an attachment is reached through its properties, and the separate
// type keeps it from being mixed up with a message.
class IAttach : public IMAPIProp {};

// Attachments are named by num, recipients by their PR_ROWID. An edited attachment reaches the
// message through its own SaveChanges, and the store only when the message is saved after that.
class IMessage : public IMAPIProp {
 public:
  virtual HRESULT GetAttachmentTable(ULONG flags, IMAPITable** table) = 0;
  virtual HRESULT OpenAttach(ULONG num, const IID* iid, ULONG flags, IAttach** attach) = 0;
  // num receives the number given to the new attachment, which the attachment table does not list
  // before the attachment is saved.
  virtual HRESULT CreateAttach(const IID* iid, ULONG flags, ULONG* num, IAttach** attach) = 0;
  virtual HRESULT DeleteAttach(ULONG num, ULONG_PTR ui, void* progress, ULONG flags) = 0;
  virtual HRESULT GetRecipientTable(ULONG flags, IMAPITable** table) = 0;
  // With flags 0 the list replaces the recipients; MODRECIP_ADD appends to them, while
  // MODRECIP_MODIFY and MODRECIP_REMOVE find theirs by the PR_ROWID in each row.
  virtual HRESULT ModifyRecipients(ULONG flags, const ADRLIST* list) = 0;
  virtual HRESULT SubmitMessage(ULONG flags) = 0;
  // Unlike a property change, this reaches a stored message at once, without SaveChanges.
  virtual HRESULT SetReadFlag(ULONG flags) = 0;
};

// A message keeps a reference to its store, so the store object lives at least as long as the
// messages opened from it.
class IMsgStore : public IMAPIProp {
 public:
  virtual HRESULT Advise(ULONG cb, const ENTRYID* eid, ULONG mask, void* sink, ULONG* connection) = 0;
  virtual HRESULT CompareEntryIDs(ULONG cb1, const ENTRYID* e1, ULONG cb2, const ENTRYID* e2, ULONG flags,
                                  ULONG* equal) = 0;
  virtual HRESULT OpenEntry(ULONG cb, const ENTRYID* eid, const IID* iid, ULONG flags, ULONG* type,
                            IUnknown** out) = 0;
  virtual HRESULT SetReceiveFolder(LPSTR messageClass, ULONG flags, ULONG cb, const ENTRYID* eid) = 0;
  virtual HRESULT GetReceiveFolder(LPSTR messageClass, ULONG flags, ULONG* cb, ENTRYID** eid,
                                   LPSTR* explicitClass) = 0;
  virtual HRESULT StoreLogoff(ULONG* flags) = 0;
};

// Not a base of IMsgStore, so a store pointer does not convert to it; a caller has to ask for it
// with QueryInterface.
class IExchangeManageStore : public IUnknown {
 public:
  virtual HRESULT CreateStoreEntryID(LPSTR serverDN, LPSTR mailboxDN, ULONG flags, ULONG* cb,
                                     ENTRYID** eid) = 0;
};

class IABContainer : public IMAPIContainer {};
class IMailUser : public IMAPIProp {};

class IAddrBook : public IMAPIProp {
 public:
  virtual HRESULT OpenEntry(ULONG cb, const ENTRYID* eid, const IID* iid, ULONG flags, ULONG* type,
                            IUnknown** out) = 0;
  virtual HRESULT CompareEntryIDs(ULONG cb1, const ENTRYID* e1, ULONG cb2, const ENTRYID* e2, ULONG flags,
                                  ULONG* equal) = 0;
  // list is both input and output: it is not const, and no other parameter could carry resolved
  // entries back.
  virtual HRESULT ResolveName(ULONG_PTR ui, ULONG flags, LPSTR title, ADRLIST* list) = 0;
  virtual HRESULT GetPAB(ULONG* cb, ENTRYID** eid) = 0;
};

class IMAPISession : public IUnknown {
 public:
  virtual HRESULT GetLastError(HRESULT hr, ULONG flags, MAPIERROR** error) = 0;
  virtual HRESULT GetMsgStoresTable(ULONG flags, IMAPITable** table) = 0;
  virtual HRESULT OpenMsgStore(ULONG_PTR ui, ULONG cb, const ENTRYID* eid, const IID* iid, ULONG flags,
                               IMsgStore** store) = 0;
  virtual HRESULT OpenAddressBook(ULONG_PTR ui, const IID* iid, ULONG flags, IAddrBook** book) = 0;
  virtual HRESULT OpenEntry(ULONG cb, const ENTRYID* eid, const IID* iid, ULONG flags, ULONG* type,
                            IUnknown** out) = 0;
  virtual HRESULT CompareEntryIDs(ULONG cb1, const ENTRYID* e1, ULONG cb2, const ENTRYID* e2, ULONG flags,
                                  ULONG* equal) = 0;
  virtual HRESULT QueryIdentity(ULONG* cb, ENTRYID** eid) = 0;
  virtual HRESULT Logoff(ULONG_PTR ui, ULONG flags, ULONG reserved) = 0;
};

class IProfAdmin : public IUnknown {
 public:
  virtual HRESULT GetLastError(HRESULT hr, ULONG flags, MAPIERROR** error) = 0;
  virtual HRESULT GetProfileTable(ULONG flags, IMAPITable** table) = 0;
  virtual HRESULT CreateProfile(LPSTR name, LPSTR password, ULONG_PTR ui, ULONG flags) = 0;
  virtual HRESULT DeleteProfile(LPSTR name, ULONG flags) = 0;
};

// One form property definition.
struct SMAPIFormProp {
  ULONG ulFlags;
  ULONG nPropType;
  MAPINAMEID nmid;
  LPSTR pszDisplayName;
  ULONG nSpecialType;
  union {
    struct {
      MAPINAMEID nmidIdx;
      ULONG cfpevAvailable;
      void* pfpevAvailable;
    } s1;
  } u;
};
// A header followed by cProps entries in one block; the bound 1 only marks where they start. Three
// entries need room for two more than sizeof counts, and a loop has to stop at cProps.
struct SMAPIFormPropArray {
  ULONG cProps;
  ULONG ulPad;
  SMAPIFormProp aFormProp[1];
};

class IMAPIFormInfo : public IUnknown {
 public:
  virtual HRESULT GetLastError(HRESULT hr, ULONG flags, MAPIERROR** error) = 0;
  virtual HRESULT CalcFormPropSet(ULONG flags, SMAPIFormPropArray** props) = 0;
  // The message class of the form (valid while the object lives).
  virtual const char* MessageClass() const = 0;
};

class IMAPIFormContainer : public IUnknown {
 public:
  virtual HRESULT GetLastError(HRESULT hr, ULONG flags, MAPIERROR** error) = 0;
  virtual HRESULT RemoveForm(LPSTR messageClass) = 0;
};

class IMAPIFormMgr : public IUnknown {
 public:
  virtual HRESULT GetLastError(HRESULT hr, ULONG flags, MAPIERROR** error) = 0;
  virtual HRESULT ResolveMessageClass(LPSTR messageClass, ULONG flags, IMAPIFolder* folder,
                                      IMAPIFormInfo** info) = 0;
  virtual HRESULT OpenFormContainer(ULONG registry, IUnknown* folder, IMAPIFormContainer** container) = 0;
};

}  // namespace tqmapix
