// The script host over field descriptions: round trips of every C type,
// conditions, the exact error texts, refusals that protect the buffers and
// the time limit.
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/tqserverutil/tqvalue.h"
#include "kernel/script/tqscript.h"

namespace {

// A field with its own value buffer and a guard area behind it, so a write
// past the buffer length shows.
struct TestField {
  // The buffer is 16 bytes longer than bufferLength admits, and all of it carries the fill byte
  // that GuardIntact looks for. info points into storage and at indicator, so a copied TestField
  // would still point at the original's members, and resizing storage could leave info.value
  // dangling.
  explicit TestField(const char* name, short cType, TQLong bufferLength) {
    info.name = name;
    info.cType = cType;
    info.sqlType = cType;
    info.bufferLength = bufferLength;
    storage.assign(static_cast<std::size_t>(bufferLength) + 16, '\x5A');
    info.value = storage.data();
    info.indicator = &indicator;
  }
  template <typename T>
  void Put(const T& v) {
    // Copies raw bytes and leaves the indicator alone; a test that depends on the indicator sets
    // it itself.
    std::memcpy(storage.data(), &v, sizeof v);
  }
  template <typename T>
  T Read() const {
    T v;
    std::memcpy(&v, storage.data(), sizeof v);
    return v;
  }
  bool GuardIntact() const {
    // Starts at the first byte past the declared length, so bytes inside the buffer may change
    // freely.
    for (std::size_t i = static_cast<std::size_t>(info.bufferLength); i < storage.size(); ++i)
      if (storage[i] != '\x5A') return false;
    return true;
  }
  tagTQFieldInfo info;
  std::vector<char> storage;
  TQLen indicator = 0;
};

class ScriptHost : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a fresh engine with a connected session. The order matters, since
    // StartScriptSession fails while there is no engine.
    ASSERT_EQ(host.CreateScriptEngine(), 0);
    ASSERT_EQ(host.StartScriptSession(), 0);
  }
  void TearDown() override {
    // The session ends first because EndScriptSession needs the engine that the next call
    // destroys.
    host.EndScriptSession();
    host.DestroyScriptEngine();
  }
  // Declares the field, runs the script and reads the field back.
  TQLong RoundTrip(TestField& f, const std::string& script) {
    // A failure in any of the three steps gives the same -1, so tests tell them apart by the error
    // text. If declaring or running fails, the field is not read back and its buffer must stay as
    // it was.
    int holds = 0;
    if (host.SetScriptVariable(&f.info, 1) != 0) return -1;
    if (host.EvaluateScript(script.c_str(), 0, holds) != 0) return -1;
    return host.GetScriptVariable(&f.info);
  }
  int Condition(const std::string& text) {
    // 7 is a value EvaluateScript does not produce, so a result that was never written cannot pass
    // for 0 or 1.
    int holds = 7;
    EXPECT_EQ(host.EvaluateScript(text.c_str(), 1, holds), 0) << text << "\n" << host.GetNativeErrorText();
    return holds;
  }
  CTQScript host;
};

}  // namespace

// Takes each supported C type through declare, run and read back, with scripts whose result
// depends on the type the script sees. The buffer guards of the text and number fields are checked
// together at the end.
TEST_F(ScriptHost, EveryCTypeRoundTripsThroughAScript) {
  TestField text("Name", 1, 32);
  std::strcpy(text.storage.data(), "abc");
  // Len(Name) is taken before the assignment, so it is 3: "abc", "d" and "3" join to "abcd3", and
  // the indicator becomes the new length 5.
  ASSERT_EQ(RoundTrip(text, "Name = Name & \"d\" & Len(Name)"), 0) << host.GetNativeErrorText();
  EXPECT_STREQ(text.storage.data(), "abcd3");
  EXPECT_EQ(text.indicator, 5);

  TestField longField("Qty", 4, 4);
  longField.Put<std::int32_t>(7);
  ASSERT_EQ(RoundTrip(longField, "Qty = Qty * 6"), 0) << host.GetNativeErrorText();
  EXPECT_EQ(longField.Read<std::int32_t>(), 42);  // an Integer result widened to the field's 32 bits

  TestField shortField("Flag", 5, 2);
  shortField.Put<std::int16_t>(3);
  // True counts as -1 in VBScript, so 3 - (-1) gives 4. Had the variable arrived as another type,
  // the comparison would be False and the result would stay 3.
  ASSERT_EQ(RoundTrip(shortField, "Flag = Flag - (TypeName(Flag) = \"Integer\")"), 0) << host.GetNativeErrorText();
  EXPECT_EQ(shortField.Read<std::int16_t>(), 4);

  TestField floatField("Ratio", 7, 4);
  floatField.Put<float>(1.5f);
  ASSERT_EQ(RoundTrip(floatField, "Ratio = Ratio * 2"), 0);
  EXPECT_FLOAT_EQ(floatField.Read<float>(), 3.0f);

  TestField doubleField("Price", 8, 8);
  doubleField.Put<double>(2.25);
  // The division happens only if the script sees a Double; otherwise the value would remain 2.25.
  ASSERT_EQ(RoundTrip(doubleField, "If TypeName(Price) = \"Double\" Then Price = Price / 2"), 0);
  EXPECT_DOUBLE_EQ(doubleField.Read<double>(), 1.125);

  // Both numbers stand for the same date layout and must behave alike. 2024 is a leap year, so one
  // day after 29 February is 1 March.
  for (short t : {9, 91}) {
    TestField d("Due", t, sizeof(TQDate));
    d.Put(TQDate{2024, 2, 29});
    ASSERT_EQ(RoundTrip(d, "Due = DateAdd(\"d\", 1, Due)"), 0) << host.GetNativeErrorText();
    TQDate out = d.Read<TQDate>();
    EXPECT_EQ(out.year, 2024);
    EXPECT_EQ(out.month, 3);
    EXPECT_EQ(out.day, 1);
  }
  for (short t : {10, 92}) {
    TestField tm("At", t, sizeof(TQTime));
    tm.Put(TQTime{13, 45, 10});
    // A time without a date reaches the script on day 1 of the year 1900. The condition checks
    // this, and only then is the minute added, turning 13:45:10 into 13:46:10.
    ASSERT_EQ(RoundTrip(tm, "If Year(At) = 1900 And Day(At) = 1 Then At = DateAdd(\"n\", 1, At)"), 0);
    TQTime out = tm.Read<TQTime>();
    EXPECT_EQ(out.hour, 13);
    EXPECT_EQ(out.minute, 46);
    EXPECT_EQ(out.second, 10);
  }
  for (short t : {11, 93}) {
    TestField ts("Stamp", t, sizeof(TQTimestamp));
    ts.Put(TQTimestamp{2024, 1, 2, 3, 4, 5, 123456789});
    // The script does not touch Stamp, so any difference comes from the conversion to a variant
    // and back: 123456789 returns as 123000000.
    ASSERT_EQ(RoundTrip(ts, "x = 1"), 0);
    TQTimestamp out = ts.Read<TQTimestamp>();
    EXPECT_EQ(out.year, 2024);
    EXPECT_EQ(out.day, 2);
    EXPECT_EQ(out.second, 5);
    EXPECT_EQ(out.fraction, 123000000u);  // cut to whole milliseconds
  }
  // A C type without a variant form is Empty in the script.
  TestField raw("Blob", -2, 4);
  raw.Put<std::int32_t>(0x01020304);
  // Declaring such a field still succeeds; only its value is absent from the script.
  ASSERT_EQ(host.SetScriptVariable(&raw.info, 1), 0);
  EXPECT_EQ(Condition("IsEmpty(Blob)"), 1);
  EXPECT_TRUE(text.GuardIntact() && longField.GuardIntact() && shortField.GuardIntact() && floatField.GuardIntact() &&
              doubleField.GuardIntact());
}

// A refused value must give -1, name its reason and leave every byte of the buffer as it was.
// Accepted values are only checked for success in the table; two of them are read back after the
// loop.
TEST_F(ScriptHost, ValuesAreConvertedToTheFieldsTypeOrRefused) {
  struct Case {
    short cType;
    TQLong bufferLength;
    const char* script;
    bool stored;
    const char* reason;  // part of the error text when refused
  };
  // The numeric refusals lie just or far outside the type: 40000 is above 32767 and 1.5E10 above
  // 2147483647. The case with a 1-byte buffer fails earlier than the others, when the field's
  // value is read for the script, so its script never runs.
  const Case cases[] = {
      {5, 2, "V = 40000", false, "in its field: the value is out of the range of a 16-bit integer"},
      {4, 4, "V = 1.5E10", false, "in its field: the value is out of the range of a 32-bit integer"},
      {5, 1, "V = 1", false, "Cannot read the value of 'V': its buffer holds 1 bytes, 2 are needed"},
      {7, 4, "V = 1E300", false, "in its field: the value is out of the range of a float"},
      {4, 4, "V = \"12x\"", false, "in its field: the text is not a number"},
      {11, 16, "V = \"no date\"", false, "in its field: the text is not a date"},
      {4, 4, "V = \"  12 \"", true, ""},
      {5, 2, "V = 2.5", true, ""},
      {11, 16, "V = \"2024-05-06 07:08:09\"", true, ""},
  };
  for (const Case& c : cases) {
    TestField f("V", c.cType, c.bufferLength);
    std::vector<char> before = f.storage;
    // The old value goes into the script before the new one is assigned, so a timestamp field
    // needs a real date rather than the fill bytes.
    if (c.cType == 11) f.Put(TQTimestamp{2000, 1, 1, 0, 0, 0, 0});
    before = f.storage;
    TQLong rc = RoundTrip(f, c.script);
    EXPECT_TRUE(f.GuardIntact()) << c.script;
    if (c.stored) {
      EXPECT_EQ(rc, 0) << c.script << "\n" << host.GetNativeErrorText();
      continue;
    }
    EXPECT_EQ(rc, -1) << c.script;
    // Compares the whole storage, not just the guard, so a partly written value would show too.
    EXPECT_EQ(f.storage, before) << c.script;
    EXPECT_NE(host.GetNativeErrorText().find(c.reason), std::string::npos)
        << host.GetNativeErrorText();
  }
  // 2.5 lies halfway between two integers and goes to the even one, 2, not up to 3.
  TestField rounded("V", 5, 2);
  ASSERT_EQ(RoundTrip(rounded, "V = 2.5"), 0);
  EXPECT_EQ(rounded.Read<std::int16_t>(), 2);  // rounded as CInt rounds
  TestField stamp("V", 11, 16);
  ASSERT_EQ(RoundTrip(stamp, "V = \"2024-05-06 07:08:09\""), 0);
  EXPECT_EQ(stamp.Read<TQTimestamp>().hour, 7);
}

TEST_F(ScriptHost, TextIsCutToTheBufferOnACharacterBoundary) {
  TestField f("T", 1, 6);
  // Ends the text at once, so the script does not start from the fill bytes.
  f.storage[0] = '\0';
  ASSERT_EQ(RoundTrip(f, "T = \"ab\xC3\xA9\xC3\xA9\""), 0);
  // 5 bytes fit before the terminator; the second two-byte character does not.
  EXPECT_STREQ(f.storage.data(), "ab\xC3\xA9");
  // The indicator counts the bytes kept, 2 for "ab" and 2 for the one accented character, not the
  // 6 bytes of the full text.
  EXPECT_EQ(f.indicator, 4);
  EXPECT_TRUE(f.GuardIntact());

  // A number assigned to a text field is stored as its text form.
  TestField number("N", 1, 16);
  ASSERT_EQ(RoundTrip(number, "N = 1 / 4"), 0);
  EXPECT_STREQ(number.storage.data(), "0.25");
}

TEST_F(ScriptHost, BooleanEmptyAndNullLeaveTheFieldUnchanged) {
  // These results count as success, yet nothing is written. The list also holds a Currency value,
  // which is treated the same way.
  for (const char* script : {"F = True", "F = Empty", "F = Null", "F = CCur(3)"}) {
    TestField f("F", 4, 4);
    f.Put<std::int32_t>(99);
    // Set to a known length so that an indicator changed to a null mark or to 0 would be noticed.
    f.indicator = 4;
    ASSERT_EQ(RoundTrip(f, script), 0) << script;
    EXPECT_EQ(f.Read<std::int32_t>(), 99) << script;
    EXPECT_EQ(f.indicator, 4) << script;
  }
}

TEST_F(ScriptHost, ConditionsOverAShortField) {
  TestField f("Level", 5, 2);
  f.Put<std::int16_t>(3);
  ASSERT_EQ(host.SetScriptVariable(&f.info, 1), 0);
  EXPECT_EQ(Condition("Level > 2"), 1);
  EXPECT_EQ(Condition("Level > 5"), 0);
  // A condition that yields Null is not an error; it takes the Else branch and gives 0.
  EXPECT_EQ(Condition("Null"), 0);
  // The text "3" compares equal to the number 3 in the field.
  EXPECT_EQ(Condition("Level = \"3\""), 1);
}

// Pins the whole error text: source, position, number, a marker line and the failing source line.
TEST_F(ScriptHost, SyntaxErrorGivesTheFormattedText) {
  TestField f("Level", 5, 2);
  ASSERT_EQ(host.SetScriptVariable(&f.info, 1), 0);
  // 5 is neither possible result, so the check after the failed call proves that holds was left
  // untouched.
  int holds = 5;
  EXPECT_EQ(host.EvaluateScript("Level >", 1, holds), -1);
  EXPECT_EQ(holds, 5);
  // The position refers to the built statement, not to the text passed in. "If Level >" has 10
  // characters and two spaces follow, so the unexpected Then starts at character 13, and 12 dashes
  // stand before the marker.
  EXPECT_EQ(host.GetNativeErrorText(),
            "Source:'VBScript compilation error'\n"
            "Line:1  Char:13\n"
            "Error:1023  'Expected expression'\n"
            "------------v\n"
            "If Level >  Then TQResult = 1 Else TQResult = 0");

  EXPECT_EQ(host.EvaluateScript("x = 1\ny = x / 0", 0, holds), -1);
  EXPECT_EQ(host.GetNativeErrorText(),
            "Source:'VBScript runtime error'\n"
            "Line:2  Char:1\n"
            "Error:11  'Division by zero'\n"
            "v\n"
            "y = x / 0");
  // A later success leaves the text of the last failure.
  EXPECT_EQ(host.EvaluateScript("z = 1", 0, holds), 0);
  EXPECT_NE(host.GetNativeErrorText().find("Division by zero"), std::string::npos);
}

TEST_F(ScriptHost, ConditionTooLongForItsStatementIsRefused) {
  // Starts with 5 characters and grows by 10 until it has 1105. The "If" frame adds 40 more, and
  // the resulting 1145 do not fit the limit of 1023.
  std::string text = "1 = 1";
  while (text.size() < 1100) text += " And 1 = 1";
  int holds = 5;
  EXPECT_EQ(host.EvaluateScript(text.c_str(), 1, holds), -1);
  EXPECT_EQ(holds, 5);
  EXPECT_NE(host.GetNativeErrorText().find("The condition is too long"), std::string::npos);
  // One that fits is evaluated whole.
  std::string fits = "1 = 1";
  while (fits.size() < 900) fits += " And 1 = 1";
  // The condition has 915 characters and the statement 955, so it fits. Only the last term is
  // false, so a result of 0 shows that the end was not cut off.
  EXPECT_EQ(Condition(fits + " And 1 = 2"), 0);
}

TEST_F(ScriptHost, VariableNamesComeFromTheAliasRule) {
  // The space cannot stand in a variable name, so the script must use the alias made from the
  // column name.
  TestField f("Order No", 4, 4);
  f.Put<std::int32_t>(12);
  ASSERT_EQ(host.SetScriptVariable(&f.info, 1), 0);
  EXPECT_EQ(Condition("Order_No_alias = 12"), 1);
  // The alias starts with an underscore, which the name check accepts as long as more characters
  // follow.
  TestField modified("$Modified", 4, 4);
  modified.Put<std::int32_t>(3);
  ASSERT_EQ(host.SetScriptVariable(&modified.info, 1), 0) << host.GetNativeErrorText();
  EXPECT_EQ(Condition("_Modified_alias = 3"), 1);

  // A name that is no plain identifier cannot smuggle statements into the script.
  TestField bad("a:b", 4, 4);
  EXPECT_EQ(host.SetScriptVariable(&bad.info, 1), -1);
  EXPECT_EQ(host.GetNativeErrorText(), "Invalid script variable name: 'a:b'");

  // Declared only: the design program's syntax test.
  TestField declared("Subject", 1, 0);
  declared.info.value = nullptr;
  // With assign 0 the call stops after declaring the name, so the null value pointer is never
  // read.
  ASSERT_EQ(host.SetScriptVariable(&declared.info, 0), 0);
  int holds = 0;
  EXPECT_EQ(host.EvaluateScript("MailSubject = \"Re: \" & Subject", 0, holds), 0);
}

TEST_F(ScriptHost, SecondCreateKeepsTheEngine) {
  TestField f("Kept", 4, 4);
  f.Put<std::int32_t>(5);
  ASSERT_EQ(host.SetScriptVariable(&f.info, 1), 0);
  // The second call finds the engine in place and returns 0 at once. A new engine would have lost
  // Kept, and the condition would fail.
  ASSERT_EQ(host.CreateScriptEngine(), 0);
  EXPECT_EQ(Condition("Kept = 5"), 1);
}

TEST_F(ScriptHost, RunawayScriptIsStopped) {
  // Short enough to keep the test quick. The limit is set while the engine already exists, so it
  // must reach the running engine.
  host.SetScriptTimeLimit(std::chrono::milliseconds(100));
  int holds = 0;
  // On Error Resume Next makes a script carry on after its errors, so this also shows that the
  // script cannot swallow the time limit error.
  EXPECT_EQ(host.EvaluateScript("On Error Resume Next\nDo\n  n = n + 1\nLoop", 0, holds), -1);
  EXPECT_NE(host.GetNativeErrorText().find("Error:18  'The script ran longer than its time limit of 100 ms"),
            std::string::npos)
      << host.GetNativeErrorText();
}

TEST(ScriptHostEngine, FailuresWithoutAnEngine) {
  CTQScript unknown("NoSuchLanguage");
  EXPECT_EQ(unknown.CreateScriptEngine(), -1);
  EXPECT_EQ(unknown.GetNativeErrorText(), "Could not find the Scripting engine.");

  // An object on which CreateScriptEngine was never called must refuse all work with -1, while
  // destroying is harmless and returns 0.
  CTQScript none;
  tagTQFieldInfo f;
  f.name = "x";
  int holds = 0;
  EXPECT_EQ(none.SetScriptVariable(&f, 1), -1);
  EXPECT_EQ(none.GetScriptVariable(&f), -1);
  EXPECT_EQ(none.EvaluateScript("x = 1", 0, holds), -1);
  EXPECT_EQ(none.StartScriptSession(), -1);
  EXPECT_EQ(none.DestroyScriptEngine(), 0);

  // The action module's pattern: an engine per evaluation, no variable survives.
  CTQScript host;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(host.CreateScriptEngine(), 0);
    ASSERT_EQ(host.StartScriptSession(), 0);
    // The first statement looks at carried before this round sets it. In the second round it would
    // be filled if anything had survived the engine's destruction.
    ASSERT_EQ(host.EvaluateScript("seen = IsEmpty(carried)\ncarried = 1", 0, holds), 0);
    ASSERT_EQ(host.EvaluateScript("seen", 1, holds), 0);
    EXPECT_EQ(holds, 1);
    host.EndScriptSession();
    host.DestroyScriptEngine();
  }
}
