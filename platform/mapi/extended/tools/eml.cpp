// Reading and writing Internet messages: header unfolding and encoded
// words, address lists, base64 and quoted-printable parts, multipart trees.
#include "platform/mapi/extended/tools/eml.h"

#include <iconv.h>
#include <openssl/evp.h>
#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>

namespace tqmapistore {
namespace {

// Compares without case. An empty name counts as UTF-8, so a part that gives no charset is read as
// UTF-8.
bool IsUtf8Name(const std::string& charset) {
  std::string c;
  for (char ch : charset) c += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return c.empty() || c == "utf-8" || c == "utf8";
}

// ASCII is told apart by name so that it can be checked byte by byte and never reaches iconv.
bool IsAsciiName(const std::string& charset) {
  std::string c;
  for (char ch : charset) c += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return c == "us-ascii" || c == "ascii";
}

bool Ascii(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Valid UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool ValidUtf8(const std::string& s) {
  std::size_t k = 0;
  while (k < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[k]);
    // The lead byte gives the length: 110xxxxx is 2, 1110xxxx is 3, 11110xxx is 4. A continuation
    // byte in this place, or a byte from 0xF8 up, gives 0 and is refused.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // A sequence cut off by the end of the string is refused here, before the loop below reads its
    // bytes.
    if (n == 0 || k + n > s.size()) return false;
    // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. For C3 A9 it leaves 3, and the next byte makes it (3 << 6) | 0x29 = 0xE9.
    std::uint32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (std::size_t j = 1; j < n; ++j) {
      unsigned char d = static_cast<unsigned char>(s[k + j]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // The smallest code point that needs n bytes, indexed by n. C0 80 decodes to 0, which is below
    // 0x80, so it is refused as overlong.
    static const std::uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return false;
    k += n;
  }
  return true;
}

// Every byte of in through iconv from one charset to another; false on an
// unknown charset, a sequence not valid in the source or a character the
// target cannot hold (no transliteration: nothing is replaced).
bool Convert(const char* to, const char* from, const std::string& in, std::string& out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out.clear();
  char buffer[4096];
  char* src = const_cast<char*>(in.data());
  std::size_t left = in.size();
  bool ok = true;
  // iconv moves src and left forward itself, so each round goes on where the last one stopped. The
  // output is taken over after every call, also after one that failed.
  while (ok && left > 0) {
    char* dst = buffer;
    std::size_t room = sizeof buffer;
    std::size_t rc = iconv(cd, &src, &left, &dst, &room);
    out.append(buffer, sizeof buffer - room);
    // E2BIG just means that the buffer is full, and the loop goes on with an empty one. Any other
    // error ends the conversion, and so does a positive count, which is the number of characters
    // iconv converted in a way that cannot be reversed.
    if (rc == static_cast<std::size_t>(-1) ? errno != E2BIG : rc != 0) ok = false;
  }
  if (ok) {  // the end of the output's shift state
    char* dst = buffer;
    std::size_t room = sizeof buffer;
    // A null input asks iconv to return to the initial state. A charset with shift states, such as
    // ISO-2022-JP, may need closing bytes here; without them the text would end in the wrong
    // state.
    if (iconv(cd, nullptr, nullptr, &dst, &room) == static_cast<std::size_t>(-1)) ok = false;
    out.append(buffer, sizeof buffer - room);
  }
  iconv_close(cd);
  return ok;
}

}  // namespace

// The result tells whether utf8 may be used: on false it can still hold the raw bytes or the part
// converted so far. Walk, DecodeWords and ExtendedParam each have their own fallback for that
// case.
bool ToUtf8(const std::string& charset, const std::string& bytes, std::string& utf8) {
  if (IsUtf8Name(charset)) {
    utf8 = bytes;
    return ValidUtf8(bytes);
  }
  if (IsAsciiName(charset)) {
    utf8 = bytes;
    return Ascii(bytes);
  }
  return Convert("UTF-8", charset.c_str(), bytes, utf8) && ValidUtf8(utf8);
}

// The way back from ToUtf8, with the same three cases. A UTF-8 target takes the text as it stands
// and cannot fail; ASCII fails on the first byte from 0x80 up, and the rest is left to iconv.
bool FromUtf8(const std::string& charset, const std::string& utf8, std::string& bytes) {
  if (IsUtf8Name(charset)) {
    bytes = utf8;
    return true;
  }
  if (IsAsciiName(charset)) {
    bytes = utf8;
    return Ascii(utf8);
  }
  return Convert(charset.c_str(), "UTF-8", utf8, bytes);
}

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Strips blanks, tabs and line ends from both ends; a text of nothing else becomes empty. A
// no-break space is not among them and stays.
std::string Trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Characters outside the alphabet are dropped first, so line breaks in a body do no harm, and
// missing padding is filled up to a multiple of four, which EVP_DecodeBlock requires. Input it
// refuses gives an empty string.
std::string Base64Decode(const std::string& in) {
  std::string clean;
  for (char c : in)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=') clean += c;
  while (clean.size() % 4) clean += '=';
  std::string out(clean.size() / 4 * 3 + 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
  if (n < 0) return "";
  std::size_t pad = 0;
  for (std::size_t k = clean.size(); k > 0 && clean[k - 1] == '='; --k) ++pad;
  // EVP_DecodeBlock counts padding as zero bytes, so they are cut off again. "TQ" becomes "TQ==",
  // decodes to 3 bytes, and less 2 for the padding leaves "M". The minimum keeps the size from
  // going below zero when the input is little but padding.
  out.resize(static_cast<std::size_t>(n) - std::min<std::size_t>(pad, static_cast<std::size_t>(n)));
  return out;
}

std::string Base64Encode(const std::string& in, std::size_t lineLength = 76) {
  // Four characters for each started group of three bytes, and one more for the NUL that
  // EVP_EncodeBlock appends: 5 bytes need 8 + 1. The resize below drops the NUL.
  std::string raw(4 * ((in.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(raw.data()),
                          reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
  raw.resize(static_cast<std::size_t>(n));
  // A line length of 0 gives one unbroken run, as an encoded word needs. Otherwise every line, the
  // last included, ends in CRLF, and empty input gives no line at all.
  if (!lineLength) return raw;
  std::string out;
  for (std::size_t k = 0; k < raw.size(); k += lineLength) out += raw.substr(k, lineLength) + "\r\n";
  return out;
}

// Gives -1 for anything but a hex digit; the decoders use that to leave a malformed escape in the
// text as it is.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Serves bodies and the Q form of encoded words; underscoreIsSpace is set for the latter, where
// '_' stands for a blank. An '=' that starts neither a line break nor two hex digits is kept.
std::string QuotedPrintableDecode(const std::string& in, bool underscoreIsSpace) {
  std::string out;
  for (std::size_t k = 0; k < in.size(); ++k) {
    char c = in[k];
    if (c == '=' && k + 1 < in.size() && (in[k + 1] == '\n' || in[k + 1] == '\r')) {
      // The loop's own increment takes the last character. For "a=\r\nb" k goes from 1 to 3, then
      // to 4, which is the 'b'. A bare CR or LF after the '=' is accepted too.
      k += in[k + 1] == '\r' && k + 2 < in.size() && in[k + 2] == '\n' ? 2 : 1;  // soft line break
    } else if (c == '=' && k + 2 < in.size() && HexDigit(in[k + 1]) >= 0 && HexDigit(in[k + 2]) >= 0) {
      out += static_cast<char>(HexDigit(in[k + 1]) * 16 + HexDigit(in[k + 2]));
      k += 2;
    } else if (c == '_' && underscoreIsSpace) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// Encoded words (=?charset?B|Q?text?=) in a header value, turned into UTF-8.
std::string DecodeWords(const std::string& value) {
  std::string out;
  std::size_t k = 0;
  bool lastWasWord = false;
  while (k < value.size()) {
    auto start = value.find("=?", k);
    if (start == std::string::npos) {
      out += value.substr(k);
      break;
    }
    // q1 ends the charset, q2 the encoding letter, and end the text. In "=?utf-8?Q?a_b?=" they are
    // 7, 9 and 13, so the text is the 3 characters from 10 and the scan goes on at 15. If one of
    // them is missing, the rest of the value is copied unchanged.
    auto q1 = value.find('?', start + 2);
    auto q2 = q1 == std::string::npos ? q1 : value.find('?', q1 + 1);
    auto end = q2 == std::string::npos ? q2 : value.find("?=", q2 + 1);
    if (end == std::string::npos) {
      out += value.substr(k);
      break;
    }
    std::string between = value.substr(k, start - k);
    if (!(lastWasWord && Trim(between).empty())) out += between;  // blanks between words vanish
    char enc = static_cast<char>(std::toupper(static_cast<unsigned char>(value[q1 + 1])));
    std::string text = value.substr(q2 + 1, end - q2 - 1);
    std::string charset = value.substr(start + 2, q1 - start - 2);
    charset = charset.substr(0, charset.find('*'));  // RFC 2231 language suffix
    // The word's bytes are still in its own charset here; ToUtf8 converts them below. An encoding
    // letter other than B is read as Q.
    std::string bytes = enc == 'B' ? Base64Decode(text) : QuotedPrintableDecode(text, true), utf8;
    // A word that cannot be turned into UTF-8 stays as it was written.
    out += ToUtf8(charset, bytes, utf8) ? utf8 : value.substr(start, end + 2 - start);
    k = end + 2;
    // Never set back, because every later round starts right behind a word. It is false only for
    // the text before the first one, whose blanks must stay.
    lastWasWord = true;
  }
  return out;
}

// Line breaks count as well as bytes beyond ASCII: written raw into a header they would end the
// field.
bool NeedsEncoding(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80 || c == '\r' || c == '\n') return true;
  return false;
}

// The text as an encoded word in charset (as it stands when it needs none);
// false when the charset cannot hold it.
bool EncodeWordIn(const std::string& s, const std::string& charset, std::string& out) {
  if (!NeedsEncoding(s)) {
    out = s;
    return true;
  }
  std::string bytes;
  if (!FromUtf8(charset, s, bytes)) return false;
  // The text is converted to the charset before base64, so the label and the bytes agree. "é" in
  // UTF-8 is C3 A9 and gives =?UTF-8?B?w6k=?=.
  out = "=?" + (IsUtf8Name(charset) ? std::string("UTF-8") : charset) + "?B?" + Base64Encode(bytes, 0) + "?=";
  return true;
}

std::string EncodeWord(const std::string& s) {
  std::string out;
  EncodeWordIn(s, "UTF-8", out);
  return out;
}

// One node of the message tree: the whole message or a part of a multipart. The body is still in
// its transfer encoding, which Decoded undoes.
struct Part {
  std::map<std::string, std::string> headers;  // lower-case names, unfolded raw values
  std::string body;
};

// Splits header block and body; header names are lower-cased.
void SplitPart(const std::string& text, Part& part) {
  std::size_t at = 0;
  std::string lastName;
  while (at < text.size()) {
    auto eol = text.find('\n', at);
    std::string line = text.substr(at, eol == std::string::npos ? std::string::npos : eol - at);
    at = eol == std::string::npos ? text.size() : eol + 1;
    // Lines may end in CRLF or in LF alone; the CR goes before the test for the empty line that
    // ends the headers.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) break;
    // A line that starts with a blank continues the field before it and is joined with one blank.
    // Without a field before it, it is handled like any other line.
    if ((line[0] == ' ' || line[0] == '\t') && !lastName.empty()) {
      part.headers[lastName] += " " + Trim(line);
      continue;
    }
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    lastName = Lower(Trim(line.substr(0, colon)));
    // A field that comes again does not replace the first one.
    if (!part.headers.count(lastName)) part.headers[lastName] = Trim(line.substr(colon + 1));
  }
  // Starts right behind the empty line. A text that ends within its headers has an empty body, and
  // a part that starts with an empty line has no headers and is all body.
  part.body = at < text.size() ? text.substr(at) : "";
}

std::string OldParam(const std::string& header, const std::string& name);

// The parameters of a structured header after its value, names lower-cased,
// quoted values unquoted.
std::vector<std::pair<std::string, std::string>> Params(const std::string& header) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t at = header.find(';');
  while (at != std::string::npos && at < header.size()) {
    ++at;
    std::size_t eq = header.find('=', at);
    if (eq == std::string::npos) break;
    std::string name = Lower(Trim(header.substr(at, eq - at)));
    std::size_t v = eq + 1;
    while (v < header.size() && (header[v] == ' ' || header[v] == '\t')) ++v;
    std::string value;
    if (v < header.size() && header[v] == '"') {
      std::size_t k = v + 1;
      for (; k < header.size() && header[k] != '"'; ++k) {
        // A backslash makes the next character part of the value, so an escaped quote does not end
        // it.
        if (header[k] == '\\' && k + 1 < header.size()) ++k;
        value += header[k];
      }
      // The search for the next ';' starts at the closing quote, so one inside the quotes does not
      // split the value: filename="a;b.txt" is one parameter.
      at = header.find(';', k);
    } else {
      std::size_t semi = header.find(';', v);
      value = Trim(header.substr(v, semi == std::string::npos ? std::string::npos : semi - v));
      at = semi;
    }
    out.emplace_back(std::move(name), std::move(value));
  }
  return out;
}

// The result is bytes in the parameter's charset, not yet text; ExtendedParam converts them once
// all sections are joined.
std::string PercentDecode(const std::string& in) {
  std::string out;
  for (std::size_t k = 0; k < in.size(); ++k) {
    if (in[k] == '%' && k + 2 < in.size() && HexDigit(in[k + 1]) >= 0 && HexDigit(in[k + 2]) >= 0) {
      out += static_cast<char>(HexDigit(in[k + 1]) * 16 + HexDigit(in[k + 2]));
      k += 2;
    } else {
      out += in[k];
    }
  }
  return out;
}

// A parameter in its RFC 2231 form: name*=charset'language'%xx..., or in
// numbered sections name*0*=..., name*1=...; empty when there is none.
std::string ExtendedParam(const std::string& header, const std::string& name) {
  // The map puts the sections in order of their numbers, whatever their order in the header.
  std::map<int, std::pair<bool, std::string>> sections;  // number -> (encoded, value)
  for (const auto& [key, value] : Params(header)) {
    if (key.size() <= name.size() || key.compare(0, name.size(), name) != 0 || key[name.size()] != '*') continue;
    std::string rest = key.substr(name.size() + 1);
    // A trailing '*' marks a percent-encoded section. "filename*1*" leaves "1*" here, which
    // becomes section 1, encoded; "filename*1" is section 1 as plain text.
    bool encoded = !rest.empty() && rest.back() == '*';
    if (encoded) rest.pop_back();
    if (rest.empty()) {
      sections[0] = {true, value};  // name*=...
      continue;
    }
    // Three digits at most keep std::stoi within its range; keys of any other form are passed
    // over.
    if (rest.find_first_not_of("0123456789") != std::string::npos || rest.size() > 3) continue;
    sections[std::stoi(rest)] = {encoded, value};
  }
  if (sections.empty() || sections.begin()->first != 0) return "";
  std::string charset, bytes;
  for (auto& [number, section] : sections) {
    std::string value = section.second;
    // The charset and language stand in front of the first section alone. From utf-8'en'%C3%A9
    // this takes "utf-8" and leaves "%C3%A9" to decode.
    if (section.first && number == 0) {
      std::size_t q1 = value.find('\'');
      std::size_t q2 = q1 == std::string::npos ? q1 : value.find('\'', q1 + 1);
      if (q2 != std::string::npos) {
        charset = value.substr(0, q1);
        value = value.substr(q2 + 1);
      }
    }
    // Bytes are joined before the charset conversion, since a character of several bytes may be
    // split between two sections.
    bytes += section.first ? PercentDecode(value) : value;
  }
  std::string utf8;
  if (charset.empty()) return bytes;
  // An empty result on a failed conversion makes Param go on to the plain form of the parameter.
  return ToUtf8(charset, bytes, utf8) ? utf8 : "";
}

// A parameter (boundary, charset, filename, name) of a structured header.
std::string Param(const std::string& header, const std::string& name) {
  // Three tries, from strict to loose: the extended form, the plain parameter, then a search for
  // the name in the whole header. The name must be given in lower case, as the parsed names are
  // lower-cased.
  if (std::string extended = ExtendedParam(header, name); !extended.empty()) return extended;
  for (const auto& [key, value] : Params(header))
    if (key == name) return value;
  return OldParam(header, name);
}

// The parameter found by its name anywhere in the header (for headers whose
// parameters are not separated as they should be).
std::string OldParam(const std::string& header, const std::string& name) {
  // Lowering goes byte by byte and keeps the length, so a position found in the copy is good in
  // header too, from which the value is taken with its case.
  std::string lower = Lower(header);
  std::size_t at = 0;
  while ((at = lower.find(name, at)) != std::string::npos) {
    // Keeps a name from being found inside a longer one: "name" within "filename" has an 'e' in
    // front of it and is passed over.
    bool boundaryBefore = at == 0 || lower[at - 1] == ';' || lower[at - 1] == ' ' || lower[at - 1] == '\t';
    std::size_t eq = at + name.size();
    while (eq < lower.size() && lower[eq] == ' ') ++eq;
    if (!boundaryBefore || eq >= lower.size() || lower[eq] != '=') {
      at += name.size();
      continue;
    }
    std::size_t v = eq + 1;
    while (v < header.size() && header[v] == ' ') ++v;
    if (v < header.size() && header[v] == '"') {
      auto close = header.find('"', v + 1);
      return header.substr(v + 1, close == std::string::npos ? std::string::npos : close - v - 1);
    }
    auto semi = header.find(';', v);
    return Trim(header.substr(v, semi == std::string::npos ? std::string::npos : semi - v));
  }
  return "";
}

// Undoes the transfer encoding but not the charset. Any encoding other than base64 and
// quoted-printable, 7bit and 8bit among them, leaves the body as it is.
std::string Decoded(const Part& part) {
  auto it = part.headers.find("content-transfer-encoding");
  std::string enc = it == part.headers.end() ? "" : Lower(it->second);
  if (enc == "base64") return Base64Decode(part.body);
  if (enc == "quoted-printable") return QuotedPrintableDecode(part.body, false);
  return part.body;
}

// Turns CRLF into LF; a CR on its own is kept.
std::string Normalised(std::string text) {
  std::string out;
  for (std::size_t k = 0; k < text.size(); ++k)
    if (!(text[k] == '\r' && k + 1 < text.size() && text[k + 1] == '\n')) out += text[k];
  return out;
}

// Goes through the tree depth first and puts each leaf into out as the body, the HTML form or an
// attachment, in message order. The first error ends the whole walk; the depth limit bounds the
// recursion on deeply nested input.
bool Walk(const Part& part, EmlMessage& out, int depth, std::string& error) {
  if (depth > 20) {
    error = "parts nested too deep";
    return false;
  }
  auto ct = part.headers.find("content-type");
  std::string type = ct == part.headers.end() ? "text/plain" : Lower(Trim(ct->second.substr(0, ct->second.find(';'))));
  if (type.rfind("multipart/", 0) == 0) {
    // ct is a real header here: without one the type is text/plain, which does not get into this
    // branch.
    std::string boundary = Param(ct->second, "boundary");
    if (boundary.empty()) {
      error = "multipart without a boundary";
      return false;
    }
    std::string delimiter = "--" + boundary;
    // Text in front of the first delimiter belongs to no part and is skipped.
    std::size_t at = part.body.find(delimiter);
    while (at != std::string::npos) {
      std::size_t start = part.body.find('\n', at);
      if (start == std::string::npos) break;
      if (part.body.compare(at + delimiter.size(), 2, "--") == 0) break;  // closing delimiter
      // The line break before a delimiter belongs to the delimiter, not to the part, so the search
      // includes it and a CR left at the part's end is removed below.
      std::size_t next = part.body.find("\n" + delimiter, start);
      std::string inner = part.body.substr(start + 1, next == std::string::npos ? std::string::npos : next - start - 1);
      if (!inner.empty() && inner.back() == '\r') inner.pop_back();
      Part child;
      SplitPart(inner, child);
      if (!Walk(child, out, depth + 1, error)) return false;
      // With no further delimiter the part ran to the end of the body, so a multipart cut off
      // before its closing delimiter still gives its last part.
      if (next == std::string::npos) break;
      at = next + 1;
    }
    return true;
  }
  auto cd = part.headers.find("content-disposition");
  std::string filename = cd == part.headers.end() ? "" : Param(cd->second, "filename");
  if (filename.empty() && ct != part.headers.end()) filename = Param(ct->second, "name");
  // A file name alone makes a part an attachment, even a text part marked inline.
  bool attachment = !filename.empty() || (cd != part.headers.end() && Lower(cd->second).rfind("attachment", 0) == 0);
  // The first plain text that is not an attachment becomes the body. Once the body holds text,
  // later ones fall through to the attachments.
  if (!attachment && type == "text/plain" && out.body.empty()) {
    std::string charset = ct == part.headers.end() ? "" : Param(ct->second, "charset");
    std::string utf8;
    if (!ToUtf8(charset, Decoded(part), utf8)) {
      error = "the body is not text in charset \"" + (charset.empty() ? std::string("utf-8") : charset) +
              "\", or that charset is unknown";
      return false;
    }
    out.body = Normalised(utf8);
    return true;
  }
  // The first HTML part is the body's HTML form (the alternative of the plain
  // body, or the only body); one not readable in its charset stays an
  // attachment, so no text of the message is lost.
  if (!attachment && type == "text/html" && out.html.empty()) {
    std::string charset = ct == part.headers.end() ? "" : Param(ct->second, "charset");
    std::string utf8;
    if (ToUtf8(charset, Decoded(part), utf8)) {
      out.html = Normalised(utf8);
      return true;
    }
  }
  if (filename.empty()) filename = type == "text/html" ? "body.html" : "part.bin";
  // Attachments keep their decoded bytes in whatever charset they have; just the file name is
  // turned into UTF-8.
  out.attachments.push_back(EmlAttachment{DecodeWords(filename), type, Decoded(part)});
  return true;
}

// Addresses of a list header: "Name <a@b>", "a@b", quoted names with commas.
std::vector<EmlAddress> Addresses(const std::string& value) {
  std::vector<EmlAddress> out;
  std::string current;
  bool quoted = false;
  int angle = 0;
  // Ends one entry and clears current for the next; an entry of blanks, as between two commas,
  // adds nothing.
  auto flush = [&] {
    std::string item = Trim(current);
    current.clear();
    if (item.empty()) return;
    EmlAddress a;
    auto lt = item.find('<');
    if (lt != std::string::npos) {
      auto gt = item.find('>', lt);
      a.address = Trim(item.substr(lt + 1, gt == std::string::npos ? std::string::npos : gt - lt - 1));
      std::string name = Trim(item.substr(0, lt));
      if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
      a.name = DecodeWords(name);
    } else {
      // Without angle brackets the whole entry is the address and the name stays empty.
      a.address = item;
    }
    out.push_back(std::move(a));
  };
  for (char c : value) {
    if (c == '"') quoted = !quoted;
    if (!quoted && c == '<') ++angle;
    if (!quoted && c == '>') --angle;
    // A comma separates entries only outside quotes and angle brackets: "Doe, J" <x>, y gives two.
    // The test is <= 0 so that a stray '>' does not stop the splitting.
    if (c == ',' && !quoted && angle <= 0) {
      flush();
      continue;
    }
    current += c;
  }
  // The last entry has no comma behind it.
  flush();
  return out;
}

bool FormatAddress(const EmlAddress& a, const std::string& charset, std::string& out) {
  if (a.name.empty()) {
    out = "<" + a.address + ">";
    return true;
  }
  // An encoded word is written without quotes, because readers do not decode one inside a quoted
  // string.
  if (NeedsEncoding(a.name)) {
    std::string word;
    if (!EncodeWordIn(a.name, charset, word)) return false;
    out = word + " <" + a.address + ">";
    return true;
  }
  std::string quoted;
  for (char c : a.name) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  out = "\"" + quoted + "\" <" + a.address + ">";
  return true;
}

// Each CR or LF becomes a blank, so a value with line breaks stays one header line.
std::string HeaderValue(const std::string& v) {
  std::string out;
  for (char c : v) out += (c == '\r' || c == '\n') ? ' ' : c;
  return out;
}

}  // namespace

namespace {

// Whether the text opens with a header block: every line up to the first
// empty one is a header field ("Name: value", the name printable ASCII
// without a colon) or the continuation of one.
bool OpensWithHeaders(const std::string& text, std::string& error) {
  std::size_t at = 0;
  int line = 0;
  while (at < text.size()) {
    auto eol = text.find('\n', at);
    std::string l = text.substr(at, eol == std::string::npos ? std::string::npos : eol - at);
    at = eol == std::string::npos ? text.size() : eol + 1;
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (l.empty()) break;
    ++line;
    // A continuation needs a field before it, so a first line that starts with a blank is tested
    // as a field and fails.
    if ((l[0] == ' ' || l[0] == '\t') && line > 1) continue;
    std::size_t colon = l.find(':');
    bool field = colon != std::string::npos && colon > 0;
    for (std::size_t k = 0; field && k < colon; ++k)
      field = static_cast<unsigned char>(l[k]) > 32 && static_cast<unsigned char>(l[k]) < 127;
    if (!field) {
      error = line == 1 ? "not an Internet message: it does not open with a header field"
                        : "not an Internet message: line " + std::to_string(line) + " of its header is no header field";
      return false;
    }
  }
  if (line == 0) {
    error = "no headers";
    return false;
  }
  return true;
}

}  // namespace

// Makes plain text from HTML in two passes: the first drops tags, resolves a few entities and
// breaks lines at br and at the end of blocks; the second tidies the lines.
std::string HtmlText(const std::string& html) {
  std::string out;
  std::size_t k = 0;
  // Compares a prefix without case and stops at the end of the text; word must be lower case. The
  // "h" below thus covers </h1> to </h6> in one test, and </html> as well.
  auto lowerAt = [&](std::size_t at, const char* word) {
    for (std::size_t j = 0; word[j]; ++j)
      if (at + j >= html.size() || std::tolower(static_cast<unsigned char>(html[at + j])) != word[j]) return false;
    return true;
  };
  while (k < html.size()) {
    char c = html[k];
    if (c == '<') {
      std::size_t end = html.find('>', k);
      if (end == std::string::npos) break;
      std::size_t name = k + 1 + (k + 1 < html.size() && html[k + 1] == '/');
      // A '>' was found behind k, so k + 1 is within the text.
      bool closing = html[k + 1] == '/';
      if (lowerAt(name, "br")) out += '\n';
      else if (closing && (lowerAt(name, "p") || lowerAt(name, "div") || lowerAt(name, "li") || lowerAt(name, "tr") ||
                           lowerAt(name, "h")))
        out += '\n';
      // Scripts and styles hold no text.
      if (!closing && (lowerAt(name, "script") || lowerAt(name, "style"))) {
        std::string close = lowerAt(name, "script") ? "</script" : "</style";
        std::string lower = Lower(html.substr(end));
        std::size_t stop = lower.find(close);
        // stop counts from end, where the lowered copy starts, so the two are added. An element
        // that is never closed takes the rest of the text with it: end becomes the last character
        // and the loop stops.
        end = stop == std::string::npos ? html.size() - 1 : html.find('>', end + stop);
        if (end == std::string::npos) end = html.size() - 1;
      }
      k = end + 1;
      continue;
    }
    if (c == '&') {
      static const std::pair<const char*, const char*> kEntities[] = {
          {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&apos;", "'"},
          {"&nbsp;", "\xc2\xa0"}};
      bool replaced = false;
      for (const auto& [entity, text] : kEntities)
        if (lowerAt(k, entity)) {
          out += text;
          // Moving past the entity means its replacement is not read again: "&amp;lt;" gives
          // "&lt;", not "<".
          k += std::strlen(entity);
          replaced = true;
          break;
        }
      if (replaced) continue;
    }
    if (c == '\r') {
      ++k;
      continue;
    }
    // Line breaks of the source are blanks in HTML.
    out += c == '\n' ? ' ' : c;
    ++k;
  }
  // Blanks around line ends and runs of blank lines go.
  std::string clean;
  std::istringstream lines(out);
  std::string l;
  int blank = 0;
  while (std::getline(lines, l)) {
    std::string t = Trim(l);
    if (t.empty()) {
      // The first blank line of a run is kept and the others dropped, as are those before any
      // text. "a\n\n\n\nb" becomes "a\n\nb\n".
      if (!clean.empty() && ++blank == 1) clean += '\n';
      continue;
    }
    blank = 0;
    clean += t + '\n';
  }
  while (clean.size() >= 2 && clean[clean.size() - 1] == '\n' && clean[clean.size() - 2] == '\n') clean.pop_back();
  return clean;
}

// Clears out first, so nothing of an earlier message remains. On false, error says why and out may
// be filled in part.
bool ParseEml(const std::string& text, EmlMessage& out, std::string& error) {
  out = EmlMessage{};
  if (!OpensWithHeaders(text, error)) return false;
  Part top;
  SplitPart(text, top);
  if (top.headers.empty()) {
    error = "no headers";
    return false;
  }
  auto get = [&](const char* name) {
    auto it = top.headers.find(name);
    return it == top.headers.end() ? std::string() : it->second;
  };
  out.subject = DecodeWords(get("subject"));
  std::vector<EmlAddress> from = Addresses(get("from"));
  if (!from.empty()) out.from = from.front();
  out.to = Addresses(get("to"));
  out.cc = Addresses(get("cc"));
  std::string id = Trim(get("message-id"));
  // The brackets go here and FormatEml puts them back. In-Reply-To and References keep theirs in
  // both directions.
  if (id.size() >= 2 && id.front() == '<' && id.back() == '>') id = id.substr(1, id.size() - 2);
  out.messageId = id;
  out.inReplyTo = Trim(get("in-reply-to"));
  out.references = Trim(get("references"));
  std::string date = get("date");
  if (!date.empty()) {
    struct tm tm {};
    const char* rest = strptime(date.c_str(), "%a, %d %b %Y %H:%M:%S %z", &tm);
    // The weekday is optional in a date, so the form without it is tried next. A date that fits
    // neither leaves out.date unset and is no error.
    if (!rest) rest = strptime(date.c_str(), "%d %b %Y %H:%M:%S %z", &tm);
    if (rest) {
      // Read before timegm, which may change the struct. timegm takes the fields as UTC, so the
      // zone is subtracted: 12:00:00 +0200 has an offset of 7200 and gives 10:00:00 UTC.
      long offset = tm.tm_gmtoff;
      out.date = timegm(&tm) - offset;
    }
  }
  if (!Walk(top, out, 0, error)) return false;
  // A message with only an HTML body gets its text as the plain body too.
  if (out.body.empty() && !out.html.empty()) out.body = HtmlText(out.html);
  return true;
}

std::string FormatEml(const EmlMessage& m) {
  std::string out, error;
  FormatEml(m, "UTF-8", out, error);  // UTF-8 holds every text
  return out;
}

// Builds the whole message in a local string and hands it over at the end only if every text
// fitted the charset; on false, result is left as it was.
bool FormatEml(const EmlMessage& m, const std::string& charset, std::string& result, std::string& error) {
  std::string out;
  bool ok = true;
  // Keeps the first failure's message. Writing goes on after it, but ok stays false.
  auto fail = [&](const std::string& what) {
    if (ok) error = what + " cannot be written in charset \"" + charset + "\" (or the charset is unknown)";
    ok = false;
  };
  auto header = [&](const std::string& name, const std::string& value) { out += name + ": " + value + "\r\n"; };
  auto address = [&](const EmlAddress& a) {
    std::string v;
    if (!FormatAddress(a, charset, v)) fail("the name " + a.name);
    return v;
  };
  auto word = [&](const std::string& text, const std::string& what) {
    std::string v;
    if (!EncodeWordIn(HeaderValue(text), charset, v)) fail(what);
    return v;
  };
  if (!m.from.address.empty()) header("From", address(m.from));
  auto list = [&](const char* name, const std::vector<EmlAddress>& all) {
    if (all.empty()) return;
    std::string v;
    // One address a line: the blank after the CRLF makes each further line a continuation of the
    // same header.
    for (const EmlAddress& a : all) v += (v.empty() ? "" : ",\r\n ") + address(a);
    header(name, v);
  };
  list("To", m.to);
  list("Cc", m.cc);
  header("Subject", word(m.subject, "the subject"));
  // A date of 0 means none and writes no header.
  if (m.date) {
    char buf[64];
    struct tm tm {};
    gmtime_r(&m.date, &tm);
    strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &tm);
    header("Date", buf);
  }
  if (!m.messageId.empty()) header("Message-ID", "<" + HeaderValue(m.messageId) + ">");
  if (!m.inReplyTo.empty()) header("In-Reply-To", HeaderValue(m.inReplyTo));
  if (!m.references.empty()) header("References", HeaderValue(m.references));
  header("MIME-Version", "1.0");
  std::string label = IsUtf8Name(charset) ? std::string("utf-8") : charset;
  // Returns the part with its own headers. Base64 carries the bytes of any charset and keeps the
  // lines short, and its alphabet has no '_', so these parts cannot hold one of the boundaries
  // below.
  auto textPart = [&](const std::string& type, const std::string& text, const std::string& what) {
    std::string bytes;
    if (!FromUtf8(charset, text, bytes)) fail(what);
    return "Content-Type: " + type + "; charset=" + label + "\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           Base64Encode(bytes);
  };
  // Parts written as they are (embedded messages) must not hold a boundary.
  auto boundaryFor = [&](std::string boundary) {
    for (int n = 0;; ++n) {
      // Tries the name itself, then with _1, _2 and so on, until no attachment contains it.
      std::string candidate = n ? boundary + "_" + std::to_string(n) : boundary;
      bool clash = false;
      for (const EmlAttachment& a : m.attachments) clash = clash || a.data.find(candidate) != std::string::npos;
      if (!clash) return candidate;
    }
  };
  std::string bodyPart = textPart("text/plain", m.body, "the body");
  if (!m.html.empty()) {
    // The "alt_" keeps this boundary apart from the mixed one, which has a digit in that place.
    // Neither starts with the other, which matters because a delimiter is matched by its
    // beginning.
    std::string alternative = boundaryFor("=_tqmapistore_alt_" + std::to_string(m.html.size()));
    // Plain text comes first and HTML last, since multipart/alternative lists its forms in rising
    // order of preference.
    bodyPart = "Content-Type: multipart/alternative; boundary=\"" + alternative + "\"\r\n\r\n--" + alternative +
               "\r\n" + bodyPart + "--" + alternative + "\r\n" + textPart("text/html", m.html, "the HTML body") + "--" +
               alternative + "--\r\n";
  }
  if (m.attachments.empty()) {
    // bodyPart opens with its Content-Type, so here its header lines simply continue the message's
    // own; with attachments the same text becomes the first part.
    out += bodyPart;
  } else {
    std::string boundary =
        boundaryFor("=_tqmapistore_" + std::to_string(m.body.size()) + "_" + std::to_string(m.attachments.size()));
    header("Content-Type", "multipart/mixed; boundary=\"" + boundary + "\"");
    out += "\r\n--" + boundary + "\r\n" + bodyPart;
    for (const EmlAttachment& a : m.attachments) {
      std::string name = word(a.filename, "the file name " + a.filename);
      std::string type = a.mimeType.empty() ? std::string("application/octet-stream") : a.mimeType;
      out += "--" + boundary + "\r\n";
      if (Lower(type) == "message/rfc822") {
        // An embedded message is never encoded (RFC 2046): it goes as it is,
        // 7bit or 8bit, with CRLF line ends; binary where its lines are too
        // long or it holds NUL bytes.
        std::string data;
        bool eightBit = false, binary = false;
        std::size_t lineLength = 0;
        for (std::size_t k = 0; k < a.data.size(); ++k) {
          char c = a.data[k];
          // A line feed without a CR gets one, while an existing CRLF is left alone.
          if (c == '\n' && (k == 0 || a.data[k - 1] != '\r')) data += '\r';
          data += c;
          if (c == '\n') {
            lineLength = 0;
          } else if (c != '\r' && ++lineLength > 998) {
            binary = true;
          }
          if (c == '\0') binary = true;
          if (static_cast<unsigned char>(c) >= 0x80) eightBit = true;
        }
        // The delimiter that follows must start on a line of its own.
        if (!data.empty() && data.back() != '\n') data += "\r\n";
        out += "Content-Type: message/rfc822\r\n";
        out += "Content-Disposition: attachment; filename=\"" + name + "\"\r\n";
        // Binary wins over 8bit, as a long line or a NUL fits neither of the other two.
        out += std::string("Content-Transfer-Encoding: ") + (binary ? "binary" : eightBit ? "8bit" : "7bit") +
               "\r\n\r\n" + data;
        continue;
      }
      out += "Content-Type: " + type + "; name=\"" + name + "\"\r\n";
      out += "Content-Disposition: attachment; filename=\"" + name + "\"\r\n";
      out += "Content-Transfer-Encoding: base64\r\n\r\n" + Base64Encode(a.data);
    }
    out += "--" + boundary + "--\r\n";
  }
  if (ok) result = std::move(out);
  return ok;
}

}  // namespace tqmapistore
