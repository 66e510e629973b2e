// The message-store side of the conversion: logging on to a profile,
// opening another user's mailbox on a server or a store by its display
// name, finding the folders converted mail goes to (the receive folder, the
// Outbox, Sent Items, or a folder named by a path), and writing one message
// of the mailbox model as a new "IPM.Note" with its properties, recipients,
// compressed-RTF body, plain body and attachments. Results are MAPI codes
// (negative on failure).
#pragma once
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "drivers/exchange/rtftext/sync_record.h"
#include "migration/mailboxporter/tqmessage.h"
#include "platform/mapi/extended/mapix.h"
#include "platform/mapi/extended/mapixif.h"

namespace mboxporter {

using tqmapix::HRESULT;
using tqmapix::IMAPIFolder;
using tqmapix::IMAPISession;
using tqmapix::IMessage;
using tqmapix::IMsgStore;
using tqmapix::ULONG;

// The named property on every written message that names its source note
// ("<replica id>:<note UNID>"), in PS_PUBLIC_STRINGS.
inline constexpr const char* kSourceNoteName = "TQ Mailbox Source Note";

HRESULT LogonProfile(const std::string& profile, const std::string& password, IMAPISession** session);
HRESULT LogoffProfile(IMAPISession** session, IMsgStore** store);
HRESULT OpenPrivateStore(IMAPISession* session, const tqmapix::GUID& provider, IMsgStore** store);
HRESULT OpenMailboxStore(IMAPISession* session, IMsgStore** privateStore, const std::string& server,
                         const std::string& mailbox, IMsgStore** mailboxStore);
HRESULT FindDefaultStore(IMAPISession* session, ULONG* cb, tqmapix::ENTRYID** eid);
HRESULT FindStoreByName(IMAPISession* session, const std::string& name, ULONG* cb, tqmapix::ENTRYID** eid);
HRESULT OpenStoreByName(IMAPISession* session, const std::string& name, IMsgStore** store);
HRESULT OpenInboxFolder(IMsgStore* store, IMAPIFolder** folder);
HRESULT OpenOutboxFolder(IMsgStore* store, IMAPIFolder** folder);
HRESULT OpenSentItemsFolder(IMsgStore* store, IMAPIFolder** folder);
// path is replaced by the form walked (prefixed with the subtree root).
HRESULT OpenFolderByPath(IMsgStore* store, std::string& path, IMAPIFolder** folder);
HRESULT FindRootFolder(IMsgStore* store, const std::string& root, ULONG* cb, tqmapix::ENTRYID** eid);
HRESULT FindFolderByPath(IMsgStore* store, IMAPIFolder* folder, char separator, const std::string& path, ULONG* cb,
                         tqmapix::ENTRYID** eid);
HRESULT FindChildFolder(IMAPIFolder* folder, const std::string& name, ULONG* cb, tqmapix::ENTRYID** eid);
std::vector<std::string> SplitFolderPath(const std::string& text, const std::string& separators);
void CloseStore(IMsgStore** store);

// The source keys of the messages already in a folder (a rerun's record of
// what earlier runs wrote).
HRESULT ReadSourceKeys(IMAPIFolder* folder, std::unordered_set<std::string>* keys);

// What a conversion run looks up once instead of for every message: the
// address book's answer for each recipient name and the ids of the named
// properties in each folder written to. A run keeps one and drops it at
// its end, so that the next run reads a changed address book anew. Answers
// that were failures (the book busy, a call refused) are not kept.
class RunCache {
 public:
  explicit RunCache(IMAPISession* session) : m_session(session) {}
  ~RunCache();
  RunCache(const RunCache&) = delete;
  RunCache& operator=(const RunCache&) = delete;

  // The recipient row for a display name and a MAPI recipient type, as the
  // address book resolves it (its display name and type alone when the
  // book does not know the name): props allocated with MAPIAllocateBuffer.
  HRESULT RecipientRow(const std::string& name, tqmapix::LONG type, tqmapix::SPropValue** props, ULONG* count);
  // The ids of MS_EXCHANGE_01 and of the source note in the folder's store.
  HRESULT NamedTags(IMAPIFolder* folder, ULONG* exchange01, ULONG* source);

 private:
  struct Resolved {
    tqmapix::SPropValue* props = nullptr;  // one MAPI buffer
    ULONG count = 0;
  };
  IMAPISession* m_session;
  tqmapix::IAddrBook* m_book = nullptr;
  bool m_bookOpened = false;
  std::unordered_map<std::string, Resolved> m_names;
  std::map<IMAPIFolder*, std::pair<ULONG, ULONG>> m_tags;
};

// The body's work that needs no message store, done ahead of the writing
// (on any thread): the RTF held in memory compressed as PR_RTF_COMPRESSED
// takes it, and the plain body with its sync record as the synchronisation
// derives them for a new message. ready is false when the body is not
// held in memory (no body, or one in a file) or the derivation did not go
// as it goes for a new message: the writer then does it all itself.
struct PreparedBody {
  bool ready = false;
  std::vector<std::uint8_t> compressed;
  std::string plain;
  tqrtf::SyncRecord record;
};
void PrepareBody(const CTQMessage& message, PreparedBody* out);

// Writes the message into the folder its type chooses (10 the Outbox, 11
// Sent Items, else the receive folder) and saves it: S_OK, or the failure
// of the step that failed (nothing is saved then). With a run's cache the
// look-ups it holds are not repeated; with a prepared body its compressed
// RTF, plain body and sync record are written as they are.
HRESULT WriteMessage(IMAPISession* session, IMsgStore* store, CTQMessage* message, IMAPIFolder* receive,
                     IMAPIFolder* outbox, IMAPIFolder* sentItems, RunCache* cache = nullptr,
                     const PreparedBody* prepared = nullptr);
HRESULT WriteRecipients(IMAPISession* session, IMessage* newMessage, CTQMessage* message);
HRESULT WriteRecipients(RunCache& cache, IMessage* newMessage, CTQMessage* message);
HRESULT WriteBody(IMessage* newMessage, CTQMessage* message, const PreparedBody* prepared = nullptr);
HRESULT RebuildBodyText(IMessage* newMessage, ULONG* bytes);
HRESULT WriteAttachments(IMessage* newMessage, CTQMessage* message);
HRESULT StreamFileToProperty(tqmapix::IMAPIProp* object, ULONG tag, const std::string& path, ULONG* size);

// Test hook: called with the message just before it is saved.
void SetBeforeSaveHook(void (*hook)(CTQMessage*));

}  // namespace mboxporter
