// The thread-keeping test driver over the ODBC driver's classes.
#include "kernel/tests/thread_driver.h"

#include <cstring>
#include <mutex>

#include "drivers/odbc/odbcdriver.h"
#include "foundation/ctqutils/tqresult.h"
#include "foundation/dilcore/tqfield.h"
#include "foundation/dilcore/tqtable.h"
#include "foundation/dilmaker/tqdriverregistry.h"

namespace ktest {
namespace {

// The test and the driver share this one state: the test declares parents and failures in it, and
// the access definitions append each thread call to it. For an inserted document FindThread runs
// first and keeps its outcome in the object, from which CreateThread then answers.
ThreadDriverState g_state;
// Guards the state inside the driver and during its reset. The reference handed to the test is
// read without it, so calls should be read once the run has ended.
std::mutex g_lock;

// Numbers become text so that keys of different column types compare alike: an integer 9 and a
// double 9.0 both give "9". The null test must precede the casts, which dereference the value.
std::string ValueOf(CTQField* f) {
  if (!f) return "<no field>";
  const tagTQFieldInfo& i = f->Info();
  if (!i.value || (i.indicator && *i.indicator == TQ_NULL_DATA)) return "<null>";
  if (i.cType == 1) return std::string(static_cast<const char*>(i.value));
  if (i.cType == 4) return std::to_string(*static_cast<const int*>(i.value));
  if (i.cType == 8) return std::to_string(static_cast<long>(*static_cast<const double*>(i.value)));
  return "<c type " + std::to_string(i.cType) + ">";
}

std::string TableOf(CTQField* f) {
  auto* t = f ? dynamic_cast<CTQTable*>(f->GetParent()) : nullptr;
  return t ? t->GetTableName() : "<no table>";
}

class ThreadAccessDef : public CTQAccessDefODBC {
 public:
  using CTQAccessDefODBC::CTQAccessDefODBC;

  TQLong FindThread() override {
    CTQField* key = GetFieldFromThreadSearch(0);
    std::string value = ValueOf(key);
    std::lock_guard<std::mutex> hold(g_lock);
    TQLong answer;
    if (GetAccessType() == TQ_ACCESS_SELECT) {
      answer = key && value != "<null>" && !value.empty() ? 0 : TQ_NO_MORE_ROWS;
      g_state.calls.push_back({"source", TableOf(key), value, answer});
      return answer;
    }
    answer = g_state.parents.count(value) ? 0 : TQ_NO_MORE_ROWS;
    // Replaces the answer even for a declared parent: with "1" in parents and failFindFor -1, the
    // search for "1" returns -1. Zero turns this off.
    if (g_state.failFindFor && value == g_state.failValue) {
      answer = g_state.failFindFor;
      SetNativeErrorText(("the thread index of " + TableOf(key) + " is damaged").c_str());
    }
    g_state.calls.push_back({"find", TableOf(key), value, answer});
    m_found = answer == 0;
    m_value = value;
    return answer;
  }

  // Uses the value kept by FindThread and reads the key field only for its table name. With
  // parents {"1"}, "1" and "<null>" give 0 and "9" gives 100; without an earlier search the value
  // is empty, which also gives 0.
  TQLong CreateThread() override {
    CTQField* key = GetFieldFromThreadSearch(0);
    std::lock_guard<std::mutex> hold(g_lock);
    // A document without a parent key starts a thread; one whose parent is
    // not there is left alone and reported.
    TQLong answer = m_found || m_value == "<null>" || m_value.empty() ? 0 : 100;
    g_state.calls.push_back({"create", TableOf(key), m_value, answer});
    return answer;
  }

 private:
  // Kept per object, so the search and the creation must go through the same access definition.
  bool m_found = false;
  std::string m_value;
};

}  // namespace

ThreadDriverState& RegisterThreadDriver(TQConnectionType type) {
  {
    std::lock_guard<std::mutex> hold(g_lock);
    // Assigned in place, so references from earlier registrations stay valid but see their calls
    // and parents cleared.
    g_state = ThreadDriverState{};
  }
  TQDriverMakers makers;
  makers.session = [](TQConnectionType t, const char* name, const char* user, const char* password) -> CTQSession* {
    return new CTQSessionODBC(t, name, user, password);
  };
  makers.database = [](CTQSession* s, TQODBCType kind, const char* server, const char* dsn,
                       const char* db) -> CTQDatabase* { return new CTQDatabaseODBC(s, kind, server, dsn, db); };
  makers.accessDef = [](TQAccessDefType defType, CTQTable* table, TQAccessType access,
                        const char* sql) -> CTQAccessDef* { return new ThreadAccessDef(defType, table, access, sql); };
  tqdrivers::Register(type, makers);
  return g_state;
}

void UnregisterThreadDriver(TQConnectionType type) { tqdrivers::Register(type, TQDriverMakers{}); }

}  // namespace ktest
