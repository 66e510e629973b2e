// Adapters between the message store and the codec, the RTF reader and the
// body synchronisation: a byte stream over a property stream, and the
// synchronisation's view of a message.
#pragma once
#include <memory>
#include "drivers/exchange/lzfu/byte_stream.h"
#include "drivers/exchange/rtfsync/sync_rtf_and_body.h"
#include "platform/mapi/extended/mapixif.h"

namespace tqexchange {

// Holds one reference to the stream for its life.
class PropertyStream : public tqlzfu::ByteStream {
 public:
  explicit PropertyStream(tqmapix::IStream* stream) : m_stream(stream) {}  // takes the reference
  ~PropertyStream() override;
  PropertyStream(const PropertyStream&) = delete;
  PropertyStream& operator=(const PropertyStream&) = delete;
  tqlzfu::Result Read(void* buffer, std::uint32_t n, std::uint32_t* got) override;
  tqlzfu::Result Write(const void* buffer, std::uint32_t n, std::uint32_t* written) override;
  tqlzfu::Result Seek(std::int64_t offset, tqlzfu::SeekOrigin origin, std::uint64_t* position) override;
  tqlzfu::Result Commit(std::uint32_t flags) override;
  tqmapix::IStream* get() const { return m_stream; }

 private:
  tqmapix::IStream* m_stream;
};

// Opens a property of the message as a stream: reading, or writing (created
// when missing; emptied when truncate is set).
tqmapix::HRESULT OpenPropertyStream(tqmapix::IMAPIProp* object, tqmapix::ULONG tag, bool write, bool truncate,
                                    std::shared_ptr<PropertyStream>* out);

// The synchronisation's view of one open message (not saved here).
class MessageSync : public tqrtf::SyncMessage {
 public:
  explicit MessageSync(tqmapix::IMessage* message) : m_message(message) {}
  tqlzfu::Result ReadSyncProperties(tqrtf::StoredSync* out) override;
  tqlzfu::Result WriteSyncProperties(const tqrtf::SyncRecord& record) override;
  tqlzfu::Result SetInSync(bool inSync) override;
  tqlzfu::Result DeleteSyncProperties() override;
  tqlzfu::Result OpenRtf(std::shared_ptr<tqlzfu::ByteStream>* out) override;
  tqlzfu::Result CreateRtf(std::shared_ptr<tqlzfu::ByteStream>* out) override;
  tqlzfu::Result DeleteRtf() override;
  tqlzfu::Result ReadBody(std::string* body) override;
  tqlzfu::Result CreateBody(std::shared_ptr<tqlzfu::ByteStream>* out) override;
  tqlzfu::Result ReadAttachments(std::vector<Attachment>* out, bool* kept) override;
  tqlzfu::Result SetRenderingPosition(std::int32_t number, std::int32_t position) override;

 private:
  tqmapix::IMessage* m_message;
};

}  // namespace tqexchange
