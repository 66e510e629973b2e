// Two-way incremental replication end to end: changes made on either side
// reach the other one, a record changed on both sides since the last run is
// a conflict handled by the job's overwrite rule (with its mails), and the
// timestamp tables keep a record written one way from coming back.
#include <string>

#include "kernel/tests/kernel_fixture.h"
#include "platform/registry/registry.h"

namespace ktest {
namespace {

const std::vector<Column> kColumns = {
    {"id", "id", 4, 10, 1, false},
    {"name", "name", 12, 40},
    {"amount", "amount", 8, 15},
};
// Each side has its own change counter.
const std::vector<Incremental> kIncr = {{"modified", 1, 4}, {"modified", 2, 4}};

using Table = std::vector<std::vector<std::string>>;

class TwoWay : public KernelTest {
 protected:
  void MakeTables() {
    ASSERT_TRUE(Exec(m_sourceDsn, "CREATE TABLE " + Bare(m_sourceTable) +
                                      " (id integer, name varchar(40), amount double precision, modified integer)"));
    ASSERT_TRUE(Exec(m_sourceDsn, "INSERT INTO " + Bare(m_sourceTable) +
                                      " VALUES (1,'one',1,1),(2,'two',2,2),(3,'three',3,3),(4,'four',4,4),(5,'five',5,5)"));
    ASSERT_TRUE(Exec(m_targetDsn, "CREATE TABLE " + Bare(m_targetTable) +
                                      " (id integer, name varchar(40), amount double precision,"
                                      " modified integer DEFAULT 0)"));
  }
  void Change(const std::string& dsn, const std::string& table, int id, const std::string& name, int modified) {
    ASSERT_TRUE(Exec(dsn, "UPDATE " + Bare(table) + " SET name = '" + name + "', modified = " +
                              std::to_string(modified) + " WHERE id = " + std::to_string(id)));
  }
  CTQSysReplica Job(const std::string& name, short order, short rule) {
    CTQSysReplica job = ReplicationJob(name, 3, true, 6);
    job.IncrReplicaOrder = order;
    job.ReplConflictOverwrite = rule;
    job.ReplConflMailPerDoc = 1;
    job.ReplConflMailRecpPerDoc = "\"ann@example.com\"";
    job.ReplConflMailAdmin = 1;
    job.ReplConflMailRecpAdmin = "\"admin@example.com\"";
    return job;
  }
};

TEST_P(TwoWay, CarriesBothSidesAndSettlesAConflictByTheJobsRule) {
  enum Mail { kNoMail, kMailed, kMailFails };
  struct Case {
    const char* name;
    short order;  // 0: the source side first, 1: the target side first
    short rule;   // ReplConflictOverwrite
    Mail mail;
    const char* sourceRow4;
    const char* targetRow4;
    bool conflictLogged;
    TQLong updatesOnTarget;
  } cases[] = {
      // The source's values overwrite the target's.
      {"SourceFirstOverwrite", 0, 1, kNoMail, "src4", "src4", true, 2},
      // Each side keeps its own values; the conflict is logged and mailed.
      {"SourceFirstKeep", 0, 2, kMailed, "src4", "tgt4", true, 1},
      // A conflict mail that cannot be sent is a counted error; the record
      // is still handled by the rule.
      {"SourceFirstMailFails", 0, 1, kMailFails, "src4", "src4", true, 2},
      {"SourceFirstKeepMailFails", 0, 2, kMailFails, "src4", "tgt4", true, 1},
      // The target's pass leaves the source as it is; the source's pass
      // then settles the conflict by the rule.
      {"TargetFirstOverwrite", 1, 1, kMailed, "src4", "src4", true, 2},
      {"TargetFirstKeep", 1, 2, kMailed, "src4", "tgt4", true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_prefix += "x";
    m_sourceTable = TableName(GetParam().source, "src");
    m_targetTable = TableName(GetParam().target, "tgt");
    MakeTables();
    CTQSysReplica job = Job(c.name, c.order, c.rule);
    job.ReplConflMailPerDoc = job.ReplConflMailAdmin = c.mail != kNoMail;
    SaveJob(job, kColumns, kIncr);
    WriteMailProfile(c.mail != kMailFails);

    ASSERT_EQ(Run(c.name), 0) << LogText();
    EXPECT_EQ(Rows(m_sourceDsn, m_sourceTable), Rows(m_targetDsn, m_targetTable)) << LogText();
    EXPECT_EQ(Stats()->InsertsOnTarget(), 5) << LogText();
    EXPECT_EQ(Stats()->InsertsOnSource() + Stats()->UpdatesOnSource(), 0) << "nothing written comes back";

    // One change on each side, one record changed on both, one new record on each.
    Change(m_targetDsn, m_targetTable, 2, "tgt2", 10);
    Change(m_sourceDsn, m_sourceTable, 3, "src3", 20);
    Change(m_sourceDsn, m_sourceTable, 4, "src4", 21);
    Change(m_targetDsn, m_targetTable, 4, "tgt4", 11);
    ASSERT_TRUE(Exec(m_sourceDsn, "INSERT INTO " + Bare(m_sourceTable) + " VALUES (6,'six',6,22)"));
    ASSERT_TRUE(Exec(m_targetDsn, "INSERT INTO " + Bare(m_targetTable) + " VALUES (7,'seven',7,12)"));
    ASSERT_EQ(Run(c.name), 0) << LogText();

    const std::string log = LogText();
    Table expected = {{"1", "one", "1"},  {"2", "tgt2", "2"}, {"3", "src3", "3"}, {"4", c.sourceRow4, "4"},
                      {"5", "five", "5"}, {"6", "six", "6"},  {"7", "seven", "7"}};
    EXPECT_EQ(Rows(m_sourceDsn, m_sourceTable), expected) << log;
    expected[3][1] = c.targetRow4;
    EXPECT_EQ(Rows(m_targetDsn, m_targetTable), expected) << log;
    EXPECT_EQ(Stats()->UpdatesOnTarget(), c.updatesOnTarget) << log;
    EXPECT_EQ(Stats()->InsertsOnTarget(), 1) << log;
    EXPECT_EQ(Stats()->UpdatesOnSource(), 1) << log;
    EXPECT_EQ(Stats()->InsertsOnSource(), 1) << log;

    auto has = [&](const std::string& piece) { return log.find(piece) != std::string::npos; };
    EXPECT_EQ(has("Replication Conflict on this document with Key Field [id] = [4]"), c.conflictLogged) << log;
    auto mails = SentMails();

    // Nothing changed since: nothing moves either way.
    ASSERT_EQ(Run(c.name), 0) << LogText();
    EXPECT_EQ(Stats()->InsertsOnTarget() + Stats()->UpdatesOnTarget() + Stats()->InsertsOnSource() +
                  Stats()->UpdatesOnSource(),
              0)
        << LogText();

    if (!c.conflictLogged || c.mail == kMailFails) EXPECT_TRUE(mails.empty()) << log;
    if (!c.conflictLogged) continue;
    if (c.mail == kNoMail) {
      EXPECT_TRUE(has(c.rule == 1 ? "This Document will be overwritten by External Data Source"
                                  : "This Document will not be replicated due to the Replication Conflict"))
          << log;
    } else if (c.mail == kMailFails) {
      EXPECT_TRUE(has("Error encountered while sending Mail for Replicaton Conflict Notification")) << log;
      EXPECT_TRUE(has("Non Critical Error encountered during the Replication")) << log;
    } else {
      EXPECT_TRUE(has("Mail Notification for Replication Conflict delivered")) << log;
      // One mail for the record, one for the administrator at the end of the run.
      ASSERT_EQ(mails.size(), 2u) << log;
      std::string first = mails[0];
      for (std::size_t fold; (fold = first.find("\r\n ")) != std::string::npos;) first.replace(fold, 3, " ");
      EXPECT_NE(first.find("To: ann@example.com"), std::string::npos) << first;
      EXPECT_NE(first.find("Subject: Replication Conflict encountered on this Replication: " + std::string(c.name)),
                std::string::npos)
          << first;
      EXPECT_NE(first.find("Key Field [id] = [4]"), std::string::npos) << first;
      EXPECT_NE(mails[1].find("To: admin@example.com"), std::string::npos) << mails[1];
    }
  }
}

// Rows that share the source's watermark are read again by every pass; only
// a row that changed on both sides since the last run is a conflict, and a
// change made on the target alone is never written over.
TEST_P(TwoWay, AChangeOnOneSideOnlyIsNeverWrittenOverByTheOther) {
  for (int variant = 0; variant < 8; ++variant) {
    const short order = variant & 1, rule = (variant & 2) ? 2 : 1;
    // The run after the changes is killed once its writes began, then run again.
    const bool kill = (variant & 4) != 0;
    const std::string name = "OneSide" + std::to_string(order) + std::to_string(rule) + (kill ? "k" : "");
    SCOPED_TRACE(name);
    m_prefix += "x";
    m_sourceTable = TableName(GetParam().source, "src");
    m_targetTable = TableName(GetParam().target, "tgt");
    ASSERT_TRUE(Exec(m_sourceDsn, "CREATE TABLE " + Bare(m_sourceTable) +
                                      " (id integer, name varchar(40), amount double precision, modified integer)"));
    ASSERT_TRUE(Exec(m_targetDsn, "CREATE TABLE " + Bare(m_targetTable) +
                                      " (id integer, name varchar(40), amount double precision,"
                                      " modified integer DEFAULT 0)"));
    // Rows 1..20 at the source's watermark (5), 21..25 below it.
    std::string values;
    for (int id = 1; id <= 25; ++id)
      values += (id > 1 ? "," : "") + std::string("(") + std::to_string(id) + ",'n" + std::to_string(id) + "'," +
                std::to_string(id) + "," + (id <= 20 ? "5" : std::to_string(id - 20)) + ")";
    ASSERT_TRUE(Exec(m_sourceDsn, "INSERT INTO " + Bare(m_sourceTable) + " VALUES " + values));
    CTQSysReplica job = Job(name.c_str(), order, rule);
    job.ReplConflMailPerDoc = job.ReplConflMailAdmin = 0;
    SaveJob(job, kColumns, kIncr);
    ASSERT_EQ(Run(name), 0) << LogText();
    ASSERT_EQ(Rows(m_sourceDsn, m_sourceTable), Rows(m_targetDsn, m_targetTable)) << LogText();

    Table expected = Rows(m_sourceDsn, m_sourceTable);
    // Changed on the target only: ten rows at the watermark, three below.
    for (int id : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 21, 22, 23}) {
      Change(m_targetDsn, m_targetTable, id, "t" + std::to_string(id), 100 + id);
      expected[id - 1][1] = "t" + std::to_string(id);
    }
    // Changed on the source only, above its watermark.
    Change(m_sourceDsn, m_sourceTable, 24, "s24", 6);
    expected[23][1] = "s24";
    // Changed on both: the one conflict.
    Change(m_sourceDsn, m_sourceTable, 25, "s25", 7);
    Change(m_targetDsn, m_targetTable, 25, "t25", 125);
    Table expectedTarget = expected;
    expected[24][1] = "s25";
    expectedTarget[24][1] = rule == 1 ? "s25" : "t25";

    if (kill) {
      // Killed once the first of the target's changes reached the source,
      // the source side first; the target side first, once all of them did
      // (its pass then meets the conflict last, and the source's pass is
      // next).
      const int reached = order == 0 ? 1 : 13;
      KillRunWhen(name, [&] {
        auto rows = Query(m_sourceDsn, "SELECT count(*) FROM " + Bare(m_sourceTable) + " WHERE name LIKE 't%'");
        return !rows.empty() && std::stoi(rows[0][0]) >= reached;
      });
    }
    ASSERT_EQ(Run(name), 0) << LogText();
    std::string log = LogText();
    EXPECT_EQ(RowDifferences(expected, Rows(m_sourceDsn, m_sourceTable)), "") << log;
    EXPECT_EQ(RowDifferences(expectedTarget, Rows(m_targetDsn, m_targetTable)), "") << log;
    if (!kill) {
      std::size_t conflicts = 0;
      for (std::size_t at = 0; (at = log.find("Replication Conflict on this document", at)) != std::string::npos;
           ++at)
        ++conflicts;
      EXPECT_EQ(conflicts, 1u) << log;
      EXPECT_NE(log.find("Key Field [id] = [25]"), std::string::npos) << log;
      EXPECT_EQ(Stats()->UpdatesOnSource(), 13) << log;
    }

    // Nothing changed since: nothing is written, the kept conflict stays.
    for (int again = 0; again < 2; ++again) {
      ASSERT_EQ(Run(name), 0) << LogText();
      log = LogText();
      EXPECT_EQ(Stats()->UpdatesOnTarget() + Stats()->UpdatesOnSource(), 0) << log;
      EXPECT_EQ(log.find("Replication Conflict on this document"), std::string::npos) << log;
      EXPECT_EQ(RowDifferences(expected, Rows(m_sourceDsn, m_sourceTable)), "") << log;
      EXPECT_EQ(RowDifferences(expectedTarget, Rows(m_targetDsn, m_targetTable)), "") << log;
    }
  }
}

TEST_P(TwoWay, DeletionsOnEitherSideReachTheOther) {
  for (short order : {short(0), short(1)}) {
    const std::string name = "Deletions" + std::to_string(order);
    SCOPED_TRACE(name);
    m_prefix += "x";
    m_sourceTable = TableName(GetParam().source, "src");
    m_targetTable = TableName(GetParam().target, "tgt");
    MakeTables();
    CTQSysReplica job = Job(name, order, 1);
    job.ReplicaEvents = 7;
    SaveJob(job, kColumns, kIncr);
    ASSERT_EQ(Run(name), 0) << LogText();
    ASSERT_EQ(Rows(m_sourceDsn, m_sourceTable), Rows(m_targetDsn, m_targetTable)) << LogText();

    ASSERT_TRUE(Exec(m_sourceDsn, "DELETE FROM " + Bare(m_sourceTable) + " WHERE id = 5"));
    ASSERT_TRUE(Exec(m_targetDsn, "DELETE FROM " + Bare(m_targetTable) + " WHERE id = 1"));
    Change(m_sourceDsn, m_sourceTable, 3, "src3", 20);
    ASSERT_EQ(Run(name), 0) << LogText();
    const Table expected = {{"2", "two", "2"}, {"3", "src3", "3"}, {"4", "four", "4"}};
    EXPECT_EQ(Rows(m_sourceDsn, m_sourceTable), expected) << LogText();
    EXPECT_EQ(Rows(m_targetDsn, m_targetTable), expected) << LogText();
    EXPECT_EQ(Stats()->DeletesOnTarget(), 1) << LogText();
    EXPECT_EQ(Stats()->DeletesOnSource(), 1) << LogText();
  }
}

TEST_P(TwoWay, WithoutItsTimestampStoreNothingIsWrittenAndTheErrorNamesIt) {
  struct Case {
    const char* name;
    const char* systemDb;  // the SystemDB value
  } cases[] = {{"NoSystemDB", ""}, {"UnreachableSystemDB", "/nonexistent-directory/system.sqlite"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_prefix += "x";
    m_sourceTable = TableName(GetParam().source, "src");
    m_targetTable = TableName(GetParam().target, "tgt");
    MakeTables();
    SaveJob(Job(c.name, 0, 1), kColumns, kIncr);
    tqreg::WriteString(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "SystemDB", c.systemDb);
    EXPECT_EQ(Run(c.name), -1);
    const std::string log = LogText();
    EXPECT_NE(log.find("SystemDB"), std::string::npos) << log;
    EXPECT_NE(log.find("TQ Access"), std::string::npos) << log;
    EXPECT_NE(log.find("[Kernel]The two-way job " + std::string(c.name) + " cannot run"), std::string::npos) << log;
    EXPECT_EQ(log.find("[Kernel][Kernel]"), std::string::npos) << log;
    EXPECT_TRUE(Rows(m_targetDsn, m_targetTable).empty()) << "nothing written";
    tqreg::WriteString(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "SystemDB", m_systemDb);
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, TwoWay, KERNEL_BACKENDS);

}  // namespace
}  // namespace ktest
