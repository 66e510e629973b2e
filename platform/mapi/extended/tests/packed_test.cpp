// Packed message records: damaged records are refused, contents tables give
// the same rows from records, from property rows (no record, a damaged one,
// values a record does not hold) and from a store of the first layout after
// its upgrade, and a change saved through another connection shows in the
// next table read.
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/mapi/extended/packed.h"
#include "platform/mapi/extended/tests/mapix_test.h"
#include "platform/mapi/extended/tests/store_file_sql.h"

namespace mapixtests {
namespace {

constexpr ULONG PR_KEYWORDS_MV = PROP_TAG(PT_STRING8 | MV_FLAG, 0x6601);
constexpr int kMessages = 150;  // above the size where tables read a folder in one pass

TEST(PackedRecord, HoldsSmallValuesAndRefusesDamage) {
  impl::PropMap props;
  props[PROP_ID(PR_SUBJECT)] = impl::Text("Order 7");
  props[PROP_ID(PR_IMPORTANCE)] = impl::Long(2);
  props[PROP_ID(PR_MESSAGE_DELIVERY_TIME)] = impl::Time(133000000000000000ull);
  props[0x6603] = impl::Long(INT64_MIN, PT_I8);
  props[PROP_ID(PR_BODY)] = impl::Text(std::string(impl::kPackedValueMax + 1, 'b'));
  impl::Value mv;
  mv.type = PT_STRING8 | MV_FLAG;
  mv.mv = {impl::Text("red")};
  props[PROP_ID(PR_KEYWORDS_MV)] = mv;
  std::string record = impl::PackProps(props);

  std::vector<char> asked(65536, 0);
  asked[PROP_ID(PR_SUBJECT)] = asked[PROP_ID(PR_IMPORTANCE)] = asked[PROP_ID(PR_MESSAGE_DELIVERY_TIME)] = 1;
  asked[0x6603] = 1;
  impl::PropMap row;
  row[PROP_ID(PR_PRIORITY)] = impl::Long(5);  // left from an earlier record
  bool held = true;
  ASSERT_TRUE(impl::UnpackProps(record.data(), record.size(), asked, row, held));
  EXPECT_FALSE(held);
  ASSERT_EQ(row.size(), 4u);
  EXPECT_EQ(row[PROP_ID(PR_SUBJECT)].s, "Order 7");
  EXPECT_EQ(row[PROP_ID(PR_IMPORTANCE)].i, 2);
  EXPECT_EQ(row[PROP_ID(PR_MESSAGE_DELIVERY_TIME)].type, ULONG(PT_SYSTIME));
  EXPECT_EQ(row[PROP_ID(PR_MESSAGE_DELIVERY_TIME)].i, 133000000000000000ll);
  EXPECT_EQ(row[0x6603].i, INT64_MIN);
  for (ULONG id : {PROP_ID(PR_BODY), PROP_ID(PR_KEYWORDS_MV)}) {
    std::vector<char> one(65536, 0);
    one[id] = 1;
    ASSERT_TRUE(impl::UnpackProps(record.data(), record.size(), one, row, held));
    EXPECT_TRUE(held) << "a long or multi-valued value is read from its row";
  }

  // Every shorter record, and records whose counts or lengths run past the end.
  for (std::size_t n = 0; n < record.size(); ++n)
    EXPECT_FALSE(impl::UnpackProps(record.data(), n, asked, row, held)) << n << " bytes";
  std::string wrongVersion = record, hugeCount = record, hugeLength = record, trailing = record + "x";
  wrongVersion[0] = 9;
  hugeCount[4] = '\x7F';
  hugeLength[9] = '\x7F';  // the first entry's length
  for (const std::string& bad : {wrongVersion, hugeCount, hugeLength, trailing})
    EXPECT_FALSE(impl::UnpackProps(bad.data(), bad.size(), asked, row, held));
}

class PackedTableTest : public MapixTest {
 protected:
  void SetUp() override {
    MapixTest::SetUp();
    std::string error;
    ASSERT_TRUE(fx::Store("jane.db", "private", {"Top of Information Store\\Many", "Top of Information Store\\Other"},
                          {}, {}, error))
        << error;
    for (int k = 0; k < kMessages; ++k) {
      // Every seventh subject is too long for a record; some messages lack
      // importance; every fifth has keywords (never in a record).
      std::string subject = "Order " + std::to_string(k % 40);
      if (k % 7 == 0) subject += std::string(impl::kPackedValueMax, '+');
      fx::Props props = {fx::S(PR_SUBJECT, subject), fx::L(PR_PRIORITY, k)};
      if (k % 4 != 0) props.push_back(fx::L(PR_IMPORTANCE, k % 3));
      if (k % 5 == 0) {
        fx::Prop kw{PR_KEYWORDS_MV, {}};
        kw.value.type = PT_STRING8 | MV_FLAG;
        kw.value.mv = {impl::Text(k % 2 ? "red" : "blue")};
        props.push_back(kw);
      }
      ASSERT_TRUE(fx::Message("jane.db", "Top of Information Store\\Many", props, {}, {}, false, error)) << error;
      if (k % 10 == 0) {
        ASSERT_TRUE(fx::Message("jane.db", "Top of Information Store\\Other", {fx::L(PR_IMPORTANCE, 1)}, {}, {},
                                false, error));
      }
    }
  }

  IMAPIFolder* Many() { return OpenIpmFolder("Many"); }

  // Each case's rows, one text per row: priority, importance, subject length, keywords.
  std::vector<std::vector<std::string>> ReadCases() {
    Ref<IMAPIFolder> many(Many());
    SPropValue one = Num(PR_IMPORTANCE, 1), like = Str(PR_SUBJECT, "order 1_%");
    SPropValue red{};
    red.ulPropTag = PROP_TAG(PT_STRING8, PROP_ID(PR_KEYWORDS_MV));
    red.Value.lpszA = const_cast<char*>("RED");
    SRestriction parts[3] = {};
    parts[0].rt = parts[1].rt = parts[2].rt = RES_PROPERTY;
    parts[0].res.resProperty = {RELOP_EQ, PR_IMPORTANCE, &one};
    parts[1].res.resProperty = {RELOP_RE, PR_SUBJECT, &like};
    parts[2].res.resProperty = {RELOP_EQ, PR_KEYWORDS_MV, &red};
    SRestriction both{}, either{};
    both.rt = RES_AND;
    both.res.resAnd = {2, parts};
    either.rt = RES_OR;
    either.res.resOr = {2, parts + 1};
    SizedSSortOrderSet<2> bySubject = {2, 0, 0, {{PR_SUBJECT, TABLE_SORT_DESCEND}, {PR_IMPORTANCE, TABLE_SORT_ASCEND}}};
    SizedSSortOrderSet<1> byImportance = {1, 0, 0, {{PR_IMPORTANCE, TABLE_SORT_ASCEND}}};
    struct Case {
      SRestriction* restriction;
      const SSortOrderSet* sort;
    } cases[] = {{nullptr, nullptr}, {&both, bySubject.get()}, {&either, byImportance.get()}, {nullptr, bySubject.get()}};
    SizedSPropTagArray<4> cols = {4, {PR_PRIORITY, PR_IMPORTANCE, PR_SUBJECT, PR_KEYWORDS_MV}};
    std::vector<std::vector<std::string>> out;
    for (const Case& c : cases) {
      Ref<IMAPITable> table;
      EXPECT_EQ(many->GetContentsTable(0, table.put()), S_OK);
      SRowSet* rows = nullptr;
      EXPECT_EQ(HrQueryAllRows(table.get(), cols.get(), c.restriction, c.sort, 0, &rows), S_OK);
      std::vector<std::string> texts;
      for (ULONG r = 0; rows && r < rows->cRows; ++r) {
        const SPropValue* v = rows->aRow[r].lpProps;
        std::string t = std::to_string(v[0].Value.l) + "|";
        t += PROP_TYPE(v[1].ulPropTag) == PT_ERROR ? "-" : std::to_string(v[1].Value.l);
        t += "|" + std::to_string(PROP_TYPE(v[2].ulPropTag) == PT_ERROR ? 0 : std::strlen(v[2].Value.lpszA)) + "|";
        if (PROP_TYPE(v[3].ulPropTag) != PT_ERROR)
          for (ULONG j = 0; j < v[3].Value.MVszA.cValues; ++j) t += std::string(v[3].Value.MVszA.lp[j]) + ",";
        texts.push_back(t);
      }
      FreeProws(rows);
      out.push_back(std::move(texts));
    }
    return out;
  }

  // Runs sql on the store file through a connection of its own.
  void Sql(const std::string& sql) { StoreFileSql(sql); }
  std::string Scalar(const std::string& sql) { return StoreFileScalar(sql); }
};

TEST_F(PackedTableTest, RowsAreTheSameFromRecordsAndFromPropertyRows) {
  std::vector<std::vector<std::string>> fromRecords = ReadCases();
  // The restrictions and sorts reach long subjects and keywords, which only
  // property rows hold.
  ASSERT_EQ(fromRecords[0].size(), static_cast<std::size_t>(kMessages));
  EXPECT_EQ(fromRecords[1].size(), 11u);  // "Order 1x" with importance 1
  EXPECT_EQ(fromRecords[2].size(), 51u);  // "Order 1x" or keyword "red"
  EXPECT_EQ(fromRecords[3].front().substr(0, 3), "49|");  // the long "Order 9+++..." first
  // Sorted by importance, which the restriction does not read: missing first, then ascending.
  std::vector<int> importance;
  for (const std::string& row : fromRecords[2]) {
    std::string field = row.substr(row.find('|') + 1, 1);
    importance.push_back(field == "-" ? -1 : field[0] - '0');
  }
  EXPECT_TRUE(std::is_sorted(importance.begin(), importance.end()));
  EXPECT_EQ(importance.front(), -1);
  EXPECT_EQ(importance.back(), 2);
  // Messages without a record, and with damaged ones, read from their rows.
  Sql("UPDATE messages SET packed=NULL WHERE id%3=0; UPDATE messages SET packed=X'01FFFFFF7F' WHERE id%3=1");
  EXPECT_EQ(ReadCases(), fromRecords);
}

TEST_F(PackedTableTest, AnUpgradedFirstLayoutStoreReadsTheSame) {
  std::vector<std::vector<std::string>> before = ReadCases();
  store.reset();
  session->Logoff(0, 0, 0);
  session.reset();
  // The file as the first layout wrote it: no packed column, format 1.
  Sql("ALTER TABLE messages DROP COLUMN packed; UPDATE store_info SET value='1' WHERE key='format'");
  ASSERT_EQ(Scalar("SELECT count(*) FROM pragma_table_info('messages') WHERE name='packed'"), "0");
  EXPECT_EQ(ReadCases(), before);
  EXPECT_EQ(Scalar("SELECT value FROM store_info WHERE key='format'"), "4");
  EXPECT_EQ(Scalar("SELECT count(*) FROM messages WHERE packed IS NULL"), "0");

  // A file of an unknown later format is refused, not read.
  store.reset();
  session->Logoff(0, 0, 0);
  session.reset();
  Sql("UPDATE store_info SET value='5' WHERE key='format'");
  Ref<IMAPITable> stores;
  EXPECT_EQ(Logon()->GetMsgStoresTable(0, stores.put()), MAPI_E_CORRUPT_DATA);
}

TEST_F(PackedTableTest, ChangesThroughAnotherConnectionShowInTheNextRead) {
  Ref<IMAPIFolder> many(Many());
  Ref<IMAPITable> table;
  ASSERT_EQ(many->GetContentsTable(0, table.put()), S_OK);
  SizedSPropTagArray<3> cols = {3, {PR_ENTRYID, PR_IMPORTANCE, PR_MESSAGE_FLAGS}};
  SPropValue two = Num(PR_IMPORTANCE, 2);
  SRestriction isTwo{};
  isTwo.rt = RES_PROPERTY;
  isTwo.res.resProperty = {RELOP_EQ, PR_IMPORTANCE, &two};
  ASSERT_EQ(table->SetColumns(cols.get(), 0), S_OK);
  ASSERT_EQ(table->Restrict(&isTwo, 0), S_OK);
  SRowSet* rows = nullptr;
  ASSERT_EQ(table->QueryRows(1000, 0, &rows), S_OK);
  ULONG before = rows->cRows;
  ASSERT_GT(before, 0u);
  std::string first(reinterpret_cast<char*>(rows->aRow[0].lpProps[0].Value.bin.lpb), rows->aRow[0].lpProps[0].Value.bin.cb);
  FreeProws(rows);

  // A second session has a connection of its own; the read flag is stored at once.
  ASSERT_NO_FATAL_FAILURE(SaveThroughAnotherSession(first, Num(PR_IMPORTANCE, 0), KEEP_OPEN_READWRITE,
                                                    [](IMessage* m) { ASSERT_EQ(m->SetReadFlag(0), S_OK); }));

  // The next snapshot has one row fewer; the changed message reads its new values.
  ASSERT_EQ(table->SeekRow(BOOKMARK_BEGINNING, 0, nullptr), S_OK);
  ASSERT_EQ(table->QueryRows(1000, 0, &rows), S_OK);
  EXPECT_EQ(rows->cRows, before - 1);
  FreeProws(rows);
  ASSERT_EQ(table->Restrict(nullptr, 0), S_OK);
  ASSERT_EQ(table->QueryRows(1000, 0, &rows), S_OK);
  bool seen = false;
  for (ULONG r = 0; r < rows->cRows; ++r) {
    const SPropValue* v = rows->aRow[r].lpProps;
    if (std::string(reinterpret_cast<char*>(v[0].Value.bin.lpb), v[0].Value.bin.cb) != first) continue;
    seen = true;
    EXPECT_EQ(v[1].Value.l, 0);
    EXPECT_EQ(PROP_TYPE(v[2].ulPropTag), PT_LONG);
    EXPECT_EQ(v[2].Value.l & MSGFLAG_READ, MSGFLAG_READ);
  }
  FreeProws(rows);
  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace mapixtests
