// Response threads of inserted documents through a driver that keeps them:
// the thread-search fields come from the job's thread columns, a response is
// searched on the parent job's destination table, a document without a
// parent on the job's own table, and the parent fields are back in place for
// the next document.
#include <string>
#include <vector>

#include "catalog/tqsyslink.h"
#include "catalog/tqsysthreadcol.h"
#include "kernel/tests/kernel_fixture.h"
#include "kernel/tests/thread_driver.h"

namespace ktest {
namespace {

// Served by no built driver, so the test driver can stand behind it.
constexpr TQConnectionType kThreadType = TQ_CONN_GROUPWISE;

const std::vector<Column> kMapped = {
    {"id", "id", 4, 10, 1, false}, {"name", "name", 12, 40}, {"parent_id", "parent_id", 12, 10}};
const std::vector<Column> kKeyNotMapped = {{"id", "id", 4, 10, 1, false}, {"name", "name", 12, 40}};

class ResponseThreads : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    m_state = &RegisterThreadDriver(kThreadType);
    m_parentTable = TableName(Store::Sqlite, "parents");
    const std::string columns = " (id integer, name varchar(40), parent_id varchar(10))";
    ASSERT_TRUE(Exec(m_sourceDsn, "CREATE TABLE " + Bare(m_sourceTable) + columns));
    ASSERT_TRUE(Exec(m_targetDsn, "CREATE TABLE " + Bare(m_targetTable) + columns));
    ASSERT_TRUE(Exec(m_targetDsn, "CREATE TABLE " + Bare(m_parentTable) + columns));
    // A top document, a response to a parent the destination holds, and one
    // whose parent is not there.
    ASSERT_TRUE(Exec(m_sourceDsn, "INSERT INTO " + Bare(m_sourceTable) +
                                      " VALUES (1, 'top', NULL), (2, 'reply', '1'), (3, 'orphan', '9')"));
    m_state->parents = {"1"};
  }
  void TearDown() override { UnregisterThreadDriver(kThreadType); }

  // The job, its parent job and the thread column; the links' connection
  // types as given.
  void SaveThreadJob(short respHier, bool incremental, const std::vector<Column>& columns, TQConnectionType sourceType,
                     const std::string& name = "Threads") {
    if (!m_parentsSaved) {
      CTQSysReplica parents = ReplicationJob("Parents", 1, false, 7);
      parents.ReplicaTableName = m_parentTable;
      SaveJob(parents, kMapped, {});
      m_parentsSaved = true;
    }
    CTQSysReplica job = ReplicationJob(name, 1, incremental, 7);
    job.RespHier = respHier;
    SaveJob(job, columns, incremental ? std::vector<Incremental>{{"id", 1, 4}} : std::vector<Incremental>{});
    CTQSysCats cats;
    ASSERT_EQ(cats.Open(TQ_CONN_ODBC, TQ_SYSCAT_PROGRAM_SERVER), 0) << cats.GetNativeErrorText();
    cats.ReadReplications();
    for (auto [name, type] : {std::pair<const char*, TQConnectionType>{"Src", sourceType}, {"Tgt", kThreadType}}) {
      auto* link = cats.m_links ? cats.m_links->Find<CTQSysLink>(name) : nullptr;
      ASSERT_NE(link, nullptr) << name;
      link->ConnectionType = type;
      ASSERT_EQ(link->Update(&cats), 0) << cats.GetNativeErrorText();
    }
    CTQSysThreadCol thread;
    thread.ActivityName = name;
    thread.RelationName = name;
    thread.FieldName = "parent_id";
    thread.TargetFieldName = "parent_id";
    thread.FieldClass = TQ_THREAD_SOURCE_PARENT;
    thread.ParentReplica = "Parents";
    thread.FieldType = 12;
    thread.FieldLen = thread.FieldPrecision = 10;
    ASSERT_EQ(thread.Insert(&cats), 0) << cats.GetNativeErrorText();
    cats.Close();
  }

  std::vector<std::string> Calls() const {
    std::vector<std::string> out;
    for (const ThreadCall& c : m_state->calls)
      out.push_back(c.what + " " +
                    (c.table == Bare(m_parentTable)   ? "parents"
                     : c.table == Bare(m_targetTable) ? "own"
                     : c.table == Bare(m_sourceTable) ? "source"
                                                      : c.table) +
                    " " + c.value + " " + std::to_string(c.answer));
    return out;
  }

  ThreadDriverState* m_state = nullptr;
  bool m_parentsSaved = false;
  std::string m_parentTable;
};

struct ThreadCase {
  const char* name;
  bool incremental;
  TQConnectionType sourceType;
  std::vector<std::string> calls;
};

TEST_P(ResponseThreads, ResponsesAreSearchedOnTheParentsCopyAndTopDocumentsOnTheirOwnTable) {
  const std::vector<std::string> threaded = {"source source <null> 769", "find own <null> 769", "create own <null> 0",
                                             "source source 1 0",        "find parents 1 0",    "create parents 1 0",
                                             "source source 9 0",        "find parents 9 769",  "create parents 9 100"};
  // A source without threads answers "not supported": no parent is known
  // there, so each document is searched on the destination's own table.
  const std::vector<std::string> plainSource = {"find own <null> 769", "create own <null> 0", "find own 1 0",
                                                "create own 1 0",      "find own 9 769",      "create own 9 100"};
  for (const ThreadCase& c :
       {ThreadCase{"full", false, kThreadType, threaded}, ThreadCase{"incremental", true, kThreadType, threaded},
        ThreadCase{"full from a plain source", false, TQ_CONN_ODBC, plainSource}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Exec(m_targetDsn, "DELETE FROM " + Bare(m_targetTable)));
    const std::string job = std::string("Threads ") + c.name;
    SaveThreadJob(4, c.incremental, kMapped, c.sourceType, job);
    m_state->calls.clear();
    ASSERT_EQ(Run(job), 0) << LogText();
    EXPECT_EQ(Rows(m_targetDsn, m_targetTable, "id, parent_id").size(), 3u);
    EXPECT_EQ(Calls(), c.calls) << LogText();
    EXPECT_NE(LogText().find("Parent document not found"), std::string::npos) << LogText();
  }
}

TEST_P(ResponseThreads, AKeyTheInsertDoesNotWriteEndsThePassWithMessage103) {
  SaveThreadJob(4, false, kKeyNotMapped, kThreadType);
  EXPECT_EQ(Run("Threads"), -1) << LogText();
  EXPECT_NE(LogText().find("Parent look up key parent_id for discussion thread was not mapped"), std::string::npos)
      << LogText();
  // The thread cannot undo the insert that came before it.
  EXPECT_EQ(Rows(m_targetDsn, m_targetTable, "id").size(), 1u);
  EXPECT_TRUE(Calls().empty()) << "no search without its fields";
}

TEST_P(ResponseThreads, AFailedSearchEndsThePassWithTheDriversTextAndMakesNoThread) {
  m_state->failValue = "1";
  m_state->failFindFor = -1;
  SaveThreadJob(4, false, kMapped, kThreadType);
  EXPECT_EQ(Run("Threads"), -1) << LogText();
  EXPECT_NE(LogText().find("is damaged"), std::string::npos) << LogText();
  const std::vector<std::string> calls = Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "find parents 1 -1");
}

TEST_P(ResponseThreads, RespHier2MakesEveryInsertedDocumentAThreadOfItsOwn) {
  SaveThreadJob(2, false, kMapped, kThreadType);
  ASSERT_EQ(Run("Threads"), 0) << LogText();
  EXPECT_EQ(Calls().size(), 3u);
  for (const std::string& call : Calls()) EXPECT_EQ(call.rfind("create ", 0), 0u) << call;
}

INSTANTIATE_TEST_SUITE_P(Stores, ResponseThreads,
                         ::testing::Values(::ktest::Backends{::ktest::Store::Sqlite, ::ktest::Store::Sqlite}),
                         ::ktest::BackendsName);

}  // namespace
}  // namespace ktest
