// LMBCS and the time and number texts of the Notes layer: any UTF-8 bytes
// go to LMBCS and back exactly; any bytes read as LMBCS, cut at character
// boundaries and translated into small buffers stay within them; any text
// read as a time or a number under settings and formats taken from the
// input, and the value written back as text; any eight bytes as a time.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/notes_fuzz_env.h"

namespace {

using namespace tqnotes;

// Settings: the process's, with the flags, separators and format from the input.
void Settings(const std::uint8_t* p, BYTE intl[139], TFMT* fmt) {
  OSGetIntlSettings(intl, 139);
  intl[INTL_FLAGS] = p[0];
  intl[INTL_FLAGS + 1] = p[1] & 0x01;
  intl[INTL_DATESEP] = p[2] & 0x7F;
  intl[INTL_TIMESEP] = p[3] & 0x7F;
  intl[INTL_DECIMAL] = p[4] & 0x7F;
  intl[INTL_THOUSAND] = p[5] & 0x7F;
  *fmt = TFMT{BYTE(p[6] & 7), BYTE(p[7] & 7), BYTE(p[8] & 3), BYTE(p[9] & 3)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  notesfuzz::Database();
  if (size < 11 || size > 4096) return 0;
  BYTE intl[139];
  TFMT fmt;
  Settings(data + 1, intl, &fmt);
  std::string_view text(reinterpret_cast<const char*>(data + 11), size - 11);
  switch (data[0] % 5) {
    case 0: {
      if (LmbcsToUtf8(Utf8ToLmbcs(text)) != text) __builtin_trap();
      size_t cut = Utf8Cut(text, data[1]);
      if (cut > data[1] || cut > text.size()) __builtin_trap();
      break;
    }
    case 1: {
      std::string back = Utf8ToLmbcs(LmbcsToUtf8(text));
      (void)back;
      size_t cut = LmbcsCut(text, data[2]);
      if (cut > data[2] || cut > text.size()) __builtin_trap();
      for (size_t at = 0; at < text.size();) {
        size_t n = LmbcsCharLength(text.data() + at, text.size() - at);
        if (n == 0 || n > text.size() - at) __builtin_trap();
        at += n;
      }
      char out[64];
      WORD outLen = WORD(1 + data[3] % sizeof out);
      for (WORD mode : {OS_TRANSLATE_NATIVE_TO_LMBCS, OS_TRANSLATE_LMBCS_TO_NATIVE})
        if (OSTranslate(mode, text.data(), WORD(text.size()), out, outLen) > outLen) __builtin_trap();
      break;
    }
    case 2: {
      std::string copy(text);
      char* p = copy.data();
      TIMEDATE t{};
      if (ConvertTextToTIMEDATE(intl, &fmt, &p, WORD(copy.size()), &t) == NOERROR) {
        if (p < copy.data() || p > copy.data() + copy.size()) __builtin_trap();
        char buf[80];
        WORD len = 0;
        if (ConvertTIMEDATEToText(intl, &fmt, &t, buf, sizeof buf, &len) == NOERROR && len > sizeof buf)
          __builtin_trap();
      }
      break;
    }
    case 3: {
      if (text.size() < 8) break;
      TIMEDATE t;
      std::memcpy(&t.Innards[0], text.data(), 4);
      std::memcpy(&t.Innards[1], text.data() + 4, 4);
      char buf[80];
      WORD len = 0;
      WORD max = WORD(1 + data[4] % sizeof buf);
      if (ConvertTIMEDATEToText(intl, &fmt, &t, buf, max, &len) == NOERROR && len > max) __builtin_trap();
      TIMEDATE u = t;
      TimeDateAdjust(&u, int(std::int8_t(text[0])), 0, 0, int(std::int8_t(text[1])), 0, int(std::int8_t(text[2])));
      TimeDateDifference(&t, &u);
      break;
    }
    case 4: {
      std::string copy(text);
      char* p = copy.data();
      NUMBER n = 0;
      NFMT nf{BYTE(data[7] % 16), BYTE(data[8] & 3), BYTE(data[9]), 0};
      if (ConvertTextToFLOAT(intl, nullptr, &p, WORD(copy.size()), &n) == NOERROR) {
        char buf[80];
        WORD len = 0;
        if (ConvertFLOATToText(intl, &nf, &n, buf, sizeof buf, &len) == NOERROR && len > sizeof buf) __builtin_trap();
      }
      break;
    }
  }
  return 0;
}
