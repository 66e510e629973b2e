// Internet message text of an outgoing mail: header cleaning, encoded words,
// folding and the body's transfer encoding.
#include "platform/mapi/message_format.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "foundation/ctqutils/tqutf8.h"

namespace tqmapi {
namespace {

// Target for folding, not a hard limit. FoldItems and SubjectHeader break only between items or
// words, so one long address or word may still run past it.
constexpr std::size_t kFoldAt = 78;
// Longest line in bytes, without its ending. A longer body line makes FormatMessage switch to
// base64, and SubjectHeader derives its limit for one word from it.
constexpr std::size_t kMaxLine = 998;

bool IsAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Returns one unbroken run of digits; callers do their own wrapping. Example: "Ma" is 0x4D 0x61,
// giving the 6-bit values 19, 22 and 4 and thus "TWE=".
std::string Base64(std::string_view data) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Written as i + 2 < size rather than i < size - 2, since the unsigned subtraction would wrap
  // for input shorter than two bytes.
  for (; i + 2 < data.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(data[i]) << 16) |
                 (static_cast<unsigned char>(data[i + 1]) << 8) | static_cast<unsigned char>(data[i + 2]);
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += kDigits[v & 63];
  }
  // One or two bytes are left over. One byte gives two digits and "==", two bytes give three
  // digits and "=".
  if (i < data.size()) {
    unsigned v = static_cast<unsigned char>(data[i]) << 16;
    if (i + 1 < data.size()) v |= static_cast<unsigned char>(data[i + 1]) << 8;
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < data.size() ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Encoded words of at most 75 characters, never splitting a character.
std::vector<std::string> EncodedWords(std::string_view text) {
  std::vector<std::string> words;
  while (!text.empty()) {
    // 45 bytes become 60 base64 digits; with the 10 characters of the opening and 2 of the ending
    // that makes 72, within the limit of 75.
    std::size_t n = tqutf8::PrefixLength(text, 45);
    // At least one byte must be taken on each pass, or the loop would never end.
    if (n == 0) n = 1;  // a stray byte longer than the cut: take it alone
    words.push_back("=?UTF-8?B?" + Base64(text.substr(0, n)) + "?=");
    text.remove_prefix(n);
  }
  return words;
}

// Appends items to a header, folding before an item that would pass the limit.
std::string FoldItems(std::string_view name, const std::vector<std::string>& items,
                      std::string_view separator, std::string_view eol) {
  std::string out(name);
  out += ":";
  std::size_t lineLength = out.size();
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The separator belongs to the item before it, so a fold leaves the comma at the end of the
    // old line.
    std::string piece = items[i] + (i + 1 < items.size() ? std::string(separator) : "");
    // The first item stays on the line of the header name. Example: after "To:" and a 40-character
    // piece the line holds 44; another such piece would make 85, so it moves to a new line.
    if (i > 0 && lineLength + 1 + piece.size() > kFoldAt) {
      out += eol;
      lineLength = 0;
    }
    // This blank parts two items, and after a fold it is also the leading white space that marks a
    // continuation line.
    out += " ";
    out += piece;
    lineLength += 1 + piece.size();
  }
  out += eol;
  return out;
}

bool IsAtomText(char c) {
  static constexpr std::string_view kAtomSpecials = "!#$%&'*+-/=?^_`{|}~";
  return std::isalnum(static_cast<unsigned char>(c)) || kAtomSpecials.find(c) != std::string_view::npos;
}

// The name must not be empty, because front() and back() are read below; FormatAddress has already
// dealt with blank names. Plain words go out as they are, other ASCII is quoted.
std::string DisplayPhrase(std::string_view name) {
  if (!IsAscii(name)) {
    std::string out;
    // Readers drop the blank between neighbouring encoded words, so the parts join again without a
    // gap.
    for (const std::string& w : EncodedWords(name)) out += (out.empty() ? "" : " ") + w;
    return out;
  }
  bool plain = std::all_of(name.begin(), name.end(), [](char c) { return c == ' ' || IsAtomText(c); });
  if (plain && name.front() != ' ' && name.back() != ' ') return std::string(name);
  std::string out = "\"";
  for (char c : name) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// A name that is blank or equals the address adds nothing, so the bare address is written. The
// address itself is copied unchanged and must have been checked before.
std::string FormatAddress(const MailAddress& a) {
  std::string name = HeaderText(a.name);
  auto first = name.find_first_not_of(' ');
  if (first == std::string::npos || name == a.address) return a.address;
  name = name.substr(first, name.find_last_not_of(' ') - first + 1);
  return DisplayPhrase(name) + " <" + a.address + ">";
}

std::string AddressHeader(std::string_view name, const std::vector<MailAddress>& list,
                          std::string_view eol) {
  std::vector<std::string> items;
  for (const MailAddress& a : list) items.push_back(FormatAddress(a));
  return FoldItems(name, items, ",", eol);
}

std::string SubjectHeader(std::string_view subject, std::string_view eol) {
  std::string text = HeaderText(subject);
  // No separator is needed: FoldItems already puts a blank between the encoded words, and decoding
  // removes it.
  if (!IsAscii(text)) return FoldItems("Subject", EncodedWords(text), "", eol);
  // Folds before existing blanks, so unfolding gives back the very text.
  std::string out = "Subject:";
  std::size_t lineLength = out.size();
  // The added blank gives the first word the same shape as the later ones, blanks followed by a
  // word. "Hello big world" is cut into " Hello", " big" and " world".
  std::string rest = " " + text;
  std::size_t pos = 0;
  while (pos < rest.size()) {
    std::size_t wordStart = rest.find_first_not_of(" \t", pos);
    // Blanks at the very end have no word after them and form the last segment alone.
    std::size_t end = wordStart == std::string::npos ? rest.size() : rest.find_first_of(" \t", wordStart);
    if (end == std::string::npos) end = rest.size();
    std::string segment = rest.substr(pos, end - pos);
    // The margin of 10 leaves room for the 8 characters of "Subject:" when the segment shares its
    // line.
    if (segment.size() > kMaxLine - 10) {
      // A run too long for any line travels as encoded words.
      std::string blanks = segment.substr(0, segment.find_first_not_of(" \t"));
      std::string encoded;
      for (const std::string& w : EncodedWords(std::string_view(segment).substr(blanks.size())))
        encoded += (encoded.empty() ? "" : std::string(eol) + " ") + w;
      segment = (blanks.empty() ? " " : blanks) + encoded;
    }
    // 8 is the length of "Subject:", so no fold comes directly after the header name. The segment
    // brings its own leading blank, which then marks the continuation line.
    if (lineLength > 8 && lineLength + segment.size() > kFoldAt) {
      out += eol;
      lineLength = 0;
    }
    out += segment;
    lineLength += segment.size();
    pos = end;
  }
  return out + std::string(eol);
}

// Body lines ended by eol, whatever endings the text came with.
std::string NormalizeLines(std::string_view body, std::string_view eol, std::size_t& longest) {
  std::string out;
  longest = 0;
  std::size_t current = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (c == '\r' || c == '\n') {
      // CR LF counts as one line end, while a lone CR or LF is one by itself: "a\r\nb\rc" gives
      // three lines.
      if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n') ++i;
      out += eol;
      current = 0;
      continue;
    }
    out += c;
    longest = std::max(longest, ++current);
  }
  // The last line gets its ending too, but an empty body stays empty.
  if (!out.empty() && !out.ends_with(eol)) out += eol;
  return out;
}

}  // namespace

// Replaces byte for byte, so the length stays the same and CR LF becomes two blanks. Bytes from
// 0x80 up pass, which keeps UTF-8 text whole for the encoding step.
std::string HeaderText(std::string_view value) {
  std::string out(value);
  for (char& c : out) {
    unsigned char u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7f) c = ' ';
  }
  return out;
}

std::string FormatDate(std::time_t when) {
  // Fixed English names, because a message header needs them whatever the locale of the process.
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm t{};
  localtime_r(&when, &t);
  long offset = t.tm_gmtoff / 60;
  // The sign is taken before the offset is made positive, so that division and remainder give
  // clean digits: -12600 seconds are -210 minutes and print as "-0330".
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[t.tm_wday],
                t.tm_mday, kMonths[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec, sign,
                offset / 60, offset % 60);
  return buffer;
}

std::string FormatMessage(const OutgoingMail& mail, std::string_view eol) {
  std::string out;
  out += "Date: " + FormatDate(mail.date) + std::string(eol);
  out += AddressHeader("From", {mail.from}, eol);
  if (!mail.to.empty()) out += AddressHeader("To", mail.to, eol);
  if (!mail.cc.empty()) out += AddressHeader("Cc", mail.cc, eol);
  if (!mail.bcc.empty()) out += AddressHeader("Bcc", mail.bcc, eol);
  if (!mail.subject.empty()) out += SubjectHeader(mail.subject, eol);
  out += "Message-ID: <" + HeaderText(mail.messageId) + ">" + std::string(eol);
  out += "MIME-Version: 1.0" + std::string(eol);
  out += "Content-Type: text/plain; charset=UTF-8" + std::string(eol);

  std::size_t longest = 0;
  // The body is prepared before the last header is written, since that header depends on the line
  // lengths and bytes found here.
  std::string body = NormalizeLines(mail.body, eol, longest);
  if (longest > kMaxLine) {
    // Lines too long for the transport: the whole body travels as base64.
    out += "Content-Transfer-Encoding: base64" + std::string(eol) + std::string(eol);
    // The line ends are encoded along with the text. The digits are then cut into lines of 76,
    // each carrying 57 bytes of the body.
    std::string encoded = Base64(body);
    for (std::size_t i = 0; i < encoded.size(); i += 76) out += encoded.substr(i, 76) + std::string(eol);
    return out;
  }
  out += std::string("Content-Transfer-Encoding: ") + (IsAscii(body) ? "7bit" : "8bit") + std::string(eol);
  // The empty line ends the headers; whatever follows is body.
  out += eol;
  out += body;
  return out;
}

}  // namespace tqmapi
