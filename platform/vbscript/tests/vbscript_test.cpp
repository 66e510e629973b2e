// The engine through its host interfaces: expressions with their values and
// subtypes, programs, errors with numbers and positions, the sandbox and
// the time limit.
#include <gtest/gtest.h>

#include <optional>

#include "platform/vbscript/vbscoerce.h"
#include "platform/vbscript/vbsengine.h"

using namespace tqvbs;

namespace {

// Plays the part of a script host and checks what the engine gives back. Engine wires a
// RecordingSite to a new script engine and feeds it text; values come back as an expression's
// result or by reading a global variable through the script's dispatch, and errors arrive at the
// site, which keeps the latest. Most of the checking is done by tables whose rows each run in an
// engine of their own, with the program rows leaving their answer in the variable r. The remaining
// tests cover state kept between texts, the engine's life cycle and the limits on time, memory and
// nesting.
struct RecordedError {
  ExceptionInfo info;
  // Line and column both count from 0, so an error at the very start of a text is at 0, 0.
  std::uint32_t line = 0;
  std::int32_t column = 0;
  // Empty when the error lies past the last written line, as for a block still open after the
  // final newline.
  std::string lineText;
};

// A host that offers nothing: no locale, no named items, no document version. Scripts therefore
// run on the engine's defaults, and the locale row further down expects 1033 from the first
// GetLocale.
class RecordingSite : public ActiveScriptSite {
 public:
  Status GetLCID(std::uint32_t&) override { return Status::NotImplemented; }
  Status GetItemInfo(std::string_view) override { return Status::NotImplemented; }
  Status GetDocVersionString(std::string&) override { return Status::NotImplemented; }
  Status OnScriptTerminate() override { return Status::Ok; }
  Status OnStateChange(ScriptState) override { return Status::Ok; }
  // Copies every part out of the report into plain values, so the tests can look at them after the
  // call has ended. The source context is fetched only because it comes with the position, and is
  // dropped. A second error in the same text would replace the first.
  Status OnScriptError(const ScriptErrorReport& r) override {
    RecordedError e;
    r.GetExceptionInfo(e.info);
    std::uint32_t ctx;
    r.GetSourcePosition(ctx, e.line, e.column);
    r.GetSourceLineText(e.lineText);
    last = e;
    return Status::Ok;
  }
  Status OnEnterScript() override { return Status::Ok; }
  Status OnLeaveScript() override { return Status::Ok; }
  // Empty means that no error was reported since the last Run or Eval, as both clear it before
  // they start.
  std::optional<RecordedError> last;
};

class Engine {
 public:
  // Brings an engine to the point where text runs at once. The site must be set and InitNew called
  // before the parser takes any text; before that it answers Unexpected, as the life-cycle test
  // shows.
  Engine() {
    const ScriptEngineClass* cls = FindScriptEngineClass("vbscript");
    engine_ = cls->create();
    engine_->SetScriptSite(&site_);
    parse_ = engine_->QueryParse();
    parse_->InitNew();
    // Connected comes last: text given before this state is only queued, and Run would then return
    // without having executed anything.
    engine_->SetScriptState(ScriptState::Connected);
  }
  // Runs the text as statements, since the flags are 0. A script error shows up as the status
  // ErrorReported with its details in LastError(); clearing the record first keeps an older error
  // from being taken for this one.
  Status Run(const std::string& code) {
    site_.last.reset();
    return parse_->ParseScriptText(code, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
  }
  // The expression flag makes the engine evaluate the text and store the value in v. It also
  // decides the meaning of "=", which compares here but assigns in a statement. On failure the
  // expectation prints the recorded description, and the caller gets v as it stands.
  Variant Eval(const std::string& expr) {
    site_.last.reset();
    Variant v;
    Status st = parse_->ParseScriptText(expr, nullptr, nullptr, nullptr, 0, 0, kScriptTextIsExpression, &v, nullptr);
    EXPECT_EQ(st, Status::Ok) << expr << ": " << (site_.last ? site_.last->info.description : "");
    return v;
  }
  // Reads a global variable as a host would: the name is turned into an id, then the id is read as
  // a property. It works after a failed Run too, which the limit tests use to see how far a script
  // came.
  Variant Get(const std::string& name) {
    ScriptDispatch* d = nullptr;
    EXPECT_EQ(engine_->GetScriptDispatch(nullptr, d), Status::Ok);
    DispId id = 0;
    // An unknown name gives a marker text instead of a test failure, so a script stopped before it
    // created the variable can still be asked for it.
    if (d->GetIDsOfNames(name, 0x800, id) != Status::Ok) return Variant::String("<no such variable>");
    std::vector<Variant> none;
    Variant v;
    EXPECT_EQ(d->Invoke(id, 0x800, InvokeKind::PropertyGet, none, &v), Status::Ok);
    return v;
  }
  ActiveScript& Script() { return *engine_; }
  const std::optional<RecordedError>& LastError() const { return site_.last; }

 private:
  // Declared before engine_ and so destroyed after it: the engine holds a pointer to this site and
  // must not outlive it.
  RecordingSite site_;
  std::unique_ptr<ActiveScript> engine_;
  // Borrowed from engine_ and never deleted here.
  ActiveScriptParse* parse_ = nullptr;
};

// Null and arrays get fixed words before ToString is tried, so a row expecting Null has "Null"
// both as its subtype and as its text.
std::string Show(const Variant& v) {
  if (v.IsNull()) return "Null";
  if (v.IsArray()) return "<array>";
  return ToString(v);
}

struct ValueCase {
  // The text is UTF-8, with letters beyond ASCII written as hex escapes. Such an escape takes in
  // every hex digit that follows, which is why the letter b after one is written \x62.
  const char* code;
  // Compared as well as the text, because the same digits can belong to different subtypes: "1" &
  // "1" and 10 + 1 both show 11, the first as String, the second as Integer.
  const char* typeName;
  // Dates show as month/day/year. A time of midnight is left out, and a value on day zero shows
  // its time alone, so TimeSerial(13, 4, 5) reads 1:04:05 PM.
  const char* text;
};

}  // namespace

// Some results depend on how an operand was written. "10" = 10 is True because a literal is
// converted to match, while CStr(10) = CInt(10) compares a String with a number and is False. Null
// spreads unless the other side settles the matter: Null And False is False, Null And True stays
// Null. Byte functions see two bytes for each UTF-16 unit, low byte first: ChrW(8364) is hex 20AC,
// so AscB gives AC, or 172, and its second byte is 20, or 32.
TEST(VBScriptExpressions, ValuesAndSubtypes) {
  const ValueCase cases[] = {
      // arithmetic, promotion and overflow into the next subtype
      {"1 + 2", "Integer", "3"},
      {"32767 + 1", "Long", "32768"},
      {"2147483647 + 1", "Double", "2147483648"},
      {"1 + 2 * 3", "Integer", "7"},
      {"10 - 2 - 3", "Integer", "5"},
      {"7 / 2", "Double", "3.5"},
      {"1 / 3", "Double", "0.333333333333333"},
      {"0.1 + 0.2", "Double", "0.3"},
      {"1E+20 * 10", "Double", "1E+21"},
      {"0.0000001 * 1", "Double", "1E-07"},
      {"7 \\ 2", "Integer", "3"},
      {"-7 \\ 2", "Integer", "-3"},
      {"7.6 \\ 2", "Long", "4"},
      {"7 Mod 3", "Integer", "1"},
      {"-7 Mod 3", "Integer", "-1"},
      {"2 ^ 10", "Double", "1024"},
      {"-2 ^ 2", "Double", "-4"},
      {"2 ^ -1", "Double", "0.5"},
      {"True + True", "Integer", "-2"},
      {"CByte(200) + CByte(100)", "Integer", "300"},
      {"-(-32768)", "Long", "32768"},
      // '+' and '&' on text
      {"\"1\" + 1", "Double", "2"},
      {"\"1\" + \"1\"", "String", "11"},
      {"\"a\" & 1", "String", "a1"},
      {"1 & 2", "String", "12"},
      {"Null & \"a\"", "String", "a"},
      {"Empty + Empty", "Integer", "0"},
      {"Empty & \"x\"", "String", "x"},
      {"Null + 1", "Null", "Null"},
      // logic, bitwise on numbers, Null rules
      {"Not 0", "Integer", "-1"},
      {"Not True", "Boolean", "False"},
      {"5 And 3", "Integer", "1"},
      {"5 Or 3", "Integer", "7"},
      {"5 Xor 3", "Integer", "6"},
      {"True Eqv False", "Boolean", "False"},
      {"False Imp True", "Boolean", "True"},
      {"Null And False", "Boolean", "False"},
      {"Null Or True", "Boolean", "True"},
      {"Null And True", "Null", "Null"},
      {"Not 1 = 2", "Boolean", "True"},
      // comparison of mixed subtypes
      {"1 < 2", "Boolean", "True"},
      {"\"abc\" < \"abd\"", "Boolean", "True"},
      {"\"B\" > \"a\"", "Boolean", "False"},
      {"\"10\" = 10", "Boolean", "True"},
      {"CStr(10) = CInt(10)", "Boolean", "False"},
      {"Empty = 0", "Boolean", "True"},
      {"Empty = \"\"", "Boolean", "True"},
      {"3 > Null", "Null", "Null"},
      {"Nothing Is Nothing", "Boolean", "True"},
      // conversions
      {"CInt(2.5)", "Integer", "2"},
      {"CInt(3.5)", "Integer", "4"},
      {"CLng(\" 12 \")", "Long", "12"},
      {"CDbl(\"1,234.5\")", "Double", "1234.5"},
      {"CDbl(\"&HFF\")", "Double", "255"},
      {"CBool(\"true\")", "Boolean", "True"},
      {"CBool(0.1)", "Boolean", "True"},
      {"CByte(255)", "Byte", "255"},
      {"CCur(1.23456)", "Currency", "1.2346"},
      {"CSng(1.5)", "Single", "1.5"},
      {"CStr(True)", "String", "True"},
      {"CStr(-1.5E-3)", "String", "-0.0015"},
      // tests
      {"IsNumeric(\"12.5\")", "Boolean", "True"},
      {"IsNumeric(\"12x\")", "Boolean", "False"},
      {"IsDate(\"2024-02-29\")", "Boolean", "True"},
      {"IsDate(\"2023-02-29\")", "Boolean", "False"},
      {"IsEmpty(Empty)", "Boolean", "True"},
      {"IsNull(Null)", "Boolean", "True"},
      {"IsObject(Err)", "Boolean", "True"},
      {"VarType(\"a\")", "Integer", "8"},
      {"VarType(Array(1))", "Integer", "8204"},
      {"TypeName(1.5)", "String", "Double"},
      {"TypeName(Nothing)", "String", "Nothing"},
      {"IsArray(Array())", "Boolean", "True"},
      {"UBound(Array())", "Long", "-1"},
      {"UBound(Array(1, 2, 3))", "Long", "2"},
      {"Eval(\"1 + 1 = 2\")", "Boolean", "True"},
      {"vbTrue", "Integer", "-1"},
      {"Len(vbCrLf & vbTab)", "Long", "3"},
      // strings, counted in characters
      {"Len(\"h\xC3\xA9llo\")", "Long", "5"},
      {"Left(\"abcdef\", 2)", "String", "ab"},
      {"Right(\"abcdef\", 2)", "String", "ef"},
      {"Mid(\"abcdef\", 2, 3)", "String", "bcd"},
      {"Mid(\"h\xC3\xA9llo\", 2, 1)", "String", "\xC3\xA9"},
      {"Mid(\"abc\", 5)", "String", ""},
      {"InStr(\"abcabc\", \"c\")", "Long", "3"},
      {"InStr(4, \"abcabc\", \"c\")", "Long", "6"},
      {"InStr(1, \"ABC\", \"b\", 1)", "Long", "2"},
      {"InStr(\"ABC\", \"b\")", "Long", "0"},
      {"InStrRev(\"abcabc\", \"b\")", "Long", "5"},
      {"Replace(\"aXbXc\", \"X\", \"-\")", "String", "a-b-c"},
      {"Replace(\"aXbxc\", \"x\", \"-\", 1, -1, 1)", "String", "a-b-c"},
      {"Join(Split(\"a,b,,c\", \",\"), \";\")", "String", "a;b;;c"},
      {"UBound(Split(\"\"))", "Long", "-1"},
      {"UCase(\"\xC3\xA4\x62\")", "String", "\xC3\x84\x42"},
      {"LCase(\"ABC\")", "String", "abc"},
      {"\"[\" & Trim(\"  x  \") & \"]\" & LTrim(\" y\") & RTrim(\"z \")", "String", "[x]yz"},
      {"Space(3)", "String", "   "},
      {"String(3, \"ab\")", "String", "aaa"},
      {"StrComp(\"a\", \"B\", 1)", "Integer", "-1"},
      {"StrComp(\"a\", \"B\")", "Integer", "1"},
      {"StrReverse(\"abc\")", "String", "cba"},
      {"Chr(65) & Asc(\"a\")", "String", "A97"},
      {"Hex(255) & \" \" & Hex(-1) & \" \" & Oct(8)", "String", "FF FFFF 10"},
      // numbers
      {"Abs(-5)", "Integer", "5"},
      {"Int(-2.5)", "Double", "-3"},
      {"Fix(-2.5)", "Double", "-2"},
      {"Round(2.5)", "Double", "2"},
      {"Round(3.14159, 2)", "Double", "3.14"},
      {"Sgn(-3)", "Integer", "-1"},
      {"Sqr(16)", "Double", "4"},
      {"Round(Exp(Log(5)), 10)", "Double", "5"},
      {"Round(Atn(1) * 4, 5)", "Double", "3.14159"},
      {"FormatNumber(1234.5)", "String", "1,234.50"},
      {"FormatNumber(-0.5, 1, 0)", "String", "-.5"},
      {"FormatCurrency(-5)", "String", "($5.00)"},
      {"FormatPercent(0.125)", "String", "12.50%"},
      // dates
      {"DateSerial(2024, 2, 30)", "Date", "3/1/2024"},
      {"DateSerial(2024, 13, 1)", "Date", "1/1/2025"},
      {"#2024-01-31# + 1", "Date", "2/1/2024"},
      {"#3/1/2024# - #2/1/2024#", "Double", "29"},
      {"DateAdd(\"m\", 1, #1/31/2024#)", "Date", "2/29/2024"},
      {"DateAdd(\"h\", 25, #1/1/2024#)", "Date", "1/2/2024 1:00:00 AM"},
      {"DateDiff(\"d\", #1/1/2024#, #3/1/2024#)", "Long", "60"},
      {"DateDiff(\"m\", #12/31/2023#, #1/1/2024#)", "Long", "1"},
      {"DateDiff(\"n\", #10:00#, #11:30#)", "Long", "90"},
      {"DatePart(\"q\", #8/1/2024#)", "Integer", "3"},
      {"DatePart(\"y\", #2/1/2024#)", "Integer", "32"},
      {"Year(#7/4/1999#) & \"-\" & Month(#7/4/1999#) & \"-\" & Day(#7/4/1999#)", "String", "1999-7-4"},
      {"Hour(#1:45:10 PM#) & \":\" & Minute(#1:45:10 PM#) & \":\" & Second(#1:45:10 PM#)", "String", "13:45:10"},
      {"Weekday(#2024-01-01#)", "Integer", "2"},
      {"Weekday(#2024-01-01#, vbMonday)", "Integer", "1"},
      {"TimeSerial(13, 4, 5)", "Date", "1:04:05 PM"},
      {"CDate(\"2024-03-05 10:00\")", "Date", "3/5/2024 10:00:00 AM"},
      {"CDate(\"March 5, 2024\")", "Date", "3/5/2024"},
      {"DateValue(\"5 Mar 2024 10:00\")", "Date", "3/5/2024"},
      {"TimeValue(\"2024-03-05 10:00\")", "Date", "10:00:00 AM"},
      {"FormatDateTime(#2024-01-05 13:04:05#, 1)", "String", "Friday, January 5, 2024"},
      {"FormatDateTime(#2024-01-05 13:04:05#, 4)", "String", "13:04"},
      {"MonthName(2) & WeekdayName(1, True)", "String", "FebruarySun"},
      {"CDbl(#12/30/1899#)", "Double", "0"},
      {"CDbl(#12/29/1899 6:00#)", "Double", "-1.25"},
      // byte functions: a string's bytes are its UTF-16 units, low byte first
      {"LenB(\"abc\")", "Long", "6"},
      {"LenB(\"\")", "Long", "0"},
      {"LenB(ChrW(8364) & ChrW(-10179) & ChrW(-8704))", "Long", "6"},
      {"IsNull(LenB(Null))", "Boolean", "True"},
      {"AscB(\"A\")", "Integer", "65"},
      {"AscB(ChrW(8364))", "Integer", "172"},
      {"AscB(ChrB(200))", "Integer", "200"},
      {"MidB(\"abcd\", 3, 4)", "String", "bc"},
      {"MidB(\"abcd\", 5)", "String", "cd"},
      {"MidB(\"ab\", 9)", "String", ""},
      {"AscB(MidB(ChrW(8364), 2, 1))", "Integer", "32"},
  };
  // A new engine for each row, so no variable or locale setting carries over. The expectations do
  // not stop the loop, and one run lists every row that differs.
  for (const ValueCase& c : cases) {
    Engine e;
    Variant v = e.Eval(c.code);
    EXPECT_EQ(TypeNameOf(v), c.typeName) << c.code;
    EXPECT_EQ(Show(v), c.text) << c.code;
  }
}

// Whole programs, each leaving its answer in r, which is read back after the text has ended. The
// subtype is checked too: the factorial of 10 must have moved from Integer to Long on its way to
// 3628800.
TEST(VBScriptPrograms, ControlFlowProceduresAndArrays) {
  // Arguments are passed by reference unless marked ByVal, but parentheses make a copy: Call
  // Bump(x) raises x from 1 to 2, and Bump(x) then leaves it at 2. Assigning an array copies it,
  // so after b(0) = 9 the element a(0) is still 1 and r is "19". Under Resume Next an error inside
  // a Sub without its own handler leaves that Sub and goes on after the call, so Fails never sets
  // r and the result is just "11". Procedures may be called above their definition, as Later is.
  const ValueCase cases[] = {
      {"x = 5\nIf x > 3 Then\n r = \"big\"\nElseIf x > 1 Then\n r = \"mid\"\nElse\n r = \"small\"\nEnd If", "String", "big"},
      {"x = 2: If x > 3 Then r = 1 Else r = 2", "Integer", "2"},
      {"For i = 1 To 3: If i = 2 Then r = r & \"two\" Else r = r & i\nNext", "String", "1two3"},
      {"Select Case 4\n Case 1, 2\n r = \"a\"\n Case 3, 4\n r = \"b\"\n Case Else\n r = \"c\"\nEnd Select", "String", "b"},
      {"Select Case \"x\"\n Case \"y\": r = 1\n Case Else: r = 2\nEnd Select", "Integer", "2"},
      {"For i = 10 To 1 Step -3\n r = r & i & \",\"\nNext", "String", "10,7,4,1,"},
      {"r = 0\nFor i = 1 To 100\n If i > 4 Then Exit For\n r = r + i\nNext", "Integer", "10"},
      {"r = 0\nFor Each v In Array(1, 2, 3)\n r = r + v\nNext", "Integer", "6"},
      {"i = 0\nDo While i < 5\n i = i + 1\nLoop\nr = i", "Integer", "5"},
      {"i = 0\nDo\n i = i + 2\nLoop Until i >= 7\nr = i", "Integer", "8"},
      {"i = 0\nDo Until i = 3: i = i + 1: Loop: r = i", "Integer", "3"},
      {"i = 0\nDo\n i = i + 1\n If i = 4 Then Exit Do\nLoop\nr = i", "Integer", "4"},
      {"i = 0\nWhile i < 3\n i = i + 1\nWend\nr = i", "Integer", "3"},
      {"Function Fact(n)\n If n <= 1 Then\n Fact = 1\n Else\n Fact = n * Fact(n - 1)\n End If\nEnd Function\nr = Fact(10)", "Long", "3628800"},
      {"Sub Bump(ByRef a, ByVal b)\n a = a + 1\n b = b + 1\nEnd Sub\nx = 1: y = 1\nBump x, y\nr = x & \",\" & y", "String", "2,1"},
      {"Sub Bump(a)\n a = a + 1\nEnd Sub\nx = 1\nCall Bump(x)\nBump(x)\nr = x", "Integer", "2"},
      {"Function Twice(s)\n Twice = s & s\n Exit Function\n Twice = \"no\"\nEnd Function\nr = Twice(\"ab\")", "String", "abab"},
      {"r = Later(2)\nFunction Later(n)\n Later = n * 3\nEnd Function", "Integer", "6"},
      {"Dim a(2)\na(0) = \"x\": a(2) = \"z\"\nr = Join(a, \"-\")", "String", "x--z"},
      {"Dim a()\nReDim a(1)\na(1) = 7\nReDim Preserve a(3)\na(3) = 9\nr = a(1) + a(3) & \"/\" & UBound(a)", "String", "16/3"},
      {"Dim m(2, 3)\nm(2, 3) = 5\nr = m(2, 3) + UBound(m, 2)", "Long", "8"},
      {"a = Array(1, 2)\nb = a\nb(0) = 9\nr = a(0) & b(0)", "String", "19"},
      {"Dim a(1)\na(0) = 4\nErase a\nr = IsEmpty(a(0))", "Boolean", "True"},
      {"Const Rate = 0.5\nr = 10 * Rate", "Double", "5"},
      {"x = 1 + _\n  2 + _\n  3\nr = x", "Integer", "6"},
      {"' comment\nRem another comment\nr = 1 ' trailing\n", "Integer", "1"},
      {"Option Explicit\nDim r\nr = \"declared\"", "String", "declared"},
      {"On Error Resume Next\nx = 1 / 0\nr = Err.Number & \" \" & Err.Description\n", "String", "11 Division by zero"},
      {"On Error Resume Next\nx = 1 / 0\nOn Error GoTo 0\nr = Err.Number", "Long", "0"},
      {"On Error Resume Next\nErr.Raise 1000, \"mine\", \"custom\"\nr = Err.Number & Err.Source & Err.Description", "String", "1000minecustom"},
      {"On Error Resume Next\nx = CInt(\"a\")\nIf Err Then r = \"failed\"", "String", "failed"},
      {"Sub Fails()\n x = 1 / 0\n r = \"not reached\"\nEnd Sub\nOn Error Resume Next\nFails\nr = r & Err.Number", "String", "11"},
      {"Execute \"q = 41 + 1\"\nr = q", "Integer", "42"},
      {"x = 3\nr = Eval(\"x * 2\")", "Integer", "6"},
      {"Set o = Nothing\nr = o Is Nothing", "Boolean", "True"},
      {"s = \"\"\nFor i = 1 To 3\n For j = 1 To 2\n s = s & i & j & \" \"\n Next\nNext\nr = Trim(s)", "String", "11 12 21 22 31 32"},
      {"r = Err.Number", "Long", "0"},
      {"x = 3: y = \"3\"\nr = (x = \"3\") & \" \" & (x = y) & \" \" & (y > 10)", "String", "True False False"},
  };
  for (const ValueCase& c : cases) {
    Engine e;
    Status st = e.Run(c.code);
    // Fatal, unlike the checks below: after a failed run r holds nothing worth comparing. The
    // message carries the engine's own description of the error.
    ASSERT_EQ(st, Status::Ok) << c.code << "\n" << (e.LastError() ? e.LastError()->info.description : "");
    Variant v = e.Get("r");
    EXPECT_EQ(TypeNameOf(v), c.typeName) << c.code;
    EXPECT_EQ(Show(v), c.text) << c.code;
  }
}

// Every part of the report is compared exactly, so the wording of the messages and the way
// positions are counted are fixed by this table. A change to either has to be made here too.
TEST(VBScriptErrors, NumbersTextsAndPositions) {
  struct ErrorCase {
    const char* code;
    // 0 marks a row that must run without an error, such as the one-line If that ends in a bare
    // Else; the remaining fields are then unused.
    int number;
    const char* source;
    const char* description;
    std::uint32_t line;
    // Runtime errors point at the start of the failing statement, compilation errors at the token
    // in question. "x = (1 + 2" has ten characters, so the missing ')' is reported at column 10,
    // just behind the last one.
    std::int32_t column;
    const char* lineText;
  };
  const ErrorCase cases[] = {
      {"x = 1 / 0", 11, "VBScript runtime error", "Division by zero", 0, 0, "x = 1 / 0"},
      {"x = 1\n  y = \"a\" * 2", 13, "VBScript runtime error", "Type mismatch", 1, 2, "  y = \"a\" * 2"},
      {"Option Explicit\nDim a\nb = 1", 500, "VBScript runtime error", "Variable is undefined: 'b'", 2, 0, "b = 1"},
      {"Dim a(2)\na(3) = 1", 9, "VBScript runtime error", "Subscript out of range", 1, 0, "a(3) = 1"},
      {"x = CInt(40000)", 6, "VBScript runtime error", "Overflow", 0, 0, "x = CInt(40000)"},
      {"x = Null\ny = Len(Left(x, 1)) + CLng(x)", 94, "VBScript runtime error", "Invalid use of Null", 1, 0, "y = Len(Left(x, 1)) + CLng(x)"},
      {"Function F(n)\n  F = n / 0\nEnd Function\nx = F(1)", 11, "VBScript runtime error", "Division by zero", 1, 2, "  F = n / 0"},
      {"Sub S(a)\nEnd Sub\nS 1, 2", 450, "VBScript runtime error", "Wrong number of arguments or invalid property assignment: 'S'", 2, 0, "S 1, 2"},
      {"Const c = 1\nc = 2", 501, "VBScript runtime error", "Illegal assignment: 'c'", 1, 0, "c = 2"},
      {"x = AscB(\"\")", 5, "VBScript runtime error", "Invalid procedure call or argument: 'AscB'", 0, 0, "x = AscB(\"\")"},
      {"x = ChrB(256)", 5, "VBScript runtime error", "Invalid procedure call or argument: 'ChrB'", 0, 0, "x = ChrB(256)"},
      {"x = Mid(\"abc\", 0)", 5, "VBScript runtime error", "Invalid procedure call or argument", 0, 0, "x = Mid(\"abc\", 0)"},
      {"x = 5\ny = x.Value", 424, "VBScript runtime error", "Object required: 'x'", 1, 0, "y = x.Value"},
      {"y = Err.Bogus", 438, "VBScript runtime error", "Object doesn't support this property or method: 'Err.Bogus'", 0, 0, "y = Err.Bogus"},
      {"Err.Raise vbObjectError + 1, \"Job\", \"Record refused\"", 1, "Job", "Record refused", 0, 0, "Err.Raise vbObjectError + 1, \"Job\", \"Record refused\""},
      {"s = Space(9000000)\n  s = s & s", 14, "VBScript runtime error", "Out of string space", 1, 2, "  s = s & s"},
      {"Dim a(100000, 100000)", 7, "VBScript runtime error", "Out of memory", 0, 0, "Dim a(100000, 100000)"},
      {"Function R(n)\n R = R(n + 1)\nEnd Function\nx = R(1)", 28, "VBScript runtime error", "Out of stack space", 1, 1, " R = R(n + 1)"},
      // nothing reaches outside the script
      {"Set fs = CreateObject(\"Scripting.FileSystemObject\")", 429, "VBScript runtime error", "ActiveX component can't create object: 'Scripting.FileSystemObject'", 0, 0, "Set fs = CreateObject(\"Scripting.FileSystemObject\")"},
      {"Set o = GetObject(\"winmgmts:\")", 429, "VBScript runtime error", "ActiveX component can't create object: 'winmgmts:'", 0, 0, "Set o = GetObject(\"winmgmts:\")"},
      {"MsgBox \"hello\"", 70, "VBScript runtime error", "Permission denied: 'MsgBox'", 0, 0, "MsgBox \"hello\""},
      {"x = InputBox(\"name?\")", 70, "VBScript runtime error", "Permission denied: 'InputBox'", 0, 0, "x = InputBox(\"name?\")"},
      // compilation errors point at the offending token
      {"x = (1 + 2", 1006, "VBScript compilation error", "Expected ')'", 0, 10, "x = (1 + 2"},
      {"x = 1 +", 1023, "VBScript compilation error", "Expected expression", 0, 7, "x = 1 +"},
      {"If x > 1  Then y = 1 Else", 0, "", "", 0, 0, ""},
      {"x = \"abc", 1033, "VBScript compilation error", "Unterminated string constant", 0, 4, "x = \"abc"},
      {"If x Then\n y = 1\n", 1014, "VBScript compilation error", "Expected 'End'", 2, 0, ""},
      {"For i = 1 To 2\n x = i\n", 1020, "VBScript compilation error", "Expected 'Next'", 2, 0, ""},
      {"x = 1 y", 1025, "VBScript compilation error", "Expected end of statement", 0, 6, "x = 1 y"},
      {"Exit Do", 1039, "VBScript compilation error", "Invalid 'exit' statement", 0, 5, "Exit Do"},
      {"Dim a, a", 1041, "VBScript compilation error", "Name redefined", 0, 7, "Dim a, a"},
      {"x = 1 ? 2", 1032, "VBScript compilation error", "Invalid character", 0, 6, "x = 1 ? 2"},
      {"Foo(1, 2)", 1044, "VBScript compilation error", "Cannot use parentheses when calling a Sub", 0, 3, "Foo(1, 2)"},
      {"Dim a(n)", 1026, "VBScript compilation error", "Expected integer constant", 0, 6, "Dim a(n)"},
  };
  for (const ErrorCase& c : cases) {
    Engine e;
    Status st = e.Run(c.code);
    if (c.number == 0) {
      EXPECT_EQ(st, Status::Ok) << c.code;
      // No error was recorded, so the checks below would read an empty optional.
      continue;
    }
    ASSERT_EQ(st, Status::ErrorReported) << c.code;
    ASSERT_TRUE(e.LastError()) << c.code;
    const RecordedError& r = *e.LastError();
    EXPECT_EQ(r.info.code, c.number) << c.code;
    EXPECT_EQ(r.info.source, c.source) << c.code;
    EXPECT_EQ(r.info.description, c.description) << c.code;
    EXPECT_EQ(r.line, c.line) << c.code;
    EXPECT_EQ(r.column, c.column) << c.code;
    EXPECT_EQ(r.lineText, c.lineText) << c.code;
  }
}

// One engine takes several texts in turn. The function of the first text is called by the second,
// and a value put in by the host is seen by the last.
TEST(VBScriptEngine, VariablesSurviveBetweenTextsAndStartLineOffsetsErrors) {
  Engine e;
  ASSERT_EQ(e.Run("Dim Total\nFunction AddTo(n)\n Total = Total + n\nEnd Function"), Status::Ok);
  ASSERT_EQ(e.Run("AddTo 5\nAddTo 7"), Status::Ok);
  // Asked for in lower case although declared as Total, since names ignore case. The variable
  // starts out Empty, which adds as 0, so 5 and 7 make 12.
  EXPECT_EQ(Show(e.Get("total")), "12");

  ScriptDispatch* d = nullptr;
  ASSERT_EQ(e.Script().GetScriptDispatch(nullptr, d), Status::Ok);
  // Starts at -1 so that the check below can tell a written 0 from an untouched id. As 0 stands
  // for no member, invoking it must fail with MemberNotFound.
  DispId id = -1;
  EXPECT_EQ(d->GetIDsOfNames("NoSuchName", 0x800, id), Status::UnknownName);
  EXPECT_EQ(id, 0);
  std::vector<Variant> none;
  EXPECT_EQ(d->Invoke(0, 0x800, InvokeKind::PropertyGet, none, nullptr), Status::MemberNotFound);
  ASSERT_EQ(d->GetIDsOfNames("TOTAL", 0x800, id), Status::Ok);
  // A property put takes the new value as its argument. It replaces the number 12 by a String, so
  // the script's next join yields "xy".
  std::vector<Variant> value{Variant::String("x")};
  ASSERT_EQ(d->Invoke(id, 0x800, InvokeKind::PropertyPut, value, nullptr), Status::Ok);
  ASSERT_EQ(e.Run("y = Total & \"y\""), Status::Ok);
  EXPECT_EQ(Show(e.Get("y")), "xy");
}

// Error 18 must end the script for good. If Resume Next could catch it, a script would go on after
// each timeout and the host would never get control back.
TEST(VBScriptEngine, RunawayScriptIsStoppedEvenUnderResumeNext) {
  // Four ways never to end: an empty loop, a loop under Resume Next, a loop inside a Sub whose
  // caller has Resume Next, and a For whose body sets its counter back. In the last one i goes
  // from 1 to 2, is set to 1 again and never passes the end value 2.
  const char* loops[] = {
      "Do\nLoop",
      "On Error Resume Next\nWhile True\n x = x + 1\nWend",
      "Sub Forever()\n Do: Loop\nEnd Sub\nOn Error Resume Next\nForever\nr = 1",
      "For i = 1 To 2\n i = 1\nNext",
  };
  for (const char* code : loops) {
    Engine e;
    // Must be set before Run, which does not return until the script has ended or been stopped.
    e.Script().SetTimeLimit(std::chrono::milliseconds(100));
    ASSERT_EQ(e.Run(code), Status::ErrorReported) << code;
    EXPECT_EQ(e.LastError()->info.code, 18) << code;
    EXPECT_NE(e.LastError()->info.description.find("time limit of 100 ms"), std::string::npos);
    // Only the third script assigns r, right after the call that never returns. A 1 would mean
    // that the timeout was treated as an ordinary error and skipped.
    EXPECT_NE(Show(e.Get("r")), "1") << code;
  }
}

// Works on the bare interfaces, because the Engine helper would already have brought the engine
// past the states looked at here. The site comes first so that it outlives the engine.
TEST(VBScriptEngine, StatesAndTextGivenBeforeStart) {
  RecordingSite site;
  // Spelled with capitals here and in lower case in the helper: both must find the engine, while
  // an unknown language gives null.
  auto engine = FindScriptEngineClass("VBScript")->create();
  EXPECT_EQ(FindScriptEngineClass("JScript"), nullptr);
  ActiveScriptParse* parse = engine->QueryParse();
  // Neither a site nor InitNew yet, so the text is refused, not queued.
  EXPECT_EQ(parse->ParseScriptText("x = 1", nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr), Status::Unexpected);
  ASSERT_EQ(engine->SetScriptSite(&site), Status::Ok);
  ASSERT_EQ(parse->InitNew(), Status::Ok);
  // Queued until the engine starts.
  ASSERT_EQ(parse->ParseScriptText("x = 41 + 1", nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr), Status::Ok);
  ScriptDispatch* d = nullptr;
  ASSERT_EQ(engine->GetScriptDispatch(nullptr, d), Status::Ok);
  DispId id = 0;
  // The dispatch can be had before the start, but the queued text has not run and x does not exist
  // yet.
  EXPECT_EQ(d->GetIDsOfNames("x", 0, id), Status::UnknownName);
  ASSERT_EQ(engine->SetScriptState(ScriptState::Connected), Status::Ok);
  // Connecting has run the queued text. The dispatch fetched earlier sees the new variable, so it
  // need not be fetched again.
  ASSERT_EQ(d->GetIDsOfNames("x", 0, id), Status::Ok);
  ASSERT_EQ(engine->SetScriptState(ScriptState::Disconnected), Status::Ok);
  ASSERT_EQ(engine->Close(), Status::Ok);
  ScriptState state;
  engine->GetScriptState(state);
  EXPECT_EQ(state, ScriptState::Closed);
  // Closing is final for the parser: it refuses text as it did before the set-up. The pointer
  // itself may still be used, because the engine object is alive until the end of the test.
  EXPECT_EQ(parse->ParseScriptText("x = 1", nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr), Status::Unexpected);
}

// Each value here is held only by the one before it, so dropping the first frees the entire chain.
// Done by plain nested destruction, that would take stack for every link and overflow it, so the
// engine has to free such chains step by step.
TEST(VBScriptEngine, LongChainsOfValuesAreFreedWithoutDeepRecursion) {
  Engine e;
  // Three kinds of chain: arrays inside arrays and linked class instances, 300000 deep each, then
  // dictionaries, 100000 deep. A chain goes only with its last outside reference. Both n and head
  // point at the newest node, so both are cleared; top keeps the outermost dictionary while d
  // moves inwards, so clearing top is what frees that chain.
  ASSERT_EQ(e.Run("For i = 1 To 300000\n a = Array(a)\nNext\na = Empty\n"
                  "Class Node\n Public Nxt\nEnd Class\nSet head = Nothing\nFor i = 1 To 300000\n Set n = New Node\n Set n.Nxt = head\n Set head = n\nNext\n"
                  "Set n = Nothing\nSet head = Nothing\n"
                  "Set d = CreateObject(\"Scripting.Dictionary\")\nSet top = d\nFor i = 1 To 100000\n"
                  " Set inner = CreateObject(\"Scripting.Dictionary\")\n d.Add 1, inner\n Set d = inner\nNext\n"
                  "Set d = Nothing\nSet top = Nothing\nr = 1"),
            Status::Ok)
      << e.LastError()->info.description;
  // r is set by the last statement, so the 1 shows that all three chains were freed and the script
  // went on.
  EXPECT_EQ(Show(e.Get("r")), "1");
}

// Deep nesting must come back as an ordinary script error, not exhaust the host's stack. Brackets,
// long sums and nested blocks are tried separately, each 3000 levels deep.
TEST(VBScriptEngine, DeepNestingEndsWithOutOfStackSpace) {
  std::string parens = "x = " + std::string(3000, '(') + "1" + std::string(3000, ')');
  std::string chain = "x = 1";
  // Flat to read, but + groups to the left: 1 + 1 + 1 is (1 + 1) + 1, so each further term puts
  // the sum so far one level deeper.
  for (int i = 0; i < 3000; ++i) chain += " + 1";
  std::string blocks;
  for (int i = 0; i < 3000; ++i) blocks += "If 1 Then\n";
  // Every block is closed, so the only thing wrong with the text is its depth; an open If would be
  // error 1014 instead.
  for (int i = 0; i < 3000; ++i) blocks += "End If\n";
  for (const std::string& code : {parens, chain, blocks}) {
    Engine e;
    ASSERT_EQ(e.Run(code), Status::ErrorReported);
    EXPECT_EQ(e.LastError()->info.code, 28);
  }
  Engine e;
  // The other side of the limit: 50 brackets must still be accepted.
  EXPECT_EQ(e.Run("x = " + std::string(50, '(') + "1" + std::string(50, ')')), Status::Ok);
}

// Classes, With, GetRef and the built-in objects, tried mostly through short programs that join
// several results into one string, so a single comparison covers a whole sequence of steps.
TEST(VBScriptLanguage, ClassesWithRegExpDictionaryAndHelpers) {
  // Shared by all rows. A new Counter starts at 10 with the label "c", ignores a negative Count,
  // returns itself from Bump so that calls can be chained, and answers Describe when called
  // without a member name.
  const char* kCounter =
      "Class Counter\n"
      " Private m_count\n"
      " Public Label, Slots(2)\n"
      " Private Sub Class_Initialize()\n  m_count = 10\n  Label = \"c\"\n End Sub\n"
      " Public Property Get Count()\n  Count = m_count\n End Property\n"
      " Public Property Let Count(v)\n  If v < 0 Then Exit Property\n  m_count = v\n End Property\n"
      " Public Function Bump(by)\n  m_count = m_count + by\n  Set Bump = Me\n End Function\n"
      " Public Default Function Describe()\n  Describe = Label & Count\n End Function\n"
      "End Class\n";
  const ValueCase cases[] = {
      // midnight and times on the day zero show as times
      {"r = CStr(TimeSerial(0, 0, 0)) & \"|\" & TimeValue(\"00:00\") & \"|\" & #00:00# & \"|\" & CDate(0)", "String",
       "12:00:00 AM|12:00:00 AM|12:00:00 AM|12:00:00 AM"},
      {"r = CStr(#12/31/1899#) & \"|\" & #1/1/2024 00:00#", "String", "12/31/1899|1/1/2024"},
      // classes: fields, properties, methods, Me, the default method
      {"Set c = New Counter\nc.Count = 5\nc.Count = -1\nc.Bump(2).Bump 3\nr = c.Count & c.Label & TypeName(c)", "String",
       "10cCounter"},
      {"Set c = New Counter\nc.Slots(1) = \"x\"\nc.Label = \"L\"\nr = c.Slots(1) & c()", "String", "xL10"},
      {"Set a = New Counter\nSet b = a\nb.Count = 1\nr = a.Count & (a Is b) & IsObject(a)", "String", "1TrueTrue"},
      {"Dim log\nClass Tracer\n Sub Class_Terminate()\n  log = log & \"end\"\n End Sub\nEnd Class\n"
       "Set t = New Tracer\nlog = \"start,\"\nSet t = Nothing\nr = log",
       "String", "start,end"},
      {"Set c = New Counter\nOn Error Resume Next\nx = c.m_count\nr = Err.Number", "Long", "438"},
      {"Class Holder\n Private o\n Public Property Set Obj(v)\n  Set o = v\n End Property\n"
       " Public Property Get Obj()\n  Set Obj = o\n End Property\n"
       " Private Function Helper()\n  Helper = \"h\"\n End Function\n"
       " Public Function UseHelper()\n  UseHelper = Helper() & Helper\n End Function\nEnd Class\n"
       "Set p = New Holder\nSet p.Obj = New RegExp\np.Obj.Pattern = \"x\"\nr = p.Obj.Pattern & p.UseHelper()",
       "String", "xhh"},
      // With, nested, on an object and through a method
      {"Set c = New Counter\nWith c\n .Label = \"w\"\n .Bump 1\n With .Bump(1)\n  r = .Describe()\n End With\nEnd With", "String",
       "w12"},
      // GetRef
      {"Function Twice(n)\n Twice = n * 2\nEnd Function\nSet f = GetRef(\"Twice\")\nr = f(21)", "Integer", "42"},
      // RegExp
      {"Set re = New RegExp\nre.Pattern = \"(\\w+)@(\\w+)\\.com\"\nre.Global = True\n"
       "Set ms = re.Execute(\"ann@a.com, bob@b.com\")\n"
       "For Each m In ms\n r = r & m.FirstIndex & \":\" & m.SubMatches(0) & \"/\" & m.SubMatches.Item(1) & \";\"\nNext\n"
       "r = r & ms.Count & ms(1).Value & ms.Item(0).Length",
       "String", "0:ann/a;11:bob/b;2bob@b.com9"},
      {"Set re = CreateObject(\"VBScript.RegExp\")\nre.Pattern = \"o\"\nr = re.Replace(\"foo\", \"0\")\nre.Global = True\n"
       "r = r & \"|\" & re.Replace(\"foo\", \"0\") & \"|\" & re.Test(\"bar\")",
       "String", "f0o|f00|False"},
      {"Set re = New RegExp\nre.Pattern = \"(\\d+)-(\\d+)\"\nre.Global = True\nr = re.Replace(\"1-2 and 30-40\", \"$2-$1 [$&] $$\")",
       "String", "2-1 [1-2] $ and 40-30 [30-40] $"},
      {"Set re = New RegExp\nre.Pattern = \"^B.\"\nre.IgnoreCase = True\nre.MultiLine = True\nre.Global = True\n"
       "r = re.Execute(\"a\" & vbLf & \"bc\" & vbLf & \"BD\").Count",
       "Long", "2"},
      {"Set re = New RegExp\nre.Pattern = \"x*\"\nre.Global = True\nr = re.Replace(\"h\xC3\xA9\", \"-\") & re.Execute(\"\xC3\xA9x\")(1).FirstIndex",
       "String", "-h-\xC3\xA9-1"},
      // Scripting.Dictionary
      {"Set d = CreateObject(\"Scripting.Dictionary\")\nd.Add \"b\", 1\nd.Add 2, \"two\"\nd(\"a\") = 3\nd.Item(\"b\") = 4\n"
       "d.Key(\"a\") = \"z\"\nr = d.Count & Join(d.Keys, \",\") & d.Exists(2) & d.Exists(\"2\") & d(\"b\") & d.Item(2)\n"
       "d.Remove \"b\"\nFor Each k In d\n r = r & \"|\" & k\nNext",
       "String", "3b,2,zTrueFalse4two|2|z"},
      {"Set d = CreateObject(\"scripting.dictionary\")\nd.CompareMode = vbTextCompare\nd.Add \"Key\", 1\nx = d(\"missing\")\n"
       "r = d.Exists(\"KEY\") & d.Count & IsEmpty(x)\nd.RemoveAll\nr = r & d.Count & UBound(d.Items)",
       "String", "True2True0-1"},
      {"Set d = CreateObject(\"Scripting.Dictionary\")\nd.Add 1, \"a\"\nOn Error Resume Next\nd.Add 1, \"b\"\nr = Err.Number\n"
       "Err.Clear\nd.Remove \"none\"\nr = r & \" \" & Err.Number",
       "String", "457 32811"},
      // Escape, Unescape, RGB, locale
      {"r = Escape(\"a b&c/\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\")", "String", "a%20b%26c/%E9%u20AC%uD83D%uDE00"},
      {"r = Unescape(\"a%20b%E9%u20AC%uD83D%uDE00%zz%u12%\") & Unescape(\"%uD83Dx\")", "String",
       "a b\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80%zz%u12%\xEF\xBF\xBDx"},
      {"r = RGB(1, 2, 3) & \" \" & RGB(300, 0, 0) & \" \" & (RGB(255, 255, 255) = vbWhite)", "String", "197121 255 True"},
      {"a = GetLocale()\nb = SetLocale(\"de-de\")\nc = SetLocale(1036)\nr = a & \" \" & b & \" \" & c & \" \" & GetLocale()",
       "String", "1033 1033 1031 1036"},
  };
  for (const ValueCase& c : cases) {
    Engine e;
    // The class is given as a text of its own, so each row also relies on classes staying known to
    // later texts, and a row's own lines start at 0.
    ASSERT_EQ(e.Run(kCounter), Status::Ok);
    Status st = e.Run(c.code);
    ASSERT_EQ(st, Status::Ok) << c.code << "\n" << (e.LastError() ? e.LastError()->info.description : "");
    Variant v = e.Get("r");
    EXPECT_EQ(TypeNameOf(v), c.typeName) << c.code;
    EXPECT_EQ(Show(v), c.text) << c.code;
  }
}

// Only the numbers are compared here; the description is printed to help when a row fails.
TEST(VBScriptLanguage, ErrorsOfTheNewConstructs) {
  struct Case {
    const char* code;
    int number;
  };
  // An unknown class gives 506, yet an unknown or refused CreateObject name gives 429, and so does
  // a Dictionary asked for on another machine. The pattern (a+)+$ can split 5000 letters a in a
  // vast number of ways before the final b defeats it; the matcher must give up with error 28, not
  // keep trying. With tells Nothing, error 91, from a value that is no object, error 424. Blocks
  // left open are 1014, as for If.
  const Case cases[] = {
      {"Set x = New NoSuchClass", 506},
      {"Set f = GetRef(\"NoSuchProc\")", 5},
      {"Set o = CreateObject(\"WScript.Shell\")", 429},
      {"Set o = CreateObject(\"ADODB.Stream\")", 429},
      {"Set o = CreateObject(\"Scripting.Dictionary\", \"otherhost\")", 429},
      {"Set re = New RegExp\nre.Pattern = \"(\"\nx = re.Test(\"a\")", 5017},
      {"Set re = New RegExp\nre.Pattern = \"(a+)+$\"\nx = re.Test(String(5000, \"a\") & \"b\")", 28},
      {"x = RGB(-1, 0, 0)", 5},
      {"x = SetLocale(\"xx-yy\")", 5},
      {"Class A\n Sub S()\n End Sub\n", 1014},
      {"Class A\n Sub S()\n  Exit Property\n End Sub\nEnd Class", 1039},
      {"With Nothing\nEnd With", 91},
      {"x = 1\nWith x\nEnd With", 424},
      {"With New RegExp\n .Pattern = \"a\"\n", 1014},
      {"Set d = CreateObject(\"Scripting.Dictionary\")\nd.Add Array(1), 1", 13},
  };
  for (const Case& c : cases) {
    Engine e;
    ASSERT_EQ(e.Run(c.code), Status::ErrorReported) << c.code;
    EXPECT_EQ(e.LastError()->info.code, c.number) << c.code << ": " << e.LastError()->info.description;
  }
}

// The budget covers all the script's values together, so it also ends scripts whose single values
// are each small enough. As with the time limit, Resume Next must not catch it.
TEST(VBScriptEngine, MemoryBudgetEndsTheScriptWithOutOfMemory) {
  // Growth by array elements, by variables made with Execute, by dictionary entries, by linked
  // objects, and by a single Array call. The strings have 2000000 characters, far below the
  // 9000000 accepted for one string elsewhere, so only their sum can be refused: the 20 in the
  // last row come to 40000000.
  const char* hogs[] = {
      // the growth that took an engine to gigabytes: each value under its own cap
      "s = Space(2000000)\nDim a()\nReDim a(1000)\nFor i = 0 To 1000\n a(i) = s & i\nNext",
      "On Error Resume Next\ns = Space(2000000)\nFor i = 0 To 1000\n Execute \"v\" & i & \" = s & i\"\nNext\nr = 1",
      "Set d = CreateObject(\"Scripting.Dictionary\")\nFor i = 1 To 10000000\n d.Add i, i\nNext",
      "Class Node\n Public Nxt\nEnd Class\nSet head = Nothing\nDo\n Set n = New Node\n Set n.Nxt = head\n Set head = n\nLoop",
      "s = Space(2000000)\nx = Array(s, s, s, s, s, s, s, s, s, s, s, s, s, s, s, s, s, s, s, s)",
  };
  for (const char* code : hogs) {
    Engine e;
    // 16 shifted left by 20 is 16777216 bytes. The limit must be in place before the script starts
    // to allocate.
    e.Script().SetMemoryLimit(std::int64_t{16} << 20);
    ASSERT_EQ(e.Run(code), Status::ErrorReported) << code;
    EXPECT_EQ(e.LastError()->info.code, 7) << code << ": " << e.LastError()->info.description;
    EXPECT_EQ(e.LastError()->info.description, "Out of memory");
    // The second script sets r to 1 after its loop, which it could reach only if Resume Next had
    // carried it past the error.
    EXPECT_NE(Show(e.Get("r")), "1") << code;
  }
  // The budget counts what the script keeps between texts, and freed values
  // give their room back.
  Engine e;
  e.Script().SetMemoryLimit(std::int64_t{16} << 20);
  // About 12000000 characters in three strings, which fit into the 16777216 bytes.
  ASSERT_EQ(e.Run("a = Space(4000000)\nb = a & \"b\"\nc = a & \"c\""), Status::Ok);
  // With d and e the total would be about 20000000. The text is small by itself and fails only
  // because a, b and c from the earlier one still count.
  ASSERT_EQ(e.Run("d = a & \"d\"\ne = a & \"e\""), Status::ErrorReported);
  EXPECT_EQ(e.LastError()->info.code, 7);
  // Runs in the same engine after the failure, so running out of memory does not end the engine
  // itself. Emptying the variables must give their room back.
  ASSERT_EQ(e.Run("a = Empty: b = Empty: c = Empty: d = Empty: e = Empty"), Status::Ok);
  // Twenty strings of 4000000 characters make 80000000 in all, so the loop can finish only if each
  // old x is freed when it is replaced. The last one has "20" appended, hence 4000002.
  ASSERT_EQ(e.Run("For i = 1 To 20\n x = Space(4000000) & i\nNext\nr = Len(x)"), Status::Ok);
  EXPECT_EQ(Show(e.Get("r")), "4000002");
}
