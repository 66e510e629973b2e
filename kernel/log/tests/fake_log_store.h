// An in-memory log store for the job log's tests: one table of rows keyed
// by task name and start time, written by access definitions that replace
// (update) or append (update that appends) like the real drivers, with
// knobs that make each step of a write fail.
#pragma once
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "foundation/ctqutils/tqresult.h"
#include "foundation/dilcore/tqaccessdef.h"
#include "foundation/dilcore/tqdatabase.h"
#include "foundation/dilcore/tqfield.h"
#include "foundation/dilcore/tqrecordset.h"
#include "foundation/dilcore/tqsession.h"
#include "foundation/dilcore/tqtable.h"
#include "kernel/log/tqlog.h"

// Stands in for a database below the job log, so that a test can look at the row a write leaves
// behind. The source hands out access definitions; on ExecuteSQL a definition reads its bound
// fields and changes the rows of the one FakeLogStore. Database, record set, definition and source
// hold that store by reference, so it has to outlive them. Fields are read by position, which ties
// the fake to the order in which the log binds them.
struct FakeRow {
  std::string body;
  std::string endTime;
};

struct FakeLogStore {
  std::map<std::pair<std::string, std::string>, FakeRow> rows;
  std::vector<TQAccessType> accessTypes;  // one per access definition made
  std::vector<std::string> columnNames;   // of the last write, in order
  std::vector<std::string> searchNames;
  // Definitions handed out and given back; a test compares the two to see that a write, failed or
  // not, kept none.
  int created = 0;
  int released = 0;
  // With false the table collection stays empty, so the log has to ask for a table object, and
  // createTableResult decides whether it gets one.
  bool tableExists = true;
  TQLong createTableResult = 0;
  TQLong prepareResult = 0;
  TQLong executeResult = 0;
  TQLong updateValueResult = 0;
  bool noDriver = false;
};

// The indicator is the value's length in bytes, or negative for null, so the text needs no
// terminator: "abc" with indicator 2 gives "ab". A null comes out as "<null>", which keeps it
// apart from an empty text.
inline std::string FieldText(CTQField* f) {
  const tagTQFieldInfo& i = f->Info();
  if (!i.value || !i.indicator || *i.indicator < 0) return "<null>";
  return std::string(static_cast<const char*>(i.value), static_cast<std::size_t>(*i.indicator));
}

struct FakeLogSession : CTQSession {
  explicit FakeLogSession(TQConnectionType type) : CTQSession(type, "log", "", "") {}
  TQLong Open() override { return 0; }
  TQLong Close() override { return 0; }
};

struct FakeLogTable : CTQTable {
  FakeLogTable(CTQDatabase* db, const char* name) : CTQTable(db, name, name) {}
  TQLong BuildFieldCollection() override { return 0; }
  TQLong CreateTable() override { return TQ_NOT_SUPPORTED; }
  TQLong DropTable() override { return TQ_NOT_SUPPORTED; }
  TQLong AlterTable(CTQField&) override { return TQ_NOT_SUPPORTED; }
  TQLong AddFieldToCollection(CTQField&) override { return TQ_NOT_SUPPORTED; }
};

struct FakeLogDatabase : CTQDatabase {
  FakeLogDatabase(CTQSession* s, FakeLogStore& store) : CTQDatabase(s, TQ_ODBC_DSN, "", "log", ""), store(store) {}
  TQLong BuildTableCollection() override {
    // The three names are added once; without the flag a second call would add them again.
    if (store.tableExists && !built) {
      built = true;
      for (const char* name : {"TQLog", "IPM.Post.LogTable", "Mail.LogTable"})
        Tables().AddObject(name, new FakeLogTable(this, name));
    }
    return 0;
  }
  TQLong CreateTQTableObject(const char* name, const char*) override {
    if (store.createTableResult != 0) return store.createTableResult;
    return Tables().AddObject(name, new FakeLogTable(this, name));
  }
  TQLong Open() override { return 0; }
  TQLong Close() override { return 0; }
  FakeLogStore& store;
  bool built = false;
};

struct FakeLogRecordSet : CTQRecordSet {
  FakeLogRecordSet(CTQAccessDef* def, FakeLogStore& store) : CTQRecordSet(def), store(store) {}
  TQLong FetchNextRecord() override { return 0; }
  TQLong CursorUpdate() override { return 0; }
  TQLong CursorDelete() override { return 0; }
  TQLong UpdateValue(unsigned) override { return store.updateValueResult; }
  FakeLogStore& store;
};

struct FakeLogAccessDef : CTQAccessDef {
  FakeLogAccessDef(CTQTable* t, TQAccessType access, FakeLogStore& store)
      : CTQAccessDef(TQ_ACCESSDEF_STATEMENT, t, access, ""), store(store) {}
  TQLong PrepareSQL() override { return store.prepareResult; }
  using CTQAccessDef::ExecuteSQL;
  TQLong ExecuteSQL() override {
    // A failing execute leaves before anything is recorded, so rows and column names stay as the
    // last successful write left them.
    if (store.executeResult != 0) return store.executeResult;
    store.columnNames.clear();
    store.searchNames.clear();
    for (int i = 0; i < GetFieldSize(); ++i) store.columnNames.push_back(GetFieldFromFields(i)->GetName());
    for (int i = 0; i < GetSearchFieldSize(); ++i) store.searchNames.push_back(GetFieldFromSearchFields(i)->GetName());
    // An insert binds task name, start time and body, in that order; the end time starts out
    // empty. Inserting an existing key replaces its row.
    if (GetAccessType() == TQ_ACCESS_INSERT) {
      store.rows[{FieldText(GetFieldFromFields(0)), FieldText(GetFieldFromFields(1))}] =
          FakeRow{FieldText(GetFieldFromFields(2)), ""};
      return 0;
    }
    // For an update the key comes from the search fields, while fields 0 and 1 are the body and
    // the end time. An unknown key changes nothing and answers TQ_NO_MORE_ROWS.
    auto it = store.rows.find({FieldText(GetFieldFromSearchFields(0)), FieldText(GetFieldFromSearchFields(1))});
    if (it == store.rows.end()) return TQ_NO_MORE_ROWS;
    // Appending joins both columns: body "a" updated with "b" becomes "ab", where the replacing
    // branch leaves "b".
    if (GetAccessType() == TQ_ACCESS_UPDATE_APPEND) {
      it->second.body += FieldText(GetFieldFromFields(0));
      it->second.endTime += FieldText(GetFieldFromFields(1));
    } else {
      it->second.body = FieldText(GetFieldFromFields(0));
      it->second.endTime = FieldText(GetFieldFromFields(1));
    }
    return 0;
  }
  TQLong OpenRecordSet(CTQRecordSet*& rs) override {
    auto* r = new FakeLogRecordSet(this, store);
    SetOpenRecordSet(r);
    rs = r;
    return 0;
  }
  TQLong CloseRecordSet() override {
    SetOpenRecordSet(nullptr);
    return 0;
  }
  FakeLogStore& store;
};

struct FakeLogSource : CTQLogAccessSource {
  explicit FakeLogSource(FakeLogStore& store) : store(store) {}
  TQLong CreateAccessDef(CTQTable* table, TQAccessType access, CTQAccessDef*& def) override {
    // Answers success without touching def, so a caller has to look at def itself to learn whether
    // it got a definition.
    if (store.noDriver) return 0;
    ++store.created;
    store.accessTypes.push_back(access);
    def = new FakeLogAccessDef(table, access, store);
    return 0;
  }
  void ReleaseAccessDef(CTQAccessDef*& def) override {
    ++store.released;
    delete def;
    def = nullptr;
  }
  FakeLogStore& store;
};
