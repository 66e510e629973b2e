// The rewrite: a copying pass over the lexer's tokens that inserts the new
// paragraphs and the font they use.
#include "drivers/exchange/rtfsync/rtf_rewrite.h"

#include <memory>

#include "drivers/exchange/lzfu/codec_stream.h"
#include "drivers/exchange/lzfu/pull_decoder.h"
#include "drivers/exchange/rtftext/code_pages.h"
#include "drivers/exchange/rtftext/decoded_source.h"
#include "drivers/exchange/rtftext/rtf_lexer.h"

namespace tqrtf {

namespace {

using tqlzfu::Result;

// Copies an RTF document from one compressed stream to another and inserts new text before and
// after its content. RewriteRtf chains the decoder, the lexer and a Rewriter, whose Run turns each
// token back into RTF in a buffer that Flush hands to the output stream. On the way it tracks
// group depth, the font table and the count of visible characters, which decide where the front
// text, its font and the attachment placeholders go. The front goes out once, before the first
// visible content, and the end text just before the outermost closing brace. EscapeInsertedText
// shares the same character conversion but needs no document.
bool NeedsSeparator(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == ' ';
}

void AppendHex(std::string* out, std::uint8_t b) {
  static const char hex[] = "0123456789abcdef";
  *out += "\\'";
  *out += hex[b >> 4];
  *out += hex[b & 15];
}

// Decodes one UTF-8 character; invalid bytes stand for themselves as U+FFFD.
std::uint32_t NextCodePoint(std::string_view s, std::size_t* i) {
  auto b = static_cast<unsigned char>(s[*i]);
  std::size_t need = b < 0x80 ? 1 : b >= 0xF0 && b < 0xF8 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  // A stray continuation byte or a sequence cut off by the end of the text uses up one byte only,
  // so the bytes after it are read afresh.
  if (need == 0 || *i + need > s.size()) {
    ++*i;
    return 0xFFFD;
  }
  // Keeps the payload bits of the lead byte. For C3 A9 the mask is 1F, which leaves 3; the loop
  // then gives 3 << 6 | 29 hex = E9 hex.
  std::uint32_t cp = need == 1 ? b : b & (0xFF >> (need + 1));
  for (std::size_t k = 1; k < need; ++k) {
    auto c = static_cast<unsigned char>(s[*i + k]);
    if ((c & 0xC0) != 0x80) {
      ++*i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  *i += need;
  return cp;
}

// The unit of inserted text: one character, its RTF, and whether it is a space.
struct Piece {
  std::string rtf;
  // Lets EmitInserted use the space itself as the end of a placeholder word instead of adding
  // another.
  bool space = false;
};

// Carriage returns are dropped, so a CR LF pair gives a single \par. The pieces for \tab and \par
// carry no trailing space; whoever joins them adds one if the next character needs it.
std::vector<Piece> InsertedPieces(std::string_view text, std::uint32_t textCp) {
  std::vector<Piece> pieces;
  if (textCp == 0) textCp = AnsiCodePage();
  auto simple = [&pieces](unsigned char c) {
    Piece p;
    p.space = c == ' ';
    if (c == '\t') p.rtf = "\\tab";
    else if (c == '\n') p.rtf = "\\par";
    else if (c == '\\' || c == '{' || c == '}') p.rtf = std::string("\\") + static_cast<char>(c);
    else if (c >= 0x20 && c <= 0x7E) p.rtf = std::string(1, static_cast<char>(c));
    else AppendHex(&p.rtf, c);
    pieces.push_back(std::move(p));
  };
  if (textCp != kUtf8) {
    // Bytes of a code page: converted to its family's code page when they differ.
    std::uint32_t family = CodePageFamily(textCp);
    std::string bytes = family && family != textCp ? Convert(textCp, family, text) : std::string(text);
    for (unsigned char c : bytes)
      if (c != '\r') simple(c);
    return pieces;
  }
  // The native text: code page 1252 where it has the character, \uN? otherwise.
  for (std::size_t i = 0; i < text.size();) {
    std::size_t from = i;
    std::uint32_t cp = NextCodePoint(text, &i);
    if (cp == '\r') continue;
    if (cp < 0x80) {
      simple(static_cast<unsigned char>(cp));
      continue;
    }
    std::string one = Convert(kUtf8, 1252, text.substr(from, i - from));
    // A lone '?' is taken to mean that 1252 lacks the character; a real question mark is ASCII and
    // was handled above.
    if (one.size() == 1 && one[0] != '?') {
      simple(static_cast<unsigned char>(one[0]));
      continue;
    }
    Piece p;
    auto unit = [&p](std::uint32_t u) { p.rtf += "\\u" + std::to_string(static_cast<std::int16_t>(u)) + "?"; };
    if (cp >= 0x10000) {
      // Beyond the 16-bit range a surrogate pair is written: U+1F600 gives D83D and DE00. Both
      // stay in one piece and so count as one character.
      unit(0xD800 + ((cp - 0x10000) >> 10));
      unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      unit(cp);
    }
    pieces.push_back(std::move(p));
  }
  return pieces;
}

// Serves a single document, since its state is never reset. It keeps references to the insertions
// and the output stream, which both have to outlive it.
class Rewriter {
 public:
  Rewriter(const RtfInsertions& insert, tqlzfu::CodecStream& out) : in_(insert), out_(out) {
    // UTF-8 text is converted to 1252 where possible, so it needs the font of that family.
    textFamily_ = insert.textCodePage == 0 || insert.textCodePage == kUtf8 ? 1252 : CodePageFamily(insert.textCodePage);
  }

  // Succeeds only by reaching the brace that closes the outermost group; whatever follows that
  // brace is not read.
  Result Run(RtfLexer& lexer) {
    for (;;) {
      Token t = lexer.Next();
      switch (t.kind) {
        case Token::kEnd:
        case Token::kError:
          // Running out of tokens earlier means an unclosed document, which is an error even if
          // the lexer reported none.
          return t.error != tqlzfu::kOk ? t.error : tqlzfu::kCorruptData;
        case Token::kOpen:
          // Both values let OnWord take this brace back out of the buffer. The position holds only
          // until the next Flush.
          afterWordBeforeOpen_ = afterWord_;
          openPos_ = buffer_.size();
          Emit("{");
          ++depth_;
          break;
        case Token::kClose:
          if (depth_ == 0) break;
          // A skipped destination ends with the group it began in; groups nested deeper leave the
          // mark alone.
          if (depth_ == skipDepth_) skipDepth_ = kNoSkip;
          // This has to run before the closing brace is emitted, so that an added font lands
          // inside the table.
          if (inFontTable_ && depth_ == fontTableDepth_) EndFontTable();
          // An entry in a group of its own ends here, before its brace could be captured as part
          // of its text.
          if (inFontTable_ && depth_ == fontTableDepth_ + 1) EndEntry();
          if (depth_ == 1) {
            EndDocument();
            return Flush();
          }
          Emit("}");
          --depth_;
          break;
        case Token::kChar:
          // Only visible text triggers the front paragraph and is counted; the optional hyphen \-
          // is copied without being counted.
          if (depth_ >= 1 && skipDepth_ == kNoSkip && !inFontTable_ && t.symbol != '-') {
            if (!frontDone_) EmitFront();
            ++charsWritten_;
          }
          // Control symbols are copied as written (a non-breaking space or
          // hyphen stays one).
          if (t.symbol)
            Emit(std::string("\\") + t.symbol);
          else
            Emit(EscapeByte(t.ch));
          break;
        case Token::kBinByte:
          // Binary data gets neither escapes nor a separating space, either of which would change
          // its length.
          EmitRaw(std::string(1, static_cast<char>(t.ch)));
          break;
        case Token::kWord:
          OnWord(t);
          break;
      }
      // Set after the token is handled, so OnWord still sees whether the token before it was an
      // opening brace.
      justOpened_ = t.kind == Token::kOpen;
      // The brace of a group just opened stays in the buffer: the new
      // paragraph may have to go before it.
      if (buffer_.size() >= 8192 && !justOpened_)
        if (Result r = Flush(); r != tqlzfu::kOk) return r;
    }
  }

 private:
  // Larger than a real group depth, so it can't match one by accident.
  static constexpr std::int32_t kNoSkip = INT32_MAX;

  static std::string EscapeByte(std::uint8_t c) {
    if (c == '\t') return "\\tab";
    if (c == '\n') return "\\par";
    if (c == '\r') return {};
    if (c == '\\' || c == '{' || c == '}') return std::string("\\") + static_cast<char>(c);
    if (c >= 0x20 && c <= 0x7E) return std::string(1, static_cast<char>(c));
    std::string s;
    AppendHex(&s, c);
    return s;
  }

  void EmitRaw(std::string_view s) {
    buffer_ += s;
    if (capturing_) entryText_ += s;
  }
  // Text after a control word gets the separating space it needs.
  void Emit(std::string_view s) {
    // An empty string, as from a dropped carriage return, must not clear the flag: the next letter
    // would otherwise run into the control word.
    if (s.empty()) return;
    // Without the space, \par followed by "a" would read as \para. A leading space needs one too,
    // because readers swallow the first space after a control word.
    if (afterWord_ && NeedsSeparator(s[0])) EmitRaw(" ");
    afterWord_ = false;
    EmitRaw(s);
  }
  void EmitWord(std::string_view word) {
    afterWord_ = false;
    EmitRaw(word);
    afterWord_ = true;
  }

  void OnWord(const Token& t) {
    std::string word = t.star ? "\\*\\" : "\\";
    word.append(t.name, t.nameLen);
    // The digits are copied as the token holds them rather than formatted again from the
    // parameter.
    word.append(t.digits, t.digitsLen);
    bool outside = skipDepth_ == kNoSkip && !inFontTable_;
    // A list paragraph opens with the group of its number or bullet
    // ({\listtext ...} or {\pntext ...}), which readers that number lists
    // themselves skip: the new paragraph goes before that group.
    if (justOpened_ && !frontDone_ && outside && depth_ >= 2 && (t.Name() == "listtext" || t.Name() == "pntext")) {
      // Takes the brace out, restores the state from before it, writes the front and puts the
      // brace back. The depth test above keeps this from happening to the document's own brace.
      std::string brace = buffer_.substr(openPos_);
      buffer_.resize(openPos_);
      afterWord_ = afterWordBeforeOpen_;
      EmitFront();
      EmitRaw(brace);
      afterWord_ = false;
    }
    if (inFontTable_ && t.word == Word::kF && skipDepth_ == kNoSkip) {
      // Entries need not have groups of their own; in {\fonttbl\f0 A;\f1 B;} it is the next \f
      // that ends the one before.
      EndEntry();
      if (t.param > maxFont_) maxFont_ = t.param;
      entryNumber_ = t.param;
      inEntry_ = true;
      EmitWord(word);
      // Capturing starts after the word is written, so the text holds no font number and can be
      // compared with that of another entry.
      capturing_ = true;
      entryText_.clear();
      return;
    }
    if (t.word == Word::kBin) {
      EmitWord(word);
      EmitRaw(" ");  // the delimiter; the data follows as it was
      // The one delimiter is already written; a second space before the data would be read as its
      // first byte.
      afterWord_ = false;
      return;
    }
    if (outside && depth_ >= 1) {
      // A starred destination that the lexer does not know is copied, but its text is not counted
      // as visible.
      if (t.star && t.word == Word::kUnknown) skipDepth_ = depth_;
      switch (t.word) {
        case Word::kInfo: case Word::kPict: case Word::kStylesheet: case Word::kColortbl: case Word::kHeader:
        case Word::kHeaderf: case Word::kFooter: case Word::kFooterf: case Word::kPntxta: case Word::kPntxtb:
        case Word::kBkmkstart: case Word::kBkmkend: case Word::kFldinst:
          skipDepth_ = depth_;
          break;
        case Word::kFonttbl:
          inFontTable_ = true;
          fontTableDepth_ = depth_;
          break;
        case Word::kDeff:
          defaultFont_ = t.param;
          break;
        case Word::kObjattph:
          if (!frontDone_) EmitFront();
          // A placeholder already in the document uses up one entry of the positions, so it is not
          // inserted a second time.
          ++placeholders_;
          break;
        case Word::kPar: case Word::kRow: case Word::kLine:
          if (!frontDone_) EmitFront();
          charsWritten_ += 2;
          break;
        case Word::kTab: case Word::kCell: case Word::kBullet: case Word::kEmdash: case Word::kEndash:
        case Word::kLquote: case Word::kRquote: case Word::kLdblquote: case Word::kRdblquote: case Word::kU:
          if (!frontDone_) EmitFront();
          ++charsWritten_;
          break;
        default:
          break;
      }
    }
    EmitWord(word);
  }

  void EndEntry() {
    // Makes repeated calls harmless: an entry can be ended by its brace and again by the next \f
    // or the end of the table.
    if (!inEntry_) return;
    capturing_ = false;
    inEntry_ = false;
    std::string text = entryText_;
    while (!text.empty() && text.front() == ' ') text.erase(0, 1);
    entries_.push_back({entryNumber_, text});
  }

  void EndFontTable() {
    EndEntry();
    inFontTable_ = false;
    // An entry is reused only if its whole text is identical; the first such entry wins.
    std::string wanted = FontTextOfFamily(textFamily_);
    for (const auto& [number, text] : entries_)
      if (text == wanted) {
        font_ = number;
        return;
      }
    // With fonts 0 and 2 the new one is 3, and with an empty table it is 0. The test keeps the
    // addition from overflowing.
    font_ = maxFont_ < INT32_MAX ? maxFont_ + 1 : UnusedFontNumber();
    Emit("{");
    EmitWord("\\f" + std::to_string(font_));
    Emit(wanted);
    Emit("}");
  }

  // The lowest font number no entry has (when the highest is taken).
  std::int32_t UnusedFontNumber() const {
    for (std::int32_t n = 0;; ++n) {
      bool used = false;
      for (const auto& e : entries_) used = used || e.first == n;
      if (!used) return n;
    }
  }

  // Falls back to the document's default font and then to 0 when no font table has been completed.
  std::int32_t FontNumber() const { return font_ >= 0 ? font_ : defaultFont_ >= 0 ? defaultFont_ : 0; }

  void EmitInserted(std::string_view text) {
    std::vector<Piece> pieces = InsertedPieces(text, in_.textCodePage);
    for (const Piece& p : pieces) {
      // Placeholders go out in list order, each once the count has reached its position. Positions
      // 0 and 5 with nothing written yet put one before the first character and one before the
      // sixth. A position of -1 stops the loop and is left, with those after it, to EndDocument.
      while (placeholders_ < in_.positions.size() && in_.positions[placeholders_] != -1 &&
             in_.positions[placeholders_] <= charsWritten_) {
        EmitWord("\\objattph");
        // Before a space piece nothing is added, since the piece emitted next ends the word.
        if (!p.space) EmitRaw(" ");
        afterWord_ = false;
        ++placeholders_;
      }
      Emit(p.rtf);
      if (p.rtf.size() > 1 && p.rtf[0] == '\\' && p.rtf[1] != '\\' && p.rtf[1] != '{' && p.rtf[1] != '}' &&
          p.rtf[1] != '\'' && p.rtf.back() != '?')
        afterWord_ = true;  // \tab, \par
      ++charsWritten_;
    }
  }

  void EmitFront() {
    // Set even when there is no front text, so that callers do not come back here.
    frontDone_ = true;
    if (in_.front.empty()) return;
    // The group keeps the new paragraph's font and size from reaching the old text after it.
    Emit("\r\n{");
    EmitWord("\\pard\\plain\\f" + std::to_string(FontNumber()) + "\\fs20");
    EmitRaw(" ");
    // The delimiter is written, so a space that begins the text is emitted in addition to it and
    // survives.
    afterWord_ = false;
    EmitInserted(in_.front);
    EmitWord("\\par");
    Emit("}\r\n");
  }

  void EndDocument() {
    // A document without visible content has not triggered the front yet, so it goes here, ahead
    // of the end text.
    if (!frontDone_) EmitFront();
    if (!in_.end.empty()) {
      Emit("\r\n");
      EmitWord("\\pard\\plain\\f" + std::to_string(FontNumber()) + "\\fs20");
      EmitRaw(" ");
      afterWord_ = false;
      EmitInserted(in_.end);
      EmitWord("\\par");
      Emit("\r\n");
    }
    // Puts out the placeholders whose position was never reached or is -1, so that none is lost.
    for (; placeholders_ < in_.positions.size(); ++placeholders_) {
      EmitWord("\\objattph");
      EmitRaw(" ");
      afterWord_ = false;
    }
    Emit("}");
  }

  Result Flush() {
    if (buffer_.empty()) return tqlzfu::kOk;
    std::uint32_t put = 0;
    Result r = out_.Write(buffer_.data(), static_cast<std::uint32_t>(buffer_.size()), &put);
    // Cleared on failure too; Run gives up on the error, so the buffer is not sent again.
    buffer_.clear();
    return r;
  }

  const RtfInsertions& in_;
  tqlzfu::CodecStream& out_;
  std::uint32_t textFamily_ = 1252;
  std::string buffer_;
  bool afterWord_ = false;
  bool justOpened_ = false, afterWordBeforeOpen_ = false;
  std::size_t openPos_ = 0;
  std::int32_t depth_ = 0, skipDepth_ = kNoSkip;
  bool inFontTable_ = false;
  std::int32_t fontTableDepth_ = 0;
  bool inEntry_ = false, capturing_ = false;
  // -1 stands for none yet: no font seen, chosen or declared as the default.
  std::int32_t entryNumber_ = 0, maxFont_ = -1, font_ = -1, defaultFont_ = -1;
  std::string entryText_;
  std::vector<std::pair<std::int32_t, std::string>> entries_;
  bool frontDone_ = false;
  // Counts the placeholders copied or inserted so far, and so is also the index of the next
  // position to place.
  std::size_t placeholders_ = 0;
  std::int64_t charsWritten_ = 0;
};

}  // namespace

std::string EscapeInsertedText(std::string_view text, std::uint32_t textCodePage) {
  std::string out;
  bool afterWord = false;
  for (const Piece& p : InsertedPieces(text, textCodePage)) {
    // Follows the same separator rule as Emit: "a", tab, "b" becomes a\tab b, while a tab before a
    // newline gives \tab\par with no space.
    if (afterWord && NeedsSeparator(p.rtf[0])) out += ' ';
    out += p.rtf;
    afterWord = p.rtf == "\\tab" || p.rtf == "\\par";
  }
  return out;
}

// Returns the first error met. Commit comes last, after the closing brace was reached and the
// decoder has finished, so a document that fails part way is not committed.
Result RewriteRtf(tqlzfu::ByteStream& oldCompressed, std::shared_ptr<tqlzfu::ByteStream> target,
                  const RtfInsertions& insert) {
  tqlzfu::PullDecoder decoder;
  if (Result r = decoder.Open(&oldCompressed); r != tqlzfu::kOk) return r;
  DecodedSource source(decoder);
  RtfLexer lexer(source);
  std::unique_ptr<tqlzfu::CodecStream> out;
  if (Result r = tqlzfu::CodecStream::Create(std::move(target), tqlzfu::kModify, &out); r != tqlzfu::kOk) return r;
  Rewriter rewriter(insert, *out);
  if (Result r = rewriter.Run(lexer); r != tqlzfu::kOk) return r;
  if (Result r = decoder.Finish(); r != tqlzfu::kOk) return r;
  return out->Commit(0);
}

}  // namespace tqrtf
