// Rich-text columns bound as binary data: the item moves as RTF through the
// converter, read in pieces at fetch and through GetValue, written in pieces
// through PutValue and stored by UpdateValue; attachments the conversion
// extracted are handed out and deleted with the row; malformed RTF saves
// nothing.
#include "platform/notes/notesapi.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "drivers/notes/tests/notes_env.h"
#include "foundation/ctqutils/tqresult.h"
#include "foundation/dilcore/tqattach.h"
#include "platform/notes/lnnotes.h"
#include "testsupport/tq_test_env.h"

using namespace tqnotes;
using nsftest::Bound;
using nsftest::Open;

namespace {

// Drives the column through InsertRtf, which writes the body of a new document piece by piece, and
// SelectRtf, which joins the pieces it reads back. PlainBody looks at the stored item through the
// LN classes instead of a record set, so a mistake that writing and reading share can still show.
// SetUp gives a test its own database with the one form Item, and the tests keep a single document
// in it. The update and attachment tests change that document between the insert and the read.
void Items(DBHANDLE db) {
  auto field = [](const char* name, WORD type) {
    fx::FormField f;
    f.name = name;
    f.type = type;
    return f;
  };
  fx::Form(db, "Item", {field("Title", 0x0500), field("Body", 0x0001)});
}

// The indicator is taken as the byte count of the current piece; substr stops at the end of the
// buffer if the count is larger. Unlike Text(), this keeps zero bytes.
std::string Bytes(const Bound& b) { return b.indicator > 0 ? b.buffer.substr(0, size_t(b.indicator)) : ""; }

class RtfColumnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter outlives the fixture object, so the tests of one run get rtfcol1.nsf,
    // rtfcol2.nsf and so on.
    static int n = 0;
    path = "rtfcol" + std::to_string(++n) + ".nsf";
    nsftest::FreshDatabase(path, Items);
    o = std::make_unique<Open>(path);
    table = o->Table("Item");
    ASSERT_NE(table, nullptr);
  }

  // Inserts a document with the title and the body as RTF sent in pieces of
  // at most `piece` bytes; the result of the last step.
  TQLong InsertRtf(const std::string& title, const std::string& rtf, size_t piece = 4096) {
    Bound t(table, "Title", 1, 12, TQ_INOUT_IN), body(table, "Body", -2, -4, TQ_INOUT_IN, piece);
    t.SetText(title);
    CTQAccessDefNotes def(TQ_ACCESSDEF_STATEMENT, table, TQ_ACCESS_INSERT, "");
    def.AddToFields(t.field.get());
    def.AddToFields(body.field.get());
    auto put = [&](size_t at) {
      size_t n = std::min(piece, rtf.size() - at);
      body.buffer.assign(rtf, at, n);
      // Back to the bound length after a short last piece. The string does not outgrow its first
      // size, so the address the field holds stays good.
      body.buffer.resize(piece);
      body.indicator = TQLen(n);
      return n;
    };
    // The first piece has to be in the buffer before the statement runs; the loop below sends the
    // rest. A value of 125 bytes in pieces of 16 goes as one piece here and seven PutValue calls,
    // the last with 13 bytes.
    size_t at = put(0);
    def.PrepareSQL();
    TQLong rc = def.ExecuteSQL();
    if (rc != TQ_SUCCESS) return rc;
    CTQRecordSet* rs = nullptr;
    if (def.OpenRecordSet(rs) != TQ_SUCCESS || !rs) return TQ_FAILURE;
    while (at < rtf.size()) {
      at += put(at);
      // Columns count from zero in the order the fields were added: Title is 0, Body is 1.
      if ((rc = rs->PutValue(1u)) != TQ_SUCCESS) return rc;
    }
    // A value that fits the first piece skips the loop and comes straight here.
    return rs->UpdateValue();
  }

  // The body of the only document, read as RTF in pieces of `piece` bytes.
  std::string SelectRtf(size_t piece, int* pieces = nullptr, std::vector<std::string>* attached = nullptr) {
    CTQAccessDefNotes select(TQ_ACCESSDEF_STATEMENT, table, TQ_ACCESS_SELECT, "");
    Bound body(table, "Body", -2, -4, TQ_INOUT_OUT, piece);
    select.AddToFields(body.field.get());
    CTQRecordSet* rs = nullptr;
    EXPECT_EQ(select.PrepareSQL(), TQ_SUCCESS);
    EXPECT_EQ(select.ExecuteSQL(rs), TQ_SUCCESS) << o->session->GetNativeErrorText();
    if (!rs || rs->FetchNextRecord() != TQ_SUCCESS) {
      ADD_FAILURE() << o->session->GetNativeErrorText();
      return "";
    }
    // A null body leaves before pieces and attached are touched.
    if (body.indicator == TQ_NULL_DATA) return "<null>";
    std::string rtf = Bytes(body);
    int n = 1;
    unsigned column = 0;
    // The fetch has already delivered the first piece, so the count starts at 1. Success here
    // means the column has more to give, and GetValue refills the same buffer until it stops
    // succeeding.
    if (rs->GetNeededDataColumn(column) == TQ_SUCCESS) {
      EXPECT_EQ(column, 0u);
      while (rs->GetValue(column) == TQ_SUCCESS) {
        rtf += Bytes(body);
        ++n;
      }
      EXPECT_EQ(rs->GetValue(column), TQ_NO_MORE_ROWS) << "the end stays the end";
    }
    if (pieces) *pieces = n;
    if (attached) {
      TQAttachArray files;
      // This has to come before CloseRecordSet, which deletes the extracted files. The CTQAttach
      // objects belong to the caller and are freed here; the paths are copied out first.
      EXPECT_EQ(rs->DetachFile(files), TQ_SUCCESS);
      for (CTQAttach* a : files) {
        EXPECT_EQ(access(a->GetAttachPath().c_str(), R_OK), 0) << a->GetAttachPath();
        attached->push_back(a->GetAttachPath());
        delete a;
      }
    }
    select.CloseRecordSet();
    return rtf;
  }

  std::string PlainBody() {
    LNNoteArray notes;
    LNDatabase db = o->db->GetNotesDB();
    db.Search(LNFormula("Form = \"Item\""), &notes);
    // Markers in angle brackets stand in for the text, so a wrong document count or a missing item
    // shows up in the failure message.
    if (notes.GetCount() != 1) return "<" + std::to_string(notes.GetCount()) + " documents>";
    notes[0].Open();
    if (!notes[0].HasItem("Body")) return "<none>";
    LNItem item;
    notes[0].GetItem("Body", &item);
    std::string text;
    LNRichText(item).GetText(&text);
    return text;
  }

  std::string path;
  std::unique_ptr<Open> o;
  CTQTableNotes* table = nullptr;
};

}  // namespace

TEST_F(RtfColumnTest, RtfWrittenInPiecesIsStoredAsRichTextAndReadBackAsRtfInPieces) {
  const std::string rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0\\froman Times New Roman;}}\\pard\\plain "
                          "{\\b Bold words} and plain \\{braced\\}\\par Second paragraph\\par }";
  // Pieces of 16 bytes cut through control words: the first one ends after "{\fon", in the middle
  // of "\fonttbl". The text is right only if the pieces are joined before they are parsed.
  ASSERT_EQ(InsertRtf("one", rtf, 16), TQ_SUCCESS) << o->session->GetNativeErrorText();
  const std::string plain = PlainBody();
  EXPECT_NE(plain.find("Bold words and plain {braced}"), std::string::npos) << plain;
  EXPECT_NE(plain.find("Second paragraph"), std::string::npos) << plain;

  int pieces = 0;
  const std::string back = SelectRtf(64, &pieces);
  EXPECT_EQ(back.rfind("{\\rtf1\\ansi", 0), 0u) << back;
  EXPECT_NE(back.find("\\b"), std::string::npos) << "bold survives: " << back;
  EXPECT_NE(back.find("Bold words"), std::string::npos) << back;
  EXPECT_NE(back.find("\\{braced\\}"), std::string::npos) << back;
  EXPECT_GT(pieces, 3) << "a small buffer takes the RTF in several pieces";
  // The last six characters show that the short final piece arrived whole.
  EXPECT_EQ(back.substr(back.size() - 6), "\\par }");

  // Character data still reads the plain text.
  CTQAccessDefNotes select(TQ_ACCESSDEF_STATEMENT, table, TQ_ACCESS_SELECT, "");
  Bound text(table, "Body", 1, -1, TQ_INOUT_OUT, 4096);
  select.AddToFields(text.field.get());
  CTQRecordSet* rs = nullptr;
  ASSERT_EQ(select.PrepareSQL(), TQ_SUCCESS);
  ASSERT_EQ(select.ExecuteSQL(rs), TQ_SUCCESS);
  ASSERT_EQ(rs->FetchNextRecord(), TQ_SUCCESS);
  EXPECT_EQ(text.Text().find("{\\rtf"), std::string::npos) << text.Text();
  EXPECT_NE(text.Text().find("Bold words"), std::string::npos) << text.Text();
}

TEST_F(RtfColumnTest, AValueBeyondTheMemoryPartTravelsWholeBothWays) {
  // About 1.3 MB of RTF: the write buffer and the read buffer both overflow to a file.
  std::string rtf = "{\\rtf1\\ansi ";
  // Numbered paragraphs make a lost or misplaced stretch visible. At 60000 bytes a piece, the
  // value takes 22 pieces.
  for (int i = 0; rtf.size() < 1300000; ++i) rtf += "Paragraph " + std::to_string(i) + " of a long body\\par ";
  rtf += "The end.}";
  ASSERT_EQ(InsertRtf("long", rtf, 60000), TQ_SUCCESS) << o->session->GetNativeErrorText();
  const std::string back = SelectRtf(60000);
  EXPECT_GT(back.size(), 1048576u);
  EXPECT_NE(back.find("Paragraph 0 of a long body"), std::string::npos);
  EXPECT_NE(back.find("The end."), std::string::npos) << "the overflow part follows the memory part";
  // Cuts the last numbered paragraph out of the source, from "Paragraph " up to the backslash of
  // its "\par", so the test need not know the final number.
  const size_t last = rtf.rfind("Paragraph ");
  EXPECT_NE(back.find(rtf.substr(last, rtf.find('\\', last) - last)), std::string::npos);
}

TEST_F(RtfColumnTest, MalformedRtfIsAnErrorAndLeavesTheStoredItemAsItWas) {
  ASSERT_EQ(InsertRtf("one", "{\\rtf1 old text\\par }"), TQ_SUCCESS) << o->session->GetNativeErrorText();
  ASSERT_NE(PlainBody().find("old text"), std::string::npos);

  CTQAccessDefNotes update(TQ_ACCESSDEF_STATEMENT, table, TQ_ACCESS_UPDATE, "");
  Bound key(table, "Title", 1, 12, TQ_INOUT_SEARCH), body(table, "Body", -2, -4, TQ_INOUT_IN);
  key.SetText("one");
  // "\'" must be followed by two hexadecimal digits, so "zz" is the error. The valid word "new"
  // stands before it to reveal a partial save.
  body.SetText("{\\rtf1 new \\'zz text}");
  update.AddToSearchFields(key.field.get());
  update.AddToFields(body.field.get());
  ASSERT_EQ(update.PrepareSQL(), TQ_SUCCESS) << o->session->GetNativeErrorText();
  // The whole value is in the buffer at this point, so the conversion fails in ExecuteSQL itself,
  // without PutValue or UpdateValue.
  EXPECT_EQ(update.ExecuteSQL(), TQ_FAILURE);
  EXPECT_EQ(o->session->GetNativeErrorText(), "Failed in retrieving Rich Text data from field.");
  EXPECT_EQ(o->session->GetNativeErrorCode(), 9999);
  const std::string plain = PlainBody();
  EXPECT_NE(plain.find("old text"), std::string::npos) << plain;
  EXPECT_EQ(plain.find("new"), std::string::npos) << plain;
}

TEST_F(RtfColumnTest, ExtractedAttachmentsAreHandedOutAndDeletedWithTheRow) {
  ASSERT_EQ(InsertRtf("one", "{\\rtf1 see the file\\par }"), TQ_SUCCESS) << o->session->GetNativeErrorText();
  LNNoteArray notes;
  LNDatabase db = o->db->GetNotesDB();
  db.Search(LNFormula("Form = \"Item\""), &notes);
  ASSERT_EQ(notes.GetCount(), 1);
  // The attachment is added to the stored document by its note ID, since InsertRtf writes just the
  // title and body.
  ASSERT_EQ(fx::Attachment(o->db->GetDBHandle(), notes[0].GetNoteID(), "report.txt", "file bytes"), NOERROR);

  std::vector<std::string> files;
  const std::string rtf = SelectRtf(4096, nullptr, &files);
  ASSERT_EQ(files.size(), 1u) << rtf;
  EXPECT_EQ(files[0].substr(files[0].rfind('/') + 1), "report.txt");
  // The RTF must also name the file in a file table, besides the list that DetachFile returns.
  EXPECT_NE(rtf.find("{\\*\\filetbl {\\file\\fid0\\fvaliddos "), std::string::npos) << rtf;
  // SelectRtf found this file readable before it closed the record set, so its absence now comes
  // from the close.
  EXPECT_NE(access(files[0].c_str(), F_OK), 0) << "closing the cursor deletes the extracted file";
}

TEST_F(RtfColumnTest, AnEmptyValueRemovesTheItemAndAMissingItemReadsAsNull) {
  ASSERT_EQ(InsertRtf("one", "{\\rtf1 text\\par }"), TQ_SUCCESS);
  CTQAccessDefNotes update(TQ_ACCESSDEF_STATEMENT, table, TQ_ACCESS_UPDATE, "");
  Bound key(table, "Title", 1, 12, TQ_INOUT_SEARCH), body(table, "Body", -2, -4, TQ_INOUT_IN);
  key.SetText("one");
  body.SetNull();
  update.AddToSearchFields(key.field.get());
  update.AddToFields(body.field.get());
  ASSERT_EQ(update.PrepareSQL(), TQ_SUCCESS);
  ASSERT_EQ(update.ExecuteSQL(), TQ_SUCCESS) << o->session->GetNativeErrorText();
  EXPECT_EQ(PlainBody(), "<none>");
  EXPECT_EQ(SelectRtf(256), "<null>");
}
