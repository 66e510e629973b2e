// Kernel runs that carry a rich-text field as RTF: a Notes form into an
// SQLite table whose long binary column receives the item's RTF (in pieces
// when it is long; an attached file is offered to the target, which takes
// none), and that table back into a new Notes form whose rich-text item is
// rebuilt from it; a document with two long rich-text items keeps every byte
// of both on the way out and back.
#include "platform/notes/notesapi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "catalog/tqsysfield.h"
#include "catalog/tqsyslink.h"
#include "catalog/tqsysreplica.h"
#include "catalog/tqsyscats.h"
#include "drivers/notes/richtext/nsfrtf.h"
#include "drivers/notes/tests/notes_env.h"
#include "kernel/log/tqlog.h"
#include "kernel/tqkernel.h"
#include "platform/notes/lnnotes.h"
#include "platform/registry/registry.h"
#include "testsupport/tq_raw_odbc.h"
#include "testsupport/tq_test_env.h"

using namespace tqnotes;

namespace {

// One column of a job, handed to SaveJob and used for the source and the target side alike. keyPos
// is the place in the key, with 0 for a column outside it.
struct Col {
  std::string name;
  short sqlType, length, keyPos;
};

// Read cursor over a borrowed string. The string has to outlive the SetRTFData call that pulls
// from it, and ReadFrom moves the offset forward.
struct RtfSource {
  const std::string* text;
  size_t at = 0;
};

RTFWORD ReadFrom(char* buffer, RTFWORD wanted, RTFWORD* delivered, void* context) {
  auto* src = static_cast<RtfSource*>(context);
  // Takes the smaller of the room offered and the text left. The offset never passes the end, so
  // the subtraction cannot wrap, and once the text is used up the count delivered is 0.
  size_t n = std::min<size_t>(wanted, src->text->size() - src->at);
  std::memcpy(buffer, src->text->data() + src->at, n);
  src->at += n;
  *delivered = RTFWORD(n);
  return 0;
}

RTFWORD AppendTo(const char* data, RTFWORD length, RTFWORD* accepted, void* context) {
  // Takes every piece whole and appends it by length, so the caller's string grows to the full RTF
  // however many pieces it comes in.
  static_cast<std::string*>(context)->append(data, length);
  *accepted = length;
  return 0;
}

// A saved document of the form with an id and a rich-text Body made from
// RTF, and a file attached when one is named.
void RtfDocument(DBHANDLE db, const std::string& form, double id, const std::string& rtf,
                 const std::string& file = "") {
  NOTEID nid = fx::Document(db, {{"Form", form}, {"id", id}});
  ASSERT_NE(nid, 0u);
  // The file goes in by note ID before the note is opened below, so the handle that SetRTFData
  // works on already sees the attachment.
  if (!file.empty()) ASSERT_EQ(fx::Attachment(db, nid, file, "attached bytes"), NOERROR);
  NOTEHANDLE note = 0;
  ASSERT_EQ(NSFNoteOpen(db, nid, 0, &note), NOERROR);
  RtfSource src{&rtf};
  EXPECT_EQ(SetRTFData(note, "Body", 4, ReadFrom, &src, nullptr), RTF_OK);
  // Closed without an NSFNoteUpdate here: the tests count on SetRTFData having written the item to
  // the database by now.
  NSFNoteClose(note);
}

// SetUp gives every test its own catalog, system database, SQLite source and Notes file name.
// SaveJob then stores a job in that catalog, Run executes it by name, and LogText supplies the
// text for failure messages.
class RtfKernelRun : public ::testing::Test {
 protected:
  void SetUp() override {
    nsftest::EnsureSetUp();
    // Static because gtest builds a new fixture object for every test; the count has to live on so
    // that RCat1, RLite1 and rtfrun1.nsf are followed by RCat2, RLite2 and rtfrun2.nsf.
    static int n = 0;
    ++n;
    const std::string catalog = "RCat" + std::to_string(n);
    tqtest::AddSqliteDataSource(catalog);
    // Neither cats.Open in SaveJob nor the kernel in Run is given the catalog's name, just the
    // connection type, so these registry values have to be written before either one starts.
    const char* key = tqreg::kServerKey;
    tqreg::WriteString(HKEY_LOCAL_MACHINE, key, kSysCatRootValue, "");
    tqreg::WriteString(HKEY_LOCAL_MACHINE, key, kSysCatPathValue, "");
    tqreg::WriteString(HKEY_LOCAL_MACHINE, key, kSysCatSessionValue, "");
    tqreg::WriteString(HKEY_LOCAL_MACHINE, key, kSysCatDataSourceValue, catalog);
    tqreg::WriteNumber(HKEY_LOCAL_MACHINE, key, kSysCatConnectionTypeValue, TQ_CONN_ODBC);
    tqreg::WriteNumber(HKEY_LOCAL_MACHINE, key, kSysCatODBCTypeValue, TQ_ODBC_DSN);
    // SQLite creates a missing file but not a missing directory, so the folder of the SystemDB
    // path has to exist first.
    std::filesystem::create_directories(tqtest::HomePath("system"));
    tqtest::AddSqliteDataSource("TQ Access");
    tqreg::WriteString(HKEY_LOCAL_MACHINE, key, "SystemDB", tqtest::HomePath("system/r" + std::to_string(n) + ".sqlite"));
    m_sqlite = "RLite" + std::to_string(n);
    tqtest::AddSqliteDataSource(m_sqlite);
    m_nsf = "rtfrun" + std::to_string(n) + ".nsf";
  }

  // One job between the Notes database and the SQLite source, in the direction given.
  void SaveJob(const std::string& name, bool fromNotes, const std::string& srcTable, const std::string& tgtTable,
               const std::vector<Col>& cols) {
    CTQSysCats cats;
    ASSERT_EQ(cats.Open(TQ_CONN_ODBC, TQ_SYSCAT_PROGRAM_SERVER), 0) << cats.GetNativeErrorText();
    cats.ReadReplications();
    CTQSysLink lite, notes;
    // The direction is settled here alone, by which link gets which suffix. For job Out from
    // Notes, the SQLite link is OutTgt and the Notes link OutSrc; for Back it is the reverse. The
    // job below names Src and Tgt the same way in both cases.
    lite.LinkName = fromNotes ? name + "Tgt" : name + "Src";
    lite.DataSourceName = m_sqlite;
    lite.ConnectionType = TQ_CONN_ODBC;
    lite.ODBCType = TQ_ODBC_DSN;
    notes.LinkName = fromNotes ? name + "Src" : name + "Tgt";
    notes.DatabaseName = m_nsf;
    notes.ConnectionType = TQ_CONN_NOTES;
    notes.ODBCType = 0;
    ASSERT_EQ(lite.Insert(&cats), 0) << cats.GetNativeErrorText();
    ASSERT_EQ(notes.Insert(&cats), 0) << cats.GetNativeErrorText();
    CTQCollection fields{10};
    for (const Col& c : cols) {
      auto* f = new CTQSysField;
      // Source and target column share one name, so the tables and forms on both sides must spell
      // their columns alike.
      f->FieldName = f->TargetFieldName = c.name;
      f->FieldType = c.sqlType;
      f->FieldLen = f->FieldPrecision = c.length;
      f->KeyPos = c.keyPos;
      // Key columns are not marked for update, the others are: with kCols, id gets 0 and Body gets
      // 1.
      f->UpdateFlag = c.keyPos ? 0 : 1;
      fields.AddObject(f->GetKey().c_str(), f);
    }
    CTQSysReplica job;
    job.ReplicaName = name;
    job.SysCatType = TQ_SYSCAT_REPLICATION;
    job.SrcLinkName = name + "Src";
    job.SrcRelation = srcTable;
    job.ReplicaLinkName = name + "Tgt";
    job.ReplicaTableName = tgtTable;
    job.ReplicaType = 1;
    job.IncrReplication = 0;
    job.ReplicaEvents = 7;
    job.RespHier = 1;
    job.MaxErrors = 10;
    job.ReplConflictOverwrite = 1;
    // The job refers to its links by name, and both were inserted above before it. The fields
    // travel in the same call.
    ASSERT_EQ(job.Insert(&cats, nullptr, nullptr, &fields, nullptr, nullptr), 0) << cats.GetNativeErrorText();
    // Closes this catalog session before Run starts a kernel of its own on the same catalog.
    cats.Close();
  }

  TQLong Run(const std::string& job) {
    // Each run gets a fresh log, and the reset releases the one before. The log stays in the
    // member after the kernel is gone, so LogText can still read it when an assertion fails.
    m_log.reset(new CTQLog(job));
    CTqKernel kernel(TQ_CONN_ODBC);
    return kernel.Execute(job, 1, m_log.get());
  }
  std::string LogText() const {
    std::string out;
    if (m_log) m_log->GetCompleteLog(out);
    return out;
  }

  std::string m_sqlite, m_nsf;
  // The log is given back through ReleaseRef and not deleted directly. The deleter is a plain
  // function pointer, so it is set here once and reset keeps it.
  std::unique_ptr<CTQLog, void (*)(CTQLog*)> m_log{nullptr, [](CTQLog* l) { if (l) l->ReleaseRef(); }};
};

// The type codes are ODBC's: 4 is SQL_INTEGER and -4 is SQL_LONGVARBINARY, matching the tables the
// tests create. Lengths are held in a short, so 32767 is the most that fits.
const std::vector<Col> kCols = {{"id", 4, 10, 1}, {"Body", -4, 32000, 0}};

// The RTF that a note's rich-text item reads as.
std::string ItemRtf(NOTEHANDLE note, const char* item) {
  std::string rtf;
  RTFWORD status = GetRTFData(note, const_cast<char*>(item), RTFWORD(std::strlen(item)), AppendTo, nullptr, nullptr,
                              nullptr, &rtf, nullptr);
  // EXPECT and not ASSERT, since a fatal gtest assertion cannot be used in a function that returns
  // a value. After a failure the caller gets whatever had arrived.
  EXPECT_EQ(status, RTF_OK) << item;
  return rtf;
}

// RTF of about the size given: paragraphs that name their item and number.
std::string LongRtf(const std::string& item, std::size_t size = 30000) {
  std::string rtf = "{\\rtf1\\ansi ";
  // Stops at the first paragraph that reaches the size, so the result is somewhat longer than
  // asked. The running number makes a lost, repeated or swapped piece show up in a comparison.
  for (int i = 0; rtf.size() < size; ++i) rtf += item + " paragraph " + std::to_string(i) + "\\par ";
  return rtf + item + " ends}";
}

}  // namespace

TEST_F(RtfKernelRun, RichTextLeavesNotesAsRtfInABinaryColumnAndComesBackAsRichText) {
  // One short body, one far longer than a binary buffer of the kernel (pieces).
  std::string longRtf = "{\\rtf1\\ansi ";
  for (int i = 0; longRtf.size() < 200000; ++i) longRtf += "Line " + std::to_string(i) + " of the long one\\par ";
  longRtf += "Last line}";
  nsftest::FreshDatabase(m_nsf, [](DBHANDLE db) {
    auto field = [](const char* n, WORD t) {
      fx::FormField f;
      f.name = n;
      f.type = t;
      return f;
    };
    fx::Form(db, "Source", {field("id", 0x0300), field("Body", 0x0001)});
  });
  {
    // The block closes the test's own session before the job runs against the same database.
    nsftest::Open o(m_nsf);
    RtfDocument(o.db->GetDBHandle(), "Source", 1, "{\\rtf1 Plain and {\\b bold} and {\\i italic}\\par Next paragraph}",
                "notes.txt");
    RtfDocument(o.db->GetDBHandle(), "Source", 2, longRtf);
  }
  tqtest::RawOdbc lite(m_sqlite);
  ASSERT_TRUE(lite.Exec("CREATE TABLE tgt (id integer, Body longvarbinary)"));
  SaveJob("Out", true, "Source", "tgt", kCols);
  ASSERT_EQ(Run("Out"), 0) << LogText();
  // The order by id makes rows[0] the short document and rows[1] the long one; the checks below
  // rely on that.
  auto rows = lite.Rows("SELECT id, CAST(Body AS TEXT) FROM tgt ORDER BY id");
  ASSERT_EQ(rows.size(), 2u) << LogText();
  const std::string& rtf = rows[0][1];
  // A prefix test: rfind from 0 can match nowhere else. The short source text has neither \ansi
  // nor a colour table, so finding both shows that the column holds RTF made from the rich text
  // and not a copy of the input.
  EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi", 0), 0u) << rtf;
  EXPECT_NE(rtf.find("{\\colortbl"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("\\b"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("bold"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("Next paragraph"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("notes.txt}"), std::string::npos) << "the attachment is listed in the file table";
  EXPECT_GT(rows[1][1].size(), 200000u) << "the long body arrives whole";
  EXPECT_NE(rows[1][1].find("Last line"), std::string::npos);

  // And back into a form the run creates.
  SaveJob("Back", false, "tgt", "Copy", kCols);
  ASSERT_EQ(Run("Back"), 0) << LogText();
  nsftest::Open o(m_nsf);
  LNNoteArray notes;
  LNDatabase db = o.db->GetNotesDB();
  ASSERT_EQ(db.Search(LNFormula("Form = \"Copy\""), &notes), 0u);
  ASSERT_EQ(notes.GetCount(), 2) << LogText();
  std::vector<std::string> bodies;
  for (LNINT i = 0; i < notes.GetCount(); ++i) {
    notes[i].Open();
    LNItem item;
    ASSERT_EQ(notes[i].GetItem("Body", &item), 0u) << i << LogText();
    EXPECT_TRUE(item.IsType(LNITEMTYPE_RICHTEXT));
    std::string rtf;
    RTFWORD status = GetRTFData(notes[i].GetNoteHandle(), "Body", 4, AppendTo, nullptr, nullptr, nullptr, &rtf, nullptr);
    EXPECT_EQ(status, RTF_OK);
    bodies.push_back(rtf);
  }
  // The search result is not relied on for order. Sorting by length, longest first, puts the long
  // body in bodies[0] and the short one in bodies[1].
  std::sort(bodies.begin(), bodies.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  // The header's own \rtf1\ansi starts at offset 1, behind the brace, so a search from 7 can only
  // meet a second one further into the body.
  EXPECT_EQ(bodies[0].find("\\rtf1\\ansi", 7), std::string::npos) << "RTF is read, not stored as text";
  EXPECT_NE(bodies[0].find("Line 0 of the long one"), std::string::npos);
  EXPECT_NE(bodies[0].find("Last line"), std::string::npos) << "the long body comes back whole";
  EXPECT_NE(bodies[1].find("\\b bold\\plain"), std::string::npos) << "bold survives both trips";
  EXPECT_NE(bodies[1].find("Next paragraph"), std::string::npos) << bodies[1];
}

// Two rich-text items, each several times the kernel's buffer: the driver
// hands out the first piece of each at fetch and the rest on request, and
// every byte of both reaches the table and comes back. In the third
// document the first item fits one piece and only the second is asked for.
TEST_F(RtfKernelRun, TwoLongRichTextItemsTravelWholeBothWays) {
  // The declared length of 4000 is far below the roughly 30000 characters of a long item, and it
  // must not cut the value short.
  const std::vector<Col> cols = {{"id", 4, 10, 1}, {"Body", -4, 4000, 0}, {"Extra", -4, 4000, 0}};
  nsftest::FreshDatabase(m_nsf, [](DBHANDLE db) {
    auto field = [](const char* n, WORD t) {
      fx::FormField f;
      f.name = n;
      f.type = t;
      return f;
    };
    fx::Form(db, "Pair", {field("id", 0x0300), field("Body", 0x0001), field("Extra", 0x0001)});
  });
  // Filled by reading the saved items back and not from the LongRtf input, because the way through
  // rich text rewrites the RTF. Only this form can be compared byte for byte with what the jobs
  // deliver.
  std::vector<std::vector<std::string>> want;  // id, Body, Extra as the items read
  {
    nsftest::Open o(m_nsf);
    DBHANDLE db = o.db->GetDBHandle();
    for (int id = 1; id <= 3; ++id) {
      NOTEID nid = fx::Document(db, {{"Form", std::string("Pair")}, {"id", double(id)}});
      ASSERT_NE(nid, 0u);
      NOTEHANDLE note = 0;
      for (const char* item : {"Body", "Extra"}) {
        ASSERT_EQ(NSFNoteOpen(db, nid, 0, &note), NOERROR);
        // The text carries item name and id, such as Body1 or Extra2, so a mix-up of columns or
        // rows is noticed. Extra of document 3 is asked for at 2000 characters and the other five
        // items at 30000.
        std::string rtf = LongRtf(item + std::to_string(id), id == 3 && item[0] == 'E' ? 2000 : 30000);
        RtfSource src{&rtf};
        ASSERT_EQ(SetRTFData(note, const_cast<char*>(item), RTFWORD(std::strlen(item)), ReadFrom, &src, nullptr),
                  RTF_OK);
        NSFNoteClose(note);
      }
      ASSERT_EQ(NSFNoteOpen(db, nid, 0, &note), NOERROR);
      want.push_back({std::to_string(id), ItemRtf(note, "Body"), ItemRtf(note, "Extra")});
      NSFNoteClose(note);
      ASSERT_GT(want.back()[1].size(), 20000u) << "longer than two pieces";
    }
  }
  tqtest::RawOdbc lite(m_sqlite);
  ASSERT_TRUE(lite.Exec("CREATE TABLE pair (id integer, Body longvarbinary, Extra longvarbinary)"));
  SaveJob("PairOut", true, "Pair", "pair", cols);
  ASSERT_EQ(Run("PairOut"), 0) << LogText();
  auto rows = lite.Rows("SELECT id, CAST(Body AS TEXT), CAST(Extra AS TEXT) FROM pair ORDER BY id");
  ASSERT_EQ(rows.size(), want.size()) << LogText();
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 1; c < 3; ++c) {
      EXPECT_EQ(rows[r][c].size(), want[r][c].size()) << "row " << r << " column " << c;
      // Compares inside EXPECT_TRUE so that a mismatch does not print two texts of some 30000
      // characters; the size check above already tells how much is missing.
      EXPECT_TRUE(rows[r][c] == want[r][c]) << "row " << r << " column " << c << " differs";
    }

  SaveJob("PairBack", false, "pair", "PairCopy", cols);
  ASSERT_EQ(Run("PairBack"), 0) << LogText();
  nsftest::Open o(m_nsf);
  LNNoteArray notes;
  LNDatabase db = o.db->GetNotesDB();
  ASSERT_EQ(db.Search(LNFormula("Form = \"PairCopy\""), &notes), 0u);
  // Must be fatal: the loop below indexes want by the position in back, which holds three entries.
  ASSERT_EQ(notes.GetCount(), 3) << LogText();
  std::vector<std::vector<std::string>> back;
  for (LNINT i = 0; i < notes.GetCount(); ++i) {
    notes[i].Open();
    NOTEHANDLE h = notes[i].GetNoteHandle();
    back.push_back({"", ItemRtf(h, "Body"), ItemRtf(h, "Extra")});
  }
  // The id was left empty in back, so the rows are put in order by Body instead. The bodies first
  // differ at Body1, Body2 and Body3, which gives the id order that want has.
  std::sort(back.begin(), back.end(), [](const auto& a, const auto& b) { return a[1] < b[1]; });
  for (std::size_t r = 0; r < back.size(); ++r)
    for (std::size_t c = 1; c < 3; ++c) {
      EXPECT_EQ(back[r][c].size(), want[r][c].size()) << "row " << r << " column " << c;
      EXPECT_TRUE(back[r][c] == want[r][c]) << "row " << r << " column " << c << " differs on the way back";
    }
}
