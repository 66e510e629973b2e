// A minimal in-memory driver for testing the abstract data interface classes.
#pragma once
#include <string>
#include <vector>

#include "foundation/ctqutils/tqresult.h"
#include "foundation/dilcore/tqaccessdef.h"
#include "foundation/dilcore/tqdatabase.h"
#include "foundation/dilcore/tqfield.h"
#include "foundation/dilcore/tqrecordset.h"
#include "foundation/dilcore/tqsession.h"
#include "foundation/dilcore/tqtable.h"

// Stands in for a data source with fixed answers: result codes given to the constructors come back
// later from builds and executions, so a test can stage complete, partial or failed outcomes. The
// database fills its table list on the first build, each table fills its fields likewise, and an
// access definition opens record sets that have no rows. Collections own the tables and fields
// added to them, and the access definition owns its record set.
struct FakeSession : CTQSession {
  FakeSession() : CTQSession(TQ_CONN_ODBC, "dsn", "user", "secret") {}
  TQLong Open() override { return 0; }
  TQLong Close() override { return 0; }
  void SetNativeErrorText(const char* text) override {
    CTQSession::SetNativeErrorText((std::string("[Fake] ") + text).c_str());
  }
};

struct FakeTable : CTQTable {
  FakeTable(CTQDatabase* db, const char* name, TQLong buildResult, std::vector<std::string> columns)
      : CTQTable(db, name, name), buildResult(buildResult), columns(std::move(columns)) {}
  TQLong BuildFieldCollection() override {
    // Repeated builds add nothing but return the same code; the columns are added even when that
    // code reports a partial or failed build.
    if (!built) {
      built = true;
      for (const auto& c : columns) {
        tagTQFieldInfo info;
        info.name = c;
        Fields().AddObject(c.c_str(), new CTQField(this, info));
      }
    }
    return buildResult;
  }
  TQLong CreateTable() override { return TQ_NOT_SUPPORTED; }
  TQLong DropTable() override { return TQ_NOT_SUPPORTED; }
  TQLong AlterTable(CTQField&) override { return TQ_NOT_SUPPORTED; }
  TQLong AddFieldToCollection(CTQField&) override { return TQ_NOT_SUPPORTED; }
  TQLong buildResult;
  std::vector<std::string> columns;
  bool built = false;
};

struct FakeDatabase : CTQDatabase {
  FakeDatabase(CTQSession* s, const char* server, const char* db, TQLong buildResult = 0)
      : CTQDatabase(s, TQ_ODBC_DSN, server, "dsn", db), buildResult(buildResult) {}
  TQLong BuildTableCollection() override {
    if (!built) {
      built = true;
      Tables().AddObject("T1", new FakeTable(this, "T1", 0, {"ID", "Order No."}));
      Tables().AddObject("T2", new FakeTable(this, "T2", 514, {"X"}));
    }
    return buildResult;
  }
  // The new table has no columns and a build result of 0, so its empty field list counts as
  // complete.
  TQLong CreateTQTableObject(const char* name, const char*) override {
    return Tables().AddObject(name, new FakeTable(this, name, 0, {}));
  }
  TQLong Open() override {
    // The properties are filled only here, so before Open there is no name to report.
    Properties().dbmsName = "FAKE";
    SetConnected(true);
    return 0;
  }
  TQLong Close() override {
    SetConnected(false);
    return 0;
  }
  TQLong buildResult;
  bool built = false;
};

struct FakeRecordSet : CTQRecordSet {
  FakeRecordSet(CTQAccessDef* def, int* deaths) : CTQRecordSet(def), deaths(deaths) {}
  // The counter belongs to the test and must outlive the record set, which may be deleted as late
  // as the access definition's destructor.
  ~FakeRecordSet() override { ++*deaths; }
  TQLong FetchNextRecord() override { return TQ_NO_MORE_ROWS; }
  TQLong CursorUpdate() override { return 0; }
  TQLong CursorDelete() override { return 0; }
  int* deaths;
};

struct FakeAccessDef : CTQAccessDef {
  FakeAccessDef(CTQTable* t, TQLong execResult, int* rsDeaths)
      : CTQAccessDef(TQ_ACCESSDEF_STATEMENT, t, TQ_ACCESS_SELECT, ""), execResult(execResult), rsDeaths(rsDeaths) {}
  TQLong PrepareSQL() override { return 0; }
  // This override alone would hide the base overload that takes a record set; the
  // using-declaration keeps it callable on this type.
  TQLong ExecuteSQL() override { return execResult; }
  using CTQAccessDef::ExecuteSQL;
  TQLong OpenRecordSet(CTQRecordSet*& rs) override {
    ++opened;
    auto* r = new FakeRecordSet(this, rsDeaths);
    // Ownership passes to the access definition, which deletes any earlier record set at this
    // point; the caller's pointer is only borrowed.
    SetOpenRecordSet(r);
    rs = r;
    return 0;
  }
  TQLong CloseRecordSet() override {
    // Passing null deletes the open record set, which raises the test's death count.
    SetOpenRecordSet(nullptr);
    return 0;
  }
  TQLong execResult;
  int* rsDeaths;
  int opened = 0;
};
