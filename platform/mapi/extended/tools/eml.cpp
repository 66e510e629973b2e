// Reading and writing Internet messages: header unfolding and encoded
// words, address lists, base64 and quoted-printable parts, multipart trees.
#include "platform/mapi/extended/tools/eml.h"

#include <iconv.h>
#include <openssl/evp.h>
#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <map>

namespace tqmapistore {
namespace {

bool IsUtf8Name(const std::string& charset) {
  std::string c;
  for (char ch : charset) c += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return c.empty() || c == "utf-8" || c == "utf8";
}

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
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || k + n > s.size()) return false;
    std::uint32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (std::size_t j = 1; j < n; ++j) {
      unsigned char d = static_cast<unsigned char>(s[k + j]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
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
  while (ok && left > 0) {
    char* dst = buffer;
    std::size_t room = sizeof buffer;
    std::size_t rc = iconv(cd, &src, &left, &dst, &room);
    out.append(buffer, sizeof buffer - room);
    if (rc == static_cast<std::size_t>(-1) ? errno != E2BIG : rc != 0) ok = false;
  }
  if (ok) {  // the end of the output's shift state
    char* dst = buffer;
    std::size_t room = sizeof buffer;
    if (iconv(cd, nullptr, nullptr, &dst, &room) == static_cast<std::size_t>(-1)) ok = false;
    out.append(buffer, sizeof buffer - room);
  }
  iconv_close(cd);
  return ok;
}

}  // namespace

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

std::string Trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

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
  out.resize(static_cast<std::size_t>(n) - std::min<std::size_t>(pad, static_cast<std::size_t>(n)));
  return out;
}

std::string Base64Encode(const std::string& in, std::size_t lineLength = 76) {
  std::string raw(4 * ((in.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(raw.data()),
                          reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
  raw.resize(static_cast<std::size_t>(n));
  if (!lineLength) return raw;
  std::string out;
  for (std::size_t k = 0; k < raw.size(); k += lineLength) out += raw.substr(k, lineLength) + "\r\n";
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string QuotedPrintableDecode(const std::string& in, bool underscoreIsSpace) {
  std::string out;
  for (std::size_t k = 0; k < in.size(); ++k) {
    char c = in[k];
    if (c == '=' && k + 1 < in.size() && (in[k + 1] == '\n' || in[k + 1] == '\r')) {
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
    std::string bytes = enc == 'B' ? Base64Decode(text) : QuotedPrintableDecode(text, true), utf8;
    // A word that cannot be turned into UTF-8 stays as it was written.
    out += ToUtf8(charset, bytes, utf8) ? utf8 : value.substr(start, end + 2 - start);
    k = end + 2;
    lastWasWord = true;
  }
  return out;
}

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
  out = "=?" + (IsUtf8Name(charset) ? std::string("UTF-8") : charset) + "?B?" + Base64Encode(bytes, 0) + "?=";
  return true;
}

std::string EncodeWord(const std::string& s) {
  std::string out;
  EncodeWordIn(s, "UTF-8", out);
  return out;
}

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
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) break;
    if ((line[0] == ' ' || line[0] == '\t') && !lastName.empty()) {
      part.headers[lastName] += " " + Trim(line);
      continue;
    }
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    lastName = Lower(Trim(line.substr(0, colon)));
    if (!part.headers.count(lastName)) part.headers[lastName] = Trim(line.substr(colon + 1));
  }
  part.body = at < text.size() ? text.substr(at) : "";
}

// A parameter (boundary, charset, filename, name) of a structured header.
std::string Param(const std::string& header, const std::string& name) {
  std::string lower = Lower(header);
  std::size_t at = 0;
  while ((at = lower.find(name, at)) != std::string::npos) {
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

std::string Decoded(const Part& part) {
  auto it = part.headers.find("content-transfer-encoding");
  std::string enc = it == part.headers.end() ? "" : Lower(it->second);
  if (enc == "base64") return Base64Decode(part.body);
  if (enc == "quoted-printable") return QuotedPrintableDecode(part.body, false);
  return part.body;
}

std::string Normalised(std::string text) {
  std::string out;
  for (std::size_t k = 0; k < text.size(); ++k)
    if (!(text[k] == '\r' && k + 1 < text.size() && text[k + 1] == '\n')) out += text[k];
  return out;
}

bool Walk(const Part& part, EmlMessage& out, int depth, std::string& error) {
  if (depth > 20) {
    error = "parts nested too deep";
    return false;
  }
  auto ct = part.headers.find("content-type");
  std::string type = ct == part.headers.end() ? "text/plain" : Lower(Trim(ct->second.substr(0, ct->second.find(';'))));
  if (type.rfind("multipart/", 0) == 0) {
    std::string boundary = Param(ct->second, "boundary");
    if (boundary.empty()) {
      error = "multipart without a boundary";
      return false;
    }
    std::string delimiter = "--" + boundary;
    std::size_t at = part.body.find(delimiter);
    while (at != std::string::npos) {
      std::size_t start = part.body.find('\n', at);
      if (start == std::string::npos) break;
      if (part.body.compare(at + delimiter.size(), 2, "--") == 0) break;  // closing delimiter
      std::size_t next = part.body.find("\n" + delimiter, start);
      std::string inner = part.body.substr(start + 1, next == std::string::npos ? std::string::npos : next - start - 1);
      if (!inner.empty() && inner.back() == '\r') inner.pop_back();
      Part child;
      SplitPart(inner, child);
      if (!Walk(child, out, depth + 1, error)) return false;
      if (next == std::string::npos) break;
      at = next + 1;
    }
    return true;
  }
  auto cd = part.headers.find("content-disposition");
  std::string filename = cd == part.headers.end() ? "" : Param(cd->second, "filename");
  if (filename.empty() && ct != part.headers.end()) filename = Param(ct->second, "name");
  bool attachment = !filename.empty() || (cd != part.headers.end() && Lower(cd->second).rfind("attachment", 0) == 0);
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
  // An HTML part beside a plain body is its alternative; without one it is kept
  // as an attachment, so no text of the message is lost.
  if (!attachment && type == "text/html" && !out.body.empty()) return true;
  if (filename.empty()) filename = type == "text/html" ? "body.html" : "part.bin";
  out.attachments.push_back(EmlAttachment{DecodeWords(filename), type, Decoded(part)});
  return true;
}

// Addresses of a list header: "Name <a@b>", "a@b", quoted names with commas.
std::vector<EmlAddress> Addresses(const std::string& value) {
  std::vector<EmlAddress> out;
  std::string current;
  bool quoted = false;
  int angle = 0;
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
      a.address = item;
    }
    out.push_back(std::move(a));
  };
  for (char c : value) {
    if (c == '"') quoted = !quoted;
    if (!quoted && c == '<') ++angle;
    if (!quoted && c == '>') --angle;
    if (c == ',' && !quoted && angle <= 0) {
      flush();
      continue;
    }
    current += c;
  }
  flush();
  return out;
}

bool FormatAddress(const EmlAddress& a, const std::string& charset, std::string& out) {
  if (a.name.empty()) {
    out = "<" + a.address + ">";
    return true;
  }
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

std::string HeaderValue(const std::string& v) {
  std::string out;
  for (char c : v) out += (c == '\r' || c == '\n') ? ' ' : c;
  return out;
}

}  // namespace

bool ParseEml(const std::string& text, EmlMessage& out, std::string& error) {
  out = EmlMessage{};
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
  if (id.size() >= 2 && id.front() == '<' && id.back() == '>') id = id.substr(1, id.size() - 2);
  out.messageId = id;
  std::string date = get("date");
  if (!date.empty()) {
    struct tm tm {};
    const char* rest = strptime(date.c_str(), "%a, %d %b %Y %H:%M:%S %z", &tm);
    if (!rest) rest = strptime(date.c_str(), "%d %b %Y %H:%M:%S %z", &tm);
    if (rest) {
      long offset = tm.tm_gmtoff;
      out.date = timegm(&tm) - offset;
    }
  }
  return Walk(top, out, 0, error);
}

std::string FormatEml(const EmlMessage& m) {
  std::string out, error;
  FormatEml(m, "UTF-8", out, error);  // UTF-8 holds every text
  return out;
}

bool FormatEml(const EmlMessage& m, const std::string& charset, std::string& result, std::string& error) {
  std::string out;
  bool ok = true;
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
    for (const EmlAddress& a : all) v += (v.empty() ? "" : ",\r\n ") + address(a);
    header(name, v);
  };
  list("To", m.to);
  list("Cc", m.cc);
  header("Subject", word(m.subject, "the subject"));
  if (m.date) {
    char buf[64];
    struct tm tm {};
    gmtime_r(&m.date, &tm);
    strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &tm);
    header("Date", buf);
  }
  if (!m.messageId.empty()) header("Message-ID", "<" + HeaderValue(m.messageId) + ">");
  header("MIME-Version", "1.0");
  std::string body;
  if (!FromUtf8(charset, m.body, body)) fail("the body");
  std::string label = IsUtf8Name(charset) ? std::string("utf-8") : charset;
  std::string textPart = "Content-Type: text/plain; charset=" + label +
                         "\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64Encode(body);
  if (m.attachments.empty()) {
    out += textPart;
  } else {
    std::string boundary =
        "=_tqmapistore_" + std::to_string(m.body.size()) + "_" + std::to_string(m.attachments.size());
    header("Content-Type", "multipart/mixed; boundary=\"" + boundary + "\"");
    out += "\r\n--" + boundary + "\r\n" + textPart;
    for (const EmlAttachment& a : m.attachments) {
      std::string name = word(a.filename, "the file name " + a.filename);
      out += "--" + boundary + "\r\n";
      out += "Content-Type: " + (a.mimeType.empty() ? std::string("application/octet-stream") : a.mimeType) +
             "; name=\"" + name + "\"\r\n";
      out += "Content-Disposition: attachment; filename=\"" + name + "\"\r\n";
      out += "Content-Transfer-Encoding: base64\r\n\r\n" + Base64Encode(a.data);
    }
    out += "--" + boundary + "--\r\n";
  }
  if (ok) result = std::move(out);
  return ok;
}

}  // namespace tqmapistore
