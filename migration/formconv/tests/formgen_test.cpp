// The form conversion without windows: the model's name rules and layout,
// the reader over fixture forms in a Notes database (titles, records,
// numbering, malformed records), and the projects the writer makes from
// them, checked against golden files and for sound Visual Basic.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "migration/formconv/formfixture.h"
#include "migration/formconv/formmodel.h"
#include "migration/formconv/formreader.h"
#include "migration/formconv/tests/vbcheck.h"
#include "migration/formconv/vbtext.h"
#include "migration/formconv/vbwriter.h"
#include "platform/host/host.h"
#include "platform/notes/fixtures.h"

namespace fs = std::filesystem;
using namespace formgen;

namespace {

// The bytes are read untranslated because the checks look for CR LF pairs and Windows-1252
// characters. A golden file that is absent reads as empty and so differs from the generated one.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Makes a form element without a Notes record. Anything but a field takes the name as its caption
// too. The font is set for every kind because the layout test derives heights and widths from it.
std::unique_ptr<CTQFormGenField> Element(tagTQFieldTypes kind, const std::string& name, tagTQUITypes ui = TQUI_PLAIN,
                                         uint16_t row = 1) {
  auto f = std::make_unique<CTQFormGenField>();
  f->SetFieldType(kind);
  f->SetFieldName(name);
  if (kind != TQ_FIELD) f->SetFieldCaption(name);
  f->SetUIType(ui);
  f->SetRowId(row);
  tagTQFont font = FontFromFontId(0x0A000001, nullptr);  // 10 pt: 13 by 7 pixels
  f->SetFontProperties(&font);
  return f;
}

// db is the fixture's own handle, used to save forms; the reader opens the same database by its
// path. The tests count on an empty database at the start: the list test, for one, compares the
// exact number of titles.
class FormGenTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(tqnotes::NotesInit(), 0); }
  void SetUp() override {
    db = tqnotes::fx::Database("forms.nsf", "Forms");
    ASSERT_NE(db, 0u);
    out = tqhost::StatePath("out/") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(out);
    fs::create_directories(out);
  }
  void TearDown() override {
    reader.Close();
    tqnotes::NSFDbClose(db);
  }
  // Reads every form saved into gen as a reader of the whole database would.
  std::vector<NotesFormEntry> Listed() {
    reader.SetServer("Local");
    reader.SetDatabasePath("forms.nsf");
    EXPECT_EQ(reader.OpenDatabase(), 0);
    std::vector<NotesFormEntry> forms;
    EXPECT_EQ(reader.ListForms(&forms), 0);
    return forms;
  }
  // The selection is reduced to one entry holding just the note id, so index 0 is the wanted form.
  // The database is opened on first use; later calls go on with the same reader and its parser,
  // whose counters keep rising from form to form.
  void Read(tqnotes::NOTEID id, CTQFormGen* gen) {
    if (!reader.IsOpen()) Listed();
    NotesFormEntry e;
    e.noteId = id;
    reader.ClearSelection();
    reader.AddSelectedForm(e);
    EXPECT_EQ(reader.ReadForm(gen, 0), tqnotes::ERR_ITEM_NOT_FOUND);  // the body was read to its end
  }
  std::string Generate(CTQFormGen& gen, int option, const std::string& name = "Invoice") {
    std::string dir = out + "/" + name;
    fs::create_directories(dir);
    gen.SetOutDirectory(dir);
    gen.SetNotesFormName(name);
    gen.SetProjectName(name);
    gen.SetVBCodeOption(option);
    // A fixed UUID keeps the output the same from run to run, which the comparison with golden
    // files needs.
    gen.SetStringUuid("0f1e2d3c-4b5a-4697-8877-665544332211");
    std::string error;
    EXPECT_EQ(gen.GenerateExchangeForm(&error), 0) << error;
    return dir;
  }
  tqnotes::DBHANDLE db = 0;
  std::string out;
  CNotesFormReader reader;
};

// ---- the model

TEST_F(FormGenTest, NamesAreAdjustedAndCaptionsQuoted) {
  // A reserved name gets _1, a dot becomes an underscore and a dollar sign becomes D. "Replying"
  // stays as it is, which shows that a reserved word counts only when it is the whole name.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"Reply", "Reply_1"}, {"Total.Sum", "Total_Sum"}, {"$Amount", "DAmount"}, {"edit", "edit_1"},
               {"Replying", "Replying"}};
  for (const auto& c : cases) {
    CTQFormGenField f;
    f.SetFieldName(c.in);
    EXPECT_EQ(f.GetFieldName(), c.out) << c.in;
  }
  CTQFormGenField f;
  f.SetFieldCaption("Say \"hi\"");
  EXPECT_EQ(f.GetFieldCaption(), "Say \"\"hi\"\"");
}

TEST_F(FormGenTest, ALabelBeforeAFieldBecomesItsCaption) {
  CTQFormGen gen;
  gen.AddFormField(Element(TQ_LABEL, "Label0"));
  gen.AddFormField(Element(TQ_LABEL, "Label1"));
  gen.AddFormField(Element(TQ_FIELD, "Total"));
  // Label0 is followed by another label and stays one. Label1 stands directly before the field, so
  // it turns into a caption and gives up its own name for the field's.
  EXPECT_EQ(gen.GetFieldAt(0)->GetFieldType(), TQ_LABEL);
  EXPECT_EQ(gen.GetFieldAt(1)->GetFieldType(), TQ_FIELD_CAPTION);
  EXPECT_EQ(gen.GetFieldAt(1)->GetFieldName(), "Total");
}

TEST_F(FormGenTest, LayoutStacksRowsAndContinuesLines) {
  CTQFormGen gen;
  gen.AddFormField(Element(TQ_FIELD, "First", TQUI_PLAIN, 1));
  gen.AddFormField(Element(TQ_FIELD, "Second", TQUI_PLAIN, 1));
  auto boxes = Element(TQ_FIELD, "Extras", TQUI_CHECKBOXES, 2);
  for (const char* k : {"Gift", "Rush", "Ins"}) boxes->AddKeyWord(k);
  gen.AddFormField(std::move(boxes));
  auto tabbed = Element(TQ_LABEL, "Tabbed", TQUI_PLAIN, 3);
  tabbed->SetFormattedString("\tTabbed");
  tabbed->SetPabID(7);
  gen.AddFormField(std::move(tabbed));
  PabDefinition margin{};
  // The margin is stored low byte first: 0x05A0 is 1440.
  margin[14] = 0xA0, margin[15] = 0x05;  // left margin 1440, no tab stops
  gen.AddPabDef(7, margin);
  // Positions are computed in index order because an element is placed relative to those before
  // it: Second starts 40 beyond the right edge of First, and a new row starts below the previous
  // one.
  for (size_t i = 0; i < gen.GetFieldArraySize(); ++i) gen.ComputeFieldPosition(i);
  const auto* first = gen.GetFieldAt(0);
  const auto* second = gen.GetFieldAt(1);
  EXPECT_EQ(first->Top(), 350);
  EXPECT_EQ(first->Left(), 1440);
  EXPECT_EQ(first->GetFieldHeight(), 195);                      // 13 px * 15
  // 5 characters * 7 pixels * 10 is 350, and three fifths of that is 210.
  EXPECT_EQ(first->GetFieldWidth(), MulDiv(5 * 7 * 10, 3, 5));  // the name's five characters
  EXPECT_EQ(second->Top(), 350);
  EXPECT_EQ(second->Left(), first->GetFieldRight() + 40);
  const auto* extras = gen.GetFieldAt(2);
  // The second row starts at 745, the top of the first plus its height of 195 and a gap of 200.
  // The group box then takes 395 for each of its three keywords and 400 on top, 1585 in all.
  EXPECT_EQ(extras->Top(), 350 + 195 + 200);
  EXPECT_EQ(extras->GetFieldWidth(), 2000);
  EXPECT_EQ(extras->GetFieldHeight(), (195 + 200) * 3 + 400);
  // The margin of 1440 is itself a multiple of 720, but a tab has to move on, so the text goes to
  // the next one.
  EXPECT_EQ(gen.GetFieldAt(3)->Left(), 2160);  // the first multiple of 720 above the margin
}

// ---- the reader

TEST_F(FormGenTest, TheFormListShowsTitlesAndHidesHiddenForms) {
  formfx::Form f;
  f.body = {formfx::Paragraph()};
  struct Case {
    // The entries of $TITLE, the display name first and a synonym after it. The first entry
    // decides whether the form is hidden and the last one is what gets listed: "(Lookup)" hides
    // its form although the synonym has no parentheses.
    std::vector<std::string> title;
    const char* listed;  // nullptr: not listed
  } cases[] = {{{"Invoice"}, "Invoice"},
               {{"(Hidden)"}, nullptr},
               {{"Order Form", "Order"}, "Order"},      // the synonym, the list's last entry
               {{"(Lookup)", "Lookup"}, nullptr},
               {{std::string(120, 'a') + "\u00e9\u00e9\u00e9\u00e9"}, nullptr}};  // cut below
  for (auto& c : cases) {
    f.title = c.title;
    ASSERT_NE(formfx::SaveForm(db, f), 0u);
  }
  tqnotes::fx::View(db, "All", "", {{"Subject", "Subject"}}, {});  // views are not forms
  auto forms = Listed();
  std::vector<std::string> titles;
  for (const auto& e : forms) titles.push_back(e.title);
  ASSERT_EQ(titles.size(), 3u);
  EXPECT_EQ(titles[0], "Invoice");
  EXPECT_EQ(titles[1], "Order");
  // 127 bytes at most, cut before a character rather than inside it.
  EXPECT_EQ(titles[2], std::string(120, 'a') + "\u00e9\u00e9\u00e9");
}

TEST_F(FormGenTest, TheInvoiceFormIsReadElementByElement) {
  tqnotes::NOTEID id = formfx::SaveForm(db, formfx::InvoiceForm());
  CTQFormGen gen;
  Read(id, &gen);
  EXPECT_EQ(gen.GetFormWideAttr().GetBackColor(), "&H00c0c0c0&");  // paper colour 15, extended 239 passed over
  std::vector<std::string> got;
  for (size_t i = 0; i < gen.GetFieldArraySize(); ++i) {
    // Each element is flattened to type:name:control kind:data type:row, with ":cell" for one in a
    // table and the keyword count at the end. One comparison then covers order and properties, and
    // a failure prints the whole form.
    const auto* f = gen.GetFieldAt(i);
    got.push_back(std::to_string(f->GetFieldType()) + ":" + f->GetFieldName() + ":" + std::to_string(f->GetUIType()) +
                  ":" + std::to_string(f->GetDataType()) + ":r" + std::to_string(f->GetRowId()) +
                  (f->IsTableCell() ? ":cell" : "") + ":k" + std::to_string(f->GetNumberOfKeyWords()));
  }
  // A type of 3 is a caption, 2 a field and 1 a label left alone; a caption has the name and row
  // of the field after it. Generated names carry the element's place in the form: Label10, the
  // button, is at index 10, and Label13 and Label14 at 13 and 14.
  EXPECT_EQ(got, (std::vector<std::string>{
                     "3:Customer:0:30:r1:k0", "2:Customer:0:30:r1:k0", "3:Amount:0:30:r2:k0", "2:Amount:0:5:r2:k0",
                     "3:Due:0:30:r3:k0", "2:Due:0:64:r3:k0", "2:Color:5:30:r4:k2", "2:Extras:6:30:r5:k3",
                     "2:Status:4:30:r6:k2", "2:Notes:8:258:r7:k0", "2:Label10:7:30:r8:k0",
                     "3:Reply_1:0:30:r9:cell:k0", "2:Reply_1:0:30:r9:cell:k0", "1:Label13:0:30:r10:cell:k0",
                     "1:Label14:0:30:r11:k0"}));
  const auto* amountCaption = gen.GetFieldAt(2);
  EXPECT_EQ(amountCaption->GetFormattedString(), "\tAmount");
  EXPECT_EQ(amountCaption->GetFieldCaption(), "Amount");  // tabs removed
  EXPECT_EQ(amountCaption->Font().weight, 700);
  EXPECT_EQ(amountCaption->GetFontSize(), 12);
  EXPECT_EQ(amountCaption->GetFontName(), "Helv");
  EXPECT_EQ(gen.GetFieldAt(7)->GetKeyWordAt(2), "Insured");
  EXPECT_EQ(gen.GetFieldAt(10)->GetFieldWidth(), 1500);
  EXPECT_EQ(gen.GetFieldAt(10)->GetFieldCaption(), "Submit");
  EXPECT_EQ(gen.GetFieldAt(14)->GetFieldCaption(), "Prix \u00e9t\u00e9 \u20ac");
  // The literal is in the order blue, green, red, so full red is the last pair of digits.
  EXPECT_EQ(gen.GetFieldAt(14)->GetForeColor(), "&H000000ff&");  // colour index 2, red
  ASSERT_NE(gen.GetPabDefAt(2), nullptr);
}

TEST_F(FormGenTest, RecordEdgeCases) {
  std::vector<std::string> hundred, hundredOne;
  // The loop puts k0 to k99 in the first list and k100 alone in the second; the insert below puts
  // the hundred in front of it, giving 101.
  for (int i = 0; i < 101; ++i) (i < 100 ? hundred : hundredOne).push_back("k" + std::to_string(i));
  hundredOne.insert(hundredOne.begin(), hundred.begin(), hundred.end());
  formfx::Form a;
  a.title = {"A"};
  // The first text and field come before any paragraph record, so they lie in row 0. The nonempty
  // text stands directly before the field and becomes its caption, which leaves three elements:
  // caption, Many and TooMany.
  a.body = {formfx::Text("") + formfx::Text("First") + formfx::Field("Many", 0x0500, 0x0202, hundred) +
            formfx::Paragraph() + formfx::Field("TooMany", 0x0500, 0x0202, hundredOne)};
  formfx::Form b;
  b.title = {"B"};
  b.body = {formfx::Paragraph() + formfx::Text("Second")};
  tqnotes::NOTEID ida = formfx::SaveForm(db, a), idb = formfx::SaveForm(db, b);
  CTQFormGen genA, genB;
  Read(ida, &genA);
  ASSERT_EQ(genA.GetFieldArraySize(), 3u);
  EXPECT_EQ(genA.GetFieldAt(0)->GetFieldType(), TQ_FIELD_CAPTION);  // the empty text used no number
  EXPECT_EQ(genA.GetFieldAt(1)->GetNumberOfKeyWords(), 100u);
  // One keyword over the limit of 100 drops the whole list; it is not cut to the first hundred.
  // The field itself is kept.
  EXPECT_EQ(genA.GetFieldAt(2)->GetNumberOfKeyWords(), 0u);
  EXPECT_EQ(genA.GetFieldAt(2)->GetRowId(), 1);  // the paragraph before it started a row
  // The second form's label goes on numbering where the first stopped.
  Read(idb, &genB);
  ASSERT_EQ(genB.GetFieldArraySize(), 1u);
  // Form A used the numbers 0, 1 and 2 and rows up to 1. Both forms go through the same parser, so
  // B begins with number 3 and row 2.
  EXPECT_EQ(genB.GetFieldAt(0)->GetFieldName(), "Label3");
  EXPECT_EQ(genB.GetFieldAt(0)->GetRowId(), 2);
}

TEST_F(FormGenTest, MalformedRecordsAddNothing) {
  auto field = formfx::Field("Name", 0x0500, 0x0202, {"One", "Two"});
  std::string lyingName = field;
  lyingName[30] = char(0xF0);  // a name longer than the record
  std::string lyingKeywords = field;
  // The offset skips the fixed part of 36 bytes, the four bytes of "Name" and two more that stand
  // before the first keyword's length.
  lyingKeywords[36 + 4 + 2] = char(0x40);  // the first keyword's length beyond the record
  std::string shortText = formfx::Text("x").substr(0, 6);
  // The length in the record's header is set to the six bytes that are left, so the record is
  // passed on as a complete one and it is the parser that has to notice its missing fixed part.
  // The short field below is cut to 20 bytes in the same manner.
  shortText[2] = 6;  // a text record shorter than its fixed part
  struct Case {
    const char* what;
    std::string records;
    // A bad name length loses the whole field, while a bad keyword length loses just the keywords:
    // the second case still expects one element.
    size_t elements, keywords;
  } cases[] = {{"name beyond the record", lyingName, 0, 0},
               {"keyword beyond the record", lyingKeywords, 1, 0},
               {"short text", shortText, 0, 0},
               {"short field", field.substr(0, 20).replace(2, 1, 1, char(20)), 0, 0}};
  for (auto& c : cases) {
    CTQFormGen gen;
    FormBodyParser parser;
    // The enumeration passes a single context pointer to its callback, so the parser and the
    // generator travel as a pair. Both are new for each case, so no counters carry over.
    std::pair<FormBodyParser*, CTQFormGen*> ctx{&parser, &gen};
    tqnotes::EnumCompositeRecords(
        reinterpret_cast<const tqnotes::BYTE*>(c.records.data()), tqnotes::DWORD(c.records.size()),
        [](const tqnotes::BYTE* r, tqnotes::WORD sig, tqnotes::DWORD len, void* p) -> tqnotes::STATUS {
          auto* x = static_cast<std::pair<FormBodyParser*, CTQFormGen*>*>(p);
          return x->first->OnFormRecord(r, sig, len, x->second);
        },
        &ctx);
    ASSERT_EQ(gen.GetFieldArraySize(), c.elements) << c.what;
    if (c.elements) EXPECT_EQ(gen.GetFieldAt(0)->GetNumberOfKeyWords(), c.keywords) << c.what;
  }
}

// ---- the projects

const char* const kVb4Files[] = {"Abortfor.Frm", "Frmadmin.frm", "Frmpages.frm", "Frmqhelp.frm", "Tooltip.frm",
                                 "TQCmd.bas",    "TQCnst.bas",   "TQGlobal.bas", "Lang.bas",     "Re_const.bas",
                                 "Render.bas",   "Toolbar.bas",  "Types.bas",    "TQVar.bas",    "Winapis.bas",
                                 "Window1.frm",  "Invoice.VBP",  "Invoice.CFG",  "Invoice.CLS"};

// Compares in two steps: each generated file against the golden file of its name, then the number
// of files, because the first step cannot see a golden file that is no longer generated.
void ExpectGolden(const std::string& dir, const std::string& golden) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    std::string got = ReadFile(entry.path());
    // The projects contain their absolute folder, which depends on the machine. The search
    // restarts from the beginning after each replacement and ends once no occurrence is left.
    for (size_t at; (at = got.find(dir)) != std::string::npos;) got.replace(at, dir.size(), "<project folder>");
    fs::path want = fs::path(golden) / name;
    // With this variable set the golden files are rewritten just before the comparison, so the
    // contents match by construction. Golden files that are no longer generated are not deleted,
    // so the count below still fails until they are removed by hand.
    if (std::getenv("TQ_UPDATE_GOLDEN")) {
      fs::create_directories(golden);
      std::ofstream(want, std::ios::binary) << got;
    }
    EXPECT_EQ(got, ReadFile(want)) << name << " differs from " << want;
  }
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(golden)) files += e.is_regular_file();
  EXPECT_EQ(files, size_t(std::distance(fs::directory_iterator(dir), fs::directory_iterator())));
}

void ExpectSoundVb(const std::string& dir) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string ext = entry.path().extension().string();
    // The extensions come in mixed case, such as Abortfor.Frm, Frmadmin.frm and Invoice.CLS, so
    // they are lowered before the comparison.
    for (char& c : ext) c = char(std::tolower(c));
    if (ext != ".frm" && ext != ".bas" && ext != ".cls") continue;
    auto problems = vbcheck::Check(ReadFile(entry.path()));
    EXPECT_TRUE(problems.empty()) << entry.path().filename() << ": " << (problems.empty() ? "" : problems[0]);
  }
}

// Returns the numbers given to a property in the order of the text, as strings. Quoted and bare
// numbers both match, since tags are written with quotes, but the line has to end in CR LF
// directly after the value.
std::vector<std::string> Values(const std::string& text, const std::string& property) {
  std::vector<std::string> out;
  std::regex re(property + "\\s+=\\s+\"?(\\d+)\"?\\r\\n");
  for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) out.push_back((*it)[1]);
  return out;
}

TEST_F(FormGenTest, TheInvoiceFormGivesTheGoldenVisualBasic4Project) {
  CTQFormGen gen;
  Read(formfx::SaveForm(db, formfx::InvoiceForm()), &gen);
  std::string dir = Generate(gen, 0);
  for (const char* f : kVb4Files) EXPECT_TRUE(fs::is_regular_file(dir + "/" + f)) << f;
  ExpectGolden(dir, FORMCONV_GOLDEN_DIR "/vb4");
  ExpectSoundVb(dir);
  std::string frm = ReadFile(dir + "/Window1.frm");
  EXPECT_EQ(frm.find("\r\n\r\n\r\n\r\n"), std::string::npos);
  EXPECT_NE(frm.find("Caption         =   \"Prix \xE9t\xE9 \x80\""), std::string::npos);  // Windows-1252
  // The sections in their order.
  size_t at = 0;
  for (const char* marker :
       {"Begin VB.Form Window1_Win", "Begin VB.PictureBox CanvasParent", "Begin VB.Label Customer_Cap",
        "Begin VB.Frame Envelope", "Dim Customer_Ctrl_Val as Variant", "Private Sub Form_Load",
        "Call Status_Ctrl_Proc", "Public Sub Window_Init", "Public Sub Window_Load",
        "    Extras_0_Ctrl_Val = False", "v = GetMapiProp(\"Customer\"", "Public Sub Window_Store",
        "Call SetMapiProp(Customer_Ctrl.Text, \"Customer\"", "Private Sub Customer_Ctrl_Change",
        "Private Sub ctlSubject_Change", "Public Sub SetMessage", "Set Notes_Ctrl.Session"}) {
    // Each search starts where the previous marker was found, so a section that comes too early is
    // reported as missing. The ASSERT stops at the first failure, since the later searches would
    // have no valid start.
    size_t next = frm.find(marker, at);
    ASSERT_NE(next, std::string::npos) << marker;
    at = next;
  }
  // Tab indexes run on from 6 over every control but labels; tags from 1038 in sixes over every control but captions.
  auto tabs = Values(frm.substr(frm.find("CanvasParent")), "TabIndex");
  auto tags = Values(frm, "Tag");
  std::vector<std::string> wantTabs, wantTags;
  for (int i = 0; i < 14; ++i) wantTabs.push_back(std::to_string(6 + i));
  // Sixteen numbers are used up, 1038 to 1128, but 1110 at i = 12 is absent from the file: the
  // button takes up a number without writing it.
  for (int i = 0; i < 16; ++i)
    if (i != 12) wantTags.push_back(std::to_string(1038 + 6 * i));  // the button has no tag of its own
  EXPECT_EQ(tabs, wantTabs);
  EXPECT_EQ(tags, wantTags);
  std::string cfg = ReadFile(dir + "/Invoice.CFG");
  EXPECT_NE(cfg.find("MessageClass=IPM.Post.Invoice\r\n"), std::string::npos);
  // A property's number is the element's place counted from 1, captions included. Customer's
  // caption is 1 and its field 2, Amount's caption 3 and its field 4, so the numbers have gaps.
  EXPECT_NE(cfg.find("[Properties]\r\nProperty2=Property2\r\nProperty4=Property4\r\n"), std::string::npos);
  EXPECT_NE(cfg.find("[Property.Property4]\r\nType=5\r\nNmidString=Amount\r\nDisplayName=Amount\r\n"),
            std::string::npos);
}

TEST_F(FormGenTest, TheInvoiceFormGivesTheGoldenVisualBasic5Project) {
  CTQFormGen gen;
  Read(formfx::SaveForm(db, formfx::InvoiceForm()), &gen);
  std::string dir = Generate(gen, 1);
  // A set gives the names in sorted order whatever order the directory returns, and comparing it
  // whole also rules out the extra modules that a Visual Basic 4 project gets.
  std::set<std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) files.insert(e.path().filename().string());
  EXPECT_EQ(files, (std::set<std::string>{"Invoice.CFG", "Invoice.VBP", "Window1.frm"}));
  ExpectGolden(dir, FORMCONV_GOLDEN_DIR "/vb5");
  ExpectSoundVb(dir);
  EXPECT_NE(ReadFile(dir + "/Window1.frm").find("Caption         =   \"TQ Intermediate step form\""),
            std::string::npos);
}

TEST_F(FormGenTest, ControlsAndCodeFollowTheControlKind) {
  CTQFormGen gen;
  gen.AddFormField(Element(TQ_FIELD, "Name", TQUI_PLAIN, 1));
  auto number = Element(TQ_FIELD, "Price", TQUI_PLAIN, 2);
  number->SetDataType(kTypeDouble);
  gen.AddFormField(std::move(number));
  auto date = Element(TQ_FIELD, "When", TQUI_PLAIN, 3);
  date->SetDataType(kTypeSysTime);
  gen.AddFormField(std::move(date));
  auto colour = Element(TQ_FIELD, "Color", TQUI_OPTIONS, 4);
  colour->AddKeyWord("Red");
  colour->AddKeyWord("Blue");
  gen.AddFormField(std::move(colour));
  auto boxes = Element(TQ_FIELD, "Opts", TQUI_CHECKBOXES, 5);
  for (const char* k : {"A", "B", "C"}) boxes->AddKeyWord(k);
  gen.AddFormField(std::move(boxes));
  // The label comes last on purpose: placed before a field it would become that field's caption.
  // As the sixth element it would be Property6, which the last check rules out.
  gen.AddFormField(Element(TQ_LABEL, "Closing", TQUI_PLAIN, 6));
  std::string dir = Generate(gen, 0, "Kinds");
  std::string frm = ReadFile(dir + "/Window1.frm");
  ExpectSoundVb(dir);
  // Text boxes 6, 7, 8 and tags 1038, 1044, 1050.
  EXPECT_NE(frm.find("Begin VB.TextBox Price_Ctrl \r\n            Tag             =   \"1044\""), std::string::npos);
  EXPECT_NE(frm.find("Begin VB.TextBox When_Ctrl \r\n            Tag             =   \"1050\""), std::string::npos);
  // A number loads, saves and reacts as a double; a date loads as a time and reacts as a date.
  EXPECT_NE(frm.find("Price_Ctrl_Val = ValidateStr(v & \"\", \"General Number\", vbDouble)"), std::string::npos);
  EXPECT_NE(frm.find("When_Ctrl_Val = ValidateStr(When_Ctrl.Text, \"Long Time\", vbDate)"), std::string::npos);
  EXPECT_NE(frm.find("If Not IsNull(When_Ctrl_Val) Then When_Ctrl.Text = Format(When_Ctrl_Val, \"Short Date\")"),
            std::string::npos);
  // The second option button stores its own name as the group's value.
  EXPECT_NE(frm.find("Private Sub Color_1_Ctrl_Click()\r\n    If fLocked Then\r\n        If Color_Ctrl_Val <> "
                     "\"Color_1\" Then Call Color_Ctrl_Set\r\n        Exit Sub\r\n    End If\r\n    Color_Ctrl_Val = "
                     "\"Color_1\""),
            std::string::npos);
  // Three check boxes at 400, 800 and 1200, and a variable for each.
  for (int k = 0; k < 3; ++k) {
    std::string n = "Opts_" + std::to_string(k) + "_Ctrl";
    size_t at = frm.find("Begin VB.CheckBox " + n);
    ASSERT_NE(at, std::string::npos) << n;
    // The tops grow by 400 for each box, so k = 2 gives 1200.
    EXPECT_NE(frm.find("Top             =   " + std::to_string(400 * (k + 1)), at), std::string::npos);
    EXPECT_NE(frm.find("Dim " + n + "_Val as Variant\r\n"), std::string::npos);
  }
  // Only fields are properties, numbered by their place among all elements.
  std::string cfg = ReadFile(dir + "/Kinds.CFG");
  EXPECT_NE(cfg.find("Property5=Property5\r\n[Property.Property1]"), std::string::npos);
  EXPECT_EQ(cfg.find("Property6"), std::string::npos);
}

TEST_F(FormGenTest, CraftedNamesAndKeywordsCannotInjectCode) {
  CTQFormGen gen;
  // The quote would end a string literal, the line breaks would start new statements, and the
  // final apostrophe would turn the rest of the generated line into a comment. The text is used as
  // caption, field name and keyword, so each of these ways into the code is tried.
  const std::string evil = "x\"\r\nEnd Sub\r\nSub Evil()\r\n    Shell \"rm -rf ..\\..\"\r\n'";
  auto label = Element(TQ_LABEL, "L", TQUI_PLAIN, 1);
  label->SetFieldCaption(evil);
  gen.AddFormField(std::move(label));
  auto field = Element(TQ_FIELD, evil, TQUI_KEYWORDS, 2);
  field->AddKeyWord(evil);
  gen.AddFormField(std::move(field));
  auto options = Element(TQ_FIELD, "a\"b", TQUI_OPTIONS, 3);
  options->AddKeyWord(evil);
  gen.AddFormField(std::move(options));
  std::string dir = Generate(gen, 0, "Evil");
  ExpectSoundVb(dir);
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string text = ReadFile(e.path());
    // The words may still occur inside a string literal, so the search is for them at the start of
    // a line, where they would be code.
    EXPECT_EQ(text.find("\r\nSub Evil"), std::string::npos) << e.path().filename();
    EXPECT_EQ(text.find("\r\n    Shell"), std::string::npos) << e.path().filename();
  }
  std::string frm = ReadFile(dir + "/Window1.frm");
  // Quotes are doubled and line breaks dropped, so "End Sub" and "Sub Evil()" run together and the
  // whole keyword stays one literal on one line.
  EXPECT_NE(frm.find("_Ctrl.AddItem \"x\"\"End SubSub Evil()    Shell \"\"rm -rf ..\\..\"\"'\" ' DropDownControl"),
            std::string::npos);
  EXPECT_NE(ReadFile(dir + "/Evil.CFG").find("NmidString=a_b\r\n"), std::string::npos);
}

TEST_F(FormGenTest, AFileThatCannotBeWrittenFailsTheRun) {
  CTQFormGen gen;
  gen.AddFormField(Element(TQ_FIELD, "Name"));
  std::string dir = out + "/Blocked";
  // A folder of that name makes opening the file for writing fail, whatever rights the test runs
  // with. Generate is not used here because it expects success.
  fs::create_directories(dir + "/Window1.frm");  // a folder where the form goes
  gen.SetOutDirectory(dir);
  gen.SetProjectName("Blocked");
  gen.SetNotesFormName("Blocked");
  std::string error;
  EXPECT_NE(gen.GenerateExchangeForm(&error), 0);
  EXPECT_NE(error.find("Window1.frm"), std::string::npos) << error;
  EXPECT_TRUE(fs::is_regular_file(dir + "/Blocked.VBP"));  // the others are still written
  EXPECT_TRUE(fs::is_regular_file(dir + "/TQGlobal.bas"));
}

TEST_F(FormGenTest, ColoursAndFontsComeFromTheirIds) {
  // The palette runs from 0 to 239, so 240 is the first index that gives the fallback text back.
  struct Colour {
    unsigned index;
    const char* text;
  } colours[] = {{0, "&H00000000&"},   {2, "&H000000ff&"},   {4, "&H00ff0000&"}, {16, "&H00ffffff&"},
                 {17, "&H00ceefff&"},  {100, "&H0000e100&"}, {200, "&H00e00000&"}, {239, "&H00000000&"},
                 {240, "unchanged"}};
  for (const auto& c : colours) EXPECT_EQ(ColorTextFromIndex(c.index, "unchanged"), c.text) << c.index;
  // The top byte of the id is the size in points, the lowest byte the face, and the byte above
  // that the style: 1 is bold and 6 is italic with underline. The height is points * 96 / 72 with
  // the fraction dropped: 8 points give 10.67, stored as 10, and 12 points give 16.
  struct Font {
    uint32_t id;
    const char* face;
    int weight, italic, underline, size, height;
  } fonts[] = {{0x0A000000, "Tms Rmn", 400, 0, 0, 10, 13}, {0x0C000101, "Helv", 700, 0, 0, 12, 16},
               {0x08000604, "Courier", 400, 1, 1, 8, 10},  {0x18000003, "MS Sans Serif", 400, 0, 0, 24, 32}};
  for (const auto& f : fonts) {
    tagTQFont font = FontFromFontId(f.id, nullptr);
    EXPECT_STREQ(font.faceName, f.face);
    EXPECT_EQ(font.weight, f.weight);
    EXPECT_EQ(font.italic, f.italic);
    EXPECT_EQ(font.underline, f.underline);
    EXPECT_EQ(font.pointSize, f.size);
    EXPECT_EQ(font.height, f.height);
  }
}

TEST_F(FormGenTest, TextHelpersKeepWhatTheyWriteSafe) {
  // The quote is doubled, CR and LF vanish and the tab becomes a space.
  EXPECT_EQ(VbText("a\"b\r\nc\td"), "a\"\"bc d");
  EXPECT_EQ(VbIdentifier("9 lives-$"), "F9_lives__");
  // The name is handled byte by byte: each accented letter is two bytes in UTF-8 and gives two
  // underscores. F goes in front because a Visual Basic name cannot begin with an underscore or,
  // as in the line above, a digit.
  EXPECT_EQ(VbIdentifier("\u00e9t\u00e9"), "F__t__");
  EXPECT_EQ(VbColour("&H00ff00ff&"), "&H00ff00ff&");
  // Anything that is not a well-formed colour literal becomes black instead of being copied into
  // the project.
  EXPECT_EQ(VbColour("&H00\"\r\nx&"), "&H00000000&");
  EXPECT_EQ(PathComponent(".."), "Form");
  EXPECT_EQ(PathComponent("../a\\b\n"), ".._a_b_");
  // The euro sign and the accented letter have Windows-1252 bytes; the Chinese character has none
  // and becomes a question mark. A lone LF is written as CR LF.
  EXPECT_EQ(ToWindowsText("\u20ac\u00e9\u4e2d\n"), "\x80\xE9?\r\n");
  // Inserted text is not scanned again, so the %s inside the first argument stays as it is and
  // does not use up the second one.
  EXPECT_EQ(FillPiece("%s=%d%%", {"a%s", "1"}), "a%s=1%");
}

}  // namespace
