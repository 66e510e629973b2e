// End to end: a lookup-table transformation and two actions (a mail to the
// test's outbox and a VBScript) designed through the sheets into the catalog
// fire in a kernel run of the job they belong to and do what the sheets said.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <filesystem>

#include "catalog/tqsysfield.h"
#include "catalog/tqsysincrcol.h"
#include "catalog/tqsysreplica.h"
#include "kernel/log/tqlog.h"
#include "kernel/tqkernel.h"
#include "platform/mapi/profiles.h"
#include "platform/registry/registry.h"
#include "rizorozo/sheets/actionsheet.h"
#include "rizorozo/sheets/sheetids.h"
#include "rizorozo/sheets/transsheet.h"
#include "rizorozo/tests/rizorozo_fixture.h"
#include "testsupport/tq_raw_odbc.h"
#include "testsupport/tq_test_env.h"

namespace riztest {
namespace {

using namespace riz;
namespace fs = std::filesystem;


// Sets up the catalog, the source and target tables and a stored job, enters one transformation
// and two actions by setting the sheets' controls, then lets CTqKernel run the job and compares
// the target rows and the mails. SetUp comes first because both the sheets and the kernel depend
// on what it stores. The job names the transformation "Codes" before that object exists, so the
// test must create it under exactly that name before the run. DesignAction picks the job by its
// name, which therefore has to agree with SaveJob, the log and the kernel call.
class SheetsInARun : public RizorozoTest {
 protected:
  void SetUp() override {
    RizorozoTest::SetUp();
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so no sheet is opened
    // without a catalog.
    ASSERT_TRUE(UseCatalog());
    // The kernel reads the same catalog through the server's settings.
    const char* key = tqreg::kServerKey;
    tqreg::WriteString(HKEY_LOCAL_MACHINE, key, kSysCatRootValue, "");
    tqreg::WriteString(HKEY_LOCAL_MACHINE, key, kSysCatPathValue, "");
    tqreg::WriteString(HKEY_LOCAL_MACHINE, key, kSysCatSessionValue, "");
    tqreg::WriteString(HKEY_LOCAL_MACHINE, key, kSysCatDataSourceValue, m_dsn);
    // The pair of types makes the kernel take m_dsn as the name of an ODBC data source, in line
    // with the TQ_CONN_ODBC the test passes to CTqKernel.
    tqreg::WriteNumber(HKEY_LOCAL_MACHINE, key, kSysCatConnectionTypeValue, TQ_CONN_ODBC);
    tqreg::WriteNumber(HKEY_LOCAL_MACHINE, key, kSysCatODBCTypeValue, TQ_ODBC_DSN);
    tqtest::AddSqliteDataSource("RizSrc");
    tqtest::AddSqliteDataSource("RizTgt");
    // "modified" exists in the source alone: the job uses it as its incremental column and does
    // not copy it.
    ASSERT_TRUE(tqtest::RawOdbc("RizSrc").Exec(
        "CREATE TABLE src (id integer, name varchar(40), amount double precision, code varchar(10), modified integer)"));
    // Codes A and B will have a row in the lookup table and C will not, so one run covers both a
    // replaced and an unchanged value.
    ASSERT_TRUE(tqtest::RawOdbc("RizSrc").Exec(
        "INSERT INTO src VALUES (1,'ann',1,'A',1),(2,'bob',2,'B',2),(3,'cy',3,'C',3)"));
    ASSERT_TRUE(tqtest::RawOdbc("RizTgt").Exec(
        "CREATE TABLE tgt (id integer, name varchar(40), amount double precision, code varchar(10))"));
    AddLink("Src", "RizSrc");
    AddLink("Tgt", "RizTgt");
    SaveJob();
    std::string error;
    // The callback replaces the whole profile list, so the default profile is the one that
    // delivers into Outbox().
    ASSERT_TRUE(tqmapi::UpdateProfiles(
        [&](std::vector<tqmapi::Profile>& all, std::string&) {
          tqmapi::Profile p;
          p.name = "Replication";
          p.isDefault = true;
          p.senderName = "Replication";
          p.senderAddress = "repl@example.com";
          p.outbox = Outbox();
          all = {p};
          return true;
        },
        error))
        << error;
  }
  static std::string Outbox() { return tqtest::HomePath("outbox-sheets"); }

  // One-way, incremental on "modified"; the code column's values leaving
  // the source go through the transformation "Codes".
  void SaveJob() {
    // This runs before Start(), so the job is written through a catalog handle of its own and not
    // through the program's.
    auto cats = OwnCatalog();
    ASSERT_TRUE(cats);
    CTQSysReplica job;
    job.ReplicaName = "Orders copy";
    job.SysCatType = TQ_SYSCAT_REPLICATION;
    job.SrcLinkName = "Src";
    job.SrcRelation = "src";
    job.ReplicaLinkName = "Tgt";
    job.ReplicaTableName = "tgt";
    job.ReplicaType = 1;
    job.IncrReplication = 1;
    job.ReplicaEvents = 7;
    job.RespHier = 1;
    job.MaxErrors = 10;
    job.ReplConflictOverwrite = 1;
    CTQCollection fields{10}, incrCols{10};
    struct C {
      const char* name;
      short type, length, key;
      const char* out;
    } columns[] = {{"id", 4, 10, 1, ""}, {"name", 12, 40, 0, ""}, {"amount", 8, 15, 0, ""}, {"code", 12, 10, 0, "Codes"}};
    for (const C& c : columns) {
      auto* f = new CTQSysField;
      f->FieldName = f->TargetFieldName = c.name;
      f->FieldType = c.type;
      f->FieldLen = f->FieldPrecision = c.length;
      f->KeyPos = c.key;
      // The flag is the reverse of key membership: id has key 1 and gets 0, while name, amount and
      // code have key 0 and get 1.
      f->UpdateFlag = c.key ? 0 : 1;
      f->OutMapping = c.out;
      fields.AddObject(f->GetKey().c_str(), f);
    }
    auto* incr = new CTQSysIncrCol;
    incr->IncrColName = "modified";
    incr->IncrColType = 1;
    incr->DataType = 4;
    incr->FieldLength = 10;
    incrCols.AddObject(incr->GetKey().c_str(), incr);
    ASSERT_EQ(job.Insert(cats.get(), nullptr, nullptr, &fields, &incrCols, nullptr), 0) << cats->GetNativeErrorText();
  }

  // Fills in what both actions share and leaves the page of the chosen kind to fill. The argument
  // kind is the id of a check box on the General page, and it is ticked before fill opens that
  // kind's tab.
  void DesignAction(const char* name, int kind, const std::function<void(CActionPropSheet&)>& fill) {
    CActionPropSheet sheet("", "Action");
    sheet.OnInitDialog();
    auto& g = sheet.General();
    Ctl<QLineEdit>(g, IDC_ACT_NAME)->setText(name);
    Choose(Ctl<QComboBox>(g, IDC_ACT_CONTEXT), "Orders copy");
    // findText gives -1 for a missing entry, which would clear the selection, so the job has to be
    // chosen before its table is looked up.
    Ctl<QComboBox>(g, IDC_ACT_TABLE)->setCurrentIndex(Ctl<QComboBox>(g, IDC_ACT_TABLE)->findText("tgt"));
    // The target starts empty, so each source row arrives as an insert and fires the action.
    Ctl<QCheckBox>(g, IDC_ACT_INSERT)->setChecked(true);
    Ctl<QCheckBox>(g, kind)->setChecked(true);
    fill(sheet);
    ui().ClearCalls();
    sheet.OnCommand(tqui::IDOK);
    ASSERT_EQ(sheet.result(), tqui::IDOK) << ::testing::PrintToString(ui().Messages());
  }
};

TEST_F(SheetsInARun, ATransformationAndActionsDesignedInTheSheetsFireInTheRun) {
  ASSERT_TRUE(Start());
  {
    CDataTransPropSheet sheet("", "Data Transformation");
    sheet.OnInitDialog();
    Ctl<QLineEdit>(sheet.General(), IDC_DT_NAME)->setText("Codes");
    Ctl<QRadioButton>(sheet.General(), IDC_DT_KIND_TABLE)->setChecked(true);
    ASSERT_TRUE(sheet.ClickTab(2));
    const char* rows[][2] = {{"A", "Alpha"}, {"B", "Beta"}};
    // SetCellText takes the column before the row, while the array is indexed by row first.
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 2; ++c) sheet.TablePage().Grid()->SetCellText(c, r, rows[r][c]);
    ui().ClearCalls();
    sheet.OnCommand(tqui::IDOK);
    ASSERT_EQ(sheet.result(), tqui::IDOK) << ::testing::PrintToString(ui().Messages());
  }
  // The fields hold expressions, not plain text: for the first row "New " & name becomes "New
  // ann", the subject looked for at the end.
  DesignAction("Notify", IDC_ACT_DO_MAIL, [](CActionPropSheet& sheet) {
    ASSERT_TRUE(sheet.ClickTab(1));
    Ctl<QLineEdit>(sheet.SendMailPage(), IDC_MAIL_TO)->setText("\"ann@example.com\"");
    Ctl<QLineEdit>(sheet.SendMailPage(), IDC_MAIL_SUBJECT)->setText("\"New \" & name");
    Ctl<QPlainTextEdit>(sheet.SendMailPage(), IDC_MAIL_BODY)->setPlainText("\"Amount \" & amount");
  });
  DesignAction("Stamp", IDC_ACT_DO_SCRIPT, [](CActionPropSheet& sheet) {
    ASSERT_TRUE(sheet.ClickTab(2));
    Ctl<QPlainTextEdit>(sheet.ScriptPage(), IDC_SCRIPT_TEXT)->setPlainText("amount = amount * 10");
  });

  // The log deletes itself when its last reference goes.
  std::unique_ptr<CTQLog, void (*)(CTQLog*)> log(new CTQLog(std::string("Orders copy")),
                                                 [](CTQLog* l) { l->ReleaseRef(); });
  TQLong rc;
  {
    // The inner scope destroys the kernel before the log is read, and the log outlives the kernel
    // that writes to it.
    CTqKernel kernel(TQ_CONN_ODBC);
    rc = kernel.Execute("Orders copy", 1, log.get());
  }
  std::string text;
  log->GetCompleteLog(text);
  ASSERT_EQ(rc, 0) << text;
  using Table = std::vector<std::vector<std::string>>;
  // For row 2 the script makes 2 * 10 = 20 and the table turns B into Beta; C has no entry and
  // passes unchanged. The cast makes the double compare as whole-number text.
  EXPECT_EQ(tqtest::RawOdbc("RizTgt").Rows("SELECT id, name, CAST(amount AS integer), code FROM tgt ORDER BY id"),
            (Table{{"1", "ann", "10", "Alpha"}, {"2", "bob", "20", "Beta"}, {"3", "cy", "30", "C"}}))
      << text;
  std::vector<std::string> mails;
  // Iterating a missing directory would throw; with this check a run that sent nothing fails on
  // the count below and prints the log.
  if (fs::exists(Outbox()))
    for (const auto& e : fs::directory_iterator(Outbox())) mails.push_back(tqtest::ReadFile(e.path().string()));
  ASSERT_EQ(mails.size(), 3u) << text;
  // Directory order is unspecified, so Ann's mail may be at any index.
  bool sawAnn = false;
  for (const std::string& m : mails) {
    EXPECT_NE(m.find("ann@example.com"), std::string::npos) << m;
    sawAnn = sawAnn || m.find("Subject: New ann") != std::string::npos;
  }
  EXPECT_TRUE(sawAnn) << mails[0];
}

}  // namespace
}  // namespace riztest
