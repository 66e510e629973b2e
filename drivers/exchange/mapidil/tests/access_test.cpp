// Access definitions: inserts, restrictions from conditions and search
// fields, selects with long values, updates, deletes and appends.
#include <cstdio>

#include "drivers/exchange/mapidil/tests/exchange_fixture.h"

namespace extests {
namespace {

// Drives access definitions against a test folder and checks what they leave in the store. A test
// binds its values, makes a definition with Def, calls PrepareSQL and then ExecuteSQL or
// RestrictRow, and reads the outcome back from the folder, the session's error text or the
// restriction written as text. The bound values are shared with the definition by pointer, so they
// must outlive its calls and can be changed between runs. The call log and the injected failures
// belong to the MAPI test layer and are switched off again after use.
std::string Hex(ULONG v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08X", v);
  return b;
}

// A restriction as text: AND(..), OR(..), NOT(..), EXIST(tag), EQ(tag,value).
std::string Dump(const SRestriction* r) {
  // Indexed by the MAPI operator number, RELOP_LT being 0 and RELOP_RE 6, so the order must not
  // change.
  static const char* relops[] = {"LT", "LE", "GT", "GE", "EQ", "NE", "RE"};
  if (!r) return "<none>";
  std::string out;
  switch (r->rt) {
    case RES_AND:
    case RES_OR:
      out = r->rt == RES_AND ? "AND(" : "OR(";
      // AND and OR restrictions have the same layout, a count and an array, so resAnd serves to
      // read both.
      for (ULONG k = 0; k < r->res.resAnd.cRes; ++k) out += (k ? "," : "") + Dump(&r->res.resAnd.lpRes[k]);
      return out + ")";
    case RES_NOT: return "NOT(" + Dump(r->res.resNot.lpRes) + ")";
    case RES_EXIST: return "EXIST(" + Hex(r->res.resExist.ulPropTag) + ")";
    case RES_PROPERTY: {
      const SPropValue* v = r->res.resProperty.lpProp;
      std::string value;
      // The type in the tag tells which member of the value is set. Types no test compares print
      // as a question mark.
      switch (PROP_TYPE(r->res.resProperty.ulPropTag)) {
        case PT_STRING8: value = std::string("'") + v->Value.lpszA + "'"; break;
        case PT_LONG: value = std::to_string(v->Value.l); break;
        case PT_SYSTIME: value = std::to_string(FileTimeTicks(v->Value.ft)); break;
        default: value = "?";
      }
      return std::string(relops[r->res.resProperty.relop]) + "(" + Hex(r->res.resProperty.ulPropTag) + "," + value + ")";
    }
    default: return "?";
  }
}

// Every test starts with the Projects folder open. A failed assertion in SetUp keeps the test body
// from running.
class AccessTest : public ExchangeTest {
 protected:
  void SetUp() override {
    ExchangeTest::SetUp();
    ASSERT_EQ(OpenDatabase("Projects"), TQ_SUCCESS);
  }
  // Inserts one message of the class with that subject.
  void Insert(const std::string& subject, const std::string& cls = "IPM.Note") {
    Bound s("Subject", 12, 1, 64);
    s.SetText(subject);
    CTQAccessDefEx* def = Def(cls, TQ_ACCESS_INSERT, {&s});
    // A failed ASSERT leaves only this helper and not the test that called it, so the session's
    // text is printed here, where the cause is still known.
    ASSERT_EQ(def->PrepareSQL(), TQ_SUCCESS) << Session()->GetNativeErrorText();
    ASSERT_EQ(def->ExecuteSQL(), TQ_SUCCESS) << Session()->GetNativeErrorText();
  }
  // Subjects a select of that condition fetches.
  std::vector<std::string> Select(const char* condition, std::vector<Bound*> search = {}) {
    Bound s("Subject", 12, 1, 64, TQ_INOUT_OUT);
    CTQAccessDefEx* def = Def("IPM.Note", TQ_ACCESS_SELECT, {&s}, condition, search);
    std::vector<std::string> out;
    // EXPECT is used because ASSERT cannot be used in a function that returns a value. The loop
    // below therefore has to allow for a null record set.
    EXPECT_EQ(def->PrepareSQL(), TQ_SUCCESS) << Session()->GetNativeErrorText();
    CTQRecordSet* rs = nullptr;
    EXPECT_EQ(def->ExecuteSQL(rs), TQ_SUCCESS) << Session()->GetNativeErrorText();
    while (rs && rs->FetchNextRecord() == TQ_SUCCESS) out.push_back(s.Text());
    // Sorting makes the comparison independent of the order the store delivers, so expected lists
    // must be in alphabetical order. Tests of the sort order cannot use this helper.
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(AccessTest, InsertWritesItsValuesInOneSetProps) {
  Bound s("Subject", 12, 1, 64);
  s.SetText("hello");
  Bound empty("PR_CONVERSATION_TOPIC", 12, 1, 64);
  // A null indicator stands for no value. The field still counts among the 2 update fields and the
  // 6 in total, but not among the 5 values written.
  empty.indicator = TQ_NULL_DATA;
  CTQAccessDefEx* def = Def("IPM.Note", TQ_ACCESS_INSERT, {&s, &empty});
  ASSERT_EQ(def->PrepareSQL(), TQ_SUCCESS) << Session()->GetNativeErrorText();
  EXPECT_EQ(def->GetNumofUpdateField(), 2u);
  EXPECT_EQ(def->GetNumofTotalField(), 6u);
  // Logging starts after PrepareSQL, so that only the calls of the insert itself are examined.
  mapixtest::CallLog(true);
  ASSERT_EQ(def->ExecuteSQL(), TQ_SUCCESS) << Session()->GetNativeErrorText();
  auto calls = mapixtest::Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "IMessage::SetProps 5 values"), 1);
  // Matching the prefix alone counts message SetProps calls with whatever number of values.
  // Together with the check above, it proves that the call with 5 values was the only one.
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const std::string& c) { return c.rfind("IMessage::SetProps", 0) == 0; }),
            1);
  mapixtest::CallLog(false);
  EXPECT_EQ(def->GetRowCount(), 1u);
  EXPECT_FALSE(def->GetCurrentEntryId().empty());
  EXPECT_EQ(Texts(PR_SUBJECT), (std::vector<std::string>{"hello"}));
  EXPECT_EQ(Texts(PR_MESSAGE_CLASS), (std::vector<std::string>{"IPM.Note"}));
  // The null value must leave the property absent; an empty string would show that something had
  // been written.
  EXPECT_EQ(Texts(PR_CONVERSATION_TOPIC), (std::vector<std::string>{"<none>"}));
  // The marker of messages this system made, in the public strings.
  char16_t name[] = u"MS_EXCHANGE_01";
  MAPINAMEID id{const_cast<GUID*>(&PS_PUBLIC_STRINGS), MNID_STRING, {}};
  id.Kind.lpwstrName = name;
  MAPINAMEID* ids[1] = {&id};
  SPropTagArray* tags = nullptr;
  // Flags of 0 look the name up without creating it, so the test does not itself register the name
  // it looks for.
  ASSERT_EQ(db->GetMAPIFolder()->GetIDsFromNames(1, ids, 0, &tags), S_OK);
  // The lookup returns the tag without a usable type. The boolean type has to be put in before the
  // tag can serve as a table column.
  ULONG marker = CHANGE_PROP_TYPE(tags->aulPropTag[0], PT_BOOLEAN);
  MAPIFreeBuffer(tags);
  impl::Ref<IMAPITable> table;
  ASSERT_EQ(db->GetMAPIFolder()->GetContentsTable(0, table.put()), S_OK);
  SizedSPropTagArray<3> cols = {3, {marker, PR_MESSAGE_FLAGS, PR_IMPORTANCE}};
  SRowSet* rows = nullptr;
  ASSERT_EQ(HrQueryAllRows(table.get(), cols.get(), nullptr, nullptr, 0, &rows), S_OK);
  ASSERT_EQ(rows->cRows, 1u);
  EXPECT_EQ(rows->aRow[0].lpProps[0].Value.b, 1);
  // No importance was bound, so the insert must have supplied this one; 1 is MAPI's normal
  // importance.
  EXPECT_EQ(rows->aRow[0].lpProps[2].Value.l, 1);
  FreeProws(rows);
}

// The text of a display field becomes one recipient as it stands: the semicolon in it does not
// split it into two.
TEST_F(AccessTest, InsertAddsOneRecipientPerDisplayField) {
  Bound s("Subject", 12, 1, 64);
  s.SetText("memo");
  Bound to("PR_DISPLAY_TO", 12, 1, 64);
  to.SetText("Ann Lee; Bob Roe");
  CTQAccessDefEx* def = Def("IPM.Note", TQ_ACCESS_INSERT, {&s, &to});
  ASSERT_EQ(def->PrepareSQL(), TQ_SUCCESS);
  ASSERT_EQ(def->ExecuteSQL(), TQ_SUCCESS) << Session()->GetNativeErrorText();
  ULONG type = 0;
  IUnknown* obj = nullptr;
  const std::string& eid = def->GetCurrentEntryId();
  // Opens the message by the entry ID the insert reported, which also proves that the ID is usable
  // in the store.
  ASSERT_EQ(db->GetMAPIStore()->OpenEntry(static_cast<ULONG>(eid.size()), reinterpret_cast<const ENTRYID*>(eid.data()),
                                          nullptr, 0, &type, &obj),
            S_OK);
  // The holder takes over the reference from OpenEntry and releases it at the end of the test.
  impl::Ref<IMessage> m(static_cast<IMessage*>(obj));
  impl::Ref<IMAPITable> recipients;
  ASSERT_EQ(m->GetRecipientTable(0, recipients.put()), S_OK);
  SizedSPropTagArray<2> cols = {2, {PR_DISPLAY_NAME, PR_RECIPIENT_TYPE}};
  SRowSet* rows = nullptr;
  ASSERT_EQ(HrQueryAllRows(recipients.get(), cols.get(), nullptr, nullptr, 0, &rows), S_OK);
  ASSERT_EQ(rows->cRows, 1u);
  EXPECT_STREQ(rows->aRow[0].lpProps[0].Value.lpszA, "Ann Lee; Bob Roe");
  // Type 1 is MAPI_TO, which matches the display field that was bound.
  EXPECT_EQ(rows->aRow[0].lpProps[1].Value.l, 1);
  FreeProws(rows);
}

// A long value is written through a stream, apart from the ordinary values. When that write fails,
// the insert as a whole must fail and the folder must stay empty.
TEST_F(AccessTest, FailedLongValueLeavesNoMessage) {
  Bound s("Subject", 12, 1, 64);
  s.SetText("with body");
  Bound body("PR_BODY", -1, 1, 64);
  body.SetText("the body text");
  CTQAccessDefEx* def = Def("IPM.Note", TQ_ACCESS_INSERT, {&s, &body});
  ASSERT_EQ(def->PrepareSQL(), TQ_SUCCESS);
  // Set after PrepareSQL, so the failure strikes while the body is written during the insert.
  mapixtest::FailCall("IStream::Write", 1, MAPI_E_NOT_ENOUGH_DISK);
  EXPECT_EQ(def->ExecuteSQL(), TQ_FAILURE);
  EXPECT_NE(Session()->GetNativeErrorText().find("Insert - writing long value <PR_BODY>"), std::string::npos)
      << Session()->GetNativeErrorText();
  EXPECT_TRUE(Texts(PR_SUBJECT).empty());
  mapixtest::ClearFailures();
  // The same definition runs again without a new PrepareSQL, which shows that the failed run left
  // it usable. The folder must then hold exactly one message, not a leftover as well.
  ASSERT_EQ(def->ExecuteSQL(), TQ_SUCCESS) << Session()->GetNativeErrorText();
  EXPECT_EQ(Texts(PR_SUBJECT), (std::vector<std::string>{"with body"}));
}

TEST_F(AccessTest, RestrictionsFromConditions) {
  Insert("seed");  // makes the named properties A and B of the folder
  Bound a("A", 12, 1, 32), b("B", 12, 1, 32), subject("Subject", 12, 1, 32);
  CTQAccessDefEx* make = Def("IPM.Note", TQ_ACCESS_INSERT, {&a, &b});
  a.SetText("x");
  b.SetText("y");
  ASSERT_EQ(make->PrepareSQL(), TQ_SUCCESS);
  HRESULT hr = S_OK;
  // The store assigns the IDs of named properties, so these tags are resolved at run time, while
  // standard ones such as 0037001E can be written out.
  const std::string tagA = Hex(make->ResolveTag("A", PT_STRING8, false, &hr));
  const std::string tagB = Hex(make->ResolveTag("B", PT_STRING8, false, &hr));
  // The condition on the message class appears in each expected tree, since a table holds the
  // messages of one class only. 001A001E is PR_MESSAGE_CLASS as an 8-bit string.
  const std::string cls = "EQ(001A001E,'IPM.Note')";
  subject.SetText("x");
  Bound nullA("A", 12, 1, 32);
  nullA.indicator = TQ_NULL_DATA;
  Bound nosuch("Nosuch", 12, 1, 32);
  nosuch.indicator = TQ_NULL_DATA;
  // The cases fix several rules. Search fields must follow the order of the markers, so B before A
  // fails for "A = ? AND B = ?". A null value turns = into NOT(EXIST) and <> into EXIST. Search
  // fields without a condition are compared for equality, and with neither, the class condition
  // stands alone inside an OR.
  struct Case {
    const char* condition;
    std::vector<Bound*> search;
    std::string tree;  // empty: the restriction fails
    const char* text;  // expected in the error text when it fails
  } cases[] = {
      {"Subject = ?", {&subject}, "AND(" + cls + ",EQ(0037001E,'x'))", nullptr},
      {"A = ? AND B = ?", {&b, &a}, "", nullptr},
      {"A = ? AND B = ?", {&nullA, &b}, "AND(" + cls + ",AND(NOT(EXIST(" + tagA + ")),EQ(" + tagB + ",'y')))", nullptr},
      {"A <> ?", {&nullA}, "AND(" + cls + ",EXIST(" + tagA + "))", nullptr},
      {"A LIKE 'x%'", {}, "AND(" + cls + ",RE(" + tagA + ",'x%'))", nullptr},
      {"Subject = 'b' OR Subject = 'c'", {}, "AND(" + cls + ",OR(EQ(0037001E,'b'),EQ(0037001E,'c')))", nullptr},
      {nullptr, {}, "OR(" + cls + ")", nullptr},
      {nullptr, {&subject}, "AND(" + cls + ",EQ(0037001E,'x'))", nullptr},
      {"Subject NOT LIKE 'a'", {}, "", "Usupported operator [NOT LIKE]"},
      {"'a' = Subject", {}, "", "String literal are not supported on the left side"},
      {"Subject = ?", {}, "", "Invalid Number of search field for Expression"},
      // A name that is no property fails instead of matching everything.
      {"Nosuch = 'a'", {}, "", "Process Leaf - resolve property ID "},
      {nullptr, {&nosuch}, "", "Restrict Row Resolving property ID- "},
  };
  for (Case& c : cases) {
    Bound out("Subject", 12, 1, 32, TQ_INOUT_OUT);
    CTQAccessDefEx* def = Def("IPM.Note", TQ_ACCESS_SELECT, {&out}, c.condition, c.search);
    ASSERT_EQ(def->PrepareSQL(), TQ_SUCCESS);
    // Removes the text of the previous case, so that a match below can only come from this one.
    // What remains is the session's prefix.
    Session()->SetNativeErrorText("");
    TQLong rc = def->RestrictRow();
    const std::string label = c.condition ? c.condition : "<search fields>";
    if (c.tree.empty()) {
      EXPECT_EQ(rc, TQ_FAILURE) << label;
      EXPECT_EQ(def->GetSearchRestriction(), nullptr) << label;
      if (c.text) EXPECT_NE(Session()->GetNativeErrorText().find(c.text), std::string::npos)
          << label << ": " << Session()->GetNativeErrorText();
      // A failing case without expected text must add nothing to the record, so the bare prefix is
      // still there.
      if (!c.text) EXPECT_EQ(Session()->GetNativeErrorText(), "[Exchange Driver, Session] ") << label;
      CTQRecordSet* rs = nullptr;
      // Running a definition whose restriction failed must fail too; going on without the
      // restriction would select rows the condition was meant to exclude.
      EXPECT_EQ(def->ExecuteSQL(rs), TQ_FAILURE) << label;
      continue;
    }
    EXPECT_EQ(rc, TQ_SUCCESS) << label << ": " << Session()->GetNativeErrorText();
    // Compares the complete tree, so the nesting and the order of the conditions count as well.
    EXPECT_EQ(Dump(def->GetSearchRestriction()), c.tree) << label;
  }
}

TEST_F(AccessTest, DateTimeLiteralsAreLocalTimes) {
  Bound out("Subject", 12, 1, 32, TQ_INOUT_OUT);
  CTQAccessDefEx* def = Def("IPM.Note", TQ_ACCESS_SELECT, {&out}, "PR_LAST_MODIFIED > {ts '2020-07-01 12:00:00'}");
  ASSERT_EQ(def->PrepareSQL(), TQ_SUCCESS);
  ASSERT_EQ(def->RestrictRow(), TQ_SUCCESS) << Session()->GetNativeErrorText();
  tqexchange::SystemTime st;
  // Noon in the literal is expected as 16:00 UTC, so the test holds only where local time is four
  // hours behind UTC on that July day.
  st.year = 2020, st.month = 7, st.day = 1, st.hour = 16;
  FILETIME utc{};
  ASSERT_TRUE(tqexchange::SystemTimeToFileTime(st, &utc));
  EXPECT_EQ(Dump(def->GetSearchRestriction()),
            "AND(EQ(001A001E,'IPM.Note'),GT(30080040," + std::to_string(FileTimeTicks(utc)) + "))");
}

TEST_F(AccessTest, SelectUpdateDeleteAgainstTheStore) {
  for (const char* s : {"a", "b", "c"}) Insert(s);
  // A message of another class in the same folder; the selects, updates and deletes below must
  // pass over it.
  Insert("post", "IPM.Post");
  EXPECT_EQ(Select(nullptr), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(Select("Subject = 'b' OR Subject = 'c'"), (std::vector<std::string>{"b", "c"}));
  Bound key("Subject", 12, 1, 32);
  key.SetText("a");
  EXPECT_EQ(Select("Subject = ?", {&key}), (std::vector<std::string>{"a"}));

  // An update of every match; then of the first only.
  Bound topic("PR_CONVERSATION_TOPIC", 12, 1, 32);
  topic.SetText("t1");
  // Of the notes a, b and c the condition leaves b and c, hence a row count of 2.
  CTQAccessDefEx* all = Def("IPM.Note", TQ_ACCESS_UPDATE, {&topic}, "Subject <> 'a'");
  ASSERT_EQ(all->PrepareSQL(), TQ_SUCCESS);
  ASSERT_EQ(all->ExecuteSQL(), TQ_SUCCESS) << Session()->GetNativeErrorText();
  EXPECT_EQ(all->GetRowCount(), 2u);
  CTQAccessDefEx* first = Def("IPM.Note", TQ_ACCESS_UPDATE, {&topic});
  ASSERT_EQ(first->PrepareSQL(), TQ_SUCCESS);
  // Without a condition all three notes match, but the argument 0 limits the update to one
  // message, so the count is 1.
  ASSERT_EQ(first->ExecuteSQL(0), TQ_SUCCESS);
  EXPECT_EQ(first->GetRowCount(), 1u);

  // A message that cannot be opened fails the update after the others were done.
  topic.SetText("t2");
  ASSERT_EQ(all->PrepareSQL(), TQ_SUCCESS);
  // One of the two matching messages cannot be opened. The other is still updated, so the count is
  // 1 although the result is a failure.
  mapixtest::FailCall("IMsgStore::OpenEntry", 1, MAPI_E_NOT_FOUND);
  EXPECT_EQ(all->ExecuteSQL(), TQ_FAILURE);
  EXPECT_EQ(all->GetRowCount(), 1u);
  EXPECT_NE(Session()->GetNativeErrorText().find("Update - Can not open message -Not found"), std::string::npos)
      << Session()->GetNativeErrorText();
  // Cleared before the delete and the last select, which must run against a store that works
  // normally.
  mapixtest::ClearFailures();

  // A delete binds no values and takes its rows from the condition alone; one match gives a count
  // of 1.
  CTQAccessDefEx* del = Def("IPM.Note", TQ_ACCESS_DELETE, {}, "Subject = 'b'");
  ASSERT_EQ(del->PrepareSQL(), TQ_SUCCESS);
  ASSERT_EQ(del->ExecuteSQL(), TQ_SUCCESS);
  EXPECT_EQ(del->GetRowCount(), 1u);
  EXPECT_EQ(Select(nullptr), (std::vector<std::string>{"a", "c"}));
}

TEST_F(AccessTest, SortOrdersAndTheirFaults) {
  // Inserted as b, c, a, so neither the order of insertion nor its reverse can pass for the
  // expected c, b, a.
  for (const char* s : {"b", "c", "a"}) Insert(s);
  Bound s("Subject", 12, 1, 32, TQ_INOUT_OUT);
  s.info.sortPosition = 1;
  s.info.sortDirection = 0;  // descending
  CTQAccessDefEx* def = Def("IPM.Note", TQ_ACCESS_SELECT, {&s});
  ASSERT_EQ(def->PrepareSQL(), TQ_SUCCESS);
  CTQRecordSet* rs = nullptr;
  ASSERT_EQ(def->ExecuteSQL(rs), TQ_SUCCESS) << Session()->GetNativeErrorText();
  std::vector<std::string> got;
  while (rs->FetchNextRecord() == TQ_SUCCESS) got.push_back(s.Text());
  EXPECT_EQ(got, (std::vector<std::string>{"c", "b", "a"}));
  Bound t("PR_CONVERSATION_TOPIC", 12, 1, 32, TQ_INOUT_OUT);
  // Both fields now claim sort position 1. PrepareSQL accepts this; the fault appears only in
  // ExecuteSQL, and the text names the second field.
  t.info.sortPosition = 1;
  CTQAccessDefEx* twice = Def("IPM.Note", TQ_ACCESS_SELECT, {&s, &t});
  ASSERT_EQ(twice->PrepareSQL(), TQ_SUCCESS);
  EXPECT_EQ(twice->ExecuteSQL(), TQ_FAILURE);
  EXPECT_NE(Session()->GetNativeErrorText().find("Invalid Sorting order for field [PR_CONVERSATION_TOPIC]"),
            std::string::npos);
  // An unsupported kind of access is refused as early as PrepareSQL, unlike the sorting fault
  // above.
  CTQAccessDefEx* other = Def("IPM.Note", TQ_ACCESS_PROCEDURE, {&s});
  EXPECT_EQ(other->PrepareSQL(), TQ_FAILURE);
  EXPECT_NE(Session()->GetNativeErrorText().find("Operation not supported"), std::string::npos);
}

}  // namespace
}  // namespace extests
