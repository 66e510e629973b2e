// Two-way replication between two folders of one message store: inserts,
// updates and deletes made in either folder reach the other, and a message
// changed in both since the last run is settled by the job's overwrite rule.
#include "drivers/exchange/mapidil/tests/store_kernel_fixture.h"

namespace ktest {
namespace {

const std::vector<Column> kColumns = {
    {"Subject", "Subject", 12, 64, 1, false},
    {"PR_CONVERSATION_TOPIC", "PR_CONVERSATION_TOPIC", 12, 64},
};
const std::vector<Incremental> kModified = {{"PR_LAST_MODIFIED", 1, 11, 23}, {"PR_LAST_MODIFIED", 2, 11, 23}};

class StoreTwoWay : public StoreKernelTest {};

TEST_P(StoreTwoWay, ChangesOnBothFoldersMeetAndAConflictFollowsTheRule) {
  struct Case {
    const char* name;
    short order;  // 0: the source folder's changes first, 1: the target's
    short rule;   // 1: the source's values win, 2: each side keeps its own
    const char* targetOrder4;
  } cases[] = {
      {"SourceFirstOverwrite", 0, 1, "src4"},
      {"TargetFirstKeep", 1, 2, "tgt4"},
      {"TargetFirstOverwrite", 1, 1, "src4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    for (int i = 1; i <= 5; ++i) {
      AddMessage("Orders", "order " + std::to_string(i), "t" + std::to_string(i));
      Later();
    }
    SaveFolderLink("Src", "Orders");
    SaveFolderLink("Tgt", "Copies");
    m_sourceTable = m_targetTable = "IPM.Note";
    CTQSysReplica job = ReplicationJob(c.name, 3, true, 7);
    job.IncrReplicaOrder = c.order;
    job.ReplConflictOverwrite = c.rule;
    SaveJob(job, kColumns, kModified);
    Later();
    ASSERT_EQ(Run(c.name), 0) << LogText();
    const StoreRows first = {{"order 1", "t1"}, {"order 2", "t2"}, {"order 3", "t3"}, {"order 4", "t4"},
                             {"order 5", "t5"}};
    ASSERT_EQ(FolderRows("Copies"), first) << LogText();
    EXPECT_EQ(FolderRows("Orders"), first) << "nothing written comes back: " << LogText();

    Later();
    ChangeTopic("Copies", "order 2", "tgt2");
    ChangeTopic("Orders", "order 3", "src3");
    ChangeTopic("Orders", "order 4", "src4");
    ChangeTopic("Copies", "order 4", "tgt4");
    AddMessage("Orders", "order 6", "t6");
    AddMessage("Copies", "order 7", "t7");
    DeleteMessage("Orders", "order 5");
    DeleteMessage("Copies", "order 1");
    Later();
    ASSERT_EQ(Run(c.name), 0) << LogText();
    const std::string log = LogText();
    EXPECT_NE(log.find("Replication Conflict on this document with Key Field [Subject] = [order 4]"),
              std::string::npos)
        << log;
    StoreRows expected = {{"order 2", "tgt2"}, {"order 3", "src3"}, {"order 4", "src4"}, {"order 6", "t6"},
                          {"order 7", "t7"}};
    EXPECT_EQ(FolderRows("Orders"), expected) << log;
    expected[2][1] = c.targetOrder4;
    EXPECT_EQ(FolderRows("Copies"), expected) << log;

    // Nothing changed since: nothing moves either way.
    Later();
    ASSERT_EQ(Run(c.name), 0) << LogText();
    EXPECT_EQ(Stats()->InsertsOnTarget() + Stats()->UpdatesOnTarget() + Stats()->InsertsOnSource() +
                  Stats()->UpdatesOnSource() + Stats()->DeletesOnSource() + Stats()->DeletesOnTarget(),
              0)
        << LogText();
    EXPECT_EQ(FolderRows("Copies"), expected) << LogText();
  }
}

// The source message changed last before a run carries the source's
// watermark; a later change made to its copy alone is no conflict and must
// come back to the source.
TEST_P(StoreTwoWay, AChangeToTheCopyOfTheLastChangedMessageComesBack) {
  for (int i = 1; i <= 3; ++i) {
    AddMessage("Orders", "order " + std::to_string(i), "t" + std::to_string(i));
    Later();
  }
  SaveFolderLink("Src", "Orders");
  SaveFolderLink("Tgt", "Copies");
  m_sourceTable = m_targetTable = "IPM.Note";
  CTQSysReplica job = ReplicationJob("LastChanged", 3, true, 6);
  job.ReplConflictOverwrite = 1;
  SaveJob(job, kColumns, kModified);
  ASSERT_EQ(Run("LastChanged"), 0) << LogText();
  Later();
  ChangeTopic("Copies", "order 3", "tgt3");
  Later();
  ASSERT_EQ(Run("LastChanged"), 0) << LogText();
  const StoreRows expected = {{"order 1", "t1"}, {"order 2", "t2"}, {"order 3", "tgt3"}};
  EXPECT_EQ(FolderRows("Copies"), expected) << LogText();
  EXPECT_EQ(FolderRows("Orders"), expected) << LogText();
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreTwoWay, ::testing::Values(Backends{Store::Sqlite, Store::Sqlite}),
                         BackendsName);

}  // namespace
}  // namespace ktest
