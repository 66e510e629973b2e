// Reading property values into bindings and writing bindings into property
// values, with the time zone pinned.
#include <cstring>

#include "drivers/exchange/mapidil/exdatetime.h"
#include "drivers/exchange/mapidil/tests/exchange_fixture.h"

namespace extests {
namespace {

// Runs single property values through a field in both directions, without a session, store or
// table. Reading tests fill an SPropValue by hand, call ConvertMAPI2SQL and inspect the bound
// buffer, its indicator and the field's read position. Writing tests go through Write, which calls
// ConvertSQL2MAPI on a fresh value that the caller frees. SetUp fixes US Eastern rules, five hours
// behind UTC in winter and four in summer, because the expected texts are local times while
// FILETIME values are UTC.
class ConvertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    tzset();
  }
};

// Takes its parts as UTC, with no time zone applied, so expected values don't depend on TZ. If the
// conversion fails, the test records it and gets a zero time.
FILETIME Utc(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
  tqexchange::SystemTime st;
  st.year = y, st.month = mo, st.day = d, st.hour = h, st.minute = mi, st.second = s, st.milliseconds = ms;
  FILETIME ft{};
  EXPECT_TRUE(tqexchange::SystemTimeToFileTime(st, &ft));
  return ft;
}

TEST_F(ConvertTest, ReadingIntoTextBuffers) {
  std::string longText(300, 'x');
  BYTE bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  struct Case {
    ULONG tag;
    SPropValue value;
    TQLong buffer;
    const char* text;
    TQLong result;
    TQLen indicator;
    bool more;
  };
  // Clears the whole value first, so members of the union that a case leaves unset hold zero.
  auto v = [](ULONG tag) {
    SPropValue p{};
    p.ulPropTag = tag;
    return p;
  };
  SPropValue d = v(PROP_TAG(PT_DOUBLE, 0x8001)); d.Value.dbl = 7.0;
  // Four significant digits are kept: 1234567 becomes 1.235e+06, while 7.0 prints without a
  // decimal point.
  SPropValue d2 = v(PROP_TAG(PT_DOUBLE, 0x8001)); d2.Value.dbl = 1234567.0;
  SPropValue l = v(PROP_TAG(PT_LONG, 0x8002)); l.Value.l = -5;
  SPropValue b = v(PROP_TAG(PT_BOOLEAN, 0x8003)); b.Value.b = 1;
  // PT_CURRENCY counts ten-thousandths: 123456 is 12.3456, read as 12.35 after rounding to two
  // decimals.
  SPropValue c = v(PROP_TAG(PT_CURRENCY, 0x8004)); c.Value.cur.int64 = 123456;
  SPropValue s = v(PR_SUBJECT); s.Value.lpszA = longText.data();
  SPropValue e = v(PR_SUBJECT); e.Value.lpszA = const_cast<char*>("");
  // Ten bytes need 20 digits. The 9-byte buffer holds 8 digits and the terminator, so 4 source
  // bytes are used, and the position counts those bytes, not the digits.
  SPropValue bin = v(PROP_TAG(PT_BINARY, 0x8005)); bin.Value.bin = {10, bytes};
  // kNullTime marks a missing time and reads as null, unlike the zero time below, which is a real
  // date.
  SPropValue never = v(PR_LAST_MODIFICATION_TIME); never.Value.ft = TicksFileTime(tqexchange::kNullTime);
  // Zero ticks read as the start of 1601 itself, without the shift to local time that would move
  // it back into 1600.
  SPropValue zero = v(PR_LAST_MODIFICATION_TIME); zero.Value.ft = TicksFileTime(0);
  SPropValue summer = v(PR_LAST_MODIFICATION_TIME); summer.Value.ft = Utc(2020, 7, 1, 16, 0, 0, 250);
  // 03:00 UTC on New Year's Day is 22:00 the evening before in local time, so the day, month and
  // year change too. With an 11-byte buffer the date part just fits with its terminator; the
  // indicator still tells 23, but no further data is announced.
  SPropValue winter = v(PR_LAST_MODIFICATION_TIME); winter.Value.ft = Utc(2020, 1, 1, 3, 0, 0);
  Case cases[] = {
      {d.ulPropTag, d, 32, "7", 0, 1, false},
      {d2.ulPropTag, d2, 32, "1.235e+06", 0, 9, false},
      {l.ulPropTag, l, 32, "-5", 0, 2, false},
      {b.ulPropTag, b, 32, "1", 0, 1, false},
      {c.ulPropTag, c, 32, "12.35", 0, 5, false},
      // Cut to the buffer with room for the terminator; the whole length told.
      {s.ulPropTag, s, 255, nullptr, 513, 300, true},
      {e.ulPropTag, e, 32, "<null>", 0, -1, false},
      // Binary as text: pairs of digits while room remains for the terminator.
      {bin.ulPropTag, bin, 9, "00010203", 513, 20, true},
      {never.ulPropTag, never, 32, "<null>", 0, -1, false},
      {zero.ulPropTag, zero, 32, "1601-01-01 00:00:00.000", 0, 23, false},
      {summer.ulPropTag, summer, 32, "2020-07-01 12:00:00.250", 0, 23, false},
      {winter.ulPropTag, winter, 32, "2019-12-31 22:00:00.000", 0, 23, false},
      // A short buffer never overflows.
      {winter.ulPropTag, winter, 11, "2019-12-31", 513, 23, false},
  };
  for (Case& k : cases) {
    Bound out("F", 12, 1, k.buffer);
    CTQFieldEx f(nullptr, out.info);
    // The field writes through these two pointers straight into out, which is declared first and
    // so outlives it.
    f.Info().value = out.info.value;
    f.Info().indicator = out.info.indicator;
    f.Info().nativeType = static_cast<TQLong>(PROP_TYPE(k.tag));
    f.SetPropertyTag(k.tag);
    EXPECT_EQ(f.ConvertMAPI2SQL(k.value), k.result) << std::hex << k.tag;
    EXPECT_EQ(out.indicator, k.indicator) << std::hex << k.tag;
    EXPECT_EQ(f.MoreData(), k.more) << std::hex << k.tag;
    if (k.text) EXPECT_EQ(out.Text(), k.text) << std::hex << k.tag;
    // The empty subject has the same tag, so the result picks out the long one. A 255-byte buffer
    // takes 254 characters and the terminator, and the position then stands at 254, where a
    // further read would go on.
    if (k.tag == PR_SUBJECT && k.result == 513) {
      EXPECT_EQ(std::strlen(out.buffer.data()), 254u);
      EXPECT_EQ(f.GetDataPosition(), 254u);
    }
    if (k.tag == bin.ulPropTag) EXPECT_EQ(f.GetDataPosition(), 4u);
  }
}

// Binds a time to a 16-byte structure and a double to a 4-byte integer. In both cases the bytes
// are copied out of the char buffer with memcpy, not read through a cast pointer.
TEST_F(ConvertTest, ReadingIntoNumbersAndStructures) {
  SPropValue t{};
  t.ulPropTag = PR_CREATION_TIME;
  t.Value.ft = Utc(2020, 7, 1, 16, 30, 15, 500);
  Bound ts("T", 11, 11, 16);
  CTQFieldEx f(nullptr, ts.info);
  f.Info().value = ts.info.value;
  f.Info().indicator = ts.info.indicator;
  f.Info().nativeType = PT_SYSTIME;
  ASSERT_EQ(f.ConvertMAPI2SQL(t), 0);
  tqexchange::SqlTimestamp got;
  std::memcpy(&got, ts.buffer.data(), sizeof got);
  EXPECT_EQ(got.year, 2020);
  EXPECT_EQ(got.hour, 12);
  EXPECT_EQ(got.minute, 30);
  // The fraction counts nanoseconds: 500 milliseconds become 500000000.
  EXPECT_EQ(got.fraction, 500000000u);
  EXPECT_EQ(ts.indicator, 16);

  SPropValue d{};
  d.ulPropTag = PROP_TAG(PT_DOUBLE, 0x8001);
  d.Value.dbl = -3.9;
  Bound n("N", 4, 4, 4);
  CTQFieldEx g(nullptr, n.info);
  g.Info().value = n.info.value;
  g.Info().indicator = n.info.indicator;
  g.Info().nativeType = PT_DOUBLE;
  ASSERT_EQ(g.ConvertMAPI2SQL(d), 0);
  std::int32_t i = 0;
  std::memcpy(&i, n.buffer.data(), 4);
  // The fraction is dropped towards zero: -3.9 gives -3, where rounding or flooring would give -4.
  EXPECT_EQ(i, -3);
}

// Writes one binding into a fresh value; answers the result.
struct Written {
  TQLong result;
  // A copy of the structure but not of what its pointers lead to, so strings and binary are read
  // before root is freed.
  SPropValue value;
  // Owned by the caller, who frees it with MAPIFreeBuffer after failed conversions too.
  void* root;
};

// Sets the tag on both the field and the value, as the value starts out zeroed. The value gets a
// MAPIAllocateBuffer block of its own, so memory linked to it goes with the one free of root.
Written Write(Bound& in, TQLong nativeType, ULONG tag, bool lastModified = false) {
  CTQFieldEx f(nullptr, in.info);
  f.Info().value = in.info.value;
  f.Info().indicator = in.info.indicator;
  f.Info().nativeType = nativeType;
  f.SetPropertyTag(tag);
  void* root = nullptr;
  EXPECT_EQ(MAPIAllocateBuffer(sizeof(SPropValue), &root), S_OK);
  std::memset(root, 0, sizeof(SPropValue));
  auto* v = static_cast<SPropValue*>(root);
  v->ulPropTag = tag;
  TQLong rc = f.ConvertSQL2MAPI(v, nullptr, 0, lastModified);
  return {rc, *v, root};
}

// One text, "12.5", gives a double of 12.5, a long of 12 with the fraction dropped, and a currency
// of 125000 ten-thousandths.
TEST_F(ConvertTest, WritingBindingsIntoProperties) {
  Bound text("F", 12, 1, 32);
  text.SetText("12.5");
  Written w = Write(text, PT_DOUBLE, PROP_TAG(PT_DOUBLE, 0x8001));
  EXPECT_EQ(w.result, 0);
  EXPECT_DOUBLE_EQ(w.value.Value.dbl, 12.5);
  MAPIFreeBuffer(w.root);
  w = Write(text, PT_LONG, PROP_TAG(PT_LONG, 0x8002));
  EXPECT_EQ(w.value.Value.l, 12);
  MAPIFreeBuffer(w.root);
  w = Write(text, PT_CURRENCY, PROP_TAG(PT_CURRENCY, 0x8003));
  EXPECT_EQ(w.value.Value.cur.int64, 125000);
  MAPIFreeBuffer(w.root);

  // Null is left out; a string is cut by the indicator, never past the buffer.
  text.indicator = TQ_NULL_DATA;
  w = Write(text, PT_STRING8, PR_SUBJECT);
  EXPECT_EQ(w.result, TQ_NO_MORE_ROWS);
  MAPIFreeBuffer(w.root);
  text.SetText("abcdef");
  // SetText has set the indicator to 6; lowering it to 3 makes the conversion take "abc" although
  // the buffer still holds "abcdef".
  text.indicator = 3;
  w = Write(text, PT_STRING8, PR_SUBJECT);
  EXPECT_STREQ(w.value.Value.lpszA, "abc");
  MAPIFreeBuffer(w.root);
  // Binary from text copies the indicator's count.
  w = Write(text, PT_BINARY, PROP_TAG(PT_BINARY, 0x8004));
  EXPECT_EQ(w.result, 0);
  // Binary carries no terminator, so the string is built from the count in cb.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(w.value.Value.bin.lpb), w.value.Value.bin.cb), "abc");
  MAPIFreeBuffer(w.root);

  // Local date-times are stored in UTC; the modification time one millisecond later.
  Bound ts("T", 11, 11, 16);
  tqexchange::SqlTimestamp t{2020, 7, 1, 12, 0, 0, 0};
  std::memcpy(ts.buffer.data(), &t, sizeof t);
  ts.indicator = 16;
  // Noon in July is 16:00 UTC; the last argument asks for the extra millisecond.
  w = Write(ts, PT_SYSTIME, PR_LAST_MODIFICATION_TIME, true);
  EXPECT_EQ(w.result, 0);
  EXPECT_EQ(FileTimeTicks(w.value.Value.ft), FileTimeTicks(Utc(2020, 7, 1, 16, 0, 0, 1)));
  MAPIFreeBuffer(w.root);
  Bound when("W", 12, 1, 32);
  when.SetText("2020-01-01 10:00:00.125");
  w = Write(when, PT_SYSTIME, PROP_TAG(PT_SYSTIME, 0x8005));
  // January is five hours behind, so 10:00 becomes 15:00 UTC. The 125 milliseconds stay as they
  // are, since lastModified is false here.
  EXPECT_EQ(FileTimeTicks(w.value.Value.ft), FileTimeTicks(Utc(2020, 1, 1, 15, 0, 0, 125)));
  MAPIFreeBuffer(w.root);

  // Faults are errors, not quietly missing values.
  struct {
    const char* text;
    short cType;
    TQLong native;
  } bad[] = {
      {"2020-13-45 10:00:00", 1, PT_SYSTIME},  // no calendar date
      {"2020", 1, PT_SYSTIME},                 // too short
      {"x", 4, PT_UNICODE},                    // no text to convert
      {"x", 11, PT_BINARY},
      {"x", 1, PT_OBJECT},
  };
  for (auto& k : bad) {
    Bound in("B", 12, k.cType, 32);
    in.SetText(k.text);
    w = Write(in, k.native, PROP_TAG(static_cast<ULONG>(k.native), 0x8006));
    // A null binding gives TQ_NO_MORE_ROWS instead, so a caller can tell a value to leave out from
    // one that could not be converted.
    EXPECT_EQ(w.result, TQ_FAILURE) << k.text << " " << k.native;
    MAPIFreeBuffer(w.root);
  }
}

// The way back need not reach the starting type: 11 returns as 93 and -7 as 5, while the other
// types listed return unchanged.
TEST_F(ConvertTest, NativeAndSqlTypes) {
  struct {
    short sql;
    TQLong native;
    short back;
  } cases[] = {{12, PT_STRING8, 12}, {8, PT_DOUBLE, 8}, {4, PT_LONG, 4}, {11, PT_SYSTIME, 93},
               {-7, PT_BOOLEAN, 5}, {-4, PT_BINARY, -4}, {-95, PT_UNICODE, -95}, {6, PT_R4, 6}};
  for (auto& c : cases) {
    tagTQFieldInfo info;
    info.sqlType = c.sql;
    CTQFieldEx f(nullptr, info);
    f.ConvertSQL2Native();
    EXPECT_EQ(f.Info().nativeType, c.native) << c.sql;
    // Works from the native type that ConvertSQL2Native has just set, so the order of the two
    // calls matters.
    f.ConvertNative2SQL();
    EXPECT_EQ(f.Info().sqlType, c.back) << c.sql;
  }
  tagTQFieldInfo mv;
  mv.sqlType = 12;
  // The multi-value mark adds MV_FLAG to the native type that the SQL type alone would give.
  mv.multiValue = 1;
  CTQFieldEx f(nullptr, mv);
  f.ConvertSQL2Native();
  EXPECT_EQ(f.Info().nativeType, static_cast<TQLong>(PT_STRING8 | MV_FLAG));
}

}  // namespace
}  // namespace extests
