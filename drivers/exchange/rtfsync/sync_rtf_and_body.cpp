// The synchronisation's work: deriving the body from the RTF, folding a
// changed body into the RTF, recomputing the sync record, dropping the RTF.
#include "drivers/exchange/rtfsync/sync_rtf_and_body.h"

#include "drivers/exchange/lzfu/codec_stream.h"
#include "drivers/exchange/rtfsync/rtf_rewrite.h"
#include "drivers/exchange/rtftext/code_pages.h"
#include "drivers/exchange/rtftext/rtf_text_reader.h"

namespace tqrtf {

namespace {

using tqlzfu::kOk;
using tqlzfu::Result;

// The sync properties go first, so that a failure further on cannot leave a record describing an
// RTF that is already gone. A message without an RTF still counts as dropped, because kNotFound
// from DeleteRtf is accepted. *updated is set only after all three steps succeeded.
Result Drop(SyncMessage& m, bool* updated) {
  if (Result r = m.DeleteSyncProperties(); r != kOk) return r;
  if (Result r = m.DeleteRtf(); r != kOk && r != tqlzfu::kNotFound) return r;
  if (Result r = m.SetInSync(false); r != kOk) return r;
  *updated = true;
  return kOk;
}

// An empty list makes both callers work as if there were no attachments. With kept false the
// entries are discarded even if some were read, as their positions are then incomplete.
Result Attachments(SyncMessage& m, std::vector<SyncMessage::Attachment>* list) {
  bool kept = false;
  list->clear();
  if (Result r = m.ReadAttachments(list, &kept); r != kOk) return r;
  if (!kept) list->clear();
  return kOk;
}

// The text, the sync record and the attachment positions all come out of one pass of the reader
// over the RTF. The RTF is opened before CreateBody, so a message without one returns its error
// while the old body is still untouched.
Result DeriveBody(SyncMessage& m, bool* updated) {
  std::shared_ptr<tqlzfu::ByteStream> rtf, body;
  std::string_view written;
  const bool plain = m.WrittenRtf(&written);
  if (!plain)
    if (Result r = m.OpenRtf(&rtf); r != kOk) return r;
  std::vector<SyncMessage::Attachment> attachments;
  if (Result r = Attachments(m, &attachments); r != kOk) return r;
  std::vector<std::int32_t> positions;
  for (const auto& a : attachments) positions.push_back(a.position);
  if (Result r = m.CreateBody(&body); r != kOk) return r;
  // The reader is given the addresses of record and positions, so both are declared before it and
  // outlive it. Their contents are used only after the copy has finished.
  SyncRecord record;
  std::unique_ptr<RtfTextReader> reader;
  const auto count = static_cast<std::int32_t>(positions.size());
  if (Result r = plain ? RtfTextReader::OpenPlain(written, &reader, &record, 0, count, positions.data())
                       : OpenRTFReadStream(rtf, &reader, &record, 0, count, positions.data());
      r != kOk)
    return r;
  if (Result r = reader->CopyTo(*body, ~0ull, nullptr, nullptr); r != kOk) return r;
  if (Result r = body->Commit(0); r != kOk) return r;
  if (Result r = m.WriteSyncProperties(record); r != kOk) return r;
  *updated = true;
  // The reader has overwritten positions in place, index for index with attachments. Old positions
  // 0 and 5 over "ab\objattph cd\par\objattph" become 2 and 6; an entry that kept its value is not
  // written.
  for (std::size_t i = 0; i < attachments.size(); ++i)
    if (positions[i] != attachments[i].position) {
      if (Result r = m.SetRenderingPosition(attachments[i].number, positions[i]); r != kOk) return r;
    }
  return kOk;
}

// Appends to what *out already holds and accepts short reads: only a successful read of zero bytes
// counts as the end.
Result ReadAllOf(tqlzfu::ByteStream& s, std::vector<std::uint8_t>* out) {
  std::uint8_t buf[8192];
  for (;;) {
    std::uint32_t got = 0;
    if (Result r = s.Read(buf, sizeof buf, &got); r != kOk) return r;
    if (!got) return kOk;
    out->insert(out->end(), buf, buf + got);
  }
}

// Writes the RTF with the new text; any failure leaves it to the caller to drop.
Result Rewrite(SyncMessage& m, const FoldResult& fold) {
  std::shared_ptr<tqlzfu::ByteStream> rtf, target;
  if (Result r = m.OpenRtf(&rtf); r != kOk) return r;
  // The old RTF is read whole before the property is written anew.
  std::vector<std::uint8_t> old;
  if (Result r = ReadAllOf(*rtf, &old); r != kOk) return r;
  // The reading stream is let go before CreateRtf opens the same property for writing.
  rtf.reset();
  RtfInsertions insert;
  insert.front = fold.front;
  insert.end = fold.end;
  std::vector<SyncMessage::Attachment> attachments;
  if (Result r = Attachments(m, &attachments); r != kOk) return r;
  for (const auto& a : attachments) insert.positions.push_back(a.position);
  // The new RTF goes to memory first, so that a failure leaves the old one in place.
  tqlzfu::SpanStream oldStream(old.data(), old.size());
  auto written = std::make_shared<tqlzfu::MemoryStream>();
  if (Result r = RewriteRtf(oldStream, written, insert); r != kOk) return r;
  if (Result r = m.CreateRtf(&target); r != kOk) return r;
  std::uint32_t put = 0;
  const auto& bytes = written->bytes();
  if (Result r = target->Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &put); r != kOk) return r;
  // Catches a short write, and also an RTF of 4 GB or more: the cast above cuts its size down to
  // 32 bits, so put cannot equal the full size.
  if (put != bytes.size()) return tqlzfu::kFail;
  return target->Commit(0);
}

// The stored tag is needed to find the old body inside the new one. When it is absent the RTF is
// dropped; another error in reading it is returned and the message stays as it was.
Result Fold(SyncMessage& m, const StoredSync& stored, bool* updated) {
  if (!stored.hasTag) {
    if (stored.tagError == tqlzfu::kNotFound) return Drop(m, updated);
    return stored.tagError;
  }
  std::string body;
  if (Result r = m.ReadBody(&body); r != kOk) return r;
  FoldResult fold = FoldBody(body, stored, AnsiCodePage());
  switch (fold.kind) {
    // The stored record still fits the body, so only the flag is written.
    case FoldResult::kInSync:
      if (Result r = m.SetInSync(true); r != kOk) return r;
      *updated = true;
      return kOk;
    case FoldResult::kDrop:
      return Drop(m, updated);
    case FoldResult::kRewrite:
      break;
  }
  // The error is not passed on: an RTF that cannot take the new text is stale, and once it is
  // dropped the sync counts as successful. The record is written last, after the RTF it describes
  // was committed.
  if (Rewrite(m, fold) != kOk) return Drop(m, updated);
  if (Result r = m.WriteSyncProperties(fold.record); r != kOk) return r;
  *updated = true;
  return kOk;
}

// Takes the RTF and the body as already matching and renews only the record, from the body. The
// RTF is opened just to learn whether there is one; a missing one is no error, but clears the
// record and the flag.
Result Recompute(SyncMessage& m, bool* updated) {
  std::shared_ptr<tqlzfu::ByteStream> rtf;
  Result r = m.OpenRtf(&rtf);
  if (r == tqlzfu::kNotFound) {
    if ((r = m.DeleteSyncProperties()) != kOk) return r;
    if ((r = m.SetInSync(false)) != kOk) return r;
    *updated = true;
    return kOk;
  }
  if (r != kOk) return r;
  std::string body;
  if ((r = m.ReadBody(&body)) != kOk) return r;
  if ((r = m.WriteSyncProperties(SyncRecordOf(body, AnsiCodePage()))) != kOk) return r;
  *updated = true;
  return kOk;
}

}  // namespace

// The stored properties are read only when a flag is set, and a failure there skips the work.
// *updated is raised to true but never lowered, so the caller sets it to false beforehand; the
// pointer may be null.
Result SyncRTFAndBody(SyncMessage& message, std::uint32_t flags, bool* updated) {
  bool changed = false;
  Result r = kOk;
  StoredSync stored;
  if (flags & (kSyncRtfChanged | kSyncBodyChanged)) r = message.ReadSyncProperties(&stored);
  if (r == kOk) {
    switch (ChooseSyncWork(flags, stored)) {
      case SyncWork::kNothing: break;
      case SyncWork::kDeriveBody: r = DeriveBody(message, &changed); break;
      case SyncWork::kFoldBody: r = Fold(message, stored, &changed); break;
      case SyncWork::kRecompute: r = Recompute(message, &changed); break;
    }
  }
  // Does not depend on r: DeriveBody can fail on an attachment's position after the new body was
  // already committed.
  if (updated && changed) *updated = true;
  return r;
}

}  // namespace tqrtf
