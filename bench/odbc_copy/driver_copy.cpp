// The copy through the data interface driver, as the replication kernel moves
// records: a select whose fetched buffers are the insert's parameters, and
// the long column carried over in pieces.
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

struct Column {
  const char* name;
  short cType;
  short sqlType;
  TQLong bufferLength;
};

constexpr Column kColumns[] = {
    {"id", 4, 4, 4},          {"qty", 4, 4, 4},       {"name", 1, 12, 61},
    {"code", 1, 12, 21},      {"changed", 11, 11, 16}, {"memo", 1, -1, 4096},
};

void Require(TQLong rc, const CTQDILObject* where, const char* what) {
  if (TQSucceeded(rc)) return;
  throw std::runtime_error(std::string(what) + ": " + where->GetNativeErrorText());
}

}  // namespace

long DriverCopy(const std::string& dsn) {
  CTQClassFactory factory;
  CTQSession* session = nullptr;
  factory.CreateTQSession(TQ_CONN_ODBC, dsn.c_str(), "", "", session);
  if (!session || session->Open() != TQ_SUCCESS) throw std::runtime_error("session");
  CTQDatabase* db = nullptr;
  factory.CreateTQDatabase(session, TQ_ODBC_DSN, "", dsn.c_str(), "", db);
  Require(db->Open(), db, "open");
  tagDBPropertyDef caps;
  db->GetDBPropertyDef(caps);
  std::string owner = caps.dbmsName.find("POSTGRES") != std::string::npos ? "public." : "";
  CTQTable *src = nullptr, *dst = nullptr;
  Require(db->GetTableDef((owner + "bench_src").c_str(), src), db, "source table");
  Require(db->GetTableDef((owner + "bench_dst_driver").c_str(), dst), db, "destination table");

  // One set of buffers: the select fills them and the insert sends them.
  std::vector<std::vector<char>> buffers;
  std::vector<TQLen> indicators(std::size(kColumns), 0);
  std::vector<std::unique_ptr<CTQField>> fields;
  CTQAccessDef *select = nullptr, *insert = nullptr;
  factory.CreateTQAccessDef(src, TQ_ACCESSDEF_STATEMENT, TQ_ACCESS_SELECT, "", select);
  factory.CreateTQAccessDef(dst, TQ_ACCESSDEF_STATEMENT, TQ_ACCESS_INSERT, "", insert);
  buffers.reserve(std::size(kColumns));
  for (std::size_t i = 0; i < std::size(kColumns); ++i) {
    const Column& c = kColumns[i];
    buffers.emplace_back(static_cast<std::size_t>(c.bufferLength), '\0');
    for (TQInOut role : {TQ_INOUT_OUT, TQ_INOUT_IN}) {
      tagTQFieldInfo info;
      info.name = c.name;
      info.cType = c.cType;
      info.sqlType = c.sqlType;
      info.inOut = role;
      info.bufferLength = c.bufferLength;
      info.value = buffers.back().data();
      info.indicator = &indicators[i];
      fields.push_back(std::make_unique<CTQField>(nullptr, info));
      (role == TQ_INOUT_OUT ? select : insert)->AddToFields(fields.back().get());
    }
  }
  Require(select->PrepareSQL(), select, "prepare select");
  Require(insert->PrepareSQL(), insert, "prepare insert");
  CTQRecordSet* rows = nullptr;
  Require(select->ExecuteSQL(rows), select, "select");
  const unsigned memo = std::size(kColumns) - 1;
  long copied = 0;
  for (;;) {
    TQLong rc = rows->FetchNextRecord();
    if (rc == TQ_NO_MORE_ROWS) break;
    Require(rc, rows, "fetch");
    CTQRecordSet* out = nullptr;
    Require(insert->ExecuteSQL(out), insert, "insert");
    out->FetchNextRecord();
    unsigned column = 0;
    while (rows->GetNeededDataColumn(column) == TQ_SUCCESS) {
      while (rows->GetValue(column) == TQ_SUCCESS) Require(out->PutValue(memo), out, "put piece");
      Require(out->UpdateValue(memo), out, "end long value");
    }
    Require(out->UpdateValue(), out, "complete insert");
    insert->CloseRecordSet();
    ++copied;
  }
  select->CloseRecordSet();
  factory.ReleaseTQAccessDef(insert);
  factory.ReleaseTQAccessDef(select);
  factory.ReleaseTQDatabase(db);
  factory.ReleaseTQSession(session);
  return copied;
}

}  // namespace bench
