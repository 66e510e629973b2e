// Actions and transformations during a run: a script and a lookup table
// rewrite the values leaving the source, script, mail and (on PostgreSQL)
// stored-procedure actions fire on the inserts, updates and deletions they
// are defined for, status mails carry the job's texts as they are, and a
// refusing action is an error counted against MaxErrors.
#include <string>

#include "kernel/tests/kernel_fixture.h"

namespace ktest {
namespace {

// Runs replication jobs between two test stores and checks the rows written, the log, the counts
// and the mails that result. Each test creates its tables, saves a job definition with its
// mappings and actions, and only then runs the job by name. The fixture class supplies the shared
// three-row source, the column list and a builder for actions. Where a job runs twice, the second
// run has to pick up just the changes made in between, which for updates depends on a higher value
// in the "modified" column.
const std::vector<Incremental> kIncr = {{"modified", 1, 4}};

class ActionsAndTransformations : public KernelTest {
 protected:
  // The modified values run from 1 to 3, so a later update must set a higher one to be read by the
  // next incremental run.
  void MakeSource() {
    ASSERT_TRUE(Exec(m_sourceDsn, "CREATE TABLE " + Bare(m_sourceTable) +
                                      " (id integer, name varchar(40), amount double precision, code varchar(10),"
                                      " modified integer)"));
    ASSERT_TRUE(Exec(m_sourceDsn, "INSERT INTO " + Bare(m_sourceTable) +
                                      " VALUES (1,'ann',1,'A',1),(2,'bob',2,'B',2),(3,'cy',3,'C',3)"));
  }
  // The arguments name the mappings for values leaving the source; an empty name leaves the column
  // as it is. The inbound test sets inMapping on entries 1 and 3 of the result, so the order of
  // the columns matters.
  std::vector<Column> Columns(const std::string& nameMapping, const std::string& codeMapping) const {
    return {{"id", "id", 4, 10, 1, false},
            {"name", "name", 12, 40, 0, true, nameMapping},
            {"amount", "amount", 8, 15},
            {"code", "code", 12, 10, 0, true, codeMapping}};
  }
  // The relation is taken from m_targetTable at the time of the call, so a test that switches
  // tables must do so before it builds its action.
  CTQSysAction Action(const std::string& name, const std::string& job, short type, short events) const {
    CTQSysAction a;
    a.ActionName = name;
    a.ActivityName = job;
    a.RelationName = m_targetTable;
    a.ActionType = type;
    a.ActionEvent = events;
    return a;
  }
  std::vector<std::vector<std::string>> Target() { return Rows(m_targetDsn, m_targetTable, "id, name, amount, code"); }
};

TEST_P(ActionsAndTransformations, FireOnTheirEventsAndChangeTheValuesWritten) {
  // The procedure action is tested only with a PostgreSQL target, where the test can create the
  // function it calls.
  const bool procedures = GetParam().target == Store::Postgres;
  const std::string calls = m_prefix + "_calls";
  MakeSource();
  ASSERT_TRUE(Exec(m_targetDsn, "CREATE TABLE " + Bare(m_targetTable) +
                                    " (id integer, name varchar(40), amount double precision, code varchar(10))"));

  CTQSysMapping upper;
  upper.MappingName = m_prefix + "Upper";
  upper.MappingType = TQ_MAPPING_SCRIPT;
  upper.MappingScript = "name = UCase(name)";
  CTQSysMapping codes;
  codes.MappingName = m_prefix + "Codes";
  codes.MappingType = TQ_MAPPING_TABLE;
  // The two lists pair up by position, each entry closed by "@@": A becomes Alpha and B becomes
  // Beta. C has no entry and passes through unchanged.
  codes.MappingTableWhen = "A@@B@@";
  codes.MappingTableTo = "Alpha@@Beta@@";

  std::vector<CTQSysAction> actions;
  actions.push_back(Action(m_prefix + "Stamp", "Acts", TQ_ACTION_SCRIPT, TQ_EVENT_INSERT));
  actions.back().ActionScript = "amount = amount * 10";
  actions.push_back(Action(m_prefix + "Touch", "Acts", TQ_ACTION_SCRIPT, TQ_EVENT_UPDATE));
  actions.back().ActionScript = "name = name & \"+\"";
  actions.push_back(Action(m_prefix + "Notify", "Acts", TQ_ACTION_MAIL, TQ_EVENT_INSERT));
  // The mail fields are script expressions, so literal text carries its own inner quotes, while
  // name, amount and id stand for the document's fields.
  actions.back().MailTo = "\"ann@example.com\"";
  actions.back().MailSubject = "\"New \" & name";
  actions.back().MailBody = "\"Amount \" & amount";
  actions.push_back(Action(m_prefix + "Gone", "Acts", TQ_ACTION_MAIL, TQ_EVENT_DELETE));
  actions.back().MailTo = "\"ann@example.com\"";
  actions.back().MailSubject = "\"Gone \" & id";
  if (procedures) {
    // The serial column records the order of the calls, which the queries below sort by.
    ASSERT_TRUE(Exec(m_targetDsn, "CREATE TABLE " + calls + " (seq serial, id integer, name varchar(40))"));
    ASSERT_TRUE(Exec(m_targetDsn, "CREATE OR REPLACE FUNCTION " + calls +
                                      "_log(p_id integer, p_name varchar) RETURNS void AS $$ INSERT INTO " + calls +
                                      " (id, name) VALUES (p_id, p_name) $$ LANGUAGE sql"));
    // The two events are combined as bits, so one action logs both the inserts of the first run
    // and the update of the second.
    actions.push_back(Action(m_prefix + "Log", "Acts", TQ_ACTION_PROCEDURE, TQ_EVENT_INSERT | TQ_EVENT_UPDATE));
    actions.back().StorProcLink = "Tgt";
    actions.back().StorProcName = calls + "_log";
    // The columns are listed in the order of the function's parameters, p_id and then p_name.
    actions.back().StorProcInCols = "id;name;";
  }
  SaveJob(ReplicationJob("Acts", 1, true, 7), Columns(upper.MappingName, codes.MappingName), kIncr);
  SaveActions(actions, {upper, codes});
  WriteMailProfile();

  // Inserts: both transformations, then the insert actions.
  ASSERT_EQ(Run("Acts"), 0) << LogText();
  using Table = std::vector<std::vector<std::string>>;
  // Row 1 shows both stages: the mappings turn ann into ANN and A into Alpha, then the Stamp
  // action makes 1 into 10.
  EXPECT_EQ(Target(), (Table{{"1", "ANN", "10", "Alpha"}, {"2", "BOB", "20", "Beta"}, {"3", "CY", "30", "C"}}))
      << LogText();
  auto mails = SentMails();
  ASSERT_EQ(mails.size(), 3u) << LogText();
  EXPECT_NE(mails[0].find("Subject: New ANN"), std::string::npos) << mails[0];
  // The body says 30 and not 3, so the mail action must see the value the Stamp action has already
  // changed.
  EXPECT_NE(mails[2].find("Amount 30"), std::string::npos) << mails[2];
  if (procedures)
    EXPECT_EQ(Query(m_targetDsn, "SELECT id, name FROM " + calls + " ORDER BY seq"),
              (Table{{"1", "ANN"}, {"2", "BOB"}, {"3", "CY"}}));

  // An update and a deletion: the update and delete actions fire, the
  // insert actions do not.
  ASSERT_TRUE(Exec(m_sourceDsn, "UPDATE " + Bare(m_sourceTable) + " SET name = 'bo', modified = 10 WHERE id = 2"));
  ASSERT_TRUE(Exec(m_sourceDsn, "DELETE FROM " + Bare(m_sourceTable) + " WHERE id = 3"));
  ASSERT_EQ(Run("Acts"), 0) << LogText();
  EXPECT_EQ(Stats()->UpdatesOnTarget(), 1) << LogText();
  EXPECT_EQ(Stats()->DeletesOnTarget(), 1) << LogText();
  // Row 2 is written afresh from the source: UCase gives BO, then the Touch action adds the plus
  // sign. Its amount falls from 20 back to 2 because Stamp acts on inserts only. Row 1 did not
  // change and keeps its 10.
  EXPECT_EQ(Target(), (Table{{"1", "ANN", "10", "Alpha"}, {"2", "BO+", "2", "Beta"}})) << LogText();
  mails = SentMails();
  // The list still holds the three mails of the first run, so one new mail makes four and the
  // deletion's is at index 3. The update sends none.
  ASSERT_EQ(mails.size(), 4u) << LogText();
  EXPECT_NE(mails[3].find("Subject: Gone 3"), std::string::npos) << mails[3];
  if (procedures)
    EXPECT_EQ(Query(m_targetDsn, "SELECT id, name FROM " + calls + " ORDER BY seq"),
              (Table{{"1", "ANN"}, {"2", "BOB"}, {"3", "CY"}, {"2", "BO+"}}));
}

TEST_P(ActionsAndTransformations, ValuesComingIntoTheSourceTakeTheInboundTransformations) {
  ASSERT_TRUE(Exec(m_sourceDsn, "CREATE TABLE " + Bare(m_sourceTable) +
                                    " (id integer, name varchar(40), amount double precision, code varchar(10))"));
  ASSERT_TRUE(Exec(m_targetDsn, "CREATE TABLE " + Bare(m_targetTable) +
                                    " (id integer, name varchar(40), amount double precision, code varchar(10),"
                                    " modified integer)"));
  // Code X is missing from the lookup table below, so it must reach the source unchanged.
  ASSERT_TRUE(Exec(m_targetDsn, "INSERT INTO " + Bare(m_targetTable) + " VALUES (1,'ANN',1,'Alpha',1),(2,'BOB',2,'X',2)"));
  CTQSysMapping lower;
  lower.MappingName = m_prefix + "Lower";
  lower.MappingType = TQ_MAPPING_SCRIPT;
  lower.MappingScript = "name = LCase(name)";
  CTQSysMapping codes;
  codes.MappingName = m_prefix + "Back";
  codes.MappingType = TQ_MAPPING_TABLE;
  codes.MappingTableWhen = "Alpha@@Beta@@";
  codes.MappingTableTo = "A@@B@@";
  std::vector<Column> columns = Columns("", "");
  columns[1].inMapping = lower.MappingName;
  columns[3].inMapping = codes.MappingName;
  // Here the target table is the one with the modified column, so the incremental entry differs
  // from kIncr in its second value.
  SaveJob(ReplicationJob("Back", 2, true, 6), columns, {{"modified", 2, 4}});
  SaveActions({}, {lower, codes});

  using Table = std::vector<std::vector<std::string>>;
  ASSERT_EQ(Run("Back"), 0) << LogText();
  EXPECT_EQ(Rows(m_sourceDsn, m_sourceTable, "id, name, amount, code"),
            (Table{{"1", "ann", "1", "A"}, {"2", "bob", "2", "X"}}))
      << LogText();
  // The value 5 is above the 1 and 2 already read, so the second run takes this row and turns BO
  // into bo and Beta into B.
  ASSERT_TRUE(Exec(m_targetDsn, "UPDATE " + Bare(m_targetTable) + " SET name = 'BO', code = 'Beta', modified = 5"
                                    " WHERE id = 2"));
  ASSERT_EQ(Run("Back"), 0) << LogText();
  EXPECT_EQ(Stats()->UpdatesOnSource(), 1) << LogText();
  EXPECT_EQ(Rows(m_sourceDsn, m_sourceTable, "id, name, amount, code"),
            (Table{{"1", "ann", "1", "A"}, {"2", "bo", "2", "B"}}))
      << LogText();
}

TEST_P(ActionsAndTransformations, ARefusingActionIsAnErrorCountedAgainstMaxErrors) {
  // One document is refused in each case. A limit of 0 makes that end the run with -1; a limit of
  // 3 tolerates it and the run returns 0.
  struct Case {
    short maxErrors;
    TQLong result;
  } cases[] = {{0, -1}, {3, 0}};
  MakeSource();
  for (const Case& c : cases) {
    const std::string job = "Refuse" + std::to_string(c.maxErrors);
    SCOPED_TRACE(job);
    // Each case writes to its own table, so rows from the first cannot blur the second. It is set
    // before Action and Target use it.
    m_targetTable = TableName(GetParam().target, "tgt" + std::to_string(c.maxErrors));
    CTQSysReplica definition = ReplicationJob(job, 1, true, 6);
    definition.ReplicaTableName = m_targetTable;
    definition.MaxErrors = c.maxErrors;
    SaveJob(definition, Columns("", ""), kIncr);
    CTQSysAction refuse = Action(m_prefix + job, job, TQ_ACTION_SCRIPT, TQ_EVENT_INSERT);
    // Only id 2 raises an error, so the documents before and after it show whether the pass went
    // on.
    refuse.ActionScript = "If id = 2 Then Err.Raise vbObjectError + 1, \"Job\", \"Record refused\"";
    SaveActions({refuse}, {});

    EXPECT_EQ(Run(job), c.result) << LogText();
    const std::string log = LogText();
    EXPECT_NE(log.find("Record refused"), std::string::npos) << log;
    auto rows = Target();
    if (c.result == 0) {
      // The other documents are written; the refused one is not.
      EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{"1", "ann", "1", "A"}, {"3", "cy", "3", "C"}})) << log;
      EXPECT_NE(log.find("Non Critical Error encountered during the Replication"), std::string::npos) << log;
    } else {
      EXPECT_EQ(rows.size(), 1u) << "the pass ends at the refused document\n" << log;
      EXPECT_NE(log.find("Number of Non-Critical Errors exceeds the limit"), std::string::npos) << log;
    }
  }
}

TEST_P(ActionsAndTransformations, StatusMailsCarryAQuotedJobNameAsItIs) {
  MakeSource();
  // Quotes and an ampersand have a meaning in script expressions such as MailRecp, so this name
  // would come out changed if it were evaluated as one.
  const std::string job = "Nightly \"copy\" & more";
  CTQSysReplica definition = ReplicationJob(job, 1, true, 6);
  definition.NotifyComp = 1;
  definition.MailRecp = "\"ann@example.com\"";
  SaveJob(definition, Columns("", ""), kIncr);
  WriteMailProfile();
  ASSERT_EQ(Run(job), 0) << LogText();
  EXPECT_NE(LogText().find("Mail Notification for Replication Status delivered"), std::string::npos) << LogText();
  auto mails = SentMails();
  ASSERT_EQ(mails.size(), 1u) << LogText();
  EXPECT_NE(mails[0].find("Replication Nightly \"copy\" & more completed successfully"), std::string::npos)
      << mails[0];
  EXPECT_NE(mails[0].find("Documents inserted to"), std::string::npos) << mails[0];
}

// Runs every test above once for each entry of KERNEL_BACKENDS, which is why the tests ask
// GetParam() for the target store.
INSTANTIATE_TEST_SUITE_P(Stores, ActionsAndTransformations, KERNEL_BACKENDS);

}  // namespace
}  // namespace ktest
