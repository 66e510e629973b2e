// The driver tests' shared set-up (driver_env.h).
// The Notes headers come first: the ODBC headers define BOOL as a macro.
#include "platform/notes/fixtures.h"
#include "platform/notes/notesapi.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sys/wait.h>

#include "notesodbc/driver/tests/driver_env.h"
#include "testsupport/tq_test_env.h"

namespace drivertest {

void EnsureSetUp() {
  static bool done = false;
  if (done) return;
  done = true;
  std::ofstream inst(tqtest::HomePath("odbc/odbcinst.ini"), std::ios::app);
  std::string lib = std::string(getenv("TQ_BUILD_DIR")) + "/lib/libtqnsqln4.so";
  inst << "\n[" << kDriverName << "]\nDescription=Notes databases as SQL tables\nDriver=" << lib << "\nSetup=" << lib
       << "\n";
  inst.close();
  // One start of the Notes runtime for the whole process keeps the fixtures'
  // databases reachable between tests.
  ASSERT_EQ(tqnotes::NotesInit(), tqnotes::NOERROR);
  tqnotes::DBHANDLE db = tqnotes::fx::Database("sales.nsf", "Sales");
  ASSERT_NE(db, 0u);
  tqnotes::NSFDbClose(db);
  std::string longName(140, 'a');
  tqnotes::DBHANDLE longDb = tqnotes::fx::Database(longName + ".nsf", "Long");
  ASSERT_NE(longDb, 0u);
  tqnotes::NSFDbClose(longDb);
  // Every data source is written before the first read, so no read meets a
  // file rewritten within the same second.
  AddNotesDsn("notes", {{"Database", "sales.nsf"}});
  AddNotesDsn("limits_low", {{"Database", "sales.nsf"}, {"MaxSubquery", "0"}, {"MaxStmtLen", "1"}, {"MaxRels", "0"},
                             {"MaxVarcharLen", "1"}, {"MaxLongVarcharLen", "0"}, {"KeepTempIdx", "5"}});
  AddNotesDsn("limits_high", {{"Database", "sales.nsf"}, {"MaxSubquery", "101"}, {"MaxStmtLen", "40000"},
                              {"MaxRels", "101"}, {"MaxVarcharLen", "20000"}, {"MaxLongVarcharLen", "99999"},
                              {"KeepTempIdx", ""}});
  AddNotesDsn("limits_wrap", {{"Database", "sales.nsf"}, {"MaxRels", "65566"}, {"MaxStmtLen", "-1"}});
  AddNotesDsn("nodb", {});
  AddNotesDsn("design", {{"Database", "design.nsf"}});
  AddNotesDsn("refresh", {{"Database", "refresh.nsf"}});
  AddNotesDsn("missing", {{"Database", "nowhere.nsf"}});
  AddNotesDsn("write", {{"Database", "write.nsf"}});
  AddNotesDsn("keep", {{"Database", "keep.nsf"}, {"KeepTempIdx", "1"}});
  // One database reached as Editor on a server and a copy reached locally
  // (every right), with rows always sorted through temporary tables.
  AddNotesDsn("temp_editor", {{"Server", "Hub"}, {"Database", "temp.nsf"}, {"SortMemoryKB", "0"}});
  AddNotesDsn("temp_manager", {{"Database", "temp.nsf"}, {"SortMemoryKB", "0"}});
  AddNotesDsn("temp_memory", {{"Database", "temp.nsf"}});
  // A bound a few rows pass: the rest of a result goes through tables.
  AddNotesDsn("temp_small", {{"Database", "temp.nsf"}, {"SortMemoryKB", "1"}});
  AddNotesDsn("kept_scans", {{"Database", "kept.nsf"}});
  AddNotesDsn("prepare", {{"Database", "prepare.nsf"}});
  AddNotesDsn("prepare_short", {{"Database", "prepare.nsf"}, {"MaxStmtLen", "40"}});
  AddNotesDsn("exec", {{"Database", "exec.nsf"}});
  AddNotesDsn("exec_short", {{"Database", "exec.nsf"}, {"MaxVarcharLen", "10"}});
}

void MakeExecDatabase() {
  EnsureSetUp();
  tqnotes::DBHANDLE db = tqnotes::fx::Database("exec.nsf", "Exec");
  ASSERT_NE(db, 0u);
  tqnotes::NSFDbClose(db);
}

void AddNotesDsn(const std::string& name, const std::vector<std::pair<std::string, std::string>>& keys) {
  std::map<std::string, std::string> attrs(keys.begin(), keys.end());
  tqtest::AddDataSource(name, kDriverName, attrs);
}

std::vector<Diag> Errors(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt) {
  std::vector<Diag> out;
  for (int i = 0; i < 20; ++i) {
    SQLCHAR state[6] = {0}, msg[600] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    if (SQLError(env, dbc, stmt, state, &native, msg, sizeof msg, &len) != SQL_SUCCESS) break;
    out.push_back({reinterpret_cast<char*>(state), native, reinterpret_cast<char*>(msg)});
  }
  return out;
}

ShellRun Shell(std::string command) {
#ifdef TQ_SANITIZER_PRELOAD
  // The clients are not sanitised themselves: the run times go first, and
  // their own leaks are not this driver's (its calls are checked in process).
  command = std::string("export LD_PRELOAD=") + TQ_SANITIZER_PRELOAD +
            " ASAN_OPTIONS=detect_leaks=0:detect_odr_violation=0; " + command;
#endif
  ShellRun r;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

ShellRun Python(const std::string& name, const std::string& script) {
  std::string path = std::string(getenv("TQ_HOME")) + "/" + name;
  FILE* f = fopen(path.c_str(), "w");
  if (!f) return {};
  fputs(script.c_str(), f);
  fclose(f);
  return Shell("/usr/bin/python3 " + path);
}

}  // namespace drivertest
