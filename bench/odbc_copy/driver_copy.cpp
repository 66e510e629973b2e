// The copy through the data interface driver, as the replication kernel moves
// records: a select whose fetched buffers are the insert's parameters, and
// the long column carried over in pieces.
#include <chrono>
#include <memory>
#include <stdexcept>
#include <vector>

#include "bench/odbc_copy/copy.h"
#include "foundation/ctqutils/tqresult.h"
#include "foundation/dilcore/tqfield.h"
#include "foundation/dilcore/tqrecordset.h"
#include "foundation/dilcore/tqtable.h"
#include "foundation/dilmaker/tqclassfactory.h"

namespace bench {
namespace {

// Copies bench_src to bench_dst_driver through the data interface driver, with one set of buffers
// serving both the select and the insert. Constructing a Copier opens the connection and attaches
// those buffers to both statements; Prepare follows, and then either Copy moves the rows or
// Statements hands out the SQL texts. DriverCopy times the first path, and DriverStatements uses
// the second to give the plain loop the same SQL.
struct Column {
  const char* name;
  short cType;
  short sqlType;
  TQLong bufferLength;
};

// Lengths of character columns include the terminator: varchar(60) needs 61 bytes. The memo column
// must stay last, because Copy takes the last index as the long column.
constexpr Column kColumns[] = {
    {"id", 4, 4, 4},          {"qty", 4, 4, 4},       {"name", 1, 12, 61},
    {"code", 1, 12, 21},      {"changed", 11, 11, 16}, {"memo", 1, -1, 4096},
};

// Pass as where the object whose call returned rc, since the error text is read from it; it must
// not be null.
void Require(TQLong rc, const CTQDILObject* where, const char* what) {
  if (TQSucceeded(rc)) return;
  throw std::runtime_error(std::string(what) + ": " + where->GetNativeErrorText());
}

// One connection with the select of bench_src and the insert of
// bench_dst_driver prepared over one set of buffers.
class Copier {
 public:
  explicit Copier(const std::string& dsn) {
    m_factory.CreateTQSession(TQ_CONN_ODBC, dsn.c_str(), "", "", m_session);
    if (!m_session || m_session->Open() != TQ_SUCCESS) throw std::runtime_error("session");
    m_factory.CreateTQDatabase(m_session, TQ_ODBC_DSN, "", dsn.c_str(), "", m_db);
    Require(m_db->Open(), m_db, "open");
    tagDBPropertyDef caps;
    m_db->GetDBPropertyDef(caps);
    // On PostgreSQL the tables are looked up with their schema name, elsewhere by the bare name.
    std::string owner = caps.dbmsName.find("POSTGRES") != std::string::npos ? "public." : "";
    CTQTable *src = nullptr, *dst = nullptr;
    Require(m_db->GetTableDef((owner + "bench_src").c_str(), src), m_db, "source table");
    Require(m_db->GetTableDef((owner + "bench_dst_driver").c_str(), dst), m_db, "destination table");
    m_factory.CreateTQAccessDef(src, TQ_ACCESSDEF_STATEMENT, TQ_ACCESS_SELECT, "", m_select);
    m_factory.CreateTQAccessDef(dst, TQ_ACCESSDEF_STATEMENT, TQ_ACCESS_INSERT, "", m_insert);
    // One set of buffers: the select fills them and the insert sends them.
    m_buffers.reserve(std::size(kColumns));
    for (std::size_t i = 0; i < std::size(kColumns); ++i) {
      const Column& c = kColumns[i];
      m_buffers.emplace_back(static_cast<std::size_t>(c.bufferLength), '\0');
      // Each column gets two fields, one per statement, over the same buffer and indicator. What a
      // fetch stores there, the length included, is what the insert then reads, without copying
      // between them.
      for (TQInOut role : {TQ_INOUT_OUT, TQ_INOUT_IN}) {
        tagTQFieldInfo info;
        info.name = c.name;
        info.cType = c.cType;
        info.sqlType = c.sqlType;
        info.inOut = role;
        info.bufferLength = c.bufferLength;
        // The fields keep this raw address, so a column's buffer must not be resized once it is
        // set up.
        info.value = m_buffers.back().data();
        info.indicator = &m_indicators[i];
        m_fields.push_back(std::make_unique<CTQField>(nullptr, info));
        (role == TQ_INOUT_OUT ? m_select : m_insert)->AddToFields(m_fields.back().get());
      }
    }
  }
  // A copy would release the same driver objects twice, and its fields would still point into the
  // first object's buffers.
  Copier(const Copier&) = delete;
  Copier& operator=(const Copier&) = delete;

  // Releases in reverse order of creation: statements, database, session. The fields and buffers
  // are members and so outlive this body, which keeps them valid while the statements are
  // released.
  ~Copier() {
    if (m_insert) m_factory.ReleaseTQAccessDef(m_insert);
    if (m_select) m_factory.ReleaseTQAccessDef(m_select);
    if (m_db) m_factory.ReleaseTQDatabase(m_db);
    if (m_session) m_factory.ReleaseTQSession(m_session);
  }

  void Prepare() {
    Require(m_select->PrepareSQL(), m_select, "prepare select");
    Require(m_insert->PrepareSQL(), m_insert, "prepare insert");
  }

  CopyStatements Statements() const { return {m_select->GetSQL(), m_insert->GetSQL()}; }

  // Each fetched row is inserted before the next fetch overwrites the shared buffers. Returns the
  // number of completed inserts and throws when a checked step fails.
  long Copy() {
    CTQRecordSet* rows = nullptr;
    Require(m_select->ExecuteSQL(rows), m_select, "select");
    const unsigned memo = std::size(kColumns) - 1;
    long copied = 0;
    for (;;) {
      TQLong rc = rows->FetchNextRecord();
      // The end of the rows is the normal way out, so it is tested before Require looks for
      // errors.
      if (rc == TQ_NO_MORE_ROWS) break;
      Require(rc, rows, "fetch");
      CTQRecordSet* out = nullptr;
      Require(m_insert->ExecuteSQL(out), m_insert, "insert");
      out->FetchNextRecord();
      unsigned column = 0;
      // GetNeededDataColumn names a column whose data is still to be read. Each GetValue brings
      // its next piece into the shared buffer and PutValue sends it on before the following piece
      // replaces it; UpdateValue with the column then ends the long value.
      while (rows->GetNeededDataColumn(column) == TQ_SUCCESS) {
        while (rows->GetValue(column) == TQ_SUCCESS) Require(out->PutValue(memo), out, "put piece");
        Require(out->UpdateValue(memo), out, "end long value");
      }
      Require(out->UpdateValue(), out, "complete insert");
      // The insert's record set is closed for every row, before the statement is executed again.
      m_insert->CloseRecordSet();
      ++copied;
    }
    m_select->CloseRecordSet();
    return copied;
  }

 private:
  CTQClassFactory m_factory;
  CTQSession* m_session = nullptr;
  CTQDatabase* m_db = nullptr;
  CTQAccessDef* m_select = nullptr;
  CTQAccessDef* m_insert = nullptr;
  std::vector<std::vector<char>> m_buffers;
  TQLen m_indicators[std::size(kColumns)] = {};
  // Owns the fields; the two statements were given only raw pointers to them.
  std::vector<std::unique_ptr<CTQField>> m_fields;
};

}  // namespace

long DriverCopy(const std::string& dsn, double& seconds) {
  Copier copier(dsn);
  // The clock starts after the constructor, so connecting and looking up the tables are not
  // counted. If a step throws, seconds keeps its old value.
  auto start = std::chrono::steady_clock::now();
  copier.Prepare();
  long rows = copier.Copy();
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return rows;
}

CopyStatements DriverStatements(const std::string& dsn) {
  Copier copier(dsn);
  copier.Prepare();
  CopyStatements s = copier.Statements();
  const std::string from = "bench_dst_driver", to = "bench_dst_plain";
  // Only the table name itself is exchanged, so any quotes or schema name around it stay as the
  // driver wrote them. The select needs no change, as both loops read bench_src.
  std::size_t at = s.insert.find(from);
  if (at == std::string::npos) throw std::runtime_error("the driver's insert names no bench_dst_driver");
  s.insert.replace(at, from.size(), to);
  return s;
}

}  // namespace bench
