// The message-store side of the conversion: logging on to a profile,
// opening another user's mailbox on a server or a store by its display
// name, finding the folders converted mail goes to (the receive folder, the
// Outbox, Sent Items, or a folder named by a path), and writing one message
// of the mailbox model as a new "IPM.Note" with its properties, recipients,
// compressed-RTF body, plain body and attachments. Results are MAPI codes
// (negative on failure).
#pragma once
#include <string>
#include <unordered_set>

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

// Writes the message into the folder its type chooses (10 the Outbox, 11
// Sent Items, else the receive folder) and saves it: S_OK, or the failure
// of the step that failed (nothing is saved then).
HRESULT WriteMessage(IMAPISession* session, IMsgStore* store, CTQMessage* message, IMAPIFolder* receive,
                     IMAPIFolder* outbox, IMAPIFolder* sentItems);
HRESULT WriteRecipients(IMAPISession* session, IMessage* newMessage, CTQMessage* message);
HRESULT WriteBody(IMessage* newMessage, CTQMessage* message);
HRESULT RebuildBodyText(IMessage* newMessage, ULONG* bytes);
HRESULT WriteAttachments(IMessage* newMessage, CTQMessage* message);
HRESULT StreamFileToProperty(tqmapix::IMAPIProp* object, ULONG tag, const std::string& path, ULONG* size);

// Test hook: called with the message just before it is saved.
void SetBeforeSaveHook(void (*hook)(CTQMessage*));

}  // namespace mboxporter
