// tqnsf end to end: create, add a form and a view, import, list, dump and
// export (which gives back what was imported), ACL entries, and its errors;
// the commands that show a database change no file.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "testsupport/tq_test_env.h"

namespace {

using tqtest::RunTool;

// Note ids ties the steps together: the form gets 4, the view 8 and the first imported document
// 12, which the dump then asks for. The steps build on each other, so a failed setup step ends the
// test.
TEST(Tqnsf, ImportThenExportGivesBackTheDocuments) {
  EXPECT_EQ(RunTool("tqnsf", "--help").status, 0);
  auto r = RunTool("tqnsf", "create orders.nsf 'Order book'");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(RunTool("tqnsf", "create orders.nsf").status, 0);  // exists already
  r = RunTool("tqnsf", "add-form orders.nsf Order Customer:text Amount:number Due:time");
  ASSERT_EQ(r.status, 0) << r.out;
  r = RunTool("tqnsf", "add-view orders.nsf 'By amount' 'SELECT Form = \"Order\"' Customer Amount:descending");
  ASSERT_EQ(r.status, 0) << r.out;
  // The formula breaks off after the equals sign. The refused view uses up no note id, since the
  // first document imported below still gets 12.
  EXPECT_NE(RunTool("tqnsf", "add-view orders.nsf Bad 'SELECT Form = ' Customer").status, 0);
  std::string docs =
      "{\"Form\":\"Order\",\"Customer\":\"Acme, Inc.\",\"Amount\":750,\"Due\":{\"time\":\"03/15/1997 10:20:30\"},"
      "\"Tags\":[\"a\",\"b\"]}\n"
      "{\"Form\":\"Order\",\"Customer\":\"Z\\u00e9d \\\"Q\\\"\",\"Amount\":12.5,\"Lines\":[1,2,3],\"Note\":\"two\\nlines\"}\n";
  r = RunTool("tqnsf", "import orders.nsf", docs);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "imported 2\n");
  r = RunTool("tqnsf", "export orders.nsf");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "{\"Form\":\"Order\",\"Customer\":\"Acme, Inc.\",\"Amount\":750,\"Due\":{\"time\":\"03/15/1997 10:20:30\"},"
                   "\"Tags\":[\"a\",\"b\"]}\n"
                   "{\"Form\":\"Order\",\"Customer\":\"Z\xC3\xA9" "d \\\"Q\\\"\",\"Amount\":12.5,\"Lines\":[1,2,3],"
                   "\"Note\":\"two\\nlines\"}\n");
  r = RunTool("tqnsf", "docs orders.nsf");
  EXPECT_NE(r.out.find("12\t"), std::string::npos) << r.out;
  r = RunTool("tqnsf", "dump orders.nsf 12");
  EXPECT_NE(r.out.find("Amount\t0x0300\t0x0004\t750"), std::string::npos) << r.out;
  r = RunTool("tqnsf", "design orders.nsf");
  EXPECT_NE(r.out.find("form\t4\tOrder\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("view\t8\tBy amount\n"), std::string::npos) << r.out;
  r = RunTool("tqnsf", "dbs");
  EXPECT_NE(r.out.find("orders.nsf\tOrder book\n"), std::string::npos) << r.out;
  r = RunTool("tqnsf", "acl orders.nsf 'Jane Doe/Acme' reader");
  ASSERT_EQ(r.status, 0) << r.out;
  r = RunTool("tqnsf", "design orders.nsf");
  // The name was given in short form; the entry is kept with its CN= and O= parts.
  EXPECT_NE(r.out.find("acl\tCN=Jane Doe/O=Acme\treader\n"), std::string::npos) << r.out;
}

TEST(Tqnsf, BadInputGivesAClearErrorAndWritesNothing) {
  ASSERT_EQ(RunTool("tqnsf", "create bad.nsf").status, 0);
  auto r = RunTool("tqnsf", "import bad.nsf", "{\"A\":1}\nnot json\n");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("line 2"), std::string::npos) << r.out;
  // A list must hold one kind of value; a number beside a text is refused.
  r = RunTool("tqnsf", "import bad.nsf", "{\"A\":[1,\"x\"]}\n");
  EXPECT_NE(r.status, 0);
  r = RunTool("tqnsf", "export bad.nsf");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(RunTool("tqnsf", "acl bad.nsf X superuser").status, 0);
  EXPECT_NE(RunTool("tqnsf", "dump bad.nsf 400").status, 0);
  EXPECT_NE(RunTool("tqnsf", "docs missing.nsf").status, 0);
  EXPECT_NE(RunTool("tqnsf", "frobnicate").status, 0);
}

// A file that can't be opened gives an empty string, the same as an empty file, so the caller has
// to check for existence itself.
std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// design, docs, dump and export read: an empty file, another program's
// SQLite file and one of ours are byte for byte what they were, and the
// first two are refused as not being Notes databases.
TEST(Tqnsf, CommandsThatShowADatabaseChangeNoFile) {
  namespace fs = std::filesystem;
  ASSERT_EQ(RunTool("tqnsf", "create ours.nsf Ours").status, 0);
  ASSERT_EQ(RunTool("tqnsf", "import ours.nsf", "{\"A\":1}\n{\"A\":2}\n").status, 0);
  std::string data = tqtest::HomePath("notes/data");
  std::ofstream(data + "/empty.nsf").close();
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((data + "/other.nsf").c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "CREATE TABLE kept(x); INSERT INTO kept VALUES(1)", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(other);
  // The -wal files are compared too, because SQLite can put a change there and leave the main file
  // as it was. The word "absent" keeps a missing file apart from an empty one, so creating an
  // empty -wal also counts as a change.
  auto state = [&] {
    std::string all;
    for (const char* f : {"ours.nsf", "ours.nsf-wal", "empty.nsf", "other.nsf", "other.nsf-wal"})
      all += std::string(f) + "=" + (fs::exists(data + "/" + f) ? Bytes(data + "/" + f) : "absent") + ";";
    return all;
  };
  // Taken after the last write of the setup and after the SQLite handle is closed, so that later
  // differences come from the commands alone.
  std::string before = state();
  for (const char* db : {"empty.nsf", "other.nsf"}) {
    for (std::string cmd : {"design ", "docs ", "export ", "dump "}) {
      auto r = RunTool("tqnsf", cmd + db + (cmd == "dump " ? " 4" : ""));
      EXPECT_NE(r.status, 0) << cmd << db;
      EXPECT_NE(r.out.find("Database is damaged or of an unknown format"), std::string::npos) << r.out;
    }
  }
  for (std::string cmd : {"design ", "docs ", "export ", "dump ", "dbs"}) {
    // dbs takes no database name and runs while the two foreign files are still in the data
    // directory. dump needs a note id, and 4 is the first one in a database without design notes.
    auto r = RunTool("tqnsf", cmd + (cmd == "dbs" ? "" : "ours.nsf") + (cmd == "dump " ? " 4" : ""));
    EXPECT_EQ(r.status, 0) << cmd << r.out;
  }
  EXPECT_EQ(RunTool("tqnsf", "export ours.nsf").out, "{\"A\":1}\n{\"A\":2}\n");
  // Compared inside EXPECT_TRUE so that a failure prints the message and not the binary contents
  // of the files.
  EXPECT_TRUE(state() == before) << "a command that shows a database changed a file";
  EXPECT_EQ(Bytes(data + "/empty.nsf").size(), 0u);
}

}  // namespace
