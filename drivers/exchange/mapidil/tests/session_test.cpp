// Sessions, stores and folder paths.
#include "drivers/exchange/mapidil/expath.h"
#include "drivers/exchange/mapidil/tests/exchange_fixture.h"

namespace extests {
namespace {

// Checks how profiles, store names and folder paths resolve against a prepared mailbox. The first
// test needs no session and feeds strings straight to the path helpers. The others go through the
// fixture's session and database: they make a call, then compare its return code, the folder
// reached and the error text, which is read from the session even when the database failed. Error
// text is read right after the call that set it, and the initialisation count is compared around
// further logons to show that they balance.
TEST(FolderPath, NormalisedBelowTheIpmSubtree) {
  struct {
    const char* given;
    const char* kept;
  } cases[] = {
      {"", ""},
      {"Inbox\\Sub", "@PR_IPM_SUBTREE_ENTRYID\\Inbox\\Sub"},
      {"\\Sub", "@PR_IPM_SUBTREE_ENTRYID\\Sub"},
      {"\\", "@PR_IPM_SUBTREE_ENTRYID\\"},
      {"\\\\", "@PR_IPM_SUBTREE_ENTRYID\\\\"},
      {"@PR_IPM_INBOX_ENTRYID", "@PR_IPM_SUBTREE_ENTRYID\\@PR_IPM_INBOX_ENTRYID"},
      {"x\\@PR_IPM_SUBTREE_ENTRYID\\y", "x\\@PR_IPM_SUBTREE_ENTRYID\\y"},
  };
  for (auto& c : cases) EXPECT_EQ(tqexchange::NormaliseFolderPath(c.given), c.kept) << c.given;
  EXPECT_EQ(tqexchange::SplitPath("\\\\a\\\\b\\", "\\"), (std::vector<std::string>{"a", "b"}));
}

class SessionTest : public ExchangeTest {};

TEST_F(SessionTest, FolderPathsOpenTheirFolders) {
  struct {
    const char* path;
    const char* store;
    const char* folder;  // null: Open fails
  } cases[] = {
      {"", "", ""},  // the store's root folder
      {"\\", "", kTop},
      {"\\\\", "", kTop},
      {"Projects", "", "Projects"},
      {"projects\\\\SUB\\", "", "Sub"},
      {"@PR_IPM_SUBTREE_ENTRYID\\Projects\\Sub", "", "Sub"},
      {"@PR_IPM_INBOX_ENTRYID", "", nullptr},  // a subfolder of that name under the subtree
      {"Missing", "", nullptr},
      {"\\", "Mailbox - Jane Doe", kTop},
      {"\\", "No Such Store", nullptr},
  };
  for (auto& c : cases) {
    TQLong rc = OpenDatabase(c.path, c.store);
    if (!c.folder) {
      EXPECT_EQ(rc, TQ_FAILURE) << c.path;
      // The database's failure is read through its session, whose text carries both prefixes, the
      // session's first.
      EXPECT_NE(Session()->GetNativeErrorText().find("[Exchange Driver, Session] [Exchange Driver, Database] "),
                std::string::npos);
      continue;
    }
    ASSERT_EQ(rc, TQ_SUCCESS) << c.path << ": " << Session()->GetNativeErrorText();
    // An empty expected name marks the root folder: its name is not compared, but the open must
    // still succeed.
    if (*c.folder) EXPECT_EQ(FolderName(), c.folder) << c.path;
    EXPECT_TRUE(db->IsConnected());
    tagDBPropertyDef p;
    ASSERT_EQ(db->GetDBPropertyDef(p), TQ_SUCCESS);
    EXPECT_EQ(p.dbmsName, "");
    EXPECT_EQ(p.positionedUpdateForSelect, 1);
    db->Close();
  }
  // Special roots resolve from the store's own properties.
  db = std::make_unique<CTQDatabaseEx>(Session(), "", "", "@PR_IPM_SUBTREE_ENTRYID");
  ASSERT_EQ(db->Open(), TQ_SUCCESS);
  EXPECT_EQ(FolderName(), kTop);
}

TEST_F(SessionTest, OpenOnceCloseOnceAndBalanced) {
  CTQSessionEx never(TQ_CONN_EXCHANGE, "Office", "", "");
  EXPECT_EQ(never.Close(), TQ_FAILURE);
  EXPECT_EQ(never.GetNativeErrorText(), "Invalid Session");

  ASSERT_EQ(Session()->GetState(), TQ_SUCCESS);
  EXPECT_EQ(Session()->Open(), TQ_ALREADY_PRESENT);
  EXPECT_EQ(Session()->GetNativeErrorText(), " Session is already Opened for Profile <Office>");
  // The refused second Open must not initialise again, so the count stays at one.
  EXPECT_EQ(mapixtest::InitCount(), 1);

  // A wrong profile fails without falling back and leaves the layer as it was.
  {
    CTQSessionEx wrong(TQ_CONN_EXCHANGE, "Nobody", "", "");
    EXPECT_EQ(wrong.Open(), TQ_NOT_CONNECTED);
    EXPECT_EQ(wrong.GetNativeErrorText(), " Failed to login to profile <Nobody>");
    // The session object is still alive here, so the failed Open itself has to undo its
    // initialisation; the destructor has not run yet.
    EXPECT_EQ(mapixtest::InitCount(), 1);
  }
  // An empty name logs on to the default profile; the destructor logs off.
  {
    CTQSessionEx fallback(TQ_CONN_EXCHANGE, "", "", "");
    EXPECT_EQ(fallback.Open(), TQ_SUCCESS) << fallback.GetNativeErrorText();
    // The second session adds its own initialisation to the fixture's, and the end of the scope
    // takes it away without a Close call.
    EXPECT_EQ(mapixtest::InitCount(), 2);
  }
  EXPECT_EQ(mapixtest::InitCount(), 1);
}

TEST_F(SessionTest, CreateDatabaseMakesTheLastFolderOnly) {
  EXPECT_EQ(Session()->CreateDatabase("Mailbox - Jane Doe", "Projects\\New"), TQ_SUCCESS)
      << Session()->GetNativeErrorText();
  // Looked up in lower case, while the folder keeps the name it was created with.
  ASSERT_EQ(OpenDatabase("Projects\\new"), TQ_SUCCESS);
  EXPECT_EQ(FolderName(), "New");
  // The parent "Missing" does not exist and must not be created on the way; the error quotes the
  // normalised path, not the one given.
  EXPECT_EQ(Session()->CreateDatabase("Mailbox - Jane Doe", "\\Missing\\New"), TQ_FAILURE);
  EXPECT_EQ(Session()->GetNativeErrorText(), "Invalid Parent Path <@PR_IPM_SUBTREE_ENTRYID\\Missing\\New>");
  EXPECT_EQ(Session()->CreateDatabase("No Such Store", "X"), TQ_FAILURE);
  EXPECT_EQ(Session()->GetNativeErrorText(), "Error Openning Message Store <No Such Store>");
}

TEST_F(SessionTest, OpenAfterTheTableListWasBuiltIsRefused) {
  ASSERT_EQ(OpenDatabase("Projects"), TQ_SUCCESS);
  // The table list has to exist before the second Open, since that is the state in which the
  // refusal is expected.
  ASSERT_EQ(db->BuildTableCollection(), TQ_SUCCESS);
  EXPECT_EQ(db->Open(), TQ_FAILURE);
  EXPECT_EQ(Session()->GetNativeErrorText(),
            "[Exchange Driver, Session] [Exchange Driver, Database] Database <@PR_IPM_SUBTREE_ENTRYID\\Projects> "
            "already opened.");
}

}  // namespace
}  // namespace extests
