// Bringing a message's plain body and its compressed RTF into step after one
// of them was written. The message is reached through SyncMessage, which the
// driver implements over the store's message (properties, property streams,
// the attachment table); the message is changed, not saved.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "drivers/exchange/lzfu/byte_stream.h"
#include "drivers/exchange/rtfsync/body_fold.h"

namespace tqrtf {

class SyncMessage {
 public:
  struct Attachment {
    std::int32_t number;
    std::int32_t position;  // rendering position, -1 for none
  };
  virtual ~SyncMessage() = default;
  // PR_RTF_IN_SYNC and the five sync properties.
  virtual tqlzfu::Result ReadSyncProperties(StoredSync* out) = 0;
  virtual tqlzfu::Result WriteSyncProperties(const SyncRecord& record) = 0;  // with PR_RTF_IN_SYNC true
  virtual tqlzfu::Result SetInSync(bool inSync) = 0;
  virtual tqlzfu::Result DeleteSyncProperties() = 0;  // the five, not PR_RTF_IN_SYNC
  // PR_RTF_COMPRESSED: kNotFound when the message has none.
  virtual tqlzfu::Result OpenRtf(std::shared_ptr<tqlzfu::ByteStream>* out) = 0;
  virtual tqlzfu::Result CreateRtf(std::shared_ptr<tqlzfu::ByteStream>* out) = 0;  // empty, for writing
  virtual tqlzfu::Result DeleteRtf() = 0;
  // PR_BODY.
  virtual tqlzfu::Result ReadBody(std::string* body) = 0;
  virtual tqlzfu::Result CreateBody(std::shared_ptr<tqlzfu::ByteStream>* out) = 0;  // empty, committed by the caller
  // The attachments sorted by rendering position; *kept false when the
  // message has none or not every one has both values.
  virtual tqlzfu::Result ReadAttachments(std::vector<Attachment>* out, bool* kept) = 0;
  virtual tqlzfu::Result SetRenderingPosition(std::int32_t number, std::int32_t position) = 0;
  // The RTF just written into PR_RTF_COMPRESSED, not compressed, when the
  // writer still holds it: the body is then derived from it instead of
  // from the property read back and decompressed (the same text).
  virtual bool WrittenRtf(std::string_view* rtf) { return false; }
};

// flags: kSyncRtfChanged, kSyncBodyChanged. *updated becomes true when the
// message was changed. Text is handled in the ANSI code page. When the RTF
// cannot be rewritten to take a changed body, it is dropped (with its sync
// properties, PR_RTF_IN_SYNC false) so that readers fall back to the body.
tqlzfu::Result SyncRTFAndBody(SyncMessage& message, std::uint32_t flags, bool* updated);

}  // namespace tqrtf
