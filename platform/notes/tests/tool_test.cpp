// tqnsf end to end: create, add a form and a view, import, list, dump and
// export (which gives back what was imported), ACL entries, and its errors.
#include <gtest/gtest.h>

#include "testsupport/tq_test_env.h"

namespace {

using tqtest::RunTool;

TEST(Tqnsf, ImportThenExportGivesBackTheDocuments) {
  EXPECT_EQ(RunTool("tqnsf", "--help").status, 0);
  auto r = RunTool("tqnsf", "create orders.nsf 'Order book'");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(RunTool("tqnsf", "create orders.nsf").status, 0);  // exists already
  r = RunTool("tqnsf", "add-form orders.nsf Order Customer:text Amount:number Due:time");
  ASSERT_EQ(r.status, 0) << r.out;
  r = RunTool("tqnsf", "add-view orders.nsf 'By amount' 'SELECT Form = \"Order\"' Customer Amount:descending");
  ASSERT_EQ(r.status, 0) << r.out;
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
  EXPECT_NE(r.out.find("acl\tCN=Jane Doe/O=Acme\treader\n"), std::string::npos) << r.out;
}

TEST(Tqnsf, BadInputGivesAClearErrorAndWritesNothing) {
  ASSERT_EQ(RunTool("tqnsf", "create bad.nsf").status, 0);
  auto r = RunTool("tqnsf", "import bad.nsf", "{\"A\":1}\nnot json\n");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("line 2"), std::string::npos) << r.out;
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

}  // namespace
