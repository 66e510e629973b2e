// The code tables and form tables: sizes, first rows winning over later ones,
// the fallback text of unknown codes, and the form fields as written,
// misspellings included (stored forms and callers know them by those names).
#include <gtest/gtest.h>

#include "drivers/exchange/tables/code_tables.h"

using namespace tqexchange;

namespace {

// Pins the contents and matching rules of the code and form tables through their public lookups.
// Each case table is walked in a loop, and most checks print the case's name so that a failure can
// be traced to its row. The expected sizes, texts and identifiers are written out here, so a
// change to the table data must be matched in these cases.
TEST(CodeTables, SizesByName) {
  struct Case {
    const char* name;
    std::size_t rows;
  } cases[] = {{"MAPIErrors", 99}, {"mapierrors", 99}, {"PropType", 30}, {"TypeName", 30}, {"InternalID", 8},
               {"IPM.Contact", 66}, {"ipm.task", 27}, {"IPM.Post", 3}, {"IPM.Note", 7}, {"IPM.Appointment", 0},
               {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(GetCodeTableSize(c.name), c.rows) << c.name;
}

TEST(CodeTables, FirstRowWins) {
  struct Case {
    const char* table;
    std::uint32_t code;
    const char* text;
  } cases[] = {
      {"MAPIErrors", 0x8007000E, "Not enough Memory"},
      {"MAPIErrors", 0x80070057, "Invalid MAPI Parameter"},
      {"MAPIErrors", 0x80004002, "Backend MAPI Interface Call not supported"},
      {"MAPIErrors", 1, "User Aborted"},
      {"MAPIErrors", 3, "Logon Failure"},
      {"MAPIErrors", 21, "Ambiguous Recipient"},
      {"MAPIErrors", 0, "SUCCESS_SUCCESS"},
      {"MAPIErrors", 0x8004010A, "object had been deleted"},
      {"MAPIErrors", 0x8004010E, "No enough Resources"},
      {"MAPIErrors", 0x80004004, "E_ABORT"},
      {"MAPIErrors", 0x8004011B, "Corrupted Data"},
      {"PropType", 0x101E, "PT_MV_STRING8"},
      {"TypeName", 0x101E, "MV_String"},
      {"TypeName", 0x000B, "Short"},
      {"TypeName", 0x0048, "PT_CLSID"},
      {"PropType", 0x1014, "PT_MV_I8"},
      {"InternalID", 0x30080040, "PR_LAST_MODIFIED"},
      {"InternalID", 1, "PR_PARENT_CONVERSATION"},
  };
  for (const Case& c : cases) {
    std::string text;
    const char* found = LookupCodeText(c.table, c.code, &text);
    // ASSERT leaves the whole test at the first code not found, so the cases after it are not
    // tried.
    ASSERT_NE(found, nullptr) << c.table << " " << c.code;
    EXPECT_STREQ(found, c.text);
    EXPECT_EQ(text, c.text);
  }
  // The way back from text to code also reaches rows that a look-up by code passes over. 0x101E
  // answers "PT_MV_STRING8" above, yet "PT_MV_TSTRING" still leads to 0x101E; "Out of Memory"
  // likewise shares 0x8007000E with "Not enough Memory".
  std::uint32_t code = 0;
  EXPECT_TRUE(LookupCodeByText("PropType", "PT_MV_TSTRING", &code));
  EXPECT_EQ(code, 0x101Eu);
  EXPECT_TRUE(LookupCodeByText("MAPIErrors", "Out of Memory", &code));
  EXPECT_EQ(code, 0x8007000Eu);
  EXPECT_FALSE(LookupCodeByText("MAPIErrors", "out of memory", &code));
  EXPECT_STREQ(GetCodeTableText("InternalID", 0), "PR_BODY");
  // With 99 rows, index 98 is the last one and 99 the first out of range.
  EXPECT_STREQ(GetCodeTableText("MAPIErrors", 98), "E_ABORT");
  EXPECT_EQ(GetCodeTableText("MAPIErrors", 99), nullptr);
}

TEST(CodeTables, UnknownCodesAndTables) {
  // The preset value shows whether a lookup wrote to the string at all: an unknown code replaces
  // it, an unknown table must not.
  std::string text = "untouched";
  EXPECT_EQ(LookupCodeText("MAPIErrors", 0x1234, &text), nullptr);
  EXPECT_EQ(text, "0x00001234");
  text = "untouched";
  EXPECT_EQ(LookupCodeText("NoSuchTable", 0, &text), nullptr);
  EXPECT_EQ(text, "untouched");
  EXPECT_EQ(LookupCodeText("TypeName", 0x0008, &text), nullptr);
  EXPECT_EQ(text, "0x00000008");
}

// For a field that is not named, the low half of the identifier repeats the type: 0x3A30001E ends
// in 0x001E, which is 30. A named one carries just its number, such as 0x8046, so there the type
// column is the only source of the type.
TEST(FormTables, FieldsAsWritten) {
  struct Case {
    const char* cls;
    const char* field;
    std::uint32_t identifier;
    std::uint16_t type;
    bool named;
  } cases[] = {
      {"IPM.Contact", "Assistant's Name", 0x3A30001E, 30, false},
      {"IPM.Contact", "Business Address City", 0x8046, 30, true},
      {"IPM.Contact", "Company Main Telephone Nnumber", 0x3A57001E, 30, false},
      {"IPM.Contact", "Gender", 0x3A4D0002, 2, false},
      {"IPM.Contact", "Mailing Address Post State", 0x3A28001E, 30, false},
      {"IPM.Contact", "Reminder Set", 0x8503, 11, true},
      {"IPM.Contact", "Title", 0x3A45001E, 30, false},
      {"IPM.Task", "Percent Complete", 0x8102, 5, true},
      {"IPM.Task", "Task Due Date", 0x8105, 64, true},
      {"IPM.Task", "Task last User", 0x8122, 30, true},
      {"IPM.Task", "Task Task Schedule Priority", 0x812F, 30, true},
      {"ipm.post", "PR_SENSITIVITY", 0x00360003, 3, false},
      {"IPM.Note", "PR_PRIORITY", 0x00260003, 3, false},
      {"IPM.Note", "PR_DISPLAY_BCC", 0x0E02001E, 30, false},
  };
  for (const Case& c : cases) {
    std::uint32_t id = 0;
    std::uint16_t type = 0;
    // Starting from the opposite value makes the check below fail if the lookup does not write the
    // flag.
    bool named = !c.named;
    ASSERT_TRUE(FindFormField(c.cls, c.field, &id, &type, &named)) << c.field;
    EXPECT_EQ(id, c.identifier) << c.field;
    EXPECT_EQ(type, c.type) << c.field;
    EXPECT_EQ(named, c.named) << c.field;
  }
  EXPECT_FALSE(FindFormField("IPM.Task", "Task Last User", nullptr, nullptr, nullptr));  // names keep their case
  // FindFormField takes the class as it is and does not cut it to its base; a derived class has to
  // go through BuiltInFormClass first.
  EXPECT_FALSE(FindFormField("IPM.Note.Expense", "PR_PRIORITY", nullptr, nullptr, nullptr));
  EXPECT_STREQ(GetFormFieldName("IPM.Note", 0), "PR_IMPORTANCE");
  EXPECT_STREQ(GetFormFieldName("IPM.Task", 26), "Task Task Schedule Priority");
  EXPECT_EQ(GetFormFieldName("IPM.Task", 27), nullptr);
}

// The two functions part ways on appointments: the class is cut to "IPM.Appointment" although it
// gets no built-in fields. "IPM.StickyNote" stays whole because it does not begin with "IPM.Note".
TEST(FormTables, WhichClassesGetWhichFields) {
  struct Case {
    const char* cls;
    bool builtIn;
    const char* table;
  } cases[] = {
      {"IPM.Contact", true, "IPM.Contact"},     {"IPM.Contact.Special", true, "IPM.Contact"},
      {"IPM.Note.Expense", true, "IPM.Note"},   {"IPM.Task", true, "IPM.Task"},
      {"IPM.Post", true, "IPM.Post"},           {"IPM.Post.LogTable", false, "IPM.Post.LogTable"},
      {"ipm.post", false, "ipm.post"},          {"IPM.Appointment.X", false, "IPM.Appointment"},
      {"IPM.StickyNote", false, "IPM.StickyNote"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HasBuiltInFormFields(c.cls), c.builtIn) << c.cls;
    EXPECT_EQ(BuiltInFormClass(c.cls), c.table) << c.cls;
  }
  EXPECT_EQ(GetCodeTableSize(BuiltInFormClass("IPM.Appointment")), 0u);
}

}  // namespace
