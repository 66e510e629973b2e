// Transformations rewrite the live buffers of the access definition that
// writes the document: what reaches SQLite and PostgreSQL is the
// transformed value.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>

#include "foundation/ctqutils/tqresult.h"
#include "foundation/dilcore/tqfield.h"
#include "foundation/dilcore/tqtable.h"
#include "foundation/dilmaker/tqclassfactory.h"
#include "kernel/actions/tests/action_fixture.h"
#include "kernel/mapping/tqkmapping.h"
#include "testsupport/tq_test_env.h"

namespace {

using tqktest::Document;
using tqktest::MemoryCatalog;

enum class Backend { Sqlite, Postgres };

// Runs the test once for each database. The table is created and read through a separate raw
// connection, while the rows are written through the session, database and access definition, so
// the check does not depend on the code that wrote the rows.
class LiveMappings : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    bool pg = GetParam() == Backend::Postgres;
    m_dsn = pg ? "kmap_pg" : "kmap_lite";
    // Skipping leaves SetUp at once and the test body is not run. TearDown still is, with the
    // pointers set so far.
    if (pg && !tqtest::AddPostgresDataSource(m_dsn)) GTEST_SKIP() << "no PostgreSQL test cluster";
    if (!pg) tqtest::AddSqliteDataSource(m_dsn);
    m_raw = std::make_unique<tqktest::RawSql>(m_dsn);
    ASSERT_TRUE(m_raw->ok());
    // A table left by an earlier run would add its rows to the result. It is dropped and created
    // before the session opens, so that the table definition fetched below finds it in place.
    m_raw->Exec("DROP TABLE IF EXISTS kmap_orders");
    m_raw->Exec("CREATE TABLE kmap_orders (name varchar(40), status varchar(20), amount integer)");
    ASSERT_EQ(m_factory.CreateTQSession(TQ_CONN_ODBC, m_dsn.c_str(), "", "", m_session), TQ_SUCCESS);
    ASSERT_EQ(m_session->Open(), TQ_SUCCESS);
    m_factory.CreateTQDatabase(m_session, TQ_ODBC_DSN, "", m_dsn.c_str(), "", m_db);
    ASSERT_NE(m_db, nullptr);
    ASSERT_EQ(m_db->Open(), TQ_SUCCESS) << m_db->GetNativeErrorText();
    // The PostgreSQL key carries the schema name, the SQLite key does not.
    std::string key = pg ? "public.kmap_orders" : "kmap_orders";
    // A definition that is already there is reused, and one is created only when the lookup fails.
    // Either way m_table is set before the access definition is built on it.
    if (m_db->GetTableDef(key.c_str(), m_table) != TQ_SUCCESS)
      ASSERT_EQ(m_db->CreateTableDef(key.c_str(), key.c_str(), m_table), TQ_SUCCESS);
    m_factory.CreateTQAccessDef(m_table, TQ_ACCESSDEF_STATEMENT, TQ_ACCESS_INSERT, "", m_insert);
    ASSERT_NE(m_insert, nullptr);
  }
  // Releases in the reverse order of creation: the access definition before the database it works
  // on, and the session last. The null checks are for a SetUp that was skipped or stopped early.
  void TearDown() override {
    m_factory.ReleaseTQAccessDef(m_insert);
    if (m_db) m_db->Close();
    m_factory.ReleaseTQDatabase(m_db);
    if (m_session) m_session->Close();
    m_factory.ReleaseTQSession(m_session);
  }

  // A column of the insert, bound to a buffer of its own.
  CTQField* Bind(const std::string& name, short cType, short sqlType, TQLong size) {
    m_buffers.emplace_back(static_cast<std::size_t>(size), '\0');
    m_indicators.push_back(0);
    tagTQFieldInfo info;
    info.name = name;
    info.inOut = TQ_INOUT_IN;
    info.cType = cType;
    info.sqlType = sqlType;
    info.bufferLength = size;
    // For cType 1 the length is one less than the buffer, leaving room for the terminator: a size
    // of 41 gives 40, the width of varchar(40). Other types get a fixed 10.
    info.length = info.precision = cType == 1 ? size - 1 : 10;
    // The description points into the fixture's own storage. The mapping changes the bytes there,
    // and the insert later reads the same bytes.
    info.value = m_buffers.back().data();
    info.indicator = &m_indicators.back();
    m_fields.push_back(std::make_unique<CTQField>(m_table, info));
    // The access definition gets a plain pointer while m_fields keeps ownership. TearDown releases
    // the access definition before m_fields is destroyed.
    m_insert->AddToFields(m_fields.back().get());
    return m_fields.back().get();
  }

  std::string m_dsn;
  std::unique_ptr<tqktest::RawSql> m_raw;
  CTQClassFactory m_factory;
  CTQSession* m_session = nullptr;
  CTQDatabase* m_db = nullptr;
  CTQTable* m_table = nullptr;
  CTQAccessDef* m_insert = nullptr;
  // These are deques because adding at the end of a deque does not move the elements already
  // there. Earlier fields hold pointers to their indicators, and a growing vector would leave
  // those pointers dangling.
  std::deque<std::vector<char>> m_buffers;
  std::deque<TQLen> m_indicators;
  std::vector<std::unique_ptr<CTQField>> m_fields;
};

// Sends two rows through a script and two lookup tables. "ann", "N", 7 has an entry in both tables
// and becomes "ANN", "New", 70. In the row "bob", "X", 8 only the script has an effect, because
// "X" and 8 have no entry and stay as they are.
TEST_P(LiveMappings, WrittenRowsCarryTheTransformedValues) {
  MemoryCatalog catalog;
  catalog.AddMapping("Upper", TQ_MAPPING_SCRIPT).MappingScript = "name = UCase(name)";
  auto& states = catalog.AddMapping("States", TQ_MAPPING_TABLE);
  // The lists are paired by position, with "@@" ending an entry: "N" becomes "New" and "C" becomes
  // "Closed".
  states.MappingTableWhen = "N@@C@@";
  states.MappingTableTo = "New@@Closed@@";
  auto& scale = catalog.AddMapping("Scale", TQ_MAPPING_TABLE);
  scale.MappingTableWhen = "7@@";
  scale.MappingTableTo = "70@@";
  catalog.AddField("Job1", "Job1", "name", "Upper", "");
  catalog.AddField("Job1", "Job1", "status", "States", "");
  catalog.AddField("Job1", "Job1", "amount", "Scale", "");

  // The text buffers are one byte longer than their columns, 41 for varchar(40) and 21 for
  // varchar(20).
  CTQField* name = Bind("name", 1, 12, 41);
  CTQField* status = Bind("status", 1, 12, 21);
  CTQField* amount = Bind("amount", 4, 4, 4);
  CTQKMapping mapping;
  struct Row {
    const char* name;
    const char* status;
    int amount;
  } rows[] = {{"ann", "N", 7}, {"bob", "X", 8}};
  for (const Row& r : rows) {
    // The buffers still hold the transformed values of the row before, so all three are loaded
    // again before the mapping runs.
    Document::SetText(name->Info(), r.name);
    Document::SetText(status->Info(), r.status);
    // The buffer is plain character storage, so the number is copied in as bytes. The indicator
    // has to be set along with it.
    std::memcpy(amount->Info().value, &r.amount, sizeof r.amount);
    *amount->Info().indicator = sizeof r.amount;
    // The kernel hands over copies of the descriptions that address the
    // access definition's own buffers.
    std::deque<tagTQFieldInfo> copies;
    TQKFieldArray fields;
    // The array holds addresses of the copies, which stay valid while the deque grows.
    for (auto& f : m_fields) fields.push_back(&copies.emplace_back(f->Info()));
    ASSERT_EQ(mapping.Execute(catalog.get(), TQK_MAPPING_IN, "Job1", "Job1", fields), 0)
        << mapping.GetNativeErrorText();
    // Nothing is bound again between the mapping and the insert. The statement picks up the new
    // values only because both use the same buffers.
    ASSERT_EQ(m_insert->ExecuteSQL(), TQ_SUCCESS) << m_insert->GetNativeErrorText();
  }
  EXPECT_EQ(m_raw->Rows("SELECT name, status, amount FROM kmap_orders ORDER BY name"), "ANN|New|70;BOB|X|8");
}

INSTANTIATE_TEST_SUITE_P(Sources, LiveMappings, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) { return info.param == Backend::Sqlite ? "Sqlite" : "Postgres"; });

}  // namespace
