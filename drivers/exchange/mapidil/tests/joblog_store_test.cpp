// The job log kept in a store: one "IPM.Post.LogTable" message per run,
// its text appended piece by piece.
#include "drivers/exchange/mapidil/tests/exchange_fixture.h"
#include "foundation/dilmaker/tqclassfactory.h"
#include "kernel/log/tqlog.h"

namespace extests {
namespace {

class JobLogStoreTest : public ExchangeTest {};

TEST_F(JobLogStoreTest, OneMessagePerRunWithTheWholeText) {
  ASSERT_EQ(OpenDatabase("Projects"), TQ_SUCCESS);
  CTQClassFactory factory;
  CTQLog log("Job A");
  ASSERT_EQ(log.WriteLogKeys(TQ_CONN_EXCHANGE, &factory, db.get()), 0) << Session()->GetNativeErrorText();
  log.LogAMessage(TQLOG_INFORMATION, "one");
  log.LogAMessage(TQLOG_INFORMATION, "two");
  log.AppendMessage(" and more");
  ASSERT_EQ(log.WriteCurrentLog(), 0) << Session()->GetNativeErrorText();
  std::string whole;
  log.GetCompleteLog(whole);

  // Read back as the console reads it: task name, start time and body.
  Bound task("LogTaskName", 12, 1, 64, TQ_INOUT_OUT), start("LogStartTime", 12, 1, 64, TQ_INOUT_OUT),
      body("PR_BODY", -1, 1, 4096, TQ_INOUT_OUT);
  CTQAccessDefEx* def = Def("IPM.Post.LogTable", TQ_ACCESS_SELECT, {&task, &start, &body});
  ASSERT_EQ(def->PrepareSQL(), TQ_SUCCESS) << Session()->GetNativeErrorText();
  CTQRecordSet* rs = nullptr;
  ASSERT_EQ(def->ExecuteSQL(rs), TQ_SUCCESS) << Session()->GetNativeErrorText();
  ASSERT_EQ(rs->FetchNextRecord(), TQ_SUCCESS) << Session()->GetNativeErrorText();
  EXPECT_EQ(task.Text(), "Job A");
  EXPECT_EQ(start.Text(), log.GetStartTime().empty() ? "<null>" : log.GetStartTime());
  EXPECT_NE(body.Text().find("one"), std::string::npos) << body.Text();
  EXPECT_NE(body.Text().find("two and more"), std::string::npos) << body.Text();
  EXPECT_EQ(rs->FetchNextRecord(), TQ_END_OF_COLLECTION);
  EXPECT_EQ(Texts(PR_MESSAGE_CLASS), (std::vector<std::string>{"IPM.Post.LogTable"}));
}

}  // namespace
}  // namespace extests
