// Private TQ_HOME and ODBC ini files for one test process.
#include "testsupport/tq_test_env.h"

#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

// Gives a test process its own directory and ODBC configuration, and starts helper programs that
// inherit them through the environment. InitEnvironment must come first: it sets g_home, on which
// the paths and ini files depend, and exports the variables. Data sources collect in g_sources,
// and each addition writes odbc.ini anew from that map. The program starters report failure
// through -1 instead of throwing.
extern char** environ;

namespace tqtest {
namespace {

std::string g_home;
std::map<std::string, std::map<std::string, std::string>> g_sources;

// Rewrites the whole file from g_sources, so replacing a source leaves one section for its name
// instead of a second one. The odbc directory must already exist, since a stream that fails to
// open drops the output silently.
void WriteOdbcIni() {
  std::ofstream out(g_home + "/odbc/odbc.ini", std::ios::trunc);
  for (const auto& [name, attrs] : g_sources) {
    out << "[" << name << "]\n";
    for (const auto& [k, v] : attrs) out << k << "=" << v << "\n";
    out << "\n";
  }
}

// Returns the first line without its newline; other whitespace stays. An unreadable file gives "".
std::string ReadFileTrimmed(const std::string& path) {
  std::ifstream in(path);
  std::string s;
  std::getline(in, s);
  return s;
}

}  // namespace

const std::string& Home() { return g_home; }

std::string HomePath(const std::string& relative) { return g_home + "/" + relative; }

void AddDataSource(const std::string& name, const std::string& driver,
                   const std::map<std::string, std::string>& attributes) {
  auto attrs = attributes;
  // Set after the copy, so the driver argument wins over a "Driver" entry in attributes.
  attrs["Driver"] = driver;
  g_sources[name] = attrs;
  WriteOdbcIni();
}

std::string AddSqliteDataSource(const std::string& name, const std::string& file) {
  // With no file given, the name "orders" becomes db/orders.sqlite below the home directory.
  std::string path = file.empty() ? HomePath("db/" + name + ".sqlite") : file;
  fs::create_directories(fs::path(path).parent_path());
  // StepAPI: rows are stepped through as they are fetched, not read whole
  // at execution, so memory stays flat however large a result is.
  AddDataSource(name, "SQLite3", {{"Database", path}, {"Timeout", "5000"}, {"StepAPI", "1"}});
  return path;
}

std::string PostgresSocketDir() {
  // An explicit directory wins over the build tree's file; a variable set to "" counts as unset.
  if (const char* s = std::getenv("TQ_PG_SOCKET_DIR"); s && *s) return s;
  if (const char* b = std::getenv("TQ_BUILD_DIR"); b && *b) {
    std::string f = std::string(b) + "/pgtest/socket-dir";
    if (fs::exists(f)) return ReadFileTrimmed(f);
  }
  return "";
}

bool AddPostgresDataSource(const std::string& name) {
  std::string dir = PostgresSocketDir();
  if (dir.empty()) return false;
  // Used unless the build tree has a port file, which is consulted even when the socket directory
  // came from TQ_PG_SOCKET_DIR.
  std::string port = "5432";
  if (const char* b = std::getenv("TQ_BUILD_DIR"); b && *b) {
    std::string f = std::string(b) + "/pgtest/port";
    if (fs::exists(f)) port = ReadFileTrimmed(f);
  }
  AddDataSource(name, "PostgreSQL",
                {{"Servername", dir}, {"Port", port}, {"Database", "tqtest"},
                 {"Username", "postgres"}, {"UseServerSidePrepare", "1"},
                 // A result comes from a server-side cursor, 1,000 rows per
                 // round trip, rather than whole before the first fetch.
                 {"UseDeclareFetch", "1"}, {"Fetch", "1000"}});
  return true;
}

ToolResult RunTool(const std::string& program, const std::string& arguments, const std::string& input) {
  // Programs are built next to the test executables.
  std::string tool = fs::read_symlink("/proc/self/exe").parent_path().string() + "/" + program;
  // Numbers the input files, so successive runs in this process don't share a name.
  static int runs = 0;
  std::string inputFile = HomePath("tool-input-" + std::to_string(++runs));
  // The temporary stream closes at the end of this statement, so the input is on disk before the
  // shell opens it.
  std::ofstream(inputFile, std::ios::trunc) << input;
  // Only the two paths are quoted here; arguments reaches the shell as written. Taking input from
  // a file leaves one pipe to serve, so a large input can't block against unread output.
  std::string command = "'" + tool + "' " + arguments + " < '" + inputFile + "' 2>&1";
  ToolResult r;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  // This is the shell's status, so a program that isn't found shows up as 127, while -1 remains
  // for a failed popen.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::remove(inputFile.c_str());
  return r;
}

std::string BuildPath(const std::string& relative) {
  const char* dir = std::getenv("TQ_BUILD_DIR");
  return std::string(dir ? dir : ".") + "/" + relative;
}

int RunProgram(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn doesn't search PATH, so the first argument must be a usable path.
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int StartReadyProgram(const std::string& relative) {
  int p[2];
  // Close-on-exec keeps both pipe ends out of the new program; the duplicate made as descriptor
  // 100 lacks that flag and is the one that survives.
  if (::pipe2(p, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, p[1], 100);
  std::string prog = BuildPath(relative);
  char* argv[] = {prog.data(), const_cast<char*>("--ready-fd"), const_cast<char*>("100"), nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(p[1]);
  char byte = 0;
  // With the parent's write end closed, a child that exits without writing causes end of file
  // here, not an endless wait.
  bool ready = rc == 0 && ::read(p[0], &byte, 1) == 1;
  ::close(p[0]);
  if (rc != 0) return -1;
  // The child was started but never reported ready, so it is killed and reaped before the failure
  // is returned.
  if (!ready) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
  }
  // The program is still running; stopping and reaping it falls to the caller.
  return pid;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : m_name(name) {
  // The old value is copied before setenv can invalidate the pointer. m_had tells a variable that
  // was set to "" from one that was unset, so each is restored as it was.
  if (const char* old = std::getenv(name)) m_old = old, m_had = true;
  if (value) setenv(name, value, 1);
  else unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (m_had) setenv(m_name.c_str(), m_old.c_str(), 1);
  else unsetenv(m_name.c_str());
}

void InitEnvironment() {
  std::string base = fs::temp_directory_path().string() + "/tqtest-XXXXXX";
  // mkdtemp replaces the X characters inside base itself, which is why g_home is taken from base
  // afterwards.
  if (!mkdtemp(base.data())) throw std::runtime_error("cannot create a temporary TQ_HOME");
  g_home = base;
  fs::create_directories(g_home + "/odbc");
  {
    // The drivers stay loaded once used (DontDLClose), so a leak report
    // under the sanitizers names the code that leaked.
    std::ofstream inst(g_home + "/odbc/odbcinst.ini");
    inst << "[SQLite3]\nDescription=SQLite3 ODBC Driver\nDriver=libsqlite3odbc.so\n"
            "Setup=libsqlite3odbc.so\nThreading=2\nDontDLClose=1\n\n"
            "[PostgreSQL]\nDescription=PostgreSQL ODBC driver\nDriver=psqlodbcw.so\n"
            "Setup=libodbcpsqlS.so\nDontDLClose=1\n\n";
  }
  // Creates odbc.ini even before a source is added, so ODBCINI names an existing file.
  WriteOdbcIni();
  setenv("TQ_HOME", g_home.c_str(), 1);
  setenv("ODBCSYSINI", (g_home + "/odbc").c_str(), 1);
  setenv("ODBCINI", (g_home + "/odbc/odbc.ini").c_str(), 1);
}

void CleanupEnvironment() {
  // Setting TQ_KEEP_TEST_HOME to any value, even "", keeps the directory for inspection.
  if (g_home.empty() || std::getenv("TQ_KEEP_TEST_HOME")) return;
  // With an error code, a failed removal doesn't throw, so main still returns the tests' result.
  std::error_code ec;
  fs::remove_all(g_home, ec);
}

}  // namespace tqtest
