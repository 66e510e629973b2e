// The reader's token handling, font tracking and delivery in runs of one
// code page, converted once per run to the output code page.
#include "drivers/exchange/rtftext/rtf_text_reader.h"

#include <algorithm>
#include <cstring>

#include "drivers/exchange/rtftext/decoded_source.h"

namespace tqrtf {

namespace {

// Gives the plain text of an RTF document in pieces as large as the caller asks for. Read calls
// Step until enough text is ready, and Step takes one token from the lexer and updates the group
// depth, the font state in cur_, the font table or the skipping of a group. Text gathers in run_
// as bytes of one code page, FlushRun converts it into out_, and Read copies from there. Closing
// the outermost group calls EndDocument, which converts the rest and writes the attachment
// positions, so these are final only then.
constexpr std::int32_t kMaxDepth = 4096;       // deeper nesting is refused as corrupt
constexpr std::size_t kMaxFonts = 4096;        // font table entries kept
constexpr std::size_t kMaxFieldText = 256;     // of a field instruction
// Run size at which Read converts, and the most text taken from the lexer in one piece.
constexpr std::size_t kRunFlush = 8192;

// ASCII text for a byte in a font of this kind, or nullptr when the byte is to be converted as it
// is. In Wingdings, 74 gives ":-)" where an ordinary font has the letter J.
const char* Substitution(FontKind kind, std::uint8_t c) {
  switch (kind) {
    case kOrdinary:
      switch (c) {
        case 133: return "...";
        case 153: return "(tm)";
        case 169: return "(c)";
        case 174: return "(r)";
        default: return nullptr;
      }
    case kWingdings:
      switch (c) {
        case 74: return ":-)";
        case 75: return ":-|";
        case 76: return ":-(";
        case 223: return "<--";
        case 224: return "-->";
        case 231: return "<==";
        case 232: return "==>";
        case 243: return "<=>";
        default: return nullptr;
      }
    case kSymbolFont:
      return c == 183 ? "*" : nullptr;
    default:
      return nullptr;
  }
}

FontKind KindOfFontName(std::string_view name) {
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  if (name == "Wingdings") return kWingdings;
  if (name == "Symbol") return kSymbolFont;
  return kOrdinary;
}

// Bytes at the end of a run that begin a character not yet complete.
std::size_t IncompleteTail(std::uint32_t cp, const std::string& run) {
  if (cp == kUtf16) {
    if (run.size() % 2) return 1;
    if (run.size() >= 2) {
      // A high surrogate waits for its partner: the bytes 3D D8 form 0xD83D and are held back, as
      // half a pair cannot be converted.
      unsigned unit = static_cast<unsigned char>(run[run.size() - 2]) | (static_cast<unsigned char>(run.back()) << 8);
      if (unit >= 0xD800 && unit <= 0xDBFF) return 2;
    }
    return 0;
  }
  if (cp == kUtf8) {
    std::size_t n = run.size();
    // Walks back over trail bytes to the lead byte. With E2 82 at the end, the lead is 2 back and
    // needs 3 bytes, so 2 are held back.
    for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
      auto c = static_cast<unsigned char>(run[n - back]);
      if ((c & 0xC0) == 0x80) continue;
      std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      return need > back ? back : 0;
    }
  }
  // Double-byte characters enter the run as whole pairs, so the other code pages have nothing to
  // hold back.
  return 0;
}

}  // namespace

RtfTextReader::RtfTextReader() = default;
RtfTextReader::~RtfTextReader() = default;

// The positions array is both input and output: entries other than -1 are counted here, and
// EndDocument writes the results. It must hold attachCount values and outlive the reading. On
// failure *out is null.
Result RtfTextReader::Open(std::shared_ptr<tqlzfu::ByteStream> compressed, std::unique_ptr<RtfTextReader>* out,
                           SyncRecord* sync, std::uint32_t outputCodePage, std::int32_t attachCount,
                           std::int32_t* positions) {
  if (sync) sync->Clear();
  if (!out) return tqlzfu::kInvalidArg;
  out->reset();
  if (!compressed || attachCount < 0 || (attachCount > 0 && !positions)) return tqlzfu::kInvalidArg;
  std::unique_ptr<RtfTextReader> r(new RtfTextReader);
  // The decoder gets a bare pointer, so the reader keeps a share in the stream.
  r->compressed_ = std::move(compressed);
  if (Result e = r->decoder_.Open(r->compressed_.get()); e != tqlzfu::kOk) return e;
  r->source_ = std::make_unique<DecodedSource>(r->decoder_);
  r->Setup(sync, outputCodePage, attachCount, positions);
  *out = std::move(r);
  return tqlzfu::kOk;
}

// The RTF is not copied: its bytes must stay in place for as long as the reader is used.
Result RtfTextReader::OpenPlain(std::string_view rtf, std::unique_ptr<RtfTextReader>* out, SyncRecord* sync,
                                std::uint32_t outputCodePage, std::int32_t attachCount, std::int32_t* positions) {
  if (sync) sync->Clear();
  if (!out) return tqlzfu::kInvalidArg;
  out->reset();
  if (attachCount < 0 || (attachCount > 0 && !positions)) return tqlzfu::kInvalidArg;
  std::unique_ptr<RtfTextReader> r(new RtfTextReader);
  r->source_ = std::make_unique<PlainSource>(rtf);
  r->Setup(sync, outputCodePage, attachCount, positions);
  *out = std::move(r);
  return tqlzfu::kOk;
}

void RtfTextReader::Setup(SyncRecord* sync, std::uint32_t outputCodePage, std::int32_t attachCount,
                            std::int32_t* positions) {
  // The lexer keeps a reference to the source, so source_ must be set before this call.
  lexer_ = std::make_unique<RtfLexer>(*source_);
  if (outputCodePage == 0 || !IsValidCodePage(outputCodePage)) outputCodePage = AnsiCodePage();
  outCp_ = outputCodePage;
  sync_ = sync;
  attachCount_ = attachCount;
  positions_ = positions;
  // Counts the attachments that expect a placeholder: {0, -1, 0} gives 2. Later \objattph words
  // beyond that count are ignored.
  for (std::int32_t i = 0; i < attachCount; ++i) slots_ += positions[i] != -1;
}

std::uint32_t RtfTextReader::EffectiveCodePage() const {
  return cur_.cp != 0 ? cur_.cp : documentCp_;
}

void RtfTextReader::AppendRun(std::uint32_t cp, std::string_view bytes) {
  // The old run has to go out before runCp_ changes, because FlushRun converts by runCp_.
  if (!run_.empty() && cp != runCp_) FlushRun();
  runCp_ = cp;
  run_.append(bytes);
}

void RtfTextReader::FlushRun() {
  if (run_.empty()) return;
  // An incomplete character stays in the run until its remaining bytes arrive. Once the document
  // has ended none will, so everything is converted.
  std::size_t keep = ended_ ? 0 : IncompleteTail(runCp_, run_);
  std::string_view part(run_.data(), run_.size() - keep);
  std::string converted = runCp_ == outCp_ ? std::string(part) : Convert(runCp_, outCp_, part);
  if (sync_ && outCp_ != kUtf16) sync_->Add(converted, outCp_);
  out_ += converted;
  run_.erase(0, run_.size() - keep);
}

void RtfTextReader::DeliverText(std::string_view ascii) {
  // ASCII joins the open run whatever its code page, which saves a conversion call. A UTF-16 run
  // cannot take single bytes, so there the font's or document's code page is used.
  std::uint32_t cp = !run_.empty() && runCp_ != kUtf16 ? runCp_ : EffectiveCodePage();
  if (cp == kUtf16) cp = documentCp_;
  AppendRun(cp, ascii);
  delivered_ += static_cast<std::int64_t>(ascii.size());
}

void RtfTextReader::DeliverUnit(std::uint16_t unit) {
  // Low byte first, as kUtf16 is little-endian. delivered_ counts units here, so a surrogate pair
  // counts as two.
  char le[2] = {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
  AppendRun(kUtf16, std::string_view(le, 2));
  ++delivered_;
}

void RtfTextReader::DeliverByte(std::uint8_t c) {
  if (ucSkip_ > 0) {
    --ucSkip_;
    return;
  }
  std::uint32_t cp = EffectiveCodePage();
  // Must come before the lead-byte test, since a trail byte can look like a lead. In 932, 0x82
  // 0xA0 is one character and adds 1 to delivered_.
  if (pendingLead_ >= 0) {
    char two[2] = {static_cast<char>(pendingLead_), static_cast<char>(c)};
    pendingLead_ = -1;
    AppendRun(leadCp_, std::string_view(two, 2));
    ++delivered_;
    return;
  }
  // Comes before the substitution: 133 is a lead byte in 932 and must not turn into "...".
  if (IsTwoByteLead(cp, c)) {
    pendingLead_ = c;
    leadCp_ = cp;
    return;
  }
  if (c == '\r') {  // a carriage return always goes out with its line feed
    DeliverText("\r\n");
    return;
  }
  if (const char* s = Substitution(cur_.kind, c)) {
    DeliverText(s);
    return;
  }
  char one = static_cast<char>(c);
  AppendRun(cp, std::string_view(&one, 1));
  ++delivered_;
}

// A lead byte without its trail byte is converted on its own, so that it
// cannot pair with the text that follows.
void RtfTextReader::AppendLoneLead() {
  if (pendingLead_ < 0) return;
  char lone = static_cast<char>(pendingLead_);
  pendingLead_ = -1;
  AppendRun(leadCp_, std::string_view(&lone, 1));
  FlushRun();
}

void RtfTextReader::SelectFont(std::int32_t number) {
  for (const Font& f : fonts_)
    if (f.number == number) {
      cur_.cp = f.cp;
      cur_.kind = f.kind;
      return;
    }
  // A number not in the table means the document's code page and no substitutions beyond the
  // ordinary ones.
  cur_.cp = 0;
  cur_.kind = kOrdinary;
}

// Runs when the next \f begins an entry and when the table closes. A kind known by name outranks
// the one from \fcharset, and a later entry with the same number replaces the earlier one.
void RtfTextReader::RegisterFontEntry() {
  if (!entryHasNumber_) return;
  FontKind named = KindOfFontName(entryName_);
  if (named != kOrdinary) entry_.kind = named;
  entryHasNumber_ = false;
  // Such an entry would give what SelectFont falls back to for an unknown number, so it takes no
  // room.
  if (!entryHasCp_ && entry_.kind == kOrdinary) return;
  for (Font& f : fonts_)
    if (f.number == entry_.number) {
      f = entry_;
      return;
    }
  if (fonts_.size() < kMaxFonts) fonts_.push_back(entry_);
}

// A SYMBOL field ("SYMBOL 183 \f "Symbol"") gives its character in the named
// font's kind; other field instructions give nothing.
void RtfTextReader::EndFieldInstruction() {
  inFieldInstruction_ = false;
  std::string_view s = fieldText_;
  auto skipSpaces = [&s] {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  };
  skipSpaces();
  if (s.size() < 6 || strncasecmp(s.data(), "SYMBOL", 6) != 0) return;
  s.remove_prefix(6);
  skipSpaces();
  unsigned code = 0, digits = 0;
  // The limit of four digits keeps the number from overflowing; values above 255 are then refused.
  while (!s.empty() && s.front() >= '0' && s.front() <= '9' && digits < 4) {
    code = code * 10 + (s.front() - '0');
    s.remove_prefix(1);
    ++digits;
  }
  if (!digits || code > 255) return;
  FontKind kind = kOrdinary;
  // The instruction writes this switch as \\f in RTF, which the lexer gives as a backslash
  // character and an "f". SYMBOL 74 \f "Wingdings" thus ends as ":-)".
  if (std::size_t at = s.find("\\f"); at != std::string_view::npos) {
    s.remove_prefix(at + 2);
    skipSpaces();
    if (!s.empty() && s.front() == '"') s.remove_prefix(1);
    std::size_t end = s.find_first_of("\" \\");
    kind = KindOfFontName(s.substr(0, end));
  }
  // The field's kind applies to this one character. A pending fallback count would swallow it, so
  // the count is set aside; both are restored afterwards.
  FontKind saved = cur_.kind;
  cur_.kind = kind;
  int savedSkip = ucSkip_;
  ucSkip_ = 0;
  DeliverByte(static_cast<std::uint8_t>(code));
  ucSkip_ = savedSkip;
  cur_.kind = saved;
}

void RtfTextReader::OnWord(const Token& t) {
  if (skipDepth_ != kNoSkip) return;
  if (t.star && t.word == Word::kUnknown) {
    // Skips the rest of this group. Step still counts inner braces, and the skipping ends at the
    // closing brace met at this same depth.
    skipDepth_ = depth_;
    return;
  }
  if (inFontTable_) {
    if (t.word == Word::kF) {
      RegisterFontEntry();
      // Code page 0 stands for the document's own until \fcharset gives another.
      entry_ = Font{t.param, 0, kOrdinary};
      entryHasNumber_ = true;
      entryHasCp_ = false;
      entryName_.clear();
      entryNameDone_ = false;
    } else if (t.word == Word::kFcharset) {
      entry_.cp = CodePageOfCharset(t.param);
      entry_.kind = FontKindOfCharset(t.param);
      entryHasCp_ = entry_.cp != 0;
      if (!IsValidCodePage(entry_.cp)) entry_.cp = 0;  // read in the document's code page
    }
    return;
  }
  bool text = depth_ >= 1;
  switch (t.word) {
    case Word::kPar: case Word::kRow: case Word::kLine:
      if (text) DeliverText("\r\n");
      break;
    case Word::kTab: case Word::kCell:
      if (text) DeliverText("\t");
      break;
    case Word::kBullet:
      if (text) DeliverText("*");
      break;
    case Word::kEmdash: case Word::kEndash:
      if (text) DeliverText("-");
      break;
    case Word::kLquote: case Word::kRquote:
      if (text) DeliverText("'");
      break;
    case Word::kLdblquote: case Word::kRdblquote:
      if (text) DeliverText("\"");
      break;
    case Word::kInfo: case Word::kPict: case Word::kStylesheet: case Word::kColortbl: case Word::kHeader:
    case Word::kHeaderf: case Word::kFooter: case Word::kFooterf: case Word::kPntxta: case Word::kPntxtb:
    case Word::kBkmkstart: case Word::kBkmkend:
      skipDepth_ = depth_;
      break;
    case Word::kFonttbl:
      inFontTable_ = true;
      fontTableDepth_ = depth_;
      entryHasNumber_ = false;
      break;
    case Word::kF:
      SelectFont(t.param);
      break;
    case Word::kDeff:
      // Just the number is noted, as the font table may still follow; \plain looks the font up.
      defaultFont_ = t.param;
      break;
    case Word::kPlain:
      SelectFont(defaultFont_);
      break;
    case Word::kObjattph:
      if (found_.size() < slots_)
        found_.push_back(static_cast<std::int32_t>(std::min<std::int64_t>(delivered_, INT32_MAX)));
      break;
    case Word::kFldinst:
      // The group gives no text of its own, but while inFieldInstruction_ is set, Step collects
      // its characters for EndFieldInstruction.
      skipDepth_ = depth_;
      inFieldInstruction_ = true;
      fieldText_.clear();
      break;
    case Word::kU:
      if (text) {
        // The parameter is signed 16-bit in RTF, and the mask restores the unit: -10179 becomes
        // 0xD83D.
        DeliverUnit(static_cast<std::uint16_t>(t.param & 0xFFFF));
        ucSkip_ = cur_.uc;
      }
      break;
    case Word::kUc:
      cur_.uc = std::clamp(t.param, 0, 16);
      break;
    case Word::kAnsicpg:
      // UTF-16 is refused because the document's code page is used for single bytes, DeliverText's
      // among them.
      if (t.param > 0 && IsValidCodePage(static_cast<std::uint32_t>(t.param)) && t.param != kUtf16 && t.param != 1201)
        documentCp_ = static_cast<std::uint32_t>(t.param);
      break;
    default:
      break;
  }
}

void RtfTextReader::EndDocument() {
  AppendLoneLead();
  // Must be set before the flush, or FlushRun would hold back an incomplete tail that nothing
  // would ever complete.
  ended_ = true;
  FlushRun();
  if (compressed_)
    if (Result r = decoder_.Finish(); r != tqlzfu::kOk) error_ = r;
  if (positions_ && attachCount_ > 0) {
    auto found = static_cast<std::int32_t>(found_.size());
    // Placeholders went to the attachments that have a position, in order;
    // when fewer were found than there are attachments, they move to the end.
    if (found < attachCount_) {
      // With 3 attachments and found_ {5, 9}, the positions become -1, 5, 9.
      for (std::int32_t i = 0; i < attachCount_; ++i)
        positions_[i] = i < attachCount_ - found ? -1 : found_[i - (attachCount_ - found)];
    } else {
      for (std::int32_t i = 0; i < attachCount_; ++i) positions_[i] = found_[i];
    }
  }
}

void RtfTextReader::Step() {
  Token t = lexer_->Next();
  // A trail byte can come only from the next character token; a brace or word in between leaves
  // the lead alone.
  if (t.kind != Token::kChar) AppendLoneLead();
  switch (t.kind) {
    case Token::kEnd:
      error_ = tqlzfu::kCorruptData;
      break;
    case Token::kError:
      error_ = t.error != tqlzfu::kOk ? t.error : tqlzfu::kCorruptData;
      break;
    case Token::kOpen:
      if (depth_ >= kMaxDepth) {
        error_ = tqlzfu::kCorruptData;
        break;
      }
      stack_.push_back(cur_);
      ++depth_;
      break;
    case Token::kClose:
      // A closing brace before the first group is ignored; stack_ is empty then.
      if (depth_ == 0) break;
      if (depth_ == skipDepth_) {
        skipDepth_ = kNoSkip;
        if (inFieldInstruction_) {
          cur_ = stack_.back();  // the field's own font settings do not apply
          EndFieldInstruction();
        }
      }
      if (inFontTable_ && depth_ == fontTableDepth_) {
        // No further \f comes to store the last entry.
        RegisterFontEntry();
        inFontTable_ = false;
      }
      cur_ = stack_.back();
      stack_.pop_back();
      ucSkip_ = 0;
      if (--depth_ == 0) EndDocument();
      break;
    case Token::kChar:
      if (skipDepth_ != kNoSkip) {
        if (inFieldInstruction_ && fieldText_.size() < kMaxFieldText) fieldText_.push_back(static_cast<char>(t.ch));
      } else if (inFontTable_) {
        if (!entryNameDone_) {
          if (t.ch == ';')
            entryNameDone_ = true;
          else if (entryName_.size() < 10)
            entryName_.push_back(static_cast<char>(t.ch));
        }
      } else if (depth_ >= 1) {
        // A non-breaking hyphen is a hyphen; an optional one shows only
        // where a line is broken, so it is no text.
        if (t.symbol == '-') break;
        DeliverByte(t.symbol == '_' ? '-' : t.ch);
        // The plain text after it in one piece, where each character
        // would only be appended in the same code page.
        if (!t.escaped && ucSkip_ == 0 && pendingLead_ < 0 && cur_.kind == kOrdinary) {
          // TakeText gives bytes from 0x20 to 0x7E, which are neither lead bytes nor substituted
          // in an ordinary font. In Wingdings they may be, so there each goes through DeliverByte.
          std::string_view more = lexer_->TakeText(kRunFlush);
          if (!more.empty()) {
            AppendRun(EffectiveCodePage(), more);
            delivered_ += static_cast<std::int64_t>(more.size());
          }
        }
      }
      break;
    case Token::kBinByte:
      break;
    case Token::kWord:
      OnWord(t);
      break;
  }
}

// Blocks of text come first and errors last: a failure is returned once no text is left to give.
// kOk with *got of 0 for a nonzero n means the end of the text.
Result RtfTextReader::Read(void* buffer, std::uint32_t n, std::uint32_t* got) {
  if (got) *got = 0;
  if (!buffer && n) return tqlzfu::kInvalidArg;
  auto avail = [this] { return out_.size() - outPos_; };
  while (avail() < n && !ended_ && error_ == tqlzfu::kOk) {
    Step();
    // The unconverted size is just an estimate of the output; if the converted text falls short of
    // n, the loop goes on.
    if (run_.size() >= kRunFlush || run_.size() + avail() >= n) FlushRun();
  }
  if (!ended_) FlushRun();
  std::size_t take = std::min<std::size_t>(n, avail());
  if (take) std::memcpy(buffer, out_.data() + outPos_, take);
  outPos_ += take;
  // The buffer is emptied when fully read; until then outPos_ moves on, which avoids shifting the
  // rest at each call.
  if (outPos_ == out_.size()) {
    out_.clear();
    outPos_ = 0;
  }
  if (got) *got = static_cast<std::uint32_t>(take);
  if (take == 0 && error_ != tqlzfu::kOk) return error_;
  return tqlzfu::kOk;
}

// Copies up to cb bytes, or less when the text ends first, which is still kOk. After an error the
// counts show what earlier rounds moved.
Result RtfTextReader::CopyTo(tqlzfu::ByteStream& dest, std::uint64_t cb, std::uint64_t* read,
                             std::uint64_t* written) {
  if (read) *read = 0;
  if (written) *written = 0;
  char buf[8192];
  for (std::uint64_t total = 0; total < cb;) {
    std::uint32_t got = 0;
    Result r = Read(buf, static_cast<std::uint32_t>(std::min<std::uint64_t>(sizeof buf, cb - total)), &got);
    if (r != tqlzfu::kOk) return r;
    if (got == 0) break;
    std::uint32_t put = 0;
    if (Result w = dest.Write(buf, got, &put); w != tqlzfu::kOk) return w;
    if (read) *read += got;
    if (written) *written += put;
    // A short write is a failure, though both counts already include this round.
    if (put != got) return tqlzfu::kFail;
    total += got;
  }
  return tqlzfu::kOk;
}

Result RtfTextReader::ReadAllText(RtfTextReader& reader, std::string* text) {
  text->clear();
  char buf[4096];
  for (;;) {
    std::uint32_t got = 0;
    Result r = reader.Read(buf, sizeof buf, &got);
    // Appended before the result is checked, so after an error the text holds all that was read up
    // to it.
    text->append(buf, got);
    if (r != tqlzfu::kOk) return r;
    if (got == 0) return tqlzfu::kOk;
  }
}

}  // namespace tqrtf
