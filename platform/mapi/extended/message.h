// Messages and their attachments: what the folder and store objects need to
// make and open them, and the computed properties tables share.
#pragma once
#include "platform/mapi/extended/objects.h"

namespace tqmapix::impl {

// A new message of a folder; nothing is stored before SaveChanges.
IMessage* NewMessageObject(Life life, IMsgStore* store, std::shared_ptr<StoreDb> db, std::int64_t folder,
                           bool associated);
// A stored message (MAPI_E_NOT_FOUND when there is none).
HRESULT OpenMessageObject(Life life, IMsgStore* store, std::shared_ptr<StoreDb> db, std::int64_t id, bool writable,
                          IMessage** out);

bool IsMessageComputed(ULONG id);
// The display names of the recipients of one type, joined by "; ".
std::string DisplayList(const std::vector<ChildRow>& recipients, ULONG type);

}  // namespace tqmapix::impl
