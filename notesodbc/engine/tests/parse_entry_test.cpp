// The parse phase as the driver calls it: the connection's limits apply and a
// failure is posted as one error record with the message table's id and text.
#include <gtest/gtest.h>

#include "notesodbc/driver/driver.h"
#include "notesodbc/engine/parse_entry.h"

namespace {

using namespace tqnsql;

// Each case breaks one rule of the parse phase and expects the outcome, the statement's record and
// the finished message text to agree. The cases depend on the small limits set in the loop: the
// last text is 22 + 250 + 3 + 250 = 525 bytes, over the 500 allowed.
TEST(ParseEntryTest, PostsOneRecordOnTheStatement) {
  struct Case {
    std::string text;
    unsigned id;
    const char* state;
    const char* message;
  } cases[] = {
      {"SELECT a FROM", 61450, "S1000", "Name expected (cannot be reserved word)"},
      {"SELECT a FROM t; DELETE FROM t", 61612, "37000", "Syntax error or access violation"},
      {"SELECT 'x FROM t", 61446, "S1000", "Missing string terminator"},
      {"SELECT '" + std::string(301, 'x') + "' FROM t", 7, "S1000", "String length exceeds the text field limit"},
      {"SELECT '" + std::string(201, 'x') + "' FROM t", 61485, "S1000", "Invalid character length"},
      {"SELECT a FROM t WHERE " + std::string(250, '(') + "a=1" + std::string(250, ')'), 61590, "S1000",
       "SQL Statement is too long"},
  };
  for (const auto& c : cases) {
    DbcRecord dbc;
    dbc.limits.maxStmtLen = 500;
    // Two limits apply to a string literal: 201 characters pass the long limit of 300 but break
    // this one (61485), while 301 break the long one and give message 7.
    dbc.limits.maxVarcharLen = 200;
    dbc.limits.maxLongVarcharLen = 300;
    StmtRecord stmt;
    stmt.dbc = &dbc;
    ParseTree tree;
    ParseOutcome out = ParseStatementText(&dbc, &stmt, c.text, tree);
    EXPECT_FALSE(out.ok());
    EXPECT_EQ(out.messageId, c.id) << c.text;
    // The assertion has to stop the test here, because the next line indexes the list.
    ASSERT_EQ(stmt.errors.records.size(), 1u) << c.text;
    const ErrorRecord& r = stmt.errors.records[0];
    EXPECT_EQ(r.messageId, c.id);
    EXPECT_EQ(r.native, 1);
    EXPECT_EQ(r.sqlState, c.state);
    EXPECT_EQ(r.text, std::string("[Tormex][ODBC Lotus Notes]") + c.message);
    // A failure that has a statement to go to leaves the connection's own list empty.
    EXPECT_TRUE(dbc.errors.records.empty());
  }
}

TEST(ParseEntryTest, StatementLengthLimitAndSuccess) {
  DbcRecord dbc;
  dbc.limits.maxStmtLen = 20;
  StmtRecord stmt;
  stmt.dbc = &dbc;
  ParseTree tree;
  std::string text = "SELECT a FROM tabl_x";  // 20 bytes
  ASSERT_EQ(text.size(), 20u);
  ParseOutcome out = ParseStatementText(&dbc, &stmt, text, tree);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out.statementKind, NK_SELECT);
  EXPECT_TRUE(stmt.errors.records.empty());
  // Three steps down the first kids lead from SELECT over SELECT_EXP and FROM CLAUSE to the
  // FROM_ITEM.
  EXPECT_EQ(PrintTree(tree, NodeDescend(tree, out.root, 3)), "FROM_ITEM(TABLE NAME(<ID>[tabl_x]), ALIAS)");

  // One byte more makes 21, over the limit of 20.
  out = ParseStatementText(&dbc, &stmt, text + "y", tree);
  EXPECT_EQ(out.messageId, 61590u);
  ASSERT_EQ(stmt.errors.records.size(), 1u);

  // Without a statement the connection's list receives the record.
  ParseStatementText(&dbc, nullptr, "DROP", tree);
  // A size of one also shows that the failure before, posted on the statement, added nothing here.
  ASSERT_EQ(dbc.errors.records.size(), 1u);
  EXPECT_EQ(dbc.errors.records[0].messageId, 61465u);
}

}  // namespace
