// The action module without a data source: which actions a write selects,
// their scripts, conditions, announcements and failure texts, mails through
// a test profile, file attachments and the script-literal quoting.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/ctqutils/tqresult.h"
#include "foundation/dilcore/tqrecordset.h"
#include "kernel/actions/tests/action_fixture.h"
#include "kernel/actions/tqkaction.h"
#include "kernel/actions/tqkactionmessages.h"
#include "kernel/actions/tqkscript.h"
#include "testsupport/tq_test_env.h"

namespace {

using tqktest::Document;
using tqktest::MemoryCatalog;

// Drives the action module against a catalog and a document held in memory: a test files its
// actions, makes the calls before and after the write, then checks field values, the text of the
// call, mails or attachments. The Actions fixture gives each test a fresh catalog, document and
// action object, and the mail and attachment fixtures add their preparation to it. Both the
// document and the action object carry state from call to call, so the order of calls and of table
// cases within a test matters.
bool Has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// The part of a record set that attachment actions use: it keeps what it is
// asked to attach, or answers like a source without attachments.
class RecordingRecordSet : public CTQRecordSet {
 public:
  explicit RecordingRecordSet(TQLong answer = 0) : CTQRecordSet(nullptr), m_answer(answer) {}
  TQLong FetchNextRecord() override { return 0; }
  TQLong CursorUpdate() override { return 0; }
  TQLong CursorDelete() override { return 0; }
  // Counts the call even when the answer is a failure, so a test can prove that no call was made.
  // The attachments are kept as copies, because the pointers belong to the caller and need not
  // stay valid after the call.
  TQLong AttachFile(TQAttachArray& attachments) override {
    ++calls;
    for (CTQAttach* a : attachments) attached.push_back(*a);
    return m_answer;
  }
  int calls = 0;
  std::vector<CTQAttach> attached;

 private:
  TQLong m_answer;
};

class Actions : public ::testing::Test {
 protected:
  MemoryCatalog catalog;
  Document doc;
  CTQKAction action;

  TQLong Before(short operation, const std::string& relation = "Orders") {
    // The array is passed by reference and reused by the next call. The size comparison catches a
    // call that leaves helper fields of its own behind.
    std::size_t size = doc.Fields().size();
    TQLong rc = action.ExecuteBefore(catalog.get(), operation, "Job1", relation, doc.Fields());
    EXPECT_EQ(doc.Fields().size(), size);
    return rc;
  }
  // With rs left null the call has no record set, which is enough for actions that attach nothing.
  TQLong After(short operation, CTQRecordSet* rs = nullptr, const std::string& relation = "Orders") {
    std::size_t size = doc.Fields().size();
    TQLong rc = action.ExecuteAfter(catalog.get(), operation, "Job1", relation, doc.Fields(), nullptr, rs);
    EXPECT_EQ(doc.Fields().size(), size);
    return rc;
  }
};

// Each action that must not run differs from the wanted selection in one respect: disabled,
// another job, a relation that differs only in case, or another event. An update must therefore
// leave Status alone.
TEST_F(Actions, SelectsByJobRelationEnabledAndEvent) {
  auto& status = doc.Text("Status", "new");
  // Each of these would set Status; none is selected for an update.
  catalog.AddAction("Disabled", "Job1", "Orders", TQ_ACTION_SCRIPT, TQ_EVENT_UPDATE).Enabled = 0;
  catalog.AddAction("OtherJob", "Job2", "Orders", TQ_ACTION_SCRIPT, TQ_EVENT_UPDATE);
  catalog.AddAction("OtherCase", "Job1", "orders", TQ_ACTION_SCRIPT, TQ_EVENT_UPDATE);
  catalog.AddAction("InsertOnly", "Job1", "Orders", TQ_ACTION_SCRIPT, TQ_EVENT_INSERT);
  // Each script writes its own action's name, so a wrong selection shows in Status which action
  // ran.
  for (const char* name : {"Disabled", "OtherJob", "OtherCase", "InsertOnly"})
    catalog.get()->m_actions->Find<CTQSysAction>(name)->ActionScript = "Status = \"" + std::string(name) + "\"";
  EXPECT_EQ(Before(tqk::TQ_OP_UPDATE), 0);
  EXPECT_EQ(action.GetNativeErrorText(), "");
  EXPECT_EQ(Document::GetText(status), "new");

  // Events 3 fire on inserts and updates, not on deletes.
  auto& both = catalog.AddAction("Both", "Job1", "Orders", TQ_ACTION_SCRIPT, TQ_EVENT_INSERT | TQ_EVENT_UPDATE);
  // Appends instead of assigning, so the result also shows order and count: on an insert,
  // InsertOnly sets its name first and this adds one "+".
  both.ActionScript = "Status = Status & \"+\"";
  struct Case {
    short operation;
    const char* expected;
  } cases[] = {{tqk::TQ_OP_DELETE, "new"}, {tqk::TQ_OP_UPDATE, "new+"}, {tqk::TQ_OP_INSERT, "InsertOnly+"}};
  // Status carries over between the cases: the delete leaves "new", the update makes it "new+",
  // and the insert overwrites that before appending. Reordering the table changes the expected
  // values.
  for (const auto& c : cases) {
    EXPECT_EQ(Before(c.operation), 0) << action.GetNativeErrorText();
    EXPECT_EQ(Document::GetText(status), c.expected) << c.operation;
  }
}

// Amount goes from 20 to 40 in the first call before the write, stays at 40 in the call after it,
// and reaches 80 with the second document. The announcement appears in the first call only,
// although the script runs twice.
TEST_F(Actions, AnnouncesOncePerRunAndRunsScriptsBeforeTheWrite) {
  auto& amount = doc.Int("Amount", 20);
  catalog.AddAction("Double", "Job1", "Orders", TQ_ACTION_SCRIPT, TQ_EVENT_INSERT).ActionScript =
      "Amount = Amount * 2";
  EXPECT_EQ(Before(tqk::TQ_OP_INSERT), 0);
  EXPECT_EQ(action.GetNativeErrorText(), "Applying Action: Double");
  EXPECT_EQ(Document::GetInt(amount), 40);
  // The after call does not run scripts, and the second document is not announced again.
  EXPECT_EQ(After(tqk::TQ_OP_INSERT), 0);
  EXPECT_EQ(Before(tqk::TQ_OP_INSERT), 0);
  // Empty text also shows that a call starts with a clean text instead of adding to the previous
  // one.
  EXPECT_EQ(action.GetNativeErrorText(), "");
  EXPECT_EQ(Document::GetInt(amount), 80);
}

// An SQL action leaves no trace before the write. After it, the call succeeds with the
// announcement as its whole text, though no data source is involved.
TEST_F(Actions, StatementActionsAreOnlyAnnouncedAfterTheWrite) {
  doc.Text("Status", "new");
  catalog.AddAction("Sql", "Job1", "Orders", TQ_ACTION_SQL, TQ_EVENT_INSERT).ActionSQL = "DELETE FROM Orders";
  EXPECT_EQ(Before(tqk::TQ_OP_INSERT), 0);
  EXPECT_EQ(action.GetNativeErrorText(), "");
  EXPECT_EQ(After(tqk::TQ_OP_INSERT), 0);
  EXPECT_EQ(action.GetNativeErrorText(), "Applying Action: Sql");
}

TEST_F(Actions, FailingActionDoesNotStopTheOthers) {
  auto& status = doc.Text("Status", "new");
  catalog.AddAction("Broken", "Job1", "Orders", TQ_ACTION_SCRIPT, TQ_EVENT_UPDATE).ActionScript = "Status = (";
  catalog.AddAction("Good", "Job1", "Orders", TQ_ACTION_SCRIPT, TQ_EVENT_UPDATE).ActionScript = "Status = \"done\"";
  // One failed action makes the whole call return -1, even though the other one did its work.
  EXPECT_EQ(Before(tqk::TQ_OP_UPDATE), -1);
  const std::string& text = action.GetNativeErrorText();
  EXPECT_EQ(Document::GetText(status), "done");
  EXPECT_TRUE(Has(text, "Source:'")) << text;
  // The problem comes first and the action's name on the next line, which ties each failure to its
  // action when several run.
  EXPECT_TRUE(Has(text, "Problem encountered during VB Script Evaluation\r\nError encountered on this Action: Broken"))
      << text;
  EXPECT_FALSE(Has(text, "Error encountered on this Action: Good")) << text;
}

// Amount is 3 throughout and Status carries over. "Amount > 5" is false and leaves "open" without
// an error; the second condition holds and sets "marked"; the third cannot be parsed, so the call
// fails and Status keeps the value from the second case.
TEST_F(Actions, SearchConditionDecidesAndItsErrorsFailTheAction) {
  auto& status = doc.Text("Status", "open");
  doc.Int("Amount", 3);
  auto& a = catalog.AddAction("Mark", "Job1", "Orders", TQ_ACTION_SCRIPT, TQ_EVENT_UPDATE);
  a.ActionScript = "Status = \"marked\"";
  struct Case {
    const char* condition;
    TQLong rc;
    const char* status;
    bool syntaxMessage;
  } cases[] = {
      {"Amount > 5", 0, "open", false},
      {"Amount < 5 And Status = \"open\"", 0, "marked", false},
      {"Amount >", -1, "marked", true},
  };
  for (const auto& c : cases) {
    a.SearchCondition = c.condition;
    EXPECT_EQ(Before(tqk::TQ_OP_UPDATE), c.rc) << c.condition;
    EXPECT_EQ(Document::GetText(status), c.status) << c.condition;
    const std::string& text = action.GetNativeErrorText();
    EXPECT_EQ(Has(text, "Syntax Error in Search Condition\r\nError encountered on this Action: Mark"),
              c.syntaxMessage)
        << text;
  }
}

TEST_F(Actions, RefusedCallsAndMissingDestination) {
  catalog.AddAction("Proc", "Job1", "Orders", TQ_ACTION_PROCEDURE, TQ_EVENT_INSERT).StorProcLink = "NoSuchLink";
  // These two calls must come before any field is added. The empty array is refused in both
  // phases, with a number of its own for each, before the action's missing link is looked at.
  EXPECT_EQ(Before(tqk::TQ_OP_INSERT), -1);  // empty fields array
  EXPECT_EQ(action.GetNativeErrorText(), "Action module: Internal Error 0100");
  EXPECT_EQ(After(tqk::TQ_OP_INSERT), -1);
  EXPECT_EQ(action.GetNativeErrorText(), "Action module: Internal Error 0200");
  // With one field present the empty array no longer explains a refusal: the next call fails for
  // its null catalog, and the ones after it for a link name that the catalog lacks.
  doc.Text("Status", "x");
  EXPECT_EQ(action.ExecuteBefore(nullptr, tqk::TQ_OP_INSERT, "Job1", "Orders", doc.Fields()), -1);

  EXPECT_EQ(Before(tqk::TQ_OP_INSERT), -1);
  EXPECT_EQ(action.GetNativeErrorText(),
            "Applying Action: Proc\r\nCannot connect to the Destination Data Source\r\n"
            "Error encountered on this Action: Proc");
  // The missing destination fails the phase after the write too, so a procedure action cannot pass
  // unnoticed there.
  EXPECT_EQ(After(tqk::TQ_OP_INSERT), -1);
  EXPECT_TRUE(Has(action.GetNativeErrorText(), "Cannot connect to the Destination Data Source"));
}

// The indicators are set to null by hand, because Text and Int store a length there; an empty text
// alone has indicator 0 and is not null. A script run that wrote every field back would turn Note
// and Count into "" and 0.
TEST_F(Actions, ScriptsKeepNullsTheyDoNotAssign) {
  auto& untouched = doc.Text("Note", "");
  auto& count = doc.Int("Count", 0);
  auto& assigned = doc.Text("Status", "");
  *untouched.indicator = TQ_NULL_DATA;
  *count.indicator = TQ_NULL_DATA;
  *assigned.indicator = TQ_NULL_DATA;
  catalog.AddAction("Set", "Job1", "Orders", TQ_ACTION_SCRIPT, TQ_EVENT_INSERT).ActionScript = "Status = \"set\"";
  ASSERT_EQ(Before(tqk::TQ_OP_INSERT), 0) << action.GetNativeErrorText();
  EXPECT_TRUE(Document::IsNull(untouched));
  EXPECT_TRUE(Document::IsNull(count));
  // Assigning must also clear the null mark, otherwise this would read "<null>".
  EXPECT_EQ(Document::GetText(assigned), "set");
}

// Several of these texts try to end the literal early. Unquoted, the sixth would become Result =
// "x" : Executed = 1 : y = "", three statements, and Executed would turn 1. Others cover doubled
// quotes, line breaks and the empty text.
TEST(ScriptLiteral, AnyTextEvaluatesToItselfAndNothingElse) {
  const std::string texts[] = {
      "Job \"Nightly\" done",
      "\" & Subject2 & \"",
      "a\"\"b",
      "\"\r\nSubject = \"x",
      "line one\nline two\r\n",
      "x\" : Executed = 1 : y = \"",
      "",
  };
  for (const std::string& t : texts) {
    Document doc;
    auto& executed = doc.Int("Executed", 0);
    TQKTempField record("Result", TQ_INOUT_IN);
    // The script can assign only to what it finds in the array, so a field named Result is added
    // to receive the value.
    doc.Fields().push_back(record.Info());
    CTQKScript script;
    int holds = 0;
    ASSERT_EQ(script.ExecuteScript(doc.Fields(), "Result = " + TQKScriptLiteral(t), TQ_INOUT_IN, 0, holds), 0)
        << t << script.GetNativeErrorText();
    EXPECT_EQ(record.Text(), t);
    EXPECT_EQ(Document::GetInt(executed), 0) << t;
  }
}

class MailActions : public Actions {
 protected:
  // Runs before each test and empties the outbox, so the counts below include only mails of the
  // test itself.
  void SetUp() override { tqktest::WriteDefaultMailProfile(); }
};

// The mail parts are script expressions, so Email and Customer name document fields while "Ann
// Lee" is a literal. The customer text carries a line break followed by a header-like line, which
// must not become a header.
TEST_F(MailActions, SendsAfterTheWriteWithPartsFromTheDocument) {
  doc.Text("Customer", "O\"Hara\r\nBcc: evil@example.net");
  doc.Text("Email", "ann@example.com;;bob@example.com");
  auto& a = catalog.AddAction("Notify", "Job1", "Orders", TQ_ACTION_MAIL, TQ_EVENT_INSERT);
  a.MailTo = "Email";
  a.Mailcc = "\"Ann Lee\"";
  a.MailSubject = "\"New order of \" & Customer";
  a.MailBody = "\"Customer: \" & Customer";
  EXPECT_EQ(Before(tqk::TQ_OP_INSERT), 0);
  EXPECT_TRUE(tqktest::SentMails().empty());
  ASSERT_EQ(After(tqk::TQ_OP_INSERT), 0) << action.GetNativeErrorText();
  auto sent = tqktest::SentMails();
  ASSERT_EQ(sent.size(), 1u);
  // The empty entry between the two semicolons is dropped. Ann's address is found in the address
  // book and gains her name; bob has no entry and stays bare.
  EXPECT_EQ(tqktest::MailHeader(sent[0], "To"), "Ann Lee <ann@example.com>, bob@example.com");
  // Here the lookup goes the other way, from name to address.
  EXPECT_EQ(tqktest::MailHeader(sent[0], "Cc"), "Ann Lee <ann@example.com>");
  // CR and LF each become a space, hence the two spaces before "Bcc:".
  EXPECT_EQ(tqktest::MailHeader(sent[0], "Subject"), "New order of O\"Hara  Bcc: evil@example.net");
  EXPECT_EQ(tqktest::MailHeader(sent[0], "Bcc"), "");
  // The body keeps its line break, so the same words do stand on a line of their own there;
  // MailHeader does not look that far.
  EXPECT_TRUE(Has(sent[0], "Customer: O\"Hara\r\nBcc: evil@example.net")) << sent[0];
}

// Each case gets one step further than the one before: the empty To, a broken cc, an unknown
// function in the subject, and finally a recipient that evaluates well but cannot be delivered to.
// An empty cc or subject is no error by itself.
TEST_F(MailActions, FailingPartsStopTheMail) {
  doc.Text("Email", "ann@example.com");
  struct Case {
    const char* to;
    const char* cc;
    const char* subject;
    const char* message;
  } cases[] = {
      {"", "", "", "Problem encountered during Script Interpretation for To Field"},
      {"Email", "(", "", "Problem encountered during Script Interpretation for cc Field"},
      {"Email", "", "NoSuchFunction(1)", "Problem encountered during Script Interpretation for Subject Field"},
      {"\"nobody at all\"", "", "", "Problem encountered during Mail Delivery"},
  };
  // Starts with the announcement's first word, so the first round checks that a directly sent mail
  // announces no action.
  std::string previous = "Applying";
  for (const auto& c : cases) {
    std::size_t size = doc.Fields().size();
    EXPECT_EQ(action.ActionSendMail(doc.Fields(), c.to, c.cc, "", c.subject, ""), -1) << c.message;
    EXPECT_EQ(doc.Fields().size(), size);
    const std::string& text = action.GetNativeErrorText();
    EXPECT_TRUE(Has(text, c.message)) << text;
    EXPECT_FALSE(Has(text, previous)) << "a mail of its own reports only its own texts: " << text;
    previous = c.message;
  }
  EXPECT_TRUE(tqktest::SentMails().empty());
}

TEST_F(MailActions, StatusMailWithQuotedJobName) {
  // What the kernel sends at the end of a run, with a job name that tries
  // to close the literal.
  const std::string job = "Nightly\" & Now() & \"";
  // The document has no fields here. Sending directly accepts that, unlike ExecuteBefore and
  // ExecuteAfter, which refuse an empty array. The recipient is an expression too and needs its
  // own quotes.
  ASSERT_EQ(action.ActionSendMail(doc.Fields(), "\"ann@example.com\"", "", "",
                                  TQKScriptLiteral("Replication " + job + " completed successfully"),
                                  TQKScriptLiteral("Documents inserted")),
            0)
      << action.GetNativeErrorText();
  auto sent = tqktest::SentMails();
  ASSERT_EQ(sent.size(), 1u);
  // The exact comparison shows that Now() stayed text: had the quote in the job name closed the
  // literal, a date and time would stand in its place.
  EXPECT_EQ(tqktest::MailHeader(sent[0], "Subject"), "Replication " + job + " completed successfully");
}

// File must stay the first field, because later tests change it through Fields()[0]. Name and path
// are expressions over it, so a new value points the same action at another file on the next call.
class AttachActions : public Actions {
 protected:
  void SetUp() override {
    std::ofstream(tqtest::HomePath("report.txt")) << "report";
    doc.Text("File", "report.txt");
    auto& a = catalog.AddAction("Attach", "Job1", "Orders", TQ_ACTION_ATTACH, TQ_EVENT_UPDATE);
    a.FileAttachName = "\"Report \" & File";
    a.FileAttachPath = "\"" + tqtest::Home() + "/\" & File";
  }
};

// The attachment's name and path are computed separately: the name becomes "Report report.txt",
// while the path ends in the plain file name. The path is logged on success as well.
TEST_F(AttachActions, AttachesTheComputedFileAndLogsItsPath) {
  RecordingRecordSet rs;
  ASSERT_EQ(After(tqk::TQ_OP_UPDATE, &rs), 0) << action.GetNativeErrorText();
  ASSERT_EQ(rs.attached.size(), 1u);
  EXPECT_EQ(rs.attached[0].GetAttachName(), "Report report.txt");
  EXPECT_EQ(rs.attached[0].GetAttachPath(), tqtest::Home() + "/report.txt");
  EXPECT_TRUE(Has(action.GetNativeErrorText(), "Attachment file: " + tqtest::Home() + "/report.txt"));

  // A source without attachments attaches nothing and counts as done.
  RecordingRecordSet unsupported(TQ_NOT_SUPPORTED);
  EXPECT_EQ(After(tqk::TQ_OP_UPDATE, &unsupported), 0);
  // A real failure differs from the unsupported case above: it fails the call and is reported.
  RecordingRecordSet failing(TQ_FAILURE);
  EXPECT_EQ(After(tqk::TQ_OP_UPDATE, &failing), -1);
  EXPECT_TRUE(Has(action.GetNativeErrorText(), "Problem encountered during File Attachment"));
}

// Covers a missing file, a directory, an empty name, which leaves the home directory itself as the
// path, and a path that climbs out of the home.
TEST_F(AttachActions, MissingOrUnreadableFilesAreActionErrors) {
  std::filesystem::create_directory(tqtest::HomePath("folder"));
  for (const char* file : {"missing.txt", "folder", "", "../../etc/no-such-file"}) {
    Document::SetText(*doc.Fields()[0], file);
    RecordingRecordSet rs;
    EXPECT_EQ(After(tqk::TQ_OP_UPDATE, &rs), -1) << file;
    // The file is checked before the record set is asked, so a bad path never reaches the source.
    EXPECT_EQ(rs.calls, 0) << file;
    const std::string& text = action.GetNativeErrorText();
    // The path is logged exactly as composed, with any ".." still in it, even though the
    // attachment fails.
    EXPECT_TRUE(Has(text, "Attachment file: " + tqtest::Home() + "/" + file)) << text;
    EXPECT_TRUE(Has(text, "does not exist or cannot be read\r\nProblem encountered during File Attachment\r\n"
                          "Error encountered on this Action: Attach"))
        << text;
  }
  // Without a record set and without an insert there is no row to attach to.
  Document::SetText(*doc.Fields()[0], "report.txt");
  // The file is readable again here, so only the absent record set can cause this failure.
  EXPECT_EQ(After(tqk::TQ_OP_UPDATE, nullptr), -1);
  EXPECT_TRUE(Has(action.GetNativeErrorText(), "No written document to attach the file to"));
}

}  // namespace
