// Field conversions between the caller's binding and property values.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drivers/exchange/mapidil/exdatetime.h"
#include "drivers/exchange/mapidil/exmapierror.h"
#include "drivers/exchange/mapidil/extable.h"
#include "drivers/exchange/tables/code_tables.h"
#include "foundation/ctqutils/tqresult.h"
#include "platform/mapi/extended/internal.h"

using namespace tqmapix;
using namespace tqexchange;
using tqexchange::ExField;

namespace {

// Converts one field at a time between the caller's bound buffer and a property value. Reading
// enters at ConvertMAPI2SQL, which takes one element out of a multi-valued property and lets
// ConvertSingle choose the conversion by native type. Writing enters at ConvertSQL2MAPI, which
// settles the native type first and then fills one slot of the property array, with
// variable-length data allocated onto that array. Both directions share the field's info record,
// the multi-value position and the more-data flag; reading also keeps a data position, which says
// how much of a long value was delivered. An answer of 513 marks a value cut to fit.
enum class CKind { kText, k32, k16, k8, kFloat, kDouble, kDate, kTime, kTimestamp, kBinary, k64, kOther };

// Signed and unsigned codes of one width share a kind, because reading just copies that many bytes
// out; the two sets of date and time codes (9 and 91, for example) fold together too. Writing
// depends on the sign, so ReadNumber switches on the raw code instead.
CKind KindOf(short c) {
  switch (c) {
    case 1: return CKind::kText;
    case 4: case -16: case -18: return CKind::k32;
    case 5: case -15: case -17: return CKind::k16;
    case -6: case -7: case -26: case -28: return CKind::k8;
    case 7: return CKind::kFloat;
    case 8: return CKind::kDouble;
    case 9: case 91: return CKind::kDate;
    case 10: case 92: return CKind::kTime;
    case 11: case 93: return CKind::kTimestamp;
    case -2: return CKind::kBinary;
    case -25: case -27: return CKind::k64;
    default: return CKind::kOther;
  }
}

// "%.4g" with a trailing decimal point removed.
std::string FourDigits(double d) {
  char buffer[64];
  // Four significant digits, not four decimals: 12.3456 gives 12.35, 1234.56 gives 1235 and 123456
  // gives 1.235e+05.
  std::snprintf(buffer, sizeof buffer, "%.4g", d);
  std::string s = buffer;
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// Significant digits again, from the field's length. Without a length a float gets 7 and a double
// 15, about what each type holds exactly, so 0.1f prints as 0.1 and not as 0.100000001. The cap of
// 60 keeps the result well inside the buffer.
std::string Digits(double d, int digits, bool single) {
  char buffer[512];
  if (digits <= 0) digits = single ? 7 : 15;
  if (digits > 60) digits = 60;
  std::snprintf(buffer, sizeof buffer, "%.*g", digits, d);
  std::string s = buffer;
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

}  // namespace

// The prefix is added here, so callers pass the bare text. A null text leaves the prefix alone as
// the message.
void CTQFieldEx::SetNativeErrorText(const char* text) {
  std::string full = "[Exchange Driver, Field] ";
  full += text ? text : "";
  CTQDILObject::SetNativeErrorText(full.c_str());
}

// Records both error codes and the text on the field but returns nothing; the caller still has to
// return TQ_FAILURE itself. The cast decides who adds the prefix, so that it appears once in the
// text.
void ExField::Fail(TQLong native, TQLong dil, const std::string& text) {
  m_f->SetNativeErrorCode(native);
  m_f->SetDILErrorCode(dil);
  // Fields of this driver prefix their texts themselves.
  if (dynamic_cast<CTQFieldEx*>(m_f))
    m_f->SetNativeErrorText(text.c_str());
  else
    m_f->SetNativeErrorText(("[Exchange Driver, Field] " + text).c_str());
}

// Fills the native type just when it is still 0, so a type known already is kept and repeated
// calls change nothing. A SQL type without a mapping leaves 0, which ConvertSQL2MAPI later rejects
// as not supported.
void ExField::ConvertSQL2Native() {
  tagTQFieldInfo& i = Info();
  if (i.nativeType != 0) return;
  TQLong t = 0;
  switch (i.sqlType) {
    case 1: case 12: case -1: t = PT_STRING8; break;
    case 2: case 7: case 8: t = PT_DOUBLE; break;
    case 3: case 6: case -5: t = PT_R4; break;
    case 4: case 5: t = PT_LONG; break;
    case 9: case 10: case 11: case 91: case 92: case 93: t = PT_SYSTIME; break;
    case -95: case -96: case -97: t = PT_UNICODE; break;
    case -7: t = PT_BOOLEAN; break;
    case -6: t = PT_I2; break;
    case -2: case -3: case -4: t = PT_BINARY; break;
    default: t = 0; break;
  }
  // The flag goes onto a known type alone. Set on 0 it would give a nonzero native type, and the
  // next call would take the field as settled.
  if (t != 0 && i.multiValue) t |= MV_FLAG;
  i.nativeType = t;
}

// Overwrites the SQL type and the multi-value mark whatever they held, unlike the opposite
// direction. The two are not inverses: native type 2 becomes SQL type 5, while SQL type 5 becomes
// PT_LONG.
void ExField::ConvertNative2SQL() {
  tagTQFieldInfo& i = Info();
  ULONG t = static_cast<ULONG>(i.nativeType);
  i.multiValue = (t & MV_FLAG) ? 1 : 0;
  // The multi-value bit is masked off first, so a list maps to the SQL type of its elements.
  // Narrow text has no case of its own and gets 12 from the default, as does a type not listed.
  switch (t & ~MV_FLAG) {
    case 2: case 11: i.sqlType = 5; break;
    case 3: case 10: i.sqlType = 4; break;
    case 4: i.sqlType = 6; break;
    case 5: case 6: case 7: case 20: i.sqlType = 8; break;
    case 13: case 72: case 258: i.sqlType = -4; break;
    case 31: i.sqlType = -95; break;
    case 64: i.sqlType = 93; break;
    default: i.sqlType = 12; break;
  }
}

// ---- reading ----

namespace {

// Text into the caller's buffer, always terminated and never past it. A cut
// text answers 513 with its whole length in the indicator.
TQLong PutText(tagTQFieldInfo& i, const std::string& s) {
  // Even an empty text needs one byte for its terminator, so a buffer without a positive length is
  // a failure and not a cut.
  if (!i.value || i.bufferLength <= 0) return TQ_FAILURE;
  // One byte stays reserved for the terminator. With a buffer of 10 and a text of 12 characters, 9
  // are copied, the indicator says 12 and the answer is 513.
  std::size_t room = static_cast<std::size_t>(i.bufferLength - 1);
  std::size_t n = std::min(room, s.size());
  std::memcpy(i.value, s.data(), n);
  static_cast<char*>(i.value)[n] = '\0';
  if (i.indicator) *i.indicator = static_cast<TQLen>(s.size());
  return n < s.size() ? 513 : TQ_SUCCESS;
}

// Copies exactly sizeof v bytes and does not look at bufferLength, so the bound buffer must be at
// least as large as its C type. T therefore has to match the binding, which is why callers cast
// first. memcpy also copes with an address not aligned for T.
template <class T>
TQLong PutNumber(tagTQFieldInfo& i, T v) {
  if (!i.value) return TQ_FAILURE;
  std::memcpy(i.value, &v, sizeof v);
  if (i.indicator) *i.indicator = sizeof v;
  return TQ_SUCCESS;
}

// Integer-valued properties into any numeric or text binding.
TQLong PutInteger(tagTQFieldInfo& i, std::int64_t v, bool asUnsignedFloat) {
  switch (KindOf(i.cType)) {
    case CKind::kText: return PutText(i, std::to_string(v));
    case CKind::k32: return PutNumber(i, static_cast<std::int32_t>(v));
    // A value too large for the target keeps its low bits and still answers success: 70000 arrives
    // as 4464 in a 16-bit binding.
    case CKind::k16: return PutNumber(i, static_cast<std::int16_t>(v));
    case CKind::k8: return PutNumber(i, static_cast<std::uint8_t>(v));
    case CKind::kFloat: return PutNumber(i, static_cast<float>(asUnsignedFloat ? static_cast<std::uint32_t>(v) : v));
    case CKind::kDouble: return PutNumber(i, static_cast<double>(asUnsignedFloat ? static_cast<std::uint32_t>(v) : v));
    default: return TQ_FAILURE;
  }
}

// Integer bindings drop the fraction towards zero, so 2.9 gives 2 and -2.9 gives -2. Text gets
// four significant digits; float and double take the value itself.
TQLong PutReal(tagTQFieldInfo& i, double v) {
  switch (KindOf(i.cType)) {
    case CKind::kText: return PutText(i, FourDigits(v));
    case CKind::k32: return PutNumber(i, static_cast<std::int32_t>(std::trunc(v)));
    case CKind::k16: return PutNumber(i, static_cast<std::int16_t>(static_cast<std::int32_t>(std::trunc(v))));
    // The step through 32 bits matters: converting a negative double straight to an unsigned byte
    // is undefined, while -1.5 taken this way becomes -1 and then 255.
    case CKind::k8: return PutNumber(i, static_cast<std::uint8_t>(static_cast<std::int32_t>(std::trunc(v))));
    case CKind::kFloat: return PutNumber(i, static_cast<float>(v));
    case CKind::kDouble: return PutNumber(i, v);
    default: return TQ_FAILURE;
  }
}

}  // namespace

// Expects the part of the text not delivered yet. Text and binary bindings advance the data
// position by the bytes stored, so the next call can go on from there; numeric bindings parse the
// text and leave the position alone.
TQLong ExField::ConvertString(const char* text, std::size_t n, bool /*total*/) {
  tagTQFieldInfo& i = Info();
  // Empty text is reported as null, but this needs an indicator to say so. Without one the code
  // goes on, and a text binding gets an empty string.
  if (n == 0 && i.indicator) {
    *i.indicator = TQ_NULL_DATA;
    return TQ_SUCCESS;
  }
  // The copy supplies the terminator that atoi and atof rely on; pieces read from a stream arrive
  // without one.
  std::string s(text ? text : "", n);
  switch (KindOf(i.cType)) {
    case CKind::kText: {
      TQLong rc = PutText(i, s);
      if (rc == TQ_FAILURE) return rc;
      // PutText reports the whole length, not what it stored, so the stored count is worked out
      // again. The terminator is left out, since the position counts source bytes.
      std::size_t copied = std::min(s.size(), static_cast<std::size_t>(i.bufferLength - 1));
      SetDataPosition(GetDataPosition() + copied);
      if (rc == 513) SetMoreData();
      return rc;
    }
    case CKind::kBinary: {
      if (!i.value || i.bufferLength <= 0) return TQ_FAILURE;
      // Binary bindings get no terminator and may use the whole buffer. The indicator holds the
      // bytes copied in this call, where the text case gives the length of all that remained.
      std::size_t copied = std::min(s.size(), static_cast<std::size_t>(i.bufferLength));
      std::memcpy(i.value, s.data(), copied);
      if (i.indicator) *i.indicator = static_cast<TQLen>(copied);
      SetDataPosition(GetDataPosition() + copied);
      if (copied < s.size()) {
        SetMoreData();
        return 513;
      }
      return TQ_SUCCESS;
    }
    case CKind::k32: return PutNumber(i, static_cast<std::int32_t>(std::atoi(s.c_str())));
    case CKind::k16: return PutNumber(i, static_cast<std::int16_t>(std::atoi(s.c_str())));
    // An 8-bit binding gets a truth value here, not the number: "5" stores 1, while "0" and text
    // that does not start with a number store 0.
    case CKind::k8: return PutNumber(i, static_cast<std::uint8_t>(std::atoi(s.c_str()) != 0));
    case CKind::kDouble: return PutNumber(i, std::atof(s.c_str()));
    case CKind::kFloat: return PutNumber(i, static_cast<float>(std::atof(s.c_str())));
    default: return TQ_FAILURE;
  }
}

TQLong ExField::ConvertBinary(const unsigned char* data, std::size_t n, std::size_t total) {
  tagTQFieldInfo& i = Info();
  // Null is the starting answer, so an empty value leaves it in place; a successful copy below
  // replaces it with a length.
  if (i.indicator) *i.indicator = TQ_NULL_DATA;
  if (n == 0) return TQ_NO_MORE_ROWS;
  if (!i.value || i.bufferLength <= 0) return TQ_FAILURE;
  // Clearing the buffer also terminates the hex form when not even one byte fits: with a length of
  // 2 no pair is written and the caller sees an empty string.
  std::memset(i.value, 0, static_cast<std::size_t>(i.bufferLength));
  switch (KindOf(i.cType)) {
    case CKind::kBinary: {
      std::size_t copied = std::min(n, static_cast<std::size_t>(i.bufferLength));
      std::memcpy(i.value, data, copied);
      if (i.indicator) *i.indicator = static_cast<TQLen>(copied);
      SetDataPosition(GetDataPosition() + copied);
      if (copied < n) {
        SetMoreData();
        return 513;
      }
      return TQ_SUCCESS;
    }
    case CKind::kText: {
      // Each byte takes two hex digits and one place is kept for the terminator: a buffer of 10
      // holds (10 - 1) / 2 = 4 bytes as 8 digits.
      std::size_t bytes = std::min(n, static_cast<std::size_t>((i.bufferLength - 1) / 2));
      char* out = static_cast<char*>(i.value);
      // Size 3 covers two digits and a terminator, which the next pair overwrites; the last one
      // ends the text.
      for (std::size_t k = 0; k < bytes; ++k) std::snprintf(out + 2 * k, 3, "%.2x", data[k]);
      // The position counts source bytes and not hex digits, so that the next call finds the right
      // place in the value.
      SetDataPosition(GetDataPosition() + bytes);
      if (bytes < n) {
        if (i.indicator) *i.indicator = static_cast<TQLen>(2 * std::max(n, total));
        SetMoreData();
        return 513;
      }
      if (i.indicator) *i.indicator = static_cast<TQLen>(2 * bytes);
      return TQ_SUCCESS;
    }
    default: return TQ_FAILURE;
  }
}

TQLong ExField::ConvertSingle(const SPropValue& v) {
  tagTQFieldInfo& i = Info();
  ULONG type = static_cast<ULONG>(i.nativeType) & ~MV_FLAG;
  // The field's own type decides how the value is read. A field without one takes the property's
  // type, except from an error value: then the type stays 0 and ends in the default failure.
  if (PROP_TYPE(v.ulPropTag) != PT_ERROR && type == 0) type = PROP_TYPE(v.ulPropTag) & ~MV_FLAG;
  switch (type) {
    case PT_I2:
      return PutInteger(i, v.Value.i, false);
    case PT_LONG:
      return PutInteger(i, v.Value.l, false);
    case PT_BOOLEAN:
      // Text shows 1 or 0 from the low byte, while numeric bindings get the stored number as it
      // is.
      if (KindOf(i.cType) == CKind::kText) return PutText(i, (v.Value.b & 0xFF) ? "1" : "0");
      return PutInteger(i, v.Value.b, true);
    case PT_R4:
      return PutReal(i, v.Value.flt);
    case PT_DOUBLE:
    case PT_APPTIME:
      return PutReal(i, v.Value.dbl);
    case PT_I8:
      return PutReal(i, static_cast<double>(v.Value.li.QuadPart));
    case PT_CURRENCY: {
      // Currency is an integer in units of 1/10000: 123456 stands for 12.3456, which reads as
      // 12.35 in text and 12 in an integer binding. The narrow integers use the integer quotient,
      // which also rounds towards zero.
      double amount = static_cast<double>(v.Value.cur.int64) * 0.0001;
      std::int64_t whole = v.Value.cur.int64 / 10000;
      switch (KindOf(i.cType)) {
        case CKind::kText: return PutText(i, FourDigits(amount));
        case CKind::k32: return PutNumber(i, static_cast<std::int32_t>(std::trunc(amount)));
        case CKind::k16: return PutNumber(i, static_cast<std::int16_t>(whole));
        case CKind::k8: return PutNumber(i, static_cast<std::uint8_t>(whole));
        case CKind::kFloat: return PutNumber(i, static_cast<float>(amount));
        case CKind::kDouble: return PutNumber(i, amount);
        default: return TQ_FAILURE;
      }
    }
    case PT_STRING8: {
      const char* s = v.Value.lpszA;
      std::size_t n = s ? std::strlen(s) : 0;
      // Limiting the position to the length leaves an empty rest when all was delivered, and
      // ConvertString turns that into null. It also covers a null pointer, for which both are 0.
      std::size_t at = std::min<std::size_t>(GetDataPosition(), n);
      return ConvertString(s + at, n - at, true);
    }
    case PT_SYSTIME: {
      std::uint64_t ticks = FileTimeTicks(v.Value.ft);
      if (ticks == kNullTime) {
        if (i.indicator) *i.indicator = TQ_NULL_DATA;
        return TQ_SUCCESS;
      }
      FILETIME local = v.Value.ft;
      // Property times are UTC and the caller sees local time. A zero time is not shifted, and one
      // that cannot be shifted is delivered in UTC instead of failing.
      if (ticks != 0 && !FileTimeToLocal(v.Value.ft, &local)) local = v.Value.ft;
      switch (KindOf(i.cType)) {
        case CKind::kText: {
          std::string text = FileTimeToDateTimeText(local, kKindTimestamp);
          // When the formatter returns no text, the caller gets an indicator of -1 and success,
          // with the buffer left untouched.
          if (text.empty()) {
            if (i.indicator) *i.indicator = -1;
            return TQ_SUCCESS;
          }
          return PutText(i, text);
        }
        case CKind::kDate:
          // The lengths 6, 6 and 16 are the sizes of SqlDate, SqlTime and SqlTimestamp.
          if (i.indicator) *i.indicator = 6;
          return FileTimeToSqlStruct(local, kKindDate, i.value);
        case CKind::kTime:
          if (i.indicator) *i.indicator = 6;
          return FileTimeToSqlStruct(local, kKindTime, i.value);
        case CKind::kTimestamp:
          if (i.indicator) *i.indicator = 16;
          return FileTimeToSqlStruct(local, kKindTimestamp, i.value);
        default: return TQ_FAILURE;
      }
    }
    case PT_BINARY: {
      std::size_t n = v.Value.bin.cb;
      std::size_t at = std::min<std::size_t>(GetDataPosition(), n);
      return ConvertBinary(v.Value.bin.lpb + at, n - at, n - at);
    }
    case PT_UNICODE: {
      // Wide text reaches the caller as UTF-8, the text of this system.
      if (KindOf(i.cType) != CKind::kText) return TQ_FAILURE;
      // The conversion has to come before the positioning, because the data position counts the
      // UTF-8 bytes delivered and not UTF-16 units: an e with an acute accent is one unit but two
      // bytes.
      std::string s = v.Value.lpszW ? impl::Utf16ToUtf8(v.Value.lpszW) : std::string();
      std::size_t at = std::min<std::size_t>(GetDataPosition(), s.size());
      return ConvertString(s.data() + at, s.size() - at, true);
    }
    default:
      return TQ_FAILURE;
  }
}

// Delivers a value into the binding. A list yields the element at the multi-value position and
// moves that position on, so repeated calls walk through it; the more-data flag is set while
// elements follow.
TQLong ExField::ConvertMAPI2SQL(const SPropValue& value) {
  try {
    ULONG tagType = PROP_TYPE(GetPropertyTag());
    // Both the field's tag and the value must be multi-valued. An error value returned for a list
    // property carries no such flag and so is not indexed as an array.
    if (!(tagType & MV_FLAG) || !(PROP_TYPE(value.ulPropTag) & MV_FLAG)) return ConvertSingle(value);
    // One element of a multi-valued property per call.
    ULONG base = PROP_TYPE(value.ulPropTag) & ~MV_FLAG;
    // The count is read through MVl whatever the element type, since the multi-value structures
    // all begin with it.
    ULONG count = value.Value.MVl.cValues;
    ULONG at = static_cast<ULONG>(GetmValuePos());
    if (at >= count) {
      UnSetMoreData();
      if (Info().indicator) *Info().indicator = TQ_NULL_DATA;
      return TQ_SUCCESS;
    }
    // This borrows the element's pointers from the list, so nothing here is freed and the list
    // must outlive the conversion.
    SPropValue one{};
    one.ulPropTag = PROP_TAG(base, PROP_ID(value.ulPropTag));
    switch (base) {
      case PT_I2: one.Value.i = value.Value.MVi.lp[at]; break;
      case PT_LONG: one.Value.l = value.Value.MVl.lp[at]; break;
      case PT_R4: one.Value.flt = value.Value.MVflt.lp[at]; break;
      case PT_DOUBLE: case PT_APPTIME: one.Value.dbl = value.Value.MVdbl.lp[at]; break;
      case PT_CURRENCY: one.Value.cur = value.Value.MVcur.lp[at]; break;
      case PT_SYSTIME: one.Value.ft = value.Value.MVft.lp[at]; break;
      case PT_BINARY: one.Value.bin = value.Value.MVbin.lp[at]; break;
      case PT_STRING8: one.Value.lpszA = value.Value.MVszA.lp[at]; break;
      case PT_UNICODE: one.Value.lpszW = value.Value.MVszW.lp[at]; break;
      default: return TQ_FAILURE;
    }
    // The position moves before the conversion, so an element that fails to convert is passed over
    // by the next call.
    SetmValuePos(at + 1);
    if (at + 1 < count)
      SetMoreData();
    else
      UnSetMoreData();
    // The data position belongs to the value as a whole. An element has to be read from its own
    // start, so the position is set to 0 for the conversion and put back afterwards.
    unsigned long keep = GetDataPosition();
    SetDataPosition(0);
    TQLong rc = ConvertSingle(one);
    SetDataPosition(keep);
    return rc;
  } catch (...) {
    Fail(1, TQ_FAILURE, "An Exception had been identified in field <" + GetName() + ">");
    return TQ_FAILURE;
  }
}

// ---- writing ----

namespace {

// The caller's text: its length from the indicator (never past the buffer
// nor the terminator), else up to the terminator.
std::string BoundText(const tagTQFieldInfo& i) {
  if (!i.value) return "";
  const char* s = static_cast<const char*>(i.value);
  // Without a buffer length the text must be terminated, because strlen runs up to the terminator.
  std::size_t limit = i.bufferLength > 0 ? static_cast<std::size_t>(i.bufferLength) : std::strlen(s);
  std::size_t n = strnlen(s, limit);
  // A negative indicator leaves the terminator in charge. For "Hello" in a buffer of 20, an
  // indicator of 3 gives "Hel" and one of 9 still gives "Hello".
  if (i.indicator && *i.indicator >= 0) n = std::min<std::size_t>(n, static_cast<std::size_t>(*i.indicator));
  return std::string(s, n);
}

// The caller's bytes: the indicator's count, never past the buffer.
std::string BoundBytes(const tagTQFieldInfo& i) {
  if (!i.value) return "";
  // Without a usable count the whole buffer is the value, zero bytes included: a buffer of 16
  // gives 16 bytes. A null indicator never gets this far through ConvertSQL2MAPI.
  std::size_t n = i.indicator && *i.indicator >= 0 ? static_cast<std::size_t>(*i.indicator)
                                                    : static_cast<std::size_t>(std::max<TQLong>(i.bufferLength, 0));
  if (i.bufferLength > 0) n = std::min<std::size_t>(n, static_cast<std::size_t>(i.bufferLength));
  return std::string(static_cast<const char*>(i.value), n);
}

// A bound number in both forms, so that the caller can pick the one its property type needs. The
// values mean nothing unless ok is set.
struct Number {
  bool ok = false;
  bool isReal = false;
  double real = 0;
  std::int64_t integer = 0;
};

template <class T>
T Load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Reads the binding by its raw C type, which keeps the sign. Dates, binaries and 64-bit integers
// are not handled and come back with ok false.
Number ReadNumber(const tagTQFieldInfo& i) {
  Number n;
  if (!i.value) return n;
  n.ok = true;
  switch (i.cType) {
    case 1: {
      std::string s = BoundText(i);
      if (s.size() > 1023) s.resize(1023);
      n.isReal = true;
      // Text is parsed once for each form, and the two can differ: "12.7" gives 12.7 and 12, "1e3"
      // gives 1000 and 1. That is why text is exempt from the truncation below.
      n.real = std::atof(s.c_str());
      n.integer = std::atol(s.c_str());
      break;
    }
    case 4: case -16: n.integer = Load<std::int32_t>(i.value); break;
    case -18: n.integer = Load<std::uint32_t>(i.value); break;
    case 5: case -15: n.integer = Load<std::int16_t>(i.value); break;
    case -17: n.integer = Load<std::uint16_t>(i.value); break;
    case -6: case -7: case -26: case -28: n.integer = Load<std::uint8_t>(i.value); break;
    case 7: n.isReal = true, n.real = Load<float>(i.value); break;
    case 8: n.isReal = true, n.real = Load<double>(i.value); break;
    default: n.ok = false; break;
  }
  if (n.isReal && i.cType != 1) n.integer = static_cast<std::int64_t>(std::trunc(n.real));
  if (!n.isReal) n.real = static_cast<double>(n.integer);
  return n;
}

}  // namespace

// Renders the binding as text in memory chained to root, so it is released together with root and
// must not be freed by itself. On failure out is left as it was.
TQLong ExField::StringFromBinding(void* root, char** out) {
  tagTQFieldInfo& i = Info();
  std::string s;
  switch (i.cType) {
    case 1: s = BoundText(i); break;
    case 2: case 7: s = Digits(Load<float>(i.value), static_cast<int>(i.length), true); break;
    case 8: s = Digits(Load<double>(i.value), static_cast<int>(i.length), false); break;
    case 4: case -16: s = std::to_string(Load<std::int32_t>(i.value)); break;
    case -18: s = std::to_string(Load<std::uint32_t>(i.value)); break;
    case -25: case -27: s = std::to_string(static_cast<std::int32_t>(Load<std::int64_t>(i.value))); break;
    case 5: case -15: case -17: s = std::to_string(Load<std::uint16_t>(i.value)); break;
    case -6: case -7: case -26: case -28: s = std::to_string(Load<std::uint8_t>(i.value)); break;
    case 9: case 91: case 11: case 93: {
      SystemTime st;
      // The kind says which structure the caller bound. The text is written in the timestamp form
      // for both, so a bare date gets a time part as well.
      int kind = (i.cType == 9 || i.cType == 91) ? kKindDate : kKindTimestamp;
      if (SqlStructToSystemTime(i.value, kind, &st) != 0) return TQ_FAILURE;
      s = SystemTimeToText(st, kKindTimestamp);
      break;
    }
    case 10: case 92: {
      SystemTime st;
      if (SqlStructToSystemTime(i.value, kKindTime, &st) != 0) return TQ_FAILURE;
      s = SystemTimeToText(st, kKindTime);
      break;
    }
    case -2: {
      std::string bytes = BoundBytes(i);
      char pair[3];
      for (unsigned char c : bytes) {
        std::snprintf(pair, sizeof pair, "%.2x", c);
        s += pair;
      }
      break;
    }
    default:
      Fail(1, TQ_FAILURE, "Invalid Data Type convertion");
      return TQ_FAILURE;
  }
  void* text = nullptr;
  SCODE sc = MAPIAllocateMore(static_cast<ULONG>(s.size() + 1), root, &text);
  if (FAILED(sc)) {
    Fail(1, TQ_FAILURE, MapiErrorName(sc));
    return TQ_FAILURE;
  }
  std::memcpy(text, s.c_str(), s.size() + 1);
  *out = static_cast<char*>(text);
  return TQ_SUCCESS;
}

// Fills values[index] from the binding. The array must come from the MAPI allocator, because texts
// and binaries are chained to it. TQ_NO_MORE_ROWS means the caller's value is null and the slot
// was not filled.
TQLong ExField::ConvertSQL2MAPI(SPropValue* values, IMessage* message, unsigned index, bool lastModified) {
  try {
    ConvertSQL2Native();
    tagTQFieldInfo& i = Info();
    if (i.indicator && *i.indicator == TQ_NULL_DATA) return TQ_NO_MORE_ROWS;
    ULONG native = static_cast<ULONG>(i.nativeType);
    if (native & MV_FLAG) return ConvertMultiValue(values, message, index);
    SPropValue& e = values[index];
    // A tag that the caller has put into the slot wins over the field's own.
    if (e.ulPropTag == 0) e.ulPropTag = GetPropertyTag();
    auto invalid = [&]() {
      Fail(1, TQ_FAILURE, "Invalid Data Type convertion");
      return TQ_FAILURE;
    };
    if (!i.value) return invalid();
    switch (native) {
      case PT_I2:
      case PT_BOOLEAN:
      case PT_LONG:
      case PT_R4:
      case PT_DOUBLE:
      case PT_CURRENCY: {
        Number n = ReadNumber(i);
        if (!n.ok) return invalid();
        if (native == PT_I2) e.Value.i = static_cast<std::int16_t>(n.integer);
        if (native == PT_BOOLEAN) e.Value.b = static_cast<std::uint16_t>(n.integer);
        if (native == PT_LONG) e.Value.l = static_cast<LONG>(n.integer);
        if (native == PT_R4) e.Value.flt = static_cast<float>(n.real);
        if (native == PT_DOUBLE) e.Value.dbl = n.real;
        if (native == PT_CURRENCY) {
          double amount = i.cType == -17 ? static_cast<double>(Load<std::uint16_t>(i.value)) : n.real;
          // Scaled to units of 1/10000 with further digits cut off, not rounded: 12.34567 is
          // stored as 123456.
          e.Value.cur.int64 = static_cast<std::int64_t>(std::trunc(amount * 10000.0));
        }
        return TQ_SUCCESS;
      }
      case PT_STRING8:
        return StringFromBinding(values, &e.Value.lpszA);
      case PT_UNICODE: {
        if (i.cType != 1) return invalid();
        std::u16string wide = AnsiToWide(BoundText(i));
        void* out = nullptr;
        // The size is in bytes with the terminator included: "abc" needs (3 + 1) * 2 = 8.
        SCODE sc = MAPIAllocateMore(static_cast<ULONG>((wide.size() + 1) * sizeof(char16_t)), values, &out);
        if (FAILED(sc)) {
          Fail(1, TQ_FAILURE, MapiErrorName(sc));
          return TQ_FAILURE;
        }
        std::memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
        e.Value.lpszW = static_cast<char16_t*>(out);
        return TQ_SUCCESS;
      }
      case PT_SYSTIME: {
        FILETIME ft{};
        int rc;
        switch (KindOf(i.cType)) {
          case CKind::kText: rc = DateTimeTextToFileTime(BoundText(i), &ft); break;
          case CKind::kDate: rc = SqlDateTimeToFileTime(i.value, kKindDate, i.indicator, &ft); break;
          case CKind::kTime: rc = SqlDateTimeToFileTime(i.value, kKindTime, i.indicator, &ft); break;
          case CKind::kTimestamp: rc = SqlDateTimeToFileTime(i.value, kKindTimestamp, i.indicator, &ft); break;
          default: return invalid();
        }
        FILETIME utc{};
        // Adds 10000 units of 100 ns, one millisecond, to the modification time when the caller
        // asks for it. No other property is shifted.
        if (rc == 0 && lastModified && e.ulPropTag == PR_LAST_MODIFICATION_TIME)
          ft = TicksFileTime(FileTimeTicks(ft) + 10000);
        if (rc != 0 || !LocalToFileTime(ft, &utc)) {
          // A value that is no date must not pass as a missing one.
          Fail(1, TQ_FAILURE, "Invalid date-time value in field <" + GetName() + ">");
          return TQ_FAILURE;
        }
        e.Value.ft = utc;
        return TQ_SUCCESS;
      }
      case PT_BINARY: {
        if (i.cType != -2 && i.cType != 1) return invalid();
        // Bound text without an indicator ends at its terminator; otherwise the count rules and
        // zero bytes inside the value are kept.
        std::string bytes = i.cType == 1 && !i.indicator ? BoundText(i) : BoundBytes(i);
        void* out = nullptr;
        // An empty value still allocates one byte, so the pointer is valid beside a count of 0.
        SCODE sc = MAPIAllocateMore(static_cast<ULONG>(bytes.size() ? bytes.size() : 1), values, &out);
        if (FAILED(sc)) {
          Fail(1, TQ_FAILURE, MapiErrorName(sc));
          return TQ_FAILURE;
        }
        if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
        e.Value.bin.cb = static_cast<ULONG>(bytes.size());
        e.Value.bin.lpb = static_cast<BYTE*>(out);
        return TQ_SUCCESS;
      }
      // Reached also by native type 0, left by a SQL type without a mapping, and by types that can
      // be read but not written, such as PT_I8.
      default: {
        std::string name;
        LookupCodeText("PropType", native, &name);
        Fail(1, TQ_FAILURE, "Data Type <" + name + "> not supported");
        return TQ_FAILURE;
      }
    }
  } catch (...) {
    Fail(1, TQ_FAILURE, "Memory Overwrites in field <" + GetName() + ">");
    return TQ_FAILURE;
  }
}

// One element of a multi-valued text property per call, on top of the
// elements the message holds already: the list keeps those before the
// multi-value position, the caller's value goes at the position, and the
// position moves on. Narrow lists hold the caller's text as it is; wide ones
// (PT_MV_UNICODE) hold it as UTF-16.
TQLong ExField::ConvertMultiValue(SPropValue* values, IMessage* message, unsigned index) {
  ULONG native = static_cast<ULONG>(Info().nativeType);
  if (!(native & MV_FLAG)) return TQ_FAILURE;
  const ULONG base = native & ~MV_FLAG;
  if (base != PT_STRING8 && base != PT_UNICODE) return TQ_FAILURE;
  const bool wide = base == PT_UNICODE;
  UnSetMoreData();
  SPropValue& e = values[index];
  e.ulPropTag = CHANGE_PROP_TYPE(GetPropertyTag(), base | MV_FLAG);
  std::vector<std::string> current;  // narrow: the bytes; wide: UTF-8
  if (message) {
    SPropValue* v = nullptr;
    // The tag comparison turns away an error value or another type. The list then starts out
    // empty, which is how the first element of a new property gets in.
    if (SUCCEEDED(HrGetOneProp(message, e.ulPropTag, &v)) && v->ulPropTag == e.ulPropTag) {
      for (ULONG k = 0; k < v->Value.MVszA.cValues; ++k) {
        if (wide)
          current.push_back(v->Value.MVszW.lp[k] ? impl::Utf16ToUtf8(v->Value.MVszW.lp[k]) : std::string());
        else
          current.push_back(v->Value.MVszA.lp[k] ? v->Value.MVszA.lp[k] : "");
      }
    }
    if (v) MAPIFreeBuffer(v);
  }
  ULONG at = static_cast<ULONG>(GetmValuePos());
  // Pads with empty texts or cuts the tail. Writing at position 2 over one stored element gives
  // three, the middle one empty; writing at position 0 over three leaves one.
  current.resize(at + 1);
  // The element at the position gets the caller's value as a single text would.
  ULONG saved = static_cast<ULONG>(Info().nativeType);
  Info().nativeType = PT_STRING8;
  char* text = nullptr;
  TQLong rc = StringFromBinding(values, &text);
  // Restored before the answer is checked, so that a failed conversion does not leave the field
  // with the wrong type.
  Info().nativeType = saved;
  if (rc != TQ_SUCCESS) return rc;
  current[at] = text;
  void* array = nullptr;
  // The array and the strings below are all chained to values, so the early returns need no
  // cleanup; they go when the caller frees values.
  if (FAILED(MAPIAllocateMore(static_cast<ULONG>(sizeof(void*) * (current.size() + 2)), values, &array))) {
    Fail(1, TQ_FAILURE, "Could not Allocate Memory");
    return TQ_FAILURE;
  }
  for (ULONG k = 0; k < current.size(); ++k) {
    void* copy = nullptr;
    if (wide) {
      std::u16string w = AnsiToWide(current[k]);
      std::size_t bytes = (w.size() + 1) * sizeof(char16_t);
      if (FAILED(MAPIAllocateMore(static_cast<ULONG>(bytes), values, &copy))) {
        Fail(1, TQ_FAILURE, "Could not Allocate Memory");
        return TQ_FAILURE;
      }
      std::memcpy(copy, w.c_str(), bytes);
      static_cast<char16_t**>(array)[k] = static_cast<char16_t*>(copy);
    } else {
      if (FAILED(MAPIAllocateMore(static_cast<ULONG>(current[k].size() + 1), values, &copy))) {
        Fail(1, TQ_FAILURE, "Could not Allocate Memory");
        return TQ_FAILURE;
      }
      std::memcpy(copy, current[k].c_str(), current[k].size() + 1);
      static_cast<char**>(array)[k] = static_cast<char*>(copy);
    }
  }
  if (wide) {
    e.Value.MVszW.cValues = at + 1;
    e.Value.MVszW.lp = static_cast<char16_t**>(array);
  } else {
    e.Value.MVszA.cValues = at + 1;
    e.Value.MVszA.lp = static_cast<char**>(array);
  }
  // The position moves once the whole list stands, so a call that failed can be repeated for the
  // same element.
  SetmValuePos(at + 1);
  return TQ_SUCCESS;
}
