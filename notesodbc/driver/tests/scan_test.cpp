// Scans: formula searches over a form, view walks in both directions across
// several read buffers, keyed lookups (matches, no match, a failing lookup),
// categorised views read through themselves and response walks.
// The Notes headers come first: the ODBC headers define BOOL as a macro.
#include "platform/notes/fixtures.h"
#include "platform/notes/notesapi.h"
#include "platform/notes/testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "notesodbc/driver/notes/notes_access.h"
#include "notesodbc/driver/tests/driver_env.h"

namespace {

using namespace tqnotes;
using tqnsql::FieldInfo;
using tqnsql::ScanState;

// Indexed by i % 3, so document 1 is West, 2 is North and 3 is East. The amounts 3, 6, 9 and 12
// are the East ones.
const char* const kRegions[] = {"East", "West", "North"};

// The database and its ids are static and built once; the tests just read them. The connection
// record and the context are members, so each test starts without errors left from another.
class ScanTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    drivertest::EnsureSetUp();
    db = fx::Database("scan.nsf", "Scan Test");
    ASSERT_NE(db, 0u);
    fx::Form(db, "Orders", {});
    for (int i = 1; i <= 12; ++i) {
      NOTEID id = fx::Document(db, {{"Form", std::string("Orders")}, {"Amount", double(i)},
                                    {"Region", std::string(kRegions[i % 3])}});
      // Documents are created with rising amounts, so this list is at once in creation order and
      // in the order of the view ByAmount.
      byAmount.push_back(id);
      if (i % 3 == 0) east.push_back(id);
    }
    // Has the region East but another form. It would turn up as a fifth match if a keyed lookup
    // did not keep to the view's own documents.
    fx::Document(db, {{"Form", std::string("Other")}, {"Amount", 99.0}, {"Region", std::string("East")}});
    for (int i = 0; i < 520; ++i) many.push_back(fx::Document(db, {{"Form", std::string("Many")}}));
    // The quote and the backslash must be escaped when the form's name is put into a search
    // formula; otherwise the formula breaks or finds nothing.
    quoted = fx::Document(db, {{"Form", std::string("Q\"uo\\te")}});
    fx::View(db, "ByAmount", "SELECT Form = \"Orders\"", {{"Amount", "Amount", "", 1}}, {{"Amount", false, 0}});
    fx::View(db, "ByRegion", "SELECT Form = \"Orders\"", {{"Region", "Region", "", 1}, {"Amount", "Amount", "", 1}},
             {{"Region", false, 0}, {"Amount", false, 0}});
    fx::View(db, "ByCat", "SELECT Form = \"Orders\"", {{"Region", "Region", "", 3}, {"Amount", "Amount", "", 1}},
             {{"Region", false, 7}, {"Amount", false, 0}});
    // No document has this form, so the view exists but is empty.
    fx::View(db, "Nothing", "SELECT Form = \"Nobody\"", {{"Amount", "Amount", "", 0}}, {});
    // A hierarchical view: responses follow their parents.
    topic1 = fx::Document(db, {{"Form", std::string("Topic")}});
    // The Note between the two replies is not kept in a variable. It is there to be passed over
    // when the replies are walked.
    reply1 = fx::Response(db, topic1, {{"Form", std::string("Reply")}});
    fx::Response(db, topic1, {{"Form", std::string("Note")}});
    reply2 = fx::Response(db, topic1, {{"Form", std::string("Reply")}});
    topic2 = fx::Document(db, {{"Form", std::string("Topic")}});
    fx::View(db, "Threads", "SELECT Form = \"Topic\" | Form = \"Reply\" | Form = \"Note\"",
             {{"Form", "Form", "", 0}}, {}, 0);
  }
  static void TearDownTestSuite() { NSFDbClose(db); }
  // The context borrows the address of the record in the same fixture, so both live for the whole
  // test.
  void SetUp() override {
    record.notesDb = db;
    ctx.connection = &record;
    ctx.database = db;
  }
  // The injected failures and the read limit outlast a test, so they are reset here, where it also
  // happens after an ASSERT has ended the test early.
  void TearDown() override {
    test::ClearFailures();
    test::SetReadBufferLimit(0);
  }
  // Every id a scan delivers, from its first fetch on; rc the final result.
  std::vector<uint32_t> Walk(const std::string& relation, const std::string& view, ScanState& scan,
                             const std::vector<const FieldInfo*>& keys = {}, bool descending = false,
                             int* rc = nullptr) {
    std::vector<uint32_t> ids;
    uint32_t id = 0;
    // IsamFetchNote positions the scan and gives the first id, and IsamNextViewNote gives the
    // rest. Result 0 means an id was delivered; anything else ends the loop, and the caller tells
    // the end, 100, from a failure, -1, through rc.
    int r = tqnsql::IsamFetchNote(ctx, relation, view, scan, keys, &id, descending);
    while (r == 0) {
      ids.push_back(id);
      r = tqnsql::IsamNextViewNote(ctx, relation, scan, &id);
    }
    if (rc) *rc = r;
    return ids;
  }
  std::vector<uint32_t> ViewScan(const std::string& relation, const std::string& view,
                                 const std::vector<const FieldInfo*>& keys = {}, bool descending = false,
                                 int* rc = nullptr) {
    ScanState scan;
    // EXPECT is used because ASSERT cannot return from a function with a result. An empty view
    // opens with 100 and would fail here, so such views are opened directly by their test.
    EXPECT_EQ(tqnsql::IsamOpenScan(ctx, relation, view, "", scan), 0) << ctx.errorText;
    auto ids = Walk(relation, view, scan, keys, descending, rc);
    EXPECT_EQ(tqnsql::IsamCloseScan(ctx, scan), 0);
    return ids;
  }
  // Static because SetUpTestSuite fills them before any fixture object exists.
  static DBHANDLE db;
  static std::vector<NOTEID> byAmount, east, many;
  static NOTEID quoted, topic1, reply1, reply2, topic2;
  tqnsql::DbcRecord record;
  tqnsql::IsamContext ctx;
};

DBHANDLE ScanTest::db = 0;
std::vector<NOTEID> ScanTest::byAmount, ScanTest::east, ScanTest::many;
NOTEID ScanTest::quoted = 0, ScanTest::topic1 = 0, ScanTest::reply1 = 0, ScanTest::reply2 = 0, ScanTest::topic2 = 0;

// Makes a key for the Region column. The scans take pointers to keys, so the caller must keep the
// returned object alive during the walk.
FieldInfo TextKey(const std::string& v) {
  FieldInfo k;
  k.fieldName = "Region";
  k.dataType = SQL_VARCHAR;
  k.value.SetText(v);
  return k;
}

TEST_F(ScanTest, FormulaSearchDeliversTheFormsDocumentsInBothDirections) {
  // "Amount > 10" leaves the amounts 11 and 12, which are at index 10 and 11 of byAmount.
  struct Case {
    const char* form;
    const char* condition;
    std::vector<NOTEID> want;
  } cases[] = {
      {"Orders", "", byAmount},
      {"Orders", "Amount > 10", {byAmount[10], byAmount[11]}},
      {"Many", "", many},  // more ids than the first list holds
      {"Q\"uo\\te", "", {quoted}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.form) + " " + c.condition);
    for (bool descending : {false, true}) {
      ScanState scan;
      ASSERT_EQ(tqnsql::IsamOpenScan(ctx, c.form, "", c.condition, scan), 0) << ctx.errorText;
      // The number of matches is known once the scan is open, before anything is fetched.
      EXPECT_EQ(scan.matches, c.want.size());
      int rc = 0;
      auto ids = Walk(c.form, "", scan, {}, descending, &rc);
      EXPECT_EQ(rc, 100);
      auto want = c.want;
      // The search delivers in creation order, so the descending walk must be its exact reverse,
      // including across the 520 ids of Many.
      if (descending) std::reverse(want.begin(), want.end());
      EXPECT_EQ(ids, std::vector<uint32_t>(want.begin(), want.end()));
      EXPECT_EQ(tqnsql::IsamCloseScan(ctx, scan), 0);
    }
  }
}

TEST_F(ScanTest, NothingToDeliverIsNoFailure) {
  ScanState scan;
  // 100 means an empty result. The id list is not kept in that case, and no error is recorded in
  // the context.
  EXPECT_EQ(tqnsql::IsamOpenScan(ctx, "Nobody", "", "", scan), 100);
  EXPECT_FALSE(scan.haveIds);
  EXPECT_EQ(tqnsql::IsamOpenScan(ctx, "Nothing", "Nothing", "", scan), 100);
  EXPECT_EQ(scan.collection, 0);
  EXPECT_FALSE(ctx.errorPresent);
  uint32_t id = 0;
  // A fetch after an empty open is allowed and reports the end again.
  EXPECT_EQ(tqnsql::IsamFetchNote(ctx, "Nothing", "Nothing", scan, {}, &id, false), 100);
}

TEST_F(ScanTest, FailuresAreRecorded) {
  ScanState scan;
  EXPECT_EQ(tqnsql::IsamOpenScan(ctx, "X", "No Such View", "", scan), -1);
  EXPECT_TRUE(ctx.errorPresent);
  // Cleared by hand; otherwise the flag from the missing view would satisfy the check after the
  // bad formula.
  ctx.errorPresent = false;
  EXPECT_EQ(tqnsql::IsamOpenScan(ctx, "Orders", "", "Amount = (", scan), -1);
  EXPECT_TRUE(ctx.errorPresent);
  // A context without connection or database is refused with an error code of its own, for opening
  // and for closing alike.
  tqnsql::IsamContext none;
  EXPECT_EQ(tqnsql::IsamOpenScan(none, "Orders", "", "", scan), -1);
  EXPECT_EQ(none.errorCode, 61671);
  EXPECT_EQ(tqnsql::IsamCloseScan(none, scan), -1);
}

TEST_F(ScanTest, ViewScanAcrossSeveralBuffersInBothDirections) {
  // Limit 0 lifts the restriction, as TearDown uses it. With 20 bytes the twelve documents need
  // three reads, of 5, 5 and 2 ids, and the result must not change.
  for (size_t limit : {0, 20}) {  // 20 bytes: five note ids per read
    SCOPED_TRACE(limit);
    test::SetReadBufferLimit(limit);
    int rc = 0;
    EXPECT_EQ(ViewScan("Orders", "ByAmount", {}, false, &rc), std::vector<uint32_t>(byAmount.begin(), byAmount.end()));
    EXPECT_EQ(rc, 100);
    auto want = byAmount;
    // The descending walk has to start at the last entry and step back over the same buffer
    // borders.
    std::reverse(want.begin(), want.end());
    EXPECT_EQ(ViewScan("Orders", "ByAmount", {}, true, &rc), std::vector<uint32_t>(want.begin(), want.end()));
    EXPECT_EQ(rc, 100);
  }
}

TEST_F(ScanTest, KeyedLookupDeliversExactlyItsMatches) {
  FieldInfo k = TextKey("East");
  // Eight bytes hold two ids, so the four East documents take more than one read. The lookup must
  // stop after its matches although the view goes on with other regions.
  for (size_t limit : {0, 8}) {
    SCOPED_TRACE(limit);
    test::SetReadBufferLimit(limit);
    EXPECT_EQ(ViewScan("Orders", "ByRegion", {&k}), std::vector<uint32_t>(east.begin(), east.end()));
    // A descending lookup starts at the last match, not at the end of the view.
    auto want = east;
    std::reverse(want.begin(), want.end());
    EXPECT_EQ(ViewScan("Orders", "ByRegion", {&k}, true), std::vector<uint32_t>(want.begin(), want.end()));
  }
  FieldInfo missing = TextKey("Nowhere");
  int rc = 0;
  EXPECT_TRUE(ViewScan("Orders", "ByRegion", {&missing}, false, &rc).empty());
  EXPECT_EQ(rc, 100);
  // A key without value that may not be looked up as missing matches nothing.
  FieldInfo null = TextKey("");
  null.value.SetNull();
  // With nullable off, the key is not turned into a search for a missing value; the result is
  // empty and no failure.
  null.nullable = false;
  EXPECT_TRUE(ViewScan("Orders", "ByRegion", {&null}, false, &rc).empty());
  EXPECT_EQ(rc, 100);
}

TEST_F(ScanTest, NumberKeyAndBatches) {
  FieldInfo five;
  five.fieldName = "Amount";
  five.dataType = SQL_FLOAT;
  five.value.SetNumber(5);
  // Amount 5 belongs to the fifth document, index 4.
  EXPECT_EQ(ViewScan("Orders", "ByAmount", {&five}), std::vector<uint32_t>{byAmount[4]});
  // Batches of five over twelve documents, across read buffers of three ids.
  test::SetReadBufferLimit(12);
  ScanState scan;
  ASSERT_EQ(tqnsql::IsamOpenScan(ctx, "Orders", "ByAmount", "", scan), 0);
  std::vector<uint32_t> batch, all;
  std::vector<size_t> sizes;
  int rc = 0;
  // IsamNextBatch also starts the scan, so no fetch comes before it. A batch of five is put
  // together from several reads of three. The short last batch of two still returns 0, and the
  // call after it returns 100.
  while ((rc = tqnsql::IsamNextBatch(ctx, "Orders", "ByAmount", scan, {}, false, 5, &batch)) == 0) {
    sizes.push_back(batch.size());
    all.insert(all.end(), batch.begin(), batch.end());
  }
  EXPECT_EQ(rc, 100);
  EXPECT_EQ(sizes, (std::vector<size_t>{5, 5, 2}));
  EXPECT_EQ(all, std::vector<uint32_t>(byAmount.begin(), byAmount.end()));
  tqnsql::IsamCloseScan(ctx, scan);
}

TEST_F(ScanTest, FailingKeyLookupIsAFailureNotAMatch) {
  FieldInfo k = TextKey("East");
  ScanState scan;
  ASSERT_EQ(tqnsql::IsamOpenScan(ctx, "Orders", "ByRegion", "", scan), 0);
  // Armed after the open, so the failure hits the key lookup itself. It must come back as -1 with
  // the injected code, not as 100, which would pass for a key without matches.
  test::FailCall("NIFFindByKey", 1);
  uint32_t id = 0;
  EXPECT_EQ(tqnsql::IsamFetchNote(ctx, "Orders", "ByRegion", scan, {&k}, &id, false), -1);
  EXPECT_TRUE(ctx.errorPresent);
  EXPECT_EQ(ctx.errorCode, ERR_INJECTED);
  tqnsql::IsamCloseScan(ctx, scan);
}

TEST_F(ScanTest, ViewReadThroughItselfDeliversDocumentsNeverCategories) {
  for (size_t limit : {0, 60}) {
    SCOPED_TRACE(limit);
    test::SetReadBufferLimit(limit);
    int rc = 0;
    auto ids = ViewScan("ByCat", "ByCat", {}, false, &rc);
    EXPECT_EQ(rc, 100) << ctx.errorText;
    EXPECT_EQ(ids.size(), byAmount.size());
    // Category entries are marked in the top two bits of their id, so a document's id must have
    // both clear.
    for (uint32_t id : ids) EXPECT_EQ(id & 0xC0000000u, 0u);
    // The entries come with their item summaries.
    ScanState scan;
    ASSERT_EQ(tqnsql::IsamOpenScan(ctx, "ByCat", "ByCat", "", scan), 0);
    uint32_t id = 0;
    ASSERT_EQ(tqnsql::IsamFetchNote(ctx, "ByCat", "ByCat", scan, {}, &id, false), 0);
    // The current entry belongs to the id delivered last, so it is compared with that id before
    // its summary is used.
    const tqnsql::ViewEntry* e = tqnsql::IsamCurrentEntry(scan);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->noteId, id);
    EXPECT_NE(e->summary.find("Amount"), std::string::npos);
    tqnsql::IsamCloseScan(ctx, scan);
    // The view groups by region, so its order differs from byAmount. Sorting both sides compares
    // which documents came, each exactly once.
    std::vector<uint32_t> sorted = ids, all(byAmount.begin(), byAmount.end());
    std::sort(sorted.begin(), sorted.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(sorted, all);
  }
}

TEST_F(ScanTest, ResponseScanWalksTheParentsResponsesOfItsForm) {
  ScanState parent;
  ASSERT_EQ(tqnsql::IsamOpenScan(ctx, "Threads", "Threads", "", parent), 0);
  uint32_t id = 0;
  ASSERT_EQ(tqnsql::IsamFetchNote(ctx, "Threads", "Threads", parent, {}, &id, false), 0);
  EXPECT_EQ(id, topic1);
  // The responses of the first topic, taken from the parent's entries.
  ScanState child = parent;
  child.responseLevel = 1;
  EXPECT_EQ(tqnsql::IsamOpenScan(ctx, "Reply", "Threads", "", child), 0);
  int rc = 0;
  // The Note lies between the two replies and is a response too, but its form is not Reply, so it
  // is left out.
  EXPECT_EQ(Walk("Reply", "Threads", child, {}, false, &rc), (std::vector<uint32_t>{reply1, reply2}));
  EXPECT_EQ(rc, 100);
  // The parent's own walk passes over the responses to the next main document.
  ASSERT_EQ(tqnsql::IsamNextViewNote(ctx, "Threads", parent, &id), 0);
  EXPECT_EQ(id, topic2);
  EXPECT_EQ(tqnsql::IsamNextViewNote(ctx, "Threads", parent, &id), 100);
  // The child is a copy that took its entries from the parent, so closing the parent is enough
  // here.
  tqnsql::IsamCloseScan(ctx, parent);
}

}  // namespace
