// Tables: each restriction kind, LIKE patterns, stable multi-key sorts with
// missing values first, seeking, snapshots, and the limits of HrQueryAllRows.
#include <functional>

#include "platform/mapi/extended/tests/mapix_test.h"

namespace mapixtests {
namespace {

// Runs contents tables against folders filled with known messages and compares the rows that come
// back with lists worked out by hand or by a predicate. TableTest fills an "Orders" folder with
// six messages and opens one table over it; Restricted() and Subjects() filter that table and read
// it back. The table keeps its restriction, sort order and cursor between calls, so the order of
// calls within a test matters. Two tests build larger folders of their own, where each message
// carries its number so that rows can be matched to it.
constexpr ULONG PR_KEYWORDS_MV = PROP_TAG(PT_STRING8 | MV_FLAG, 0x6601);
constexpr ULONG PR_AMOUNT = PROP_TAG(PT_DOUBLE, 0x6602);

class TableTest : public MapixTest {
 protected:
  // Writes the messages into the store file before the folder and its table are opened. The rows
  // are picked to differ in letter case, in characters beyond ASCII, in equal amounts and in one
  // missing importance, and the tests below count on exactly these six in this order.
  void SetUp() override {
    MapixTest::SetUp();
    std::string error;
    ASSERT_TRUE(fx::Store("jane.db", "private", {"Top of Information Store\\Orders"}, {}, {}, error)) << error;
    struct Row {
      const char* subject;
      LONG importance;  // -1: missing
      const char* cls;
      double amount;
    } rows[] = {
        {"Order 100 Lisbon", 2, "IPM.Note", 10.5},  {"order 101 porto", 1, "IPM.Note.Order", 99},
        {"Invoice 7", 1, "IPM.Post", 1000},          {"Ärger in Köln", 0, "IPM.Note", 0.25},
        {"Order_102", -1, "IPM.Note", 50},           {"Re: Order 100", 2, "IPM.Note", 10.5},
    };
    for (const Row& r : rows) {
      fx::Props props = {fx::S(PR_SUBJECT, r.subject), fx::S(PR_MESSAGE_CLASS, r.cls), fx::D(PR_AMOUNT, r.amount)};
      // For -1 the property is left out altogether, so "Order_102" has no importance at all rather
      // than an odd one.
      if (r.importance >= 0) props.push_back(fx::L(PR_IMPORTANCE, r.importance));
      // Two messages, "order 101 porto" and "Invoice 7", carry keywords. The restriction on "RED"
      // expects exactly these.
      if (r.importance == 1) {
        fx::Prop kw{PR_KEYWORDS_MV, {}};
        kw.value.type = PT_STRING8 | MV_FLAG;
        kw.value.mv = {impl::Text("red"), impl::Text("Urgent")};
        props.push_back(kw);
      }
      ASSERT_TRUE(fx::Message("jane.db", "Top of Information Store\\Orders", props, {}, {}, false, error)) << error;
    }
    Ref<IMAPIFolder> ipm(OpenSpecial(PR_IPM_SUBTREE_ENTRYID));
    Arg name("Orders");
    ASSERT_EQ(ipm->CreateFolder(FOLDER_GENERIC, name.get(), nullptr, nullptr, OPEN_IF_EXISTS, orders.put()), S_OK);
    ASSERT_EQ(orders->GetContentsTable(0, table.put()), S_OK);
    // The positions matter: Subjects() reads the subject from column 0, and the deleting loop
    // takes the entry id from column 2.
    SizedSPropTagArray<3> cols = {3, {PR_SUBJECT, PR_IMPORTANCE, PR_ENTRYID}};
    ASSERT_EQ(table->SetColumns(cols.get(), TBL_BATCH), S_OK);
  }
  // The table and folder are released before the base class tears down; as members they would
  // otherwise outlive that step.
  void TearDown() override {
    table.reset();
    orders.reset();
    MapixTest::TearDown();
  }
  // Rewinds first, so the result does not depend on where an earlier read left the cursor. It
  // reads two rows at a time until an empty set comes back: six rows take three full reads and a
  // fourth that ends the loop.
  std::vector<std::string> Subjects() {
    std::vector<std::string> out;
    EXPECT_EQ(table->SeekRow(BOOKMARK_BEGINNING, 0, nullptr), S_OK);
    while (true) {
      SRowSet* rows = nullptr;
      EXPECT_EQ(table->QueryRows(2, 0, &rows), S_OK);
      if (!rows || rows->cRows == 0) {
        // The empty set that marks the end is an allocation too and has to be freed.
        FreeProws(rows);
        break;
      }
      for (ULONG k = 0; k < rows->cRows; ++k) out.push_back(rows->aRow[k].lpProps[0].Value.lpszA);
      FreeProws(rows);
    }
    return out;
  }
  // Replaces whatever restriction was set before and leaves the new one in place, so later reads
  // of the same table stay filtered.
  std::vector<std::string> Restricted(const SRestriction& r) {
    EXPECT_EQ(table->Restrict(&r, 0), S_OK);
    return Subjects();
  }
  Ref<IMAPIFolder> orders;
  Ref<IMAPITable> table;
};

// Keeps the pointer to value without copying it, so the value must outlive the restriction. With
// tag 0 the value's own tag names the property.
SRestriction Prop(ULONG relop, SPropValue* value, ULONG tag = 0) {
  SRestriction r{};
  r.rt = RES_PROPERTY;
  r.res.resProperty = {relop, tag ? tag : value->ulPropTag, value};
  return r;
}

TEST_F(TableTest, PropertyRestrictionsCompareByKind) {
  SPropValue two = Num(PR_IMPORTANCE, 2), one = Num(PR_IMPORTANCE, 1);
  SPropValue note = Str(PR_MESSAGE_CLASS, "ipm.note");
  SPropValue ten = {PR_AMOUNT, 0, {}};
  ten.Value.dbl = 10.5;
  // Same property id as the importance but typed as a double. A stored 2 is greater than 1.5 and a
  // stored 1 is not, so the comparison must not round the bound to a whole number.
  SPropValue longAsDouble = {PROP_TAG(PT_DOUBLE, 0x0017), 0, {}};  // importance against a double
  longAsDouble.Value.dbl = 1.5;
  SPropValue red = Str(PR_KEYWORDS_MV, "RED");
  // The tag is changed to the single-valued string type while the stored property is multi-valued;
  // the match is then on one element, "red", regardless of case.
  red.ulPropTag = PROP_TAG(PT_STRING8, 0x6601);
  // Text "2" against a numeric importance matches nothing, although two messages have importance
  // 2: text is not converted to a number.
  SPropValue textVsNumber = Str(PROP_TAG(PT_STRING8, 0x0017), "2");
  struct Case {
    SRestriction r;
    std::vector<std::string> expected;
  } cases[] = {
      {Prop(RELOP_EQ, &two), {"Order 100 Lisbon", "Re: Order 100"}},
      {Prop(RELOP_NE, &two), {"order 101 porto", "Invoice 7", "Ärger in Köln"}},  // missing is false
      {Prop(RELOP_LT, &one), {"Ärger in Köln"}},
      {Prop(RELOP_GE, &one), {"Order 100 Lisbon", "order 101 porto", "Invoice 7", "Re: Order 100"}},
      {Prop(RELOP_GT, &longAsDouble), {"Order 100 Lisbon", "Re: Order 100"}},
      {Prop(RELOP_EQ, &note), {"Order 100 Lisbon", "Ärger in Köln", "Order_102", "Re: Order 100"}},
      {Prop(RELOP_LE, &ten), {"Order 100 Lisbon", "Ärger in Köln", "Re: Order 100"}},
      {Prop(RELOP_EQ, &red), {"order 101 porto", "Invoice 7"}},  // any element of a multi-valued property
      {Prop(RELOP_EQ, &textVsNumber), {}},
  };
  // Each pass replaces the previous restriction, so the cases do not narrow one another.
  for (Case& c : cases) EXPECT_EQ(Restricted(c.r), c.expected);
}

TEST_F(TableTest, LikePatternsOnStrings) {
  struct Case {
    const char* pattern;
    std::vector<std::string> expected;
  } cases[] = {
      {"order%", {"Order 100 Lisbon", "order 101 porto", "Order_102"}},
      {"%100%", {"Order 100 Lisbon", "Re: Order 100"}},
      {"Order 10_ %", {"Order 100 Lisbon", "order 101 porto"}},
      {"order_102", {"Order_102"}},  // '_' is one character, here itself
      {"ärger%köln", {"Ärger in Köln"}},  // folding beyond ASCII; % over several characters
      {"_rger in K_ln", {"Ärger in Köln"}},  // '_' is one code point, not one byte
      {"Invoice", {}},  // the whole value must match
      {"%", {"Order 100 Lisbon", "order 101 porto", "Invoice 7", "Ärger in Köln", "Order_102", "Re: Order 100"}},
  };
  for (const Case& c : cases) {
    SPropValue v = Str(PR_SUBJECT, c.pattern);
    // The pattern "Order 10_ %" shows the rules together: it takes "order 101 porto", with '_'
    // standing for the 1 and % for "porto", but not "Order_102", where the pattern's space meets
    // an underscore. An underscore in the data has no special meaning.
    EXPECT_EQ(Restricted(Prop(RELOP_RE, &v)), c.expected) << c.pattern;
  }
}

TEST_F(TableTest, CombinationsExistenceAndUnsupportedKinds) {
  SPropValue two = Num(PR_IMPORTANCE, 2);
  SPropValue like = Str(PR_SUBJECT, "re:%");
  SRestriction parts[2] = {Prop(RELOP_EQ, &two), Prop(RELOP_RE, &like)};
  SRestriction andR{RES_AND, {}}, orR{RES_OR, {}}, notR{RES_NOT, {}}, exist{RES_EXIST, {}};
  // These structures point at parts, and notR at andR, so all of them must stay alive while the
  // restrictions are in use.
  andR.res.resAnd = {2, parts};
  orR.res.resOr = {2, parts};
  notR.res.resNot = {0, &andR};
  exist.res.resExist = {0, PR_IMPORTANCE, 0};
  EXPECT_EQ(Restricted(andR), (std::vector<std::string>{"Re: Order 100"}));
  EXPECT_EQ(Restricted(orR), (std::vector<std::string>{"Order 100 Lisbon", "Re: Order 100"}));
  // Six less the one message that passes the AND. "Order_102" is among the five: its missing
  // importance makes the comparison false, and NOT turns that into true.
  EXPECT_EQ(Restricted(notR).size(), 5u);
  // Here "Order_102" is the one left out, as it has no importance.
  EXPECT_EQ(Restricted(exist).size(), 5u);
  mapixtest::CallLog(true);
  ASSERT_EQ(table->Restrict(&andR, 0), S_OK);
  // The log spells out the restriction as a tree with full property tags. It is read right after
  // the Restrict call, while that is still the last entry.
  EXPECT_EQ(mapixtest::Calls().back(), "IMAPITable::Restrict AND(EQ 0x00170003, RE 0x0037001E)");

  for (ULONG rt : {RES_CONTENT, RES_BITMASK, RES_SIZE, RES_COMPAREPROPS, RES_SUBRESTRICTION, RES_COMMENT}) {
    // Only the kind is filled in and the rest is zero, so the refusal has to come from the kind
    // alone, without following any operand.
    SRestriction r{rt, {}};
    EXPECT_EQ(table->Restrict(&r, 0), MAPI_E_TOO_COMPLEX) << rt;
  }
  SPropValue number = Num(PR_IMPORTANCE, 1);
  // A pattern only makes sense on text, so RELOP_RE with a number is refused in the same way as an
  // unsupported kind.
  SRestriction reOnNumber = Prop(RELOP_RE, &number);
  EXPECT_EQ(table->Restrict(&reOnNumber, 0), MAPI_E_TOO_COMPLEX);
  // A failed Restrict keeps the previous one; NULL removes it.
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"Re: Order 100"}));
  // Shows that the filter is really gone: all six messages are back below.
  ASSERT_EQ(table->Restrict(nullptr, 0), S_OK);
  EXPECT_EQ(Subjects().size(), 6u);
}

// Restrictions over a large folder are evaluated object by object while its
// property rows are read: every object is judged on its own values only,
// objects without any of the properties count too, and messages of another
// folder interleaved with them never show.
TEST_F(TableTest, RestrictionsOverLargeFoldersJudgeEachObjectOnItsOwnValues) {
  std::string error;
  ASSERT_TRUE(fx::Store("jane.db", "private", {"Top of Information Store\\Many", "Top of Information Store\\Other"},
                        {}, {}, error))
      << error;
  constexpr int kCount = 150;
  // The gaps follow different steps, 4 and 5, so every combination occurs. Message 4 lacks only
  // the importance, 5 only the subject, and 0, 20, 40 and so on lack both.
  auto hasImportance = [](int k) { return k % 4 != 0; };
  auto hasSubject = [](int k) { return k % 5 != 0; };
  for (int k = 0; k < kCount; ++k) {
    // The priority holds the message's number, which lets a returned row be matched to the k it
    // came from.
    fx::Props props = {fx::L(PR_PRIORITY, k)};
    if (hasImportance(k)) props.push_back(fx::L(PR_IMPORTANCE, k % 3));
    if (hasSubject(k)) props.push_back(fx::S(PR_SUBJECT, "S" + std::to_string(k)));
    ASSERT_TRUE(fx::Message("jane.db", "Top of Information Store\\Many", props, {}, {}, false, error)) << error;
    // Written after each message of "Many", so the two folders' messages alternate in the store.
    // Each has importance 2 and would pass the third case if it were wrongly counted.
    ASSERT_TRUE(fx::Message("jane.db", "Top of Information Store\\Other", {fx::L(PR_IMPORTANCE, 2)}, {}, {}, false,
                            error));
  }
  {
    Ref<IMAPIFolder> ipm(OpenSpecial(PR_IPM_SUBTREE_ENTRYID));
    Ref<IMAPIFolder> many;
    Arg folder("Many");
    ASSERT_EQ(ipm->CreateFolder(FOLDER_GENERIC, folder.get(), nullptr, nullptr, OPEN_IF_EXISTS, many.put()), S_OK);
    Ref<IMAPITable> table;
    ASSERT_EQ(many->GetContentsTable(0, table.put()), S_OK);
    SizedSPropTagArray<1> cols = {1, {PR_PRIORITY}};
    SPropValue two = Num(PR_IMPORTANCE, 2);
    SRestriction exImportance{RES_EXIST, {}}, exSubject{RES_EXIST, {}}, noImportance{RES_NOT, {}},
        noSubject{RES_NOT, {}}, isTwo = Prop(RELOP_EQ, &two);
    exImportance.res.resExist = {0, PR_IMPORTANCE, 0};
    exSubject.res.resExist = {0, PR_SUBJECT, 0};
    noImportance.res.resNot = {0, &exImportance};
    noSubject.res.resNot = {0, &exSubject};
    // The arrays hold copies of the outer restrictions, but the NOT entries still point at
    // exImportance and exSubject, which must stay in scope.
    SRestriction both[2] = {exSubject, noImportance}, either[2] = {isTwo, noSubject};
    SRestriction andR{RES_AND, {}}, orR{RES_OR, {}};
    andR.res.resAnd = {2, both};
    orR.res.resOr = {2, either};
    struct Case {
      const char* name;
      SRestriction* r;
      std::function<bool(int)> expected;
    } cases[] = {
        {"no importance", &noImportance, [&](int k) { return !hasImportance(k); }},
        {"subject, no importance", &andR, [&](int k) { return hasSubject(k) && !hasImportance(k); }},
        {"importance 2 or no subject", &orR,
         [&](int k) { return (hasImportance(k) && k % 3 == 2) || !hasSubject(k); }},
    };
    // Message 8 shows why importance is tested for presence first: 8 % 3 is 2, but 8 is a multiple
    // of 4 and so was stored without importance. It has a subject as well, so it must not pass the
    // third case.
    for (const Case& c : cases) {
      SRowSet* rows = nullptr;
      ASSERT_EQ(HrQueryAllRows(table.get(), cols.get(), c.r, nullptr, 0, &rows), S_OK) << c.name;
      std::vector<LONG> got, want;
      for (ULONG j = 0; j < rows->cRows; ++j) got.push_back(rows->aRow[j].lpProps[0].Value.l);
      FreeProws(rows);
      for (int k = 0; k < kCount; ++k)
        if (c.expected(k)) want.push_back(k);
      // Compares order as well as content: rows are expected in the order the messages were
      // created.
      EXPECT_EQ(got, want) << c.name;
    }
  }
}

// A restricted table whose first read asks for a few rows, and then for
// the rest, gives every row passing once, in order, whether the first ones
// come at the folder's start, after more messages than a first read looks
// at, or not at all; a count asked for after a first read is the whole one.
TEST_F(TableTest, AFirstReadOfAFewRowsAndThenTheRestGiveTheWholeTable) {
  std::string error;
  ASSERT_TRUE(fx::Store("jane.db", "private", {"Top of Information Store\\Many"}, {}, {}, error)) << error;
  // Gives 1,200 notes, 400 of them with importance 2, followed by 200 posts. The first match for
  // importance 1 is therefore message 1200.
  constexpr int kCount = 1400;
  // Messages 0-1199 are notes, every third of them with importance 2; the
  // posts after them each have importance 1.
  auto isNote = [](int k) { return k < 1200; };
  for (int k = 0; k < kCount; ++k) {
    fx::Props props = {fx::L(PR_PRIORITY, k), fx::S(PR_MESSAGE_CLASS, isNote(k) ? "IPM.Note" : "IPM.Post"),
                       fx::L(PR_IMPORTANCE, isNote(k) ? (k % 3 == 0 ? 2 : 0) : 1)};
    ASSERT_TRUE(fx::Message("jane.db", "Top of Information Store\\Many", props, {}, {}, false, error)) << error;
  }
  Ref<IMAPIFolder> ipm(OpenSpecial(PR_IPM_SUBTREE_ENTRYID));
  Ref<IMAPIFolder> many;
  Arg folder("Many");
  ASSERT_EQ(ipm->CreateFolder(FOLDER_GENERIC, folder.get(), nullptr, nullptr, OPEN_IF_EXISTS, many.put()), S_OK);
  SPropValue note = Str(PR_MESSAGE_CLASS, "IPM.Note"), post = Str(PR_MESSAGE_CLASS, "IPM.Task");
  SPropValue two = Num(PR_IMPORTANCE, 2), one = Num(PR_IMPORTANCE, 1);
  SRestriction isNoteR = Prop(RELOP_EQ, &note), isTwo = Prop(RELOP_EQ, &two), isOne = Prop(RELOP_EQ, &one),
               none = Prop(RELOP_EQ, &post);
  struct Case {
    const char* name;
    SRestriction* r;
    std::function<bool(int)> passes;
  } cases[] = {
      {"every note", &isNoteR, isNote},
      {"importance 2", &isTwo, [&](int k) { return isNote(k) && k % 3 == 0; }},
      {"importance 1, after 1,200 others", &isOne, [&](int k) { return !isNote(k); }},
      {"no message", &none, [](int) { return false; }},
  };
  SizedSPropTagArray<1> cols = {1, {PR_PRIORITY}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<LONG> want;
    for (int k = 0; k < kCount; ++k)
      if (c.passes(k)) want.push_back(k);
    // Both runs read the same rows. The second also asks for the count after the first read, to
    // show that counting neither disturbs the cursor nor loses rows.
    for (bool countFirst : {false, true}) {
      // A new table for each run; reusing one would mean that its first read had already happened.
      Ref<IMAPITable> t;
      ASSERT_EQ(many->GetContentsTable(0, t.put()), S_OK);
      ASSERT_EQ(t->SetColumns(cols.get(), 0), S_OK);
      ASSERT_EQ(t->Restrict(c.r, 0), S_OK);
      std::vector<LONG> got;
      bool counted = false;
      // The first four reads ask for 504 rows in all, and 5000 covers whatever is left. For the
      // 1,200 notes that is 504 and then 696. The last read, past the end, must add nothing and
      // still succeed.
      for (LONG ask : {1, 1, 2, 500, 5000, 10}) {
        SRowSet* rows = nullptr;
        ASSERT_EQ(t->QueryRows(ask, 0, &rows), S_OK);
        for (ULONG j = 0; j < rows->cRows; ++j) got.push_back(rows->aRow[j].lpProps[0].Value.l);
        FreeProws(rows);
        if (countFirst && !counted) {
          ULONG count = 0;
          ASSERT_EQ(t->GetRowCount(0, &count), S_OK);
          // At this point at most one row has been read, yet the count must cover all that pass.
          EXPECT_EQ(count, want.size());
          counted = true;
        }
      }
      // A row given twice, skipped or out of order would make the lists differ.
      EXPECT_EQ(got, want);
    }
  }
}

TEST_F(TableTest, SortsAreStableMultiKeyWithMissingFirst) {
  // Importance decides first, highest on top, and the subject orders messages of equal importance:
  // "Invoice 7" comes before "order 101 porto", both at 1. The message without importance comes
  // last, since a missing value ranks below 0 and the order is descending.
  SizedSSortOrderSet<2> sort = {2, 0, 0, {{PR_IMPORTANCE, TABLE_SORT_DESCEND}, {PR_SUBJECT, TABLE_SORT_ASCEND}}};
  ASSERT_EQ(table->SortTable(sort.get(), TBL_BATCH), S_OK);
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"Order 100 Lisbon", "Re: Order 100", "Invoice 7", "order 101 porto",
                                                  "Ärger in Köln", "Order_102"}));
  SizedSSortOrderSet<1> byAmount = {1, 0, 0, {{PR_AMOUNT, TABLE_SORT_ASCEND}}};
  ASSERT_EQ(table->SortTable(byAmount.get(), 0), S_OK);
  // Equal amounts keep the order they had (stable).
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"Ärger in Köln", "Order 100 Lisbon", "Re: Order 100", "Order_102",
                                                  "order 101 porto", "Invoice 7"}));
  SizedSSortOrderSet<1> importance = {1, 0, 0, {{PR_IMPORTANCE, TABLE_SORT_ASCEND}}};
  ASSERT_EQ(table->SortTable(importance.get(), 0), S_OK);
  // In ascending order the same missing value comes first.
  EXPECT_EQ(Subjects().front(), "Order_102");
  // The second number asks for one category, that is, grouped rows, which the table refuses.
  SizedSSortOrderSet<1> categories = {1, 1, 0, {{PR_SUBJECT, TABLE_SORT_ASCEND}}};
  EXPECT_EQ(table->SortTable(categories.get(), 0), MAPI_E_TOO_COMPLEX);
}

TEST_F(TableTest, SnapshotSeekAndCounts) {
  ULONG count = 0;
  ASSERT_EQ(table->GetRowCount(0, &count), S_OK);
  EXPECT_EQ(count, 6u);
  LONG sought = 0;
  ASSERT_EQ(table->SeekRow(BOOKMARK_END, -2, &sought), S_OK);
  // SeekRow reports the rows actually moved, negative when going back. Two back from the end of
  // six rows is row 4, as QueryPosition confirms.
  EXPECT_EQ(sought, -2);
  ULONG row = 0, num = 0, den = 0;
  ASSERT_EQ(table->QueryPosition(&row, &num, &den), S_OK);
  EXPECT_EQ(row, 4u);
  EXPECT_EQ(den, 6u);
  ASSERT_EQ(table->SeekRow(BOOKMARK_CURRENT, 10, &sought), S_OK);
  // Ten rows forward from row 4 would pass the end, so the cursor stops at 6 and the reported move
  // is 2. Running past the end is not an error.
  EXPECT_EQ(sought, 2);
  ASSERT_EQ(table->SeekRow(BOOKMARK_BEGINNING, 0, nullptr), S_OK);

  // Deleting each row while reading does not move the cursor.
  std::vector<std::string> seen;
  while (true) {
    SRowSet* rows = nullptr;
    ASSERT_EQ(table->QueryRows(1, 0, &rows), S_OK);
    if (rows->cRows == 0) {
      FreeProws(rows);
      break;
    }
    seen.push_back(rows->aRow[0].lpProps[0].Value.lpszA);
    // Copies only the length and pointer; the bytes still belong to rows, so FreeProws has to wait
    // until DeleteMessages has used them.
    SBinary eid = rows->aRow[0].lpProps[2].Value.bin;
    ENTRYLIST list{1, &eid};
    EXPECT_EQ(orders->DeleteMessages(&list, 0, nullptr, 0), S_OK);
    FreeProws(rows);
  }
  // If the cursor counted positions in a list that shrinks with each delete, every second message
  // would be skipped and only three seen.
  EXPECT_EQ(seen.size(), 6u);
  // Rewinding and reading again shows the deletes: nothing is left.
  EXPECT_EQ(Subjects().size(), 0u);
}

TEST_F(TableTest, QueryAllRowsAndTheirLimits) {
  SRowSet* rows = nullptr;
  // The limit is one less than the six rows, and the call fails rather than returning the first
  // five. A limit of exactly 6 passes below, and 0 elsewhere means no limit.
  EXPECT_EQ(HrQueryAllRows(table.get(), nullptr, nullptr, nullptr, 5, &rows), MAPI_E_TABLE_TOO_BIG);
  SizedSPropTagArray<2> cols = {2, {PR_SUBJECT, PROP_TAG(PT_LONG, 0x6699)}};
  ASSERT_EQ(HrQueryAllRows(table.get(), cols.get(), nullptr, nullptr, 6, &rows), S_OK);
  ASSERT_EQ(rows->cRows, 6u);
  // No message has property 0x6699. The column keeps its place in the row, but its type becomes
  // PT_ERROR and its value the reason, so callers must check the tag before reading the value.
  EXPECT_EQ(rows->aRow[0].lpProps[1].ulPropTag, PROP_TAG(PT_ERROR, 0x6699));
  EXPECT_EQ(rows->aRow[0].lpProps[1].Value.err, MAPI_E_NOT_FOUND);
  FreeProws(rows);
  // HrQueryAllRows reads through QueryRows, so a fault planted there must come out unchanged as
  // its own result.
  mapixtest::FailCall("IMAPITable::QueryRows", 1, MAPI_E_USER_CANCEL);
  EXPECT_EQ(HrQueryAllRows(table.get(), nullptr, nullptr, nullptr, 0, &rows), MAPI_E_USER_CANCEL);
  // Asking for zero rows is an invalid argument, not an empty result that could be mistaken for
  // the end of the table.
  EXPECT_EQ(table->QueryRows(0, 0, &rows), E_INVALIDARG);
}

}  // namespace
}  // namespace mapixtests
