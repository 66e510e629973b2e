// AES-256-GCM protection with one key file per installation.
#include "platform/protect/protect.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/host/host.h"

namespace tqprotect {
namespace {

// Turns secret text into printable marked text and back with AES-256-GCM from OpenSSL. Protect
// gets the key from LoadOrCreateKey, which may make the key file, lays out nonce, cipher text and
// tag in one buffer and encodes that after the marker. Unprotect checks the marker, decodes, reads
// the key with ReadKey without making one, and hands out the text only after the tag has matched.
// No key is cached: the file that KeyPath names is read again by each call that needs it, and it
// is the only state the calls share.
constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;

using Bytes = std::vector<unsigned char>;

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Three bytes become four characters of 6 bits: "ABC" gives "QUJD". One byte left over fills two
// characters and gets "==" ("A" gives "QQ=="), two left over fill three and get "=", so the length
// is a multiple of four, as Base64Decode requires.
std::string Base64Encode(const Bytes& in) {
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    unsigned v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += kBase64[(v >> 6) & 63];
    out += kBase64[v & 63];
  }
  if (i + 1 == in.size()) {
    unsigned v = in[i] << 16;
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    unsigned v = (in[i] << 16) | (in[i + 1] << 8);
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += kBase64[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// Strict decoding: no blanks, no missing padding, no character outside the alphabet. "QQ==" gives
// v = 16, 16, 0, 0, so n is 0x410000 and, with pad at 2, just the byte 0x41 is kept. After a false
// return out can hold the bytes decoded so far, so callers must not use it.
bool Base64Decode(std::string_view in, Bytes& out) {
  if (in.size() % 4 != 0) return false;
  out.clear();
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  for (std::size_t i = 0; i < in.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = in[i + k];
      if (c == '=') {
        // Padding only at the very end, at most two.
        if (i + 4 != in.size() || k < 2) return false;
        v[k] = 0;
        ++pad;
      } else {
        if (pad) return false;
        v[k] = value(c);
        if (v[k] < 0) return false;
      }
    }
    unsigned n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out.push_back(static_cast<unsigned char>(n >> 16));
    if (pad < 2) out.push_back(static_cast<unsigned char>(n >> 8));
    if (pad < 1) out.push_back(static_cast<unsigned char>(n));
  }
  return true;
}

std::string Hex(const Bytes& b) {
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (unsigned char c : b) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

bool ParseHexKey(const std::string& text, Bytes& key) {
  std::string t;
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) t += c;
  if (t.size() != kKeyBytes * 2) return false;
  key.assign(kKeyBytes, 0);
  for (std::size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (v < 0) return false;
    key[i / 2] = static_cast<unsigned char>((key[i / 2] << 4) | v);
  }
  return true;
}

// Missing and unreadable are kept apart because only a missing file lets LoadOrCreateKey make a
// key. A new key in place of a damaged or forbidden file could not open the texts protected with
// the old one.
enum class KeyState { kOk, kMissing, kUnreadable };

KeyState ReadKey(const std::string& path, Bytes& key, std::string& why) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) {
      why = "the protection key " + path + " does not exist";
      return KeyState::kMissing;
    }
    why = "the protection key " + path + " cannot be opened: " + std::strerror(errno);
    return KeyState::kUnreadable;
  }
  std::string text;
  char buf[256];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) {
    text.append(buf, static_cast<std::size_t>(n));
    if (text.size() > 4096) break;
  }
  ::close(fd);
  if (!ParseHexKey(text, key)) {
    why = "the protection key " + path + " is not 64 hexadecimal digits";
    return KeyState::kUnreadable;
  }
  return KeyState::kOk;
}

// Reads the key, creating it first when it does not exist. Two processes
// creating it at once agree on one key: the file appears only by link(),
// which fails for the loser, who then reads the winner's key.
Bytes LoadOrCreateKey() {
  std::string path = KeyPath();
  Bytes key;
  std::string why;
  KeyState st = ReadKey(path, key, why);
  if (st == KeyState::kOk) return key;
  if (st == KeyState::kUnreadable) throw std::runtime_error(why);

  auto slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) tqhost::EnsureDirectory(path.substr(0, slash), 0700);
  Bytes fresh(kKeyBytes);
  if (RAND_bytes(fresh.data(), static_cast<int>(fresh.size())) != 1)
    throw std::runtime_error("no random bytes for a new protection key");
  std::string tmp = path + ".tmp." + std::to_string(::getpid()) + "." + Hex(Bytes(fresh.begin(), fresh.begin() + 4));
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("the protection key " + path + " cannot be created: " + std::strerror(errno));
  std::string text = Hex(fresh) + "\n";
  // The text is written and flushed to disk before link() gives it the final name, so a reader
  // that finds the key file finds all 64 digits.
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok) {
    ::unlink(tmp.c_str());
    throw std::runtime_error("the protection key " + path + " cannot be written");
  }
  int rc = ::link(tmp.c_str(), path.c_str());
  // Saved at once, since unlink() may overwrite errno.
  int err = errno;
  ::unlink(tmp.c_str());
  if (rc != 0 && err != EEXIST)
    throw std::runtime_error("the protection key " + path + " cannot be created: " + std::strerror(err));
  // Reads the file instead of returning fresh: after EEXIST the two differ, and a text protected
  // with fresh could not be read back with the key on disk.
  st = ReadKey(path, key, why);
  if (st != KeyState::kOk) throw std::runtime_error(why);
  return key;
}

struct CipherCtx {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

// The marker goes to GCM as additional authenticated data: it is not encrypted, but the tag covers
// it. Protect and Unprotect must feed the same bytes or the tag will not match.
const unsigned char* Aad() { return reinterpret_cast<const unsigned char*>(kMarker.data()); }

}  // namespace

std::string KeyPath() {
  const char* p = std::getenv("TQ_PROTECT_KEY_FILE");
  if (p && *p) return p;
  return tqhost::StatePath("protect.key");
}

std::string Protect(std::string_view clear) {
  Bytes key = LoadOrCreateKey();
  Bytes out(kNonceBytes + clear.size() + kTagBytes);
  // A GCM nonce must not repeat under one key, so a random one is drawn per call; it travels in
  // front of the cipher text because decryption needs it.
  if (RAND_bytes(out.data(), kNonceBytes) != 1) throw std::runtime_error("no random bytes for protection");
  CipherCtx c;
  int len = 0;
  // The cipher is chosen first, then the nonce length; key and nonce come last, because the length
  // must be set before the nonce is given.
  bool ok = c.ctx && EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
            EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, key.data(), out.data()) == 1 &&
            EVP_EncryptUpdate(c.ctx, nullptr, &len, Aad(), static_cast<int>(kMarker.size())) == 1;
  if (ok && !clear.empty())
    ok = EVP_EncryptUpdate(c.ctx, out.data() + kNonceBytes, &len,
                           reinterpret_cast<const unsigned char*>(clear.data()), static_cast<int>(clear.size())) == 1;
  int fin = 0;
  ok = ok && EVP_EncryptFinal_ex(c.ctx, out.data() + kNonceBytes + clear.size(), &fin) == 1 &&
       EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagBytes, out.data() + kNonceBytes + clear.size()) == 1;
  std::fill(key.begin(), key.end(), 0);
  if (!ok) throw std::runtime_error("protection failed in the cipher");
  return std::string(kMarker) + Base64Encode(out);
}

bool IsProtected(std::string_view stored) { return stored.substr(0, kMarker.size()) == kMarker; }

// stored must not view the buffer of clear, since clear is emptied before the payload is decoded.
bool Unprotect(std::string_view stored, std::string& clear, std::string& error) {
  error.clear();
  if (!IsProtected(stored)) {
    clear.assign(stored);
    return true;
  }
  clear.clear();
  Bytes raw;
  if (!Base64Decode(stored.substr(kMarker.size()), raw) || raw.size() < kNonceBytes + kTagBytes) {
    error = "the protected value is malformed";
    return false;
  }
  Bytes key;
  std::string why;
  // ReadKey and not LoadOrCreateKey: a key made now could not open a text made earlier, and a
  // failed read must leave no new key file behind.
  if (ReadKey(KeyPath(), key, why) != KeyState::kOk) {
    error = "the protected value cannot be made clear: " + why;
    return false;
  }
  // Cannot wrap below zero: raw was checked to hold at least 28 bytes. Exactly 28 means an empty
  // clear text.
  std::size_t n = raw.size() - kNonceBytes - kTagBytes;
  std::string plain(n, '\0');
  CipherCtx c;
  int len = 0;
  bool ok = c.ctx && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
            EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, key.data(), raw.data()) == 1 &&
            EVP_DecryptUpdate(c.ctx, nullptr, &len, Aad(), static_cast<int>(kMarker.size())) == 1;
  if (ok && n > 0)
    ok = EVP_DecryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(plain.data()), &len, raw.data() + kNonceBytes,
                           static_cast<int>(n)) == 1;
  // GCM compares the tag in EVP_DecryptFinal_ex, so it must be set before that call. Until the
  // call succeeds plain holds unverified bytes, which is why clear is assigned only at the end.
  ok = ok && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagBytes, raw.data() + kNonceBytes + n) == 1;
  int fin = 0;
  unsigned char tail[16];
  ok = ok && EVP_DecryptFinal_ex(c.ctx, tail, &fin) == 1;
  std::fill(key.begin(), key.end(), 0);
  if (!ok) {
    std::fill(plain.begin(), plain.end(), '\0');
    error = "the protected value was not made with this installation's key (" + KeyPath() + ") or was altered";
    return false;
  }
  clear = std::move(plain);
  return true;
}

}  // namespace tqprotect
