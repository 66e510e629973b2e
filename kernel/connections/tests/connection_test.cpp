// Connections of a job run on SQLite and PostgreSQL: both links connected,
// opened, named and released; missing links, connection types without a
// driver and databases that do not open, with their messages.
#include <gtest/gtest.h>

#include "catalog/tqsyslink.h"
#include "kernel/connections/tqklinks.h"
#include "testsupport/tq_test_env.h"

namespace {

// Runs the linking, opening, naming and release of a job's two connections against SQLite and
// PostgreSQL. The fixture fills an in-memory link collection, ConnectLinks turns two link names
// into a connection list with a source and a target index, and the tests then open that list and
// read its state and messages. The fixture holds a single list pointer, so a list has to be
// released before the next connect. A separate plain test checks kind names without opening
// anything.
bool Has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

enum class Backend { Sqlite, Postgres };

class Connections : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    m_cats.m_links = new CTQCollection(10);
    if (GetParam() == Backend::Postgres) {
      m_dsn = "kcon_pg";
      // Skipping returns from SetUp before the link is added. The test body does not run, but
      // TearDown does, with m_list still null.
      if (!tqtest::AddPostgresDataSource(m_dsn)) GTEST_SKIP() << "no PostgreSQL test cluster";
    } else {
      m_dsn = "kcon_lite";
      tqtest::AddSqliteDataSource(m_dsn);
    }
    AddLink("Orders", m_dsn, TQ_CONN_ODBC);
  }
  // Also runs after a failed ASSERT has left a test early, when the list may still hold
  // connections.
  void TearDown() override { tqk::ReleaseConnections(m_list, &m_factory); }

  CTQSysLink& AddLink(const std::string& name, const std::string& dsn, TQLong type) {
    auto* link = new CTQSysLink;
    link->LinkName = name;
    link->SessionName = name;
    link->DataSourceName = dsn;
    link->ConnectionType = type;
    m_cats.m_links->AddObject(name.c_str(), link);
    return *link;
  }
  TQLong Connect(const std::string& source, const std::string& target) {
    return tqk::ConnectLinks(&m_cats, &m_factory, source, target, m_list, m_source, m_target, m_holder);
  }
  CTQKConnection* At(TQLong index) {
    // Starts as null, so a lookup that sets nothing gives a null pointer the tests can assert on.
    CTQKConnection* c = nullptr;
    m_list->GetConnection(index, c);
    return c;
  }

  std::string m_dsn;
  CTQSysCats m_cats;
  CTQClassFactory m_factory;
  CTQKConnectionList* m_list = nullptr;
  TQLong m_source = -1, m_target = -1;
  CTQKError m_holder;
};

// Naming the same link twice must not collapse into one connection: the indexes are 0 and 1, the
// sessions differ, and once opened the databases differ too.
TEST_P(Connections, OneLinkForBothSidesGivesTwoOpenConnections) {
  ASSERT_EQ(Connect("Orders", "Orders"), 0) << m_holder.GetText();
  EXPECT_EQ(m_source, 0);
  EXPECT_EQ(m_target, 1);
  CTQKConnection* source = At(m_source);
  CTQKConnection* target = At(m_target);
  ASSERT_TRUE(source && target);
  EXPECT_NE(source->GetSession(), target->GetSession());
  ASSERT_EQ(m_list->OpenAll(), 0) << m_list->GetLastErrorText();
  EXPECT_EQ(m_list->GetLastErrorText(), "Connection Successful");
  EXPECT_NE(source->GetDatabase(), target->GetDatabase());
  EXPECT_TRUE(source->IsOpen() && target->IsOpen());

  std::string kind;
  tqk::SetKindName(*target, kind);
  // Both backends are reached through an ODBC link, so these names must come from the opened
  // database. By connection type alone both would read "External Data Source", as the KindName
  // test shows.
  EXPECT_EQ(kind, GetParam() == Backend::Postgres ? "POSTGRESQL" : "SQLITE");
  EXPECT_EQ(target->GetKindName(), kind);
  EXPECT_EQ(source->GetQuoteChar(), "\"");

  EXPECT_EQ(m_list->CloseAll(), 0);
  EXPECT_FALSE(source->IsOpen() || target->IsOpen());
  EXPECT_EQ(tqk::ReleaseConnections(m_list, &m_factory), 0);
  // The release also clears the caller's pointer, so TearDown does not get the same list a second
  // time.
  EXPECT_EQ(m_list, nullptr);
}

// The source is the working Orders link in every case, so the target causes the failure. With
// connects false, ConnectLinks itself must fail and leave the text in m_holder; with connects
// true, linking succeeds and only OpenAll fails, leaving the text in the list.
TEST_P(Connections, FailuresAreMessagesNotCrashes) {
  AddLink("Lost", "kcon_no_such_dsn", TQ_CONN_ODBC);
  AddLink("Mail", "names.nsf", TQ_CONN_GROUPWISE);
  struct Case {
    const char* source;
    const char* target;
    bool connects;
    const char* text;
  } cases[] = {
      {"Orders", "Nowhere", false, "Connection Nowhere does not exist"},
      // No driver serves the type here: no session is made, nothing is dereferenced.
      {"Orders", "Mail", false, "No data interface driver serves connection type 3 of data source \"names.nsf\"\r\n"
                                 "Connection Error"},
      // The target database does not open: the source is closed again.
      {"Orders", "Lost", true, "\r\nConnection Error"},
  };
  for (const auto& c : cases) {
    // The holder is shared by the cases; a text left from an earlier one could otherwise satisfy
    // the substring check.
    m_holder.ClearError();
    TQLong rc = Connect(c.source, c.target);
    if (!c.connects) {
      EXPECT_EQ(rc, -1) << c.target;
      EXPECT_TRUE(Has(m_holder.GetText(), c.text)) << m_holder.GetText();
      EXPECT_EQ(m_holder.GetLevel(), TQK_LEVEL_ERROR);
    } else {
      ASSERT_EQ(rc, 0) << m_holder.GetText();
      EXPECT_EQ(m_list->OpenAll(), -1);
      EXPECT_FALSE(At(m_source)->IsOpen());
      EXPECT_FALSE(At(m_target)->IsOpen());
      std::string text = m_list->GetLastErrorText();
      // Only the end is compared, because the text in front of it comes from the driver.
      EXPECT_TRUE(text.ends_with(c.text)) << text;
      EXPECT_GT(text.size(), std::string(c.text).size()) << "the driver's text comes first";
    }
    // Must return 0 after a failed connect as well, so that the next case starts without a
    // leftover list.
    EXPECT_EQ(tqk::ReleaseConnections(m_list, &m_factory), 0);
  }
}

// The generator gives readable instance names, such as
// Sources/Connections.FailuresAreMessagesNotCrashes/Sqlite, in place of bare indexes.
INSTANTIATE_TEST_SUITE_P(Sources, Connections, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) { return info.param == Backend::Sqlite ? "Sqlite" : "Postgres"; });

// These connections are never opened, so the name rests on the type alone, and TQ_CONN_NONE gets
// the same text as ODBC.
TEST(KindName, ByDbmsNameOrConnectionTypeAndCutToCapacity) {
  struct Case {
    TQConnectionType type;
    const char* expected;
  } cases[] = {{TQ_CONN_ODBC, "External Data Source"},   {TQ_CONN_EXCHANGE, "Exchange Message Store"},
               {TQ_CONN_GROUPWISE, "Groupwise Message Store"}, {TQ_CONN_NOTES, "Lotus Notes NSF"},
               {TQ_CONN_SAP, "SAP R/3"},                  {TQ_CONN_NONE, "External Data Source"}};
  for (const auto& c : cases) {
    CTQKConnection connection;
    connection.m_connectionType = c.type;
    std::string name;
    tqk::SetKindName(connection, name);
    EXPECT_EQ(name, c.expected);
  }
  CTQKConnection connection;
  std::string longName;
  for (int i = 0; i < 40; ++i) longName += "\xC3\xA9";  // 80 bytes of two-byte characters
  connection.PutKindName(longName);
  // Of the 80 bytes 74 remain, which is 37 whole two-byte characters, so no character is split
  // here.
  EXPECT_EQ(connection.GetKindName(), longName.substr(0, 74));
}

}  // namespace
