// SyncRTFAndBody over a message held in memory: deriving the body, folding a
// changed body into the RTF, dropping and recomputing, attachment positions,
// and a rewrite that fails dropping the RTF instead of leaving it stale.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "drivers/exchange/lzfu/codec_stream.h"
#include "drivers/exchange/rtfsync/sync_rtf_and_body.h"
#include "drivers/exchange/rtftext/tests/reader_test_util.h"

using namespace tqrtf;
using tqlzfu::kOk;
using tqlzfu::Result;

namespace {

// A stream whose Commit stores its bytes into a slot of the message.
class SlotStream : public tqlzfu::MemoryStream {
 public:
  explicit SlotStream(std::optional<std::vector<std::uint8_t>>* slot) : slot_(slot) {}
  // Until this runs the slot keeps its old value, so a stream that is abandoned after an error
  // leaves the property as it was. The bytes are copied, and a later write needs another Commit to
  // show.
  Result Commit(std::uint32_t) override {
    *slot_ = bytes();
    return kOk;
  }

 private:
  // Points into the message, which has to outlive the stream.
  std::optional<std::vector<std::uint8_t>>* slot_;
};

// An empty optional stands for a property the message does not have, which lets the tests tell a
// property that is absent from one that is false or empty.
struct FakeMessage : SyncMessage {
  std::optional<bool> inSync;
  std::optional<SyncRecord> sync;
  std::optional<std::vector<std::uint8_t>> rtf, body;
  std::vector<Attachment> attachments;
  // Attachment number to new position, for the attachments that were really moved. The attachments
  // list itself stays unchanged, so a test sees exactly which writes were made.
  std::map<std::int32_t, std::int32_t> moved;

  // The flag is filled in apart from the record, since either can be present without the other:
  // after a drop the record is gone but the flag is there and false.
  Result ReadSyncProperties(StoredSync* out) override {
    *out = sync ? StoredSync::Of(*sync) : StoredSync{};
    out->hasInSync = inSync.has_value();
    out->inSync = inSync.value_or(false);
    return kOk;
  }
  // Also raises the flag, as the interface demands of this call; the code under test does not set
  // it separately after writing a record.
  Result WriteSyncProperties(const SyncRecord& record) override {
    sync = record;
    inSync = true;
    return kOk;
  }
  Result SetInSync(bool value) override {
    inSync = value;
    return kOk;
  }
  // Leaves inSync alone; callers that want it false say so with SetInSync.
  Result DeleteSyncProperties() override {
    sync.reset();
    return kOk;
  }
  // Hands out a copy of the bytes, so reading is not disturbed when the slot is replaced later.
  Result OpenRtf(std::shared_ptr<tqlzfu::ByteStream>* out) override {
    if (!rtf) return tqlzfu::kNotFound;
    *out = std::make_shared<tqlzfu::MemoryStream>(*rtf);
    return kOk;
  }
  Result CreateRtf(std::shared_ptr<tqlzfu::ByteStream>* out) override {
    *out = std::make_shared<SlotStream>(&rtf);
    return kOk;
  }
  Result DeleteRtf() override {
    rtf.reset();
    return kOk;
  }
  // An absent body reads as empty text with kOk, not as an error.
  Result ReadBody(std::string* out) override {
    *out = Body();
    return kOk;
  }
  Result CreateBody(std::shared_ptr<tqlzfu::ByteStream>* out) override {
    *out = std::make_shared<SlotStream>(&body);
    return kOk;
  }
  Result ReadAttachments(std::vector<Attachment>* out, bool* kept) override {
    *out = attachments;
    *kept = !attachments.empty();
    return kOk;
  }
  Result SetRenderingPosition(std::int32_t number, std::int32_t position) override {
    moved[number] = position;
    return kOk;
  }

  void SetRtf(const std::string& text) { rtf = rtftest::CompressedStream(text)->bytes(); }
  void SetBody(const std::string& text) { body = std::vector<std::uint8_t>(text.begin(), text.end()); }
  std::string Body() const { return body ? std::string(body->begin(), body->end()) : std::string(); }
  // Needs an RTF to be present, so tests call it only after checking that it was kept.
  std::string RtfText() const {
    return rtftest::ReadText(std::make_shared<tqlzfu::MemoryStream>(*rtf)).text;
  }
};

// The body has seven characters, but the record counts five: the line break is not significant,
// and the tag holds the significant characters in upper case.
TEST(SyncRtfAndBody, RtfWrittenGivesTheBody) {
  FakeMessage m;
  m.SetRtf("{\\rtf1 Hello\\par}");
  bool updated = false;
  EXPECT_EQ(SyncRTFAndBody(m, kSyncRtfChanged, &updated), kOk);
  EXPECT_TRUE(updated);
  EXPECT_EQ(m.Body(), "Hello\r\n");
  ASSERT_TRUE(m.sync);
  EXPECT_EQ(m.sync->count, 5u);
  EXPECT_EQ(m.sync->tag, "HELLO");
  EXPECT_EQ(m.sync->prefixCount, 0u);
  EXPECT_EQ(m.sync->trailingCount, 0u);
  EXPECT_EQ(m.inSync, true);

  // Neither flag: nothing happens.
  FakeMessage untouched;
  updated = false;
  EXPECT_EQ(SyncRTFAndBody(untouched, 0, &updated), kOk);
  EXPECT_FALSE(updated);
  // Checks that the flag was never written; a flag written as false would fail here.
  EXPECT_FALSE(untouched.inSync);
  // No RTF to derive from: its error.
  EXPECT_EQ(SyncRTFAndBody(untouched, kSyncRtfChanged, &updated), tqlzfu::kNotFound);
}

// Each case first derives the body and its record from the RTF, then replaces the body and folds
// it back. The record's tag HELLO is found in the first three bodies, while "Help me" parts from
// it at the fourth letter and costs the message its RTF.
TEST(SyncRtfAndBody, ChangedBodiesFoldIntoTheRtfOrDropIt) {
  struct Case {
    const char* body;
    bool rtfKept;
    const char* rtfText;
    const char* tag;
  } cases[] = {
      {"Hello\r\n", true, "Hello\r\n", "HELLO"},
      {"Re: Hello", true, "Re: \r\nHello\r\n", "RE:HELLO"},
      {"Hello world", true, "Hello\r\n world\r\n", "HELLO"},
      {"Help me", false, "", ""},
  };
  for (const Case& c : cases) {
    FakeMessage m;
    m.SetRtf("{\\rtf1 Hello\\par}");
    bool updated = false;
    ASSERT_EQ(SyncRTFAndBody(m, kSyncRtfChanged, &updated), kOk);
    m.SetBody(c.body);
    updated = false;
    EXPECT_EQ(SyncRTFAndBody(m, kSyncBodyChanged, &updated), kOk) << c.body;
    EXPECT_TRUE(updated);
    EXPECT_EQ(m.rtf.has_value(), c.rtfKept) << c.body;
    // An empty optional does not equal false, so for a dropped RTF this also demands that the flag
    // was written.
    EXPECT_EQ(m.inSync, c.rtfKept) << c.body;
    if (!c.rtfKept) {
      EXPECT_FALSE(m.sync) << c.body;
      continue;
    }
    // The inserted text stands in a paragraph of its own, which is why "Hello world" comes back
    // from the RTF as two lines.
    EXPECT_EQ(m.RtfText(), c.rtfText);
    EXPECT_EQ(m.sync->tag, c.tag);
  }
}

// With both flags and a message marked in sync, the work is to recompute. Without an RTF that
// means clearing the old record and the flag.
TEST(SyncRtfAndBody, BothFlags) {
  FakeMessage noRtf;
  noRtf.SetBody("text");
  noRtf.sync = SyncRecordOf("old", kUtf8);
  noRtf.inSync = true;
  bool updated = false;
  EXPECT_EQ(SyncRTFAndBody(noRtf, kSyncRtfChanged | kSyncBodyChanged, &updated), kOk);
  EXPECT_TRUE(updated);
  EXPECT_FALSE(noRtf.sync);
  EXPECT_EQ(noRtf.inSync, false);

  // The RTF's text differs from the body, so the tag NEWTEXT shows that the record was taken from
  // the body and that the two were not compared.
  FakeMessage recompute;
  recompute.SetRtf("{\\rtf1 Anything}");
  recompute.SetBody("New text");
  recompute.sync = SyncRecordOf("old", kUtf8);
  recompute.inSync = true;
  EXPECT_EQ(SyncRTFAndBody(recompute, kSyncRtfChanged | kSyncBodyChanged, &updated), kOk);
  EXPECT_EQ(recompute.sync->tag, "NEWTEXT");
  EXPECT_EQ(recompute.inSync, true);
  EXPECT_TRUE(recompute.rtf);
}

// The space after \objattph ends the control word and is not text, so the body is "abcd" and a
// line break. The first placeholder follows two characters and the second follows all six, which
// moves the attachments from 0 to 2 and from 5 to 6.
TEST(SyncRtfAndBody, AttachmentPositionsFollowThePlaceholders) {
  FakeMessage m;
  m.SetRtf("{\\rtf1 ab\\objattph cd\\par\\objattph}");
  m.attachments = {{4, 0}, {7, 5}};
  bool updated = false;
  EXPECT_EQ(SyncRTFAndBody(m, kSyncRtfChanged, &updated), kOk);
  EXPECT_EQ(m.Body(), "abcd\r\n");
  EXPECT_EQ(m.moved, (std::map<std::int32_t, std::int32_t>{{4, 2}, {7, 6}}));
}

// The damaged CRC makes the rewrite fail before a new RTF is created. The sync still returns kOk,
// since dropping the RTF succeeded, and the user's new body has to survive it.
TEST(SyncRtfAndBody, RtfThatCannotBeRewrittenIsDropped) {
  FakeMessage m;
  m.SetRtf("{\\rtf1 Hello\\par}");
  bool updated = false;
  ASSERT_EQ(SyncRTFAndBody(m, kSyncRtfChanged, &updated), kOk);
  (*m.rtf)[12] ^= 0xFF;  // its CRC no longer matches
  m.SetBody("Re: Hello");
  updated = false;
  EXPECT_EQ(SyncRTFAndBody(m, kSyncBodyChanged, &updated), kOk);
  EXPECT_TRUE(updated);
  EXPECT_FALSE(m.rtf);
  EXPECT_FALSE(m.sync);
  EXPECT_EQ(m.inSync, false);
  EXPECT_EQ(m.Body(), "Re: Hello");
}

}  // namespace

// A writer that still holds the RTF it wrote: the body comes from those
// bytes, never from the property (here damaged, so reading it would fail).
struct WrittenMessage : FakeMessage {
  // The view handed out below points into this string, so it must not change during the sync.
  std::string written;
  // Returns true whatever the length, so a held RTF without characters still counts as held.
  bool WrittenRtf(std::string_view* out) override {
    *out = written;
    return true;
  }
};

// Runs each RTF through both ways of deriving the body and compares everything the sync leaves
// behind. Inputs that fail must fail alike, with the same result and the same state.
TEST(SyncRtfAndBody, RtfHeldByTheWriterGivesWhatItsCompressedFormGives) {
  const char* cases[] = {
      "{\\rtf1 Hello\\par}",
      "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset128 MS Gothic;}{\\f2 Symbol;}}"
      "{\\*\\generator x;}Hello \\f1\\'82\\'a0\\f0 caf\\'e9\\par\\uc1\\u8364?x\\tab y {\\f2\\'b7} \\emdash\\'85}",
      "{\\rtf1 {\\field{\\*\\fldinst SYMBOL 183 \\\\f \"Symbol\"}{\\fldrslt}} a\\~b\\-c\\_d\\par}",
      "{\\rtf1 ab\\objattph cd\\par\\objattph ef}",
      "{\\rtf1 Hello",       // no closing brace: the document's error
      "{\\rtf1 a}after",     // text after the document is not read
      "",
  };
  for (const char* rtf : cases) {
    SCOPED_TRACE(rtf);
    FakeMessage compressed;
    compressed.SetRtf(rtf);
    WrittenMessage held;
    held.written = rtf;
    // Three bytes are too few even for the header of a compressed RTF.
    held.rtf = std::vector<std::uint8_t>{1, 2, 3};
    for (FakeMessage* m : {static_cast<FakeMessage*>(&compressed), static_cast<FakeMessage*>(&held)})
      m->attachments = {{4, 0}, {7, 5}};
    bool updatedA = false, updatedB = false;
    EXPECT_EQ(SyncRTFAndBody(held, kSyncRtfChanged, &updatedB), SyncRTFAndBody(compressed, kSyncRtfChanged, &updatedA));
    EXPECT_EQ(updatedB, updatedA);
    EXPECT_EQ(held.Body(), compressed.Body());
    // Body() gives an empty string both for an empty body and for one never committed; this tells
    // them apart.
    EXPECT_EQ(held.body.has_value(), compressed.body.has_value());
    // Stops the test on a mismatch, because the block below reads both records once held has one.
    ASSERT_EQ(held.sync.has_value(), compressed.sync.has_value());
    if (held.sync) {
      EXPECT_EQ(held.sync->crc, compressed.sync->crc);
      EXPECT_EQ(held.sync->count, compressed.sync->count);
      EXPECT_EQ(held.sync->tag, compressed.sync->tag);
      EXPECT_EQ(held.sync->prefixCount, compressed.sync->prefixCount);
      EXPECT_EQ(held.sync->trailingCount, compressed.sync->trailingCount);
    }
    EXPECT_EQ(held.inSync, compressed.inSync);
    EXPECT_EQ(held.moved, compressed.moved);
  }
}
