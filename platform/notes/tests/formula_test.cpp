// The formula engine against a table of expressions on one document: list
// semantics, the missing-item rules, dates against dates and times, @Like and
// @Matches patterns, type errors; and compile errors with their positions.
#include <cstring>

#include "platform/notes/tests/notes_env.h"

namespace notestest {
namespace {

class Formulas : public NotesTest {
 protected:
  // The base class sets up before the database is made, and TearDown undoes the steps in reverse:
  // the note first, then its database, then the base class.
  void SetUp() override {
    NotesTest::SetUp();
    db = fx::Database("formulas.nsf");
    ASSERT_NE(db, 0u);
    // The expected results in the tables are worked out from these values, so changing one means
    // recalculating them. The 30 seconds in When give the difference of 30, "b" being second in
    // Names gives @Member its 2, and Zero is negative zero so that comparing it with 0 covers the
    // sign.
    id = fx::Document(db, {{"Form", std::string("Order")},
                           {"Amount", 750.0},
                           {"Names", std::vector<std::string>{"a", "b", "c"}},
                           {"Nums", std::vector<double>{1, 2, 3}},
                           {"Empty", std::string("")},
                           {"NoNums", std::vector<double>{}},
                           {"When", Local(1997, 3, 15, 10, 20, 30)},
                           {"Day", Local(1997, 3, 15)},
                           {"Para", std::string("line1\nline2")},
                           {"Zero", -0.0}});
    ASSERT_NE(id, 0u);
    ASSERT_EQ(NSFNoteOpen(db, id, 0, &note), NOERROR);
  }
  void TearDown() override {
    NSFNoteClose(note);
    NSFDbClose(db);
    NotesTest::TearDown();
  }

  // The result as text: numbers and texts joined by ';', "!status" on failure.
  std::string Eval(const std::string& formula) {
    // The compiler is given LMBCS, so UTF-8 source is translated first; its length is passed as a
    // WORD, which limits a formula here to 65535 bytes.
    std::string src = Utf8ToLmbcs(formula);
    FORMULAHANDLE f;
    WORD len;
    STATUS err;
    STATUS s = NSFFormulaCompile(nullptr, 0, src.data(), WORD(src.size()), &f, &len, &err, nullptr, nullptr, nullptr,
                                 nullptr);
    if (s) return "!compile " + std::to_string(s);
    HCOMPUTE hc;
    // The formula block is unlocked and freed right after the start, before the status is looked
    // at, so a failed start leaks nothing. It also means that the evaluation below runs when the
    // compiled formula's memory is already gone.
    s = NSFComputeStart(0, OSLockObject(f), &hc);
    OSUnlockObject(f);
    OSMemFree(f);
    if (s) return "!start " + std::to_string(s);
    DHANDLE result;
    WORD rlen;
    BOOL matches;
    // The computation is stopped before the status is tested, so both outcomes release it. A
    // failure here gives a bare "!" and the number, while compile and start failures carry a word
    // as well, so neither can pass for an evaluation error in the tables.
    s = NSFComputeEvaluate(hc, note, &result, &rlen, &matches, nullptr, nullptr);
    NSFComputeStop(hc);
    if (s) return "!" + std::to_string(s);
    const char* p = static_cast<const char*>(OSLockObject(result));
    // The result begins with two little-endian words, the type and the number of elements. The
    // BYTE casts keep a char of 0x80 or more from being sign-extended into the upper bits.
    WORD type = WORD(BYTE(p[0]) | BYTE(p[1]) << 8), n = WORD(BYTE(p[2]) | BYTE(p[3]) << 8);
    std::string out;
    if (type == TYPE_NUMBER_RANGE) {
      for (WORD i = 0; i < n; ++i) {
        double d;
        // Numbers start at byte 6, after the type, the count and one more word, and lie 8 bytes
        // apart: three of them are at 6, 14 and 22. Those offsets are not multiples of 8, hence
        // the memcpy instead of a cast pointer.
        std::memcpy(&d, p + 6 + i * 8, 8);
        char b[32];
        // %g keeps six significant digits and drops trailing zeros, so 750.0 becomes "750"; a row
        // whose result needs more digits would be compared rounded.
        std::snprintf(b, sizeof b, "%g", d);
        out += (i ? ";" : "") + std::string(b);
      }
    } else if (type == TYPE_TIME_RANGE) {
      for (WORD i = 0; i < n; ++i) {
        TIMEDATE t;
        std::memcpy(&t, p + 6 + i * 8, 8);
        out += (i ? ";" : "") + TimeText(t);
      }
    } else {
      // Any other type is read as a text list: one length word per element from byte 4 on, then
      // the texts back to back without terminators. For "a", "b", "c" the lengths are at 4, 6 and
      // 8 and the texts begin at 4 + 3 * 2 = 10.
      size_t at = 4 + size_t(n) * 2;
      for (WORD i = 0; i < n; ++i) {
        WORD l = WORD(BYTE(p[4 + i * 2]) | BYTE(p[5 + i * 2]) << 8);
        // The quotes tell the text "1" from the number 1, and one empty text from a list without
        // elements, which gives an empty string. Quotes inside a text are not escaped, so a"b
        // comes out as "a"b".
        out += (i ? ";" : "") + std::string("\"") + LmbcsToUtf8(std::string(p + at, l)) + "\"";
        at += l;
      }
    }
    OSUnlockObject(result);
    OSMemFree(result);
    return out;
  }

  // gtest runs TearDown even after a fatal failure in SetUp, so these start at zero instead of
  // holding indeterminate values.
  DBHANDLE db = 0;
  NOTEID id = 0;
  NOTEHANDLE note = 0;
};

TEST_F(Formulas, ExpressionTable) {
  // This is the form Eval gives a failed evaluation, so rows expecting it also require that the
  // formula compiles and starts: the mismatch must be found only when it runs.
  const std::string typeError = "!" + std::to_string(ERR_FORMULA_TYPE);
  // Two rows worked through: Nums * (1 : 2) pairs 1*1, 2*2 and then 3*2, the shorter list
  // repeating its 2, which gives 1;4;6. In the @Matches rows C++ turns four backslashes into two
  // and the formula's own string literal turns those into one, so the pattern holds \* and matches
  // a literal star.
  struct Case { const char* formula; std::string expected; } cases[] = {
      // byte-wise, case-sensitive text; numbers as doubles
      {"Form = \"Order\"", "1"}, {"Form = \"order\"", "0"}, {"Form < \"Ordes\"", "1"},
      {"Amount > 500", "1"}, {"Amount > 500 & Form = \"Order\"", "1"}, {"Zero = 0", "1"},
      {"SELECT Form = \"Order\" & Amount > 500", "1"},
      {"(SELECT Form = \"X\" | Form = \"Order\") & (Amount = 750)", "1"},
      // missing items: false for = < <= > >=, true for !=
      {"Nope = 1", "0"}, {"Nope != 1", "1"}, {"Nope <> 1", "1"}, {"Nope < 1", "0"}, {"Nope >= 1", "0"},
      {"Empty = \"\"", "0"}, {"Empty != \"x\"", "1"}, {"NoNums = 0", "0"},
      {"@IsAvailable(Amount)", "1"}, {"@IsAvailable(Empty)", "0"}, {"@IsAvailable(Nope)", "0"},
      {"Nope + 1", "\"\""}, {"1 / 0", "\"\""}, {"Amount / 0 = 1", "0"}, {"Amount / 0 != 1", "1"},
      // lists: pair by pair repeating the shorter list's last element; any pair decides a comparison
      {"Names = \"b\"", "1"}, {"Names = \"z\"", "0"}, {"Names != \"a\"", "1"},
      {"Nums + 1", "2;3;4"}, {"Nums * (1 : 2)", "1;4;6"}, {"\"a\" : Nope : \"b\"", "\"a\";\"b\""},
      {"Nums = 3", "1"}, {"Nums > 5", "0"},
      {"@Member(\"b\"; Names)", "2"}, {"@Member(\"z\"; Names)", "0"}, {"@Member(Nope; Names)", "0"},
      // dates: a date against a date and time compares the date; a date-only against a time-only is unequal
      {"When = [03/15/1997]", "1"}, {"Day = [03/15/1997]", "1"}, {"When = Day", "1"},
      {"When > [03/14/1997 23:00:00]", "1"}, {"When = [10:20:30]", "1"}, {"[03/15/1997] = [10:20:30]", "0"},
      {"[03/15/1997] != [10:20:30]", "1"}, {"When - [03/15/1997 10:20:00]", "30"}, {"When + 30", "03/15/1997 10:21:00"},
      // @Like with % and _ and an escape; @Matches patterns; both case-sensitive
      {"@Like(Form; \"O%r\")", "1"}, {"@Like(Form; \"_rder\")", "1"}, {"@Like(Form; \"o%\")", "0"},
      {"@Like(\"50%\"; \"50!%\"; \"!\")", "1"}, {"@Like(\"500\"; \"50!%\"; \"!\")", "0"}, {"@Like(Nope; \"%\")", "0"},
      {"@Matches(Form; \"O*\")", "1"}, {"@Matches(Form; \"{A-Z}rde?\")", "1"}, {"@Matches(Form; \"!O*\")", "0"},
      {"@Matches(Form; \"Ord*\")", "1"}, {"@Matches(Form; \"ord*\")", "0"}, {"@Matches(Form; \"*\")", "1"},
      {"@Matches(Form; \"Order\\\\*\")", "0"}, {"@Matches(Nope; \"*\")", "0"}, {"@Matches(Empty; \"*\")", "0"},
      {"@Matches(Names; \"b*\")", "1"}, {"@Matches(@Implode(Names; \";\"); \"b*\")", "0"},
      {"@Matches(\"aaab\"; \"+ab\")", "1"}, {"@Matches(\"a*\"; \"a\\\\*\")", "1"}, {"@Matches(\"ab\"; \"a\\\\*\")", "0"},
      // conversions, conditions, operators
      {"@Text(Amount)", "\"750\""}, {"@Text(0.1)", "\"0.1\""}, {"@Text(Names)", "\"a\";\"b\";\"c\""},
      {"@If(Amount > 1000; \"big\"; Amount > 500; \"mid\"; \"small\")", "\"mid\""}, {"@V2If(0; 1; 2)", "2"},
      {"-Amount", "-750"}, {"- 2 + 3", "1"}, {"2 * 3 + 4 * 5", "26"}, {"!(Amount = 750)", "0"},
      {"1 + 2 = 3 & 2 = 2", "1"}, {"Form + \"s\"", "\"Orders\""}, {"\"a\\\"b\"", "\"a\"b\""}, {".5 + 1.", "1.5"},
      {"Para", "\"line1\r\nline2\""}, {"@Like(Para; \"line1%line2\")", "1"},
      {"@Name([CN]; \"CN=Jane Doe/O=Acme\")", "\"Jane Doe\""}, {"@Name([Abbreviate]; \"CN=Jane Doe/O=Acme\")", "\"Jane Doe/Acme\""},
      {"@TextToTime(\"03/15/1997\") = Day", "1"}, {"@TextToTime(\"garbage\")", "\"\""}, {"@All", "1"},
      {"@IsResponseDoc", "0"}, {"@Created = @Created", "1"},
      // parts of lists and lists as one text
      {"@Subset(Names; 1)", "\"a\""}, {"@Subset(Names; -2)", "\"b\";\"c\""}, {"@Subset(Nums; 5)", "1;2;3"},
      {"@Subset(Nums; 1) = 2", "0"}, {"@Subset(Nope; 1) = 1", "0"}, {"@Subset(Nope; 1) != 1", "1"},
      {"@Subset(Names; 0)", typeError}, {"@Implode(Names; \";\")", "\"a;b;c\""}, {"@Implode(Names)", "\"a b c\""},
      {"@Implode(Names; \";\") = \"a\"", "0"}, {"@Implode(Form; \";\") = \"Order\"", "1"}, {"@Implode(Nums)", typeError},
      // text and numbers never convert into each other
      {"Amount = \"750\"", typeError}, {"When = 5", typeError}, {"Form - 1", typeError}, {"\"x\" & 1", typeError},
  };
  for (const auto& c : cases) EXPECT_EQ(Eval(c.formula), c.expected) << c.formula;
}

// A search selects the document exactly when the computed selection is a
// number whose first element is non-zero; a type error anywhere selects nothing.
TEST_F(Formulas, SearchSelectsWhatTheComputedSelectionMatches) {
  // Nums - 1 is 0;1;2, whose first element is zero, so it does not select although later elements
  // are non-zero. Amount = "750" | 1 does not select either: the true right side does not rescue
  // the type error on the left.
  struct Case { const char* formula; bool selected; } cases[] = {
      {"SELECT Form = \"Order\" & Amount > 500", true}, {"Form = \"X\" | Amount = 750", true},
      {"Nope != 1 & Amount > 500", true}, {"Form = \"X\" | Nope < 1", false}, {"Names = \"b\" & Nums > 2", true},
      {"!(Amount = 750) | Zero = 0", true}, {"Amount", true}, {"Zero", false}, {"Form", false}, {"Nope", false},
      {"Nums - 1", false}, {"Amount = \"750\" | 1", false}, {"Amount > 500 & Form", false}, {"\"x\" & 1", false},
      {"Form = \"X\" & Form - 1", false}, {"@If(Amount > 500; 1; 0)", true},
  };
  for (const auto& c : cases) {
    std::string f = fx::Compile(c.formula);
    DHANDLE fh;
    ASSERT_EQ(OSMemAlloc(0, DWORD(f.size()), &fh), NOERROR);
    // The search takes a memory handle, so the compiled bytes are copied into a block; the same
    // block then starts the direct computation, and both paths judge identical bytes.
    std::memcpy(OSLockObject(fh), f.data(), f.size());
    OSUnlockObject(fh);
    std::vector<NOTEID> found;
    // The lambda captures nothing, so that it converts to a plain callback pointer; the vector
    // reaches it through the context argument.
    auto proc = [](void* ctx, const SEARCH_MATCH* m, const void*) -> STATUS {
      static_cast<std::vector<NOTEID>*>(ctx)->push_back(m->ID);
      return NOERROR;
    };
    // The search itself must succeed even for formulas with a type error, which show up only as no
    // match. The direct evaluation below may return that error, so its status is not asserted but
    // counted as not selected.
    ASSERT_EQ(NSFSearch(db, fh, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr, proc, &found, nullptr), NOERROR) << c.formula;
    HCOMPUTE hc;
    ASSERT_EQ(NSFComputeStart(0, OSLockObject(fh), &hc), NOERROR);
    OSUnlockObject(fh);
    BOOL matches = FALSE;
    STATUS s = NSFComputeEvaluate(hc, note, nullptr, nullptr, &matches, nullptr, nullptr);
    NSFComputeStop(hc);
    OSMemFree(fh);
    // Comparing whole vectors also catches the document being reported twice.
    EXPECT_EQ(found, c.selected ? std::vector<NOTEID>{id} : std::vector<NOTEID>{}) << c.formula;
    EXPECT_EQ(s == NOERROR && matches, c.selected) << c.formula;
  }
}

TEST_F(Formulas, DocumentUniqueIdComparesWithItsText) {
  ORIGINATORID oid;
  NSFNoteGetInfo(note, _NOTE_OID, &oid);
  char hex[40];
  // Within each half the higher-indexed word is printed first. Four groups of eight digits make 32
  // characters, which fit the buffer with their terminator.
  std::snprintf(hex, sizeof hex, "%08X%08X%08X%08X", oid.File.Innards[1], oid.File.Innards[0], oid.Note.Innards[1],
                oid.Note.Innards[0]);
  EXPECT_EQ(Eval("@Text(@DocumentUniqueID)"), "\"" + std::string(hex) + "\"");
  EXPECT_EQ(Eval("@DocumentUniqueID = \"" + std::string(hex) + "\""), "1");
  // The ID compares as text, so adding a number to it is a type error even though it consists of
  // hex digits.
  EXPECT_EQ(Eval("@DocumentUniqueID + 1"), "!" + std::to_string(ERR_FORMULA_TYPE));
}

TEST_F(Formulas, CompileErrorsGiveStatusLineColumnOffsetAndLength) {
  struct Case { const char* text; STATUS status; WORD line, col, offset, len; } cases[] = {
      {"Form = ", ERR_FORMULA_SYNTAX, 1, 8, 7, 1},
      {"@Foo(1)", ERR_FORMULA_FUNCTION, 1, 1, 0, 4},
      {"FIELD x := 1", ERR_FORMULA_KEYWORD, 1, 1, 0, 5},
      {"x := 1", ERR_FORMULA_SYNTAX, 1, 3, 2, 2},
      {"a; b", ERR_FORMULA_SYNTAX, 1, 2, 1, 1},
      {"x = [99/99/1997]", ERR_FORMULA_LITERAL, 1, 5, 4, 12},
      {"Form = \"x\"\n & @Bar", ERR_FORMULA_FUNCTION, 2, 4, 14, 4},
      {"\"open", ERR_FORMULA_SYNTAX, 1, 1, 0, 5},
      {"SELECT a & SELECT b", ERR_FORMULA_SYNTAX, 1, 12, 11, 6},
      {"@If(1; 2)", ERR_FORMULA_SYNTAX, 1, 1, 0, 3},
      {"REM \"x\"", ERR_FORMULA_KEYWORD, 1, 1, 0, 3},
      {"(1", ERR_FORMULA_SYNTAX, 1, 3, 2, 1},
  };
  for (const auto& c : cases) {
    FORMULAHANDLE f = 0;
    WORD len = 0, line = 0, col = 0, offset = 0, errLen = 0;
    STATUS err = 0;
    STATUS s = NSFFormulaCompile(nullptr, 0, c.text, WORD(std::strlen(c.text)), &f, &len, &err, &line, &col, &offset,
                                 &errLen);
    EXPECT_EQ(s, c.status) << c.text;
    EXPECT_EQ(err, c.status) << c.text;
    // A failed compile must leave no handle, which is why nothing is freed in this loop.
    EXPECT_EQ(f, 0u) << c.text;
    EXPECT_EQ(line, c.line) << c.text;
    EXPECT_EQ(col, c.col) << c.text;
    EXPECT_EQ(offset, c.offset) << c.text;
    EXPECT_EQ(errLen, c.len) << c.text;
  }
}

TEST_F(Formulas, DecompileGivesTheSourceBackAndMergesDoNotShow) {
  // The double space, the CR LF and 7.000000 would be lost if the text were rebuilt from parsed
  // tokens, so an exact match below needs the source itself to be kept.
  std::string sel = "SELECT  Form = \"Order\"\r\n & Amount >= 7.000000";
  FORMULAHANDLE f, col;
  WORD len;
  ASSERT_EQ(NSFFormulaCompile(nullptr, 0, sel.data(), WORD(sel.size()), &f, &len, nullptr, nullptr, nullptr, nullptr,
                              nullptr), NOERROR);
  ASSERT_EQ(NSFFormulaCompile(nullptr, 0, "Amount * 2", 10, &col, &len, nullptr, nullptr, nullptr, nullptr, nullptr),
            NOERROR);
  // The column is merged into f, which keeps its handle; col stays the caller's and is freed
  // separately at the end.
  ASSERT_EQ(NSFFormulaMerge(col, f), NOERROR);
  ASSERT_EQ(NSFFormulaSummaryItem(f, "Amount", 6), NOERROR);
  WORD size;
  ASSERT_EQ(NSFFormulaGetSize(f, &size), NOERROR);
  DWORD blockSize;
  OSMemGetSize(f, &blockSize);
  // Checked after both merges, so the size the formula reports must have grown along with its
  // memory block.
  EXPECT_EQ(size, blockSize);
  DHANDLE text;
  WORD textLen;
  ASSERT_EQ(NSFFormulaDecompile(OSLockObject(f), TRUE, &text, &textLen), NOERROR);
  OSUnlockObject(f);
  // The text is built from the returned length and does not count on a terminator.
  EXPECT_EQ(std::string(static_cast<char*>(OSLockObject(text)), textLen), sel);
  OSUnlockObject(text);
  OSMemFree(text);
  // The merged selection still evaluates as its selection alone.
  HCOMPUTE hc;
  ASSERT_EQ(NSFComputeStart(0, OSLockObject(f), &hc), NOERROR);
  OSUnlockObject(f);
  BOOL matches = FALSE;
  ASSERT_EQ(NSFComputeEvaluate(hc, note, nullptr, nullptr, &matches, nullptr, nullptr), NOERROR);
  EXPECT_TRUE(matches);
  NSFComputeStop(hc);
  OSMemFree(f);
  OSMemFree(col);
  // Designs kept as source only decompile exactly and never run.
  DHANDLE only = test::CompileSourceOnly("@DocNumber");
  ASSERT_EQ(NSFFormulaDecompile(OSLockObject(only), FALSE, &text, &textLen), NOERROR);
  EXPECT_EQ(std::string(static_cast<char*>(OSLockObject(text)), textLen), "@DocNumber");
  OSMemFree(text);
  // The start is refused, so hc holds no computation to stop.
  EXPECT_EQ(NSFComputeStart(0, OSLockObject(only), &hc), ERR_FORMULA_NOT_RUNNABLE);
  OSMemFree(only);
}

TEST_F(Formulas, MalformedCompiledBytesGiveAStatus) {
  std::string good = fx::Compile("Amount > 1");
  // The last word patched below is at offset 12 and ends at byte 14, so 16 bytes keep every write
  // inside the string.
  ASSERT_GE(good.size(), 16u);
  // Returns a copy with one 16-bit word overwritten, low byte first: 0xFFF0 at offset 6 puts F0 in
  // byte 6 and FF in byte 7. The rest stays valid, so each refusal comes from that word alone.
  auto with = [&](size_t offset, uint16_t v) {
    std::string b = good;
    b[offset] = char(v & 0xFF);
    b[offset + 1] = char(v >> 8);
    return b;
  };
  HCOMPUTE hc;
  for (const std::string& bad : {with(0, 0x1234),                       // not a compiled formula
                                 with(2, 9),                            // unknown version
                                 with(6, 0xFFF0),                       // source longer than the whole
                                 with(12, 0x2000),                      // date literals past the end
                                 with(8, 3)}) {                         // merged columns that are not there
    EXPECT_EQ(NSFComputeStart(0, bad.data(), &hc), ERR_INVALID_ITEM);
  }
  // The unpatched bytes must still start; otherwise the refusals above would prove nothing about
  // the patched words.
  EXPECT_EQ(NSFComputeStart(0, good.data(), &hc), NOERROR);
  NSFComputeStop(hc);
}

}  // namespace
}  // namespace notestest
