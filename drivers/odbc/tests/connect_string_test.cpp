// Connect strings per kind: the templates, and values that must not add or
// override attributes.
#include <gtest/gtest.h>

#include "drivers/odbc/odbcconnect.h"

namespace {

// Pins the exact text BuildConnectString gives for each kind of data source and how
// QuoteConnectValue protects a value placed in it. Values are quoted before they enter the kind's
// template, so a separator inside one stays part of that value. A result that would be too long
// gives no string at all. Only string functions run here, so no data source is needed.
TEST(ConnectString, TemplatesPerKind) {
  TQConnectValues v{"srv", "db", "usr", "pw"};
  // A kind without a template, including the value 14 that has no name here, gives an empty string
  // and not nullopt; nullopt is kept for a text that is too long.
  struct Case {
    TQODBCType kind;
    const char* expected;
  } cases[] = {
      {TQ_ODBC_DSN, ""},
      {TQ_ODBC_NOTES, "DSN=TQ Lotus Notes;SERVER=srv;DATABASE=db;"},
      {TQ_ODBC_SQLSERVER, "DSN=TQ SQL Server;SERVERNAME=srv;DATABASE=db;logonid=usr;password=pw"},
      {TQ_ODBC_SQLSERVER6, "DSN=TQ SQL Server6;SERVERNAME=srv;DATABASE=db;logonid=usr;password=pw"},
      {TQ_ODBC_ORACLE6, "DSN=TQ Oracle6;SERVERNAME=srv;UID=usr;PWD=pw"},
      {TQ_ODBC_ORACLE7, "DSN=TQ Oracle7;SERVERNAME=srv;UID=usr;PWD=pw"},
      {TQ_ODBC_SYBASE, "DSN=TQ Sybase System 10/11;SERVERNAME=srv;DATABASE=db;logonid=usr;password=pw"},
      {TQ_ODBC_ACCESS, "DSN=TQ Access;DBQ=db;"},
      {TQ_ODBC_DBASE, "DSN=TQ dBase;Database=db;"},
      {TQ_ODBC_INFORMIX, "DSN=TQ Informix;HOST=srv;DB=db;UID=usr;PWD=pw"},
      {TQ_ODBC_INFORMIX_ALT, "DSN=TQ Informix;HOST=srv;DB=db;UID=usr;PWD=pw"},
      {TQ_ODBC_ORACLE8, "DSN=TQ Oracle8;SERVERNAME=srv;UID=usr;PWD=pw"},
      {TQ_ODBC_INFORMIX9, "DSN=TQ Informix9;HOST=srv;DB=db;UID=usr;PWD=pw"},
      {TQ_ODBC_NONE, ""},
      {static_cast<TQODBCType>(14), ""},
  };
  for (const Case& c : cases) {
    auto text = BuildConnectString(c.kind, v);
    ASSERT_TRUE(text.has_value()) << c.kind;
    EXPECT_EQ(*text, c.expected) << c.kind;
  }
  // The colon and backslashes of a path do not call for braces, so it goes in as it stands.
  EXPECT_EQ(*BuildConnectString(TQ_ODBC_ACCESS, {"", "C:\\data\\a.mdb", "", ""}), "DSN=TQ Access;DBQ=C:\\data\\a.mdb;");
}

TEST(ConnectString, ValuesCannotAddOrOverrideAttributes) {
  // A semicolon, an equals sign, a brace or a leading space puts the value in braces, and a
  // closing brace inside is doubled. So {a} becomes an opening brace, then {a}} and the closing
  // brace: {{a}}}. Plain, empty and non-ASCII values stay unchanged.
  struct Case {
    const char* value;
    const char* quoted;
  } cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"a;b", "{a;b}"},
      {"x;PWD=evil", "{x;PWD=evil}"},
      {"a=b", "{a=b}"},
      {"{a}", "{{a}}}"},
      {"a}b", "{a}}b}"},
      {" lead", "{ lead}"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const Case& c : cases) EXPECT_EQ(QuoteConnectValue(c.value), c.quoted) << c.value;
  EXPECT_EQ(*BuildConnectString(TQ_ODBC_ORACLE7, {"s", "", "u;UID=root", "p}w;"}),
            "DSN=TQ Oracle7;SERVERNAME=s;UID={u;UID=root};PWD={p}}w;}");
}

TEST(ConnectString, TooLongIsRefusedNotCut) {
  // The fixed part is 19 characters, which leaves 1004 for the value and makes exactly 1023. One
  // character more gives 1024, and that is refused.
  std::string fits(1023 - std::string("DSN=TQ Access;DBQ=;").size(), 'x');
  auto ok = BuildConnectString(TQ_ODBC_ACCESS, {"", fits, "", ""});
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->size(), 1023u);
  EXPECT_FALSE(BuildConnectString(TQ_ODBC_ACCESS, {"", fits + "x", "", ""}).has_value());
}

}  // namespace
