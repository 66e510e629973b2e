// The RTF-to-text reader: a read-only stream over a PR_RTF_COMPRESSED stream
// that decompresses it, lexes the RTF, follows fonts and their code pages and
// delivers the text in a requested code page. While it reads it can fill the
// text's sync record and the text offsets of attachment placeholders
// (\objattph).
//
// Both compressed ("LZFu") and stored ("MELA") RTF are read. The first error
// (of the stream, of decoding, a corrupt control sequence, a CRC that differs
// from the header's) is kept and answered by every later read; text delivered
// before it stays delivered.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "drivers/exchange/lzfu/byte_stream.h"
#include "drivers/exchange/lzfu/pull_decoder.h"
#include "drivers/exchange/rtftext/code_pages.h"
#include "drivers/exchange/rtftext/rtf_lexer.h"
#include "drivers/exchange/rtftext/sync_record.h"

namespace tqrtf {

using tqlzfu::Result;

class RtfTextReader {
 public:
  // outputCodePage 0 is the ANSI code page (UTF-8); 1200 is UTF-16LE. A sync
  // record, when given, is cleared and then filled as text is delivered
  // (not for UTF-16). `positions` holds the attachments' rendering positions
  // in ascending order (-1 for none) and receives the placeholders' offsets;
  // when fewer placeholders than attachments are found, the offsets found
  // move to the end and the front entries become -1.
  // Opening answers kNotFound (0x8004010F) for an empty stream and
  // kCorruptData for a short header or an unknown compression type.
  static Result Open(std::shared_ptr<tqlzfu::ByteStream> compressed, std::unique_ptr<RtfTextReader>* out,
                     SyncRecord* sync = nullptr, std::uint32_t outputCodePage = 0, std::int32_t attachCount = 0,
                     std::int32_t* positions = nullptr);
  // The same reading of RTF that is not compressed (the bytes a compressed
  // stream holds, as they were written): the text, sync record and
  // positions reading their compressed form gives, without decompressing.
  // The bytes must outlive the reader.
  static Result OpenPlain(std::string_view rtf, std::unique_ptr<RtfTextReader>* out, SyncRecord* sync = nullptr,
                          std::uint32_t outputCodePage = 0, std::int32_t attachCount = 0,
                          std::int32_t* positions = nullptr);
  ~RtfTextReader();

  Result Read(void* buffer, std::uint32_t n, std::uint32_t* got);
  Result Write(const void*, std::uint32_t, std::uint32_t* written) {
    if (written) *written = 0;
    return tqlzfu::kStgAccessDenied;
  }
  Result CopyTo(tqlzfu::ByteStream& dest, std::uint64_t cb, std::uint64_t* read, std::uint64_t* written);

  // Reads everything: the text and the final result.
  static Result ReadAllText(RtfTextReader& reader, std::string* text);

 private:
  struct GroupState {
    std::uint32_t cp;
    FontKind kind;
    int uc;
  };
  struct Font {
    std::int32_t number;
    std::uint32_t cp;
    FontKind kind;
  };

  RtfTextReader();
  void Setup(SyncRecord* sync, std::uint32_t outputCodePage, std::int32_t attachCount, std::int32_t* positions);
  void Step();  // handles one token
  void OnWord(const Token& t);
  void DeliverByte(std::uint8_t c);
  void DeliverText(std::string_view ascii);
  void DeliverUnit(std::uint16_t unit);
  void AppendRun(std::uint32_t cp, std::string_view bytes);
  void FlushRun();
  void AppendLoneLead();
  void EndDocument();
  void SelectFont(std::int32_t number);
  void RegisterFontEntry();
  void EndFieldInstruction();
  std::uint32_t EffectiveCodePage() const;

  std::shared_ptr<tqlzfu::ByteStream> compressed_;  // none when reading plain RTF
  tqlzfu::PullDecoder decoder_;
  std::unique_ptr<ByteSource> source_;
  std::unique_ptr<RtfLexer> lexer_;
  std::uint32_t outCp_ = kUtf8;
  SyncRecord* sync_ = nullptr;
  std::int32_t attachCount_ = 0;
  std::int32_t* positions_ = nullptr;
  std::vector<std::int32_t> found_;  // placeholder offsets, one per attachment with a position
  std::size_t slots_ = 0;

  static constexpr std::int32_t kNoSkip = INT32_MAX;
  std::int32_t depth_ = 0, skipDepth_ = kNoSkip;
  GroupState cur_{0, kOrdinary, 1};
  std::vector<GroupState> stack_;
  std::int32_t defaultFont_ = -1;
  std::uint32_t documentCp_ = 1252;
  std::vector<Font> fonts_;
  bool inFontTable_ = false;
  std::int32_t fontTableDepth_ = 0;
  bool entryHasNumber_ = false, entryHasCp_ = false, entryNameDone_ = false;
  Font entry_{0, 0, kOrdinary};
  std::string entryName_;
  bool inFieldInstruction_ = false;
  std::string fieldText_;
  int ucSkip_ = 0;
  int pendingLead_ = -1;
  std::uint32_t leadCp_ = 0;

  std::string run_;
  std::uint32_t runCp_ = 0;
  std::string out_;  // converted text not yet handed out
  std::size_t outPos_ = 0;
  std::int64_t delivered_ = 0;  // characters given out so far
  bool ended_ = false;
  Result error_ = tqlzfu::kOk;
};

// The entry point by the name the driver and the mailbox writer call it; the
// short form takes the first four arguments.
inline Result OpenRTFReadStream(std::shared_ptr<tqlzfu::ByteStream> compressed, std::unique_ptr<RtfTextReader>* out,
                                SyncRecord* sync = nullptr, std::uint32_t outputCodePage = 0,
                                std::int32_t attachCount = 0, std::int32_t* positions = nullptr) {
  return RtfTextReader::Open(std::move(compressed), out, sync, outputCodePage, attachCount, positions);
}

}  // namespace tqrtf
