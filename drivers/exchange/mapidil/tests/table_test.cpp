// Message classes of a folder as tables and their fields.
#include "drivers/exchange/mapidil/tests/exchange_fixture.h"

namespace extests {
namespace {

// Checks which message classes a folder offers as tables, which fields each class gets, and what
// dropping a class does. A test first plants forms in the store file through the fixture calls,
// then opens the folder, so that the driver meets them when it builds its lists. TableNames and
// FieldNames walk the driver's collections by position and return sorted names, which lets the
// tests compare whole lists without relying on the driver's order. The table list has to be built
// before TableNames is called, and a table's fields before FieldNames.
class TableTest : public ExchangeTest {
 protected:
  std::vector<std::string> TableNames() {
    std::vector<std::string> names;
    POSITION pos = nullptr;
    // A position still null after this call means an empty collection, and the loop below is then
    // skipped.
    db->GetStartTablePosition(pos);
    CTQTable* t = nullptr;
    while (pos && db->GetNextTable(pos, t) == TQ_SUCCESS) names.push_back(t->GetTableName());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> FieldNames(CTQTableEx* t) {
    std::vector<std::string> names;
    POSITION pos = nullptr;
    t->GetStartFieldPosition(pos);
    CTQField* f = nullptr;
    while (pos && t->GetNextField(pos, f) == TQ_SUCCESS) names.push_back(f->GetName());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(TableTest, FolderListsTheStandardClassesAndItsForms) {
  std::string error;
  ASSERT_EQ(OpenDatabase("Projects"), TQ_SUCCESS);
  ASSERT_EQ(db->BuildTableCollection(), TQ_SUCCESS);
  EXPECT_EQ(TableNames(), (std::vector<std::string>{"IPM.Contact", "IPM.Note", "IPM.Post", "IPM.Task"}));
  // The database is let go before the store changes, so the next open builds its table list anew
  // and can see the added forms.
  db.reset();
  // Hidden form messages add their classes, once each.
  ASSERT_NE(fx::Message("jane.db", std::string(kTop) + "\\Projects",
                        {fx::S(PR_FORM_MESSAGE_CLASS, "IPM.Note.Expense"), fx::S(PR_DISPLAY_NAME, "Expense")}, {}, {},
                        true, error),
            0);
  // This form names a class that is already in the standard list, so IPM.Note must still appear
  // once below.
  ASSERT_NE(fx::Message("jane.db", std::string(kTop) + "\\Projects",
                        {fx::S(PR_FORM_MESSAGE_CLASS, "IPM.Note"), fx::S(PR_DISPLAY_NAME, "Note")}, {}, {}, true, error),
            0);
  ASSERT_EQ(OpenDatabase("Projects"), TQ_SUCCESS);
  ASSERT_EQ(db->BuildTableCollection(), TQ_SUCCESS);
  EXPECT_EQ(TableNames(),
            (std::vector<std::string>{"IPM.Contact", "IPM.Note", "IPM.Note.Expense", "IPM.Post", "IPM.Task"}));
  CTQTableEx* expense = Table("IPM.Note.Expense");
  ASSERT_TRUE(expense);
  EXPECT_EQ(expense->BuildFieldCollection(), TQ_SUCCESS);
  // Its form resolves: the internal fields and the built-in ones of IPM.Note.
  std::vector<std::string> names = FieldNames(expense);
  // Eight internal fields and seven built-in ones make 15; the form message itself adds none.
  EXPECT_EQ(names.size(), 8u + 7u);
  for (const char* n : {"PR_DISPLAY_TO", "PR_SENSITIVITY", "PR_BODY", "Subject"})
    EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
}

TEST_F(TableTest, FieldsOfFormsInternalAndBuiltIn) {
  std::string error;
  // A named string property, the one field that the form itself defines.
  fx::FormPropDef region;
  region.type = PT_STRING8;
  region.guid = PS_PUBLIC_STRINGS;
  region.name = "Region";
  region.displayName = "Region";
  ASSERT_TRUE(fx::FolderForm("jane.db", std::string(kTop) + "\\Projects", "IPM.Note.Order", {region}, error)) << error;
  ASSERT_EQ(OpenDatabase("Projects"), TQ_SUCCESS);
  CTQTableEx* order = Table("IPM.Note.Order");
  ASSERT_TRUE(order);
  ASSERT_EQ(order->BuildFieldCollection(), TQ_SUCCESS) << Session()->GetNativeErrorText();
  std::vector<std::string> names = FieldNames(order);
  for (const char* n : {"Region", "PR_BODY", "PR_LAST_MODIFIED", "PR_PARENT_CONVERSATION", "Subject", "PR_DISPLAY_TO"})
    EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
  // Region from the form, eight internal fields and seven built-in ones: 16 in all, so a field
  // listed twice would show up here.
  EXPECT_EQ(names.size(), 1u + 8u + 7u);
  CTQField* f = nullptr;
  ASSERT_EQ(order->GetField("PR_LAST_MODIFIED", f), TQ_SUCCESS);
  EXPECT_EQ(f->Info().incrPosition, 1);
  EXPECT_EQ(f->Info().sqlType, 93);
  EXPECT_EQ(f->Info().nativeTypeName, "DateTime");
  ASSERT_EQ(order->GetField("PR_CREATION_TIME", f), TQ_SUCCESS);
  EXPECT_EQ(f->Info().writable, 0);
  ASSERT_EQ(order->GetField("PR_CONVERSATION_INDEX", f), TQ_SUCCESS);
  EXPECT_EQ(f->Info().precision, 4096);

  // Without a form: the standard class keeps its built-in fields, others have none.
  CTQTableEx* post = Table("IPM.Post");
  EXPECT_EQ(post->BuildFieldCollection(), TQ_SUCCESS);
  // With no form the internal fields such as PR_BODY are missing as well, and just the three
  // built-in ones remain.
  EXPECT_EQ(FieldNames(post), (std::vector<std::string>{"PR_IMPORTANCE", "PR_SENDER_NAME", "PR_SENSITIVITY"}));
  CTQTableEx* log = Table("IPM.Post.LogTable");
  // A class that has neither a form nor built-in fields reports the end of rows rather than a
  // failure, and its list stays empty.
  EXPECT_EQ(log->BuildFieldCollection(), TQ_NO_MORE_ROWS);
  EXPECT_TRUE(FieldNames(log).empty());
  int contactFields = 0;
  // The size is asked for with no BuildFieldCollection call before it in this test.
  Table("IPM.Contact")->GetFieldCollectionSize(contactFields);
  EXPECT_EQ(contactFields, 66);
}

TEST_F(TableTest, DropTableRemovesTheFormAndSaysSo) {
  std::string error;
  ASSERT_TRUE(fx::FolderForm("jane.db", std::string(kTop) + "\\Projects", "IPM.Note.Order", {}, error)) << error;
  ASSERT_EQ(OpenDatabase("Projects"), TQ_SUCCESS);
  EXPECT_EQ(Table("IPM.Note.Order")->DropTable(), TQ_SUCCESS);
  // Gone: a second drop has nothing to remove.
  EXPECT_EQ(Table("IPM.Note.Order")->DropTable(), TQ_FAILURE);
  // The prefix may stand anywhere in the text, so the check does not depend on what the session
  // puts before it.
  EXPECT_NE(Session()->GetNativeErrorText().find("[Exchange Driver, Table] "), std::string::npos);
}

}  // namespace
}  // namespace extests
