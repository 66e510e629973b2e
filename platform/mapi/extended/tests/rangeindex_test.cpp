// Ranges answered through ordered indexes: comparisons of times and integers
// (alone, in an AND with other restrictions, two on one property) read only
// the messages inside the range and give the rows a full read of the folder
// gives, sorted or not: for the modification and creation times every
// message has, and for stored times and integers with boundaries equal to
// stored values, messages without the property, values of other types under
// the same property and multi-valued times; a time changed by another
// session is found at its new value only; an upgraded store answers the same.
#include <sqlite3.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/mapi/extended/tests/mapix_test.h"
#include "platform/mapi/extended/tests/store_file_sql.h"

namespace mapixtests {
namespace {

constexpr ULONG PR_DUE_TIME = PROP_TAG(PT_SYSTIME, 0x6620);
constexpr ULONG PR_DUE_DOUBLE = PROP_TAG(PT_DOUBLE, 0x6620);
constexpr ULONG PR_DUE_MV = PROP_TAG(PT_SYSTIME | MV_FLAG, 0x6620);
constexpr ULONG PR_RANK_LONG = PROP_TAG(PT_LONG, 0x6621);
constexpr ULONG PR_RANK_I8 = PROP_TAG(PT_I8, 0x6621);
constexpr ULONG PR_RANK_DOUBLE = PROP_TAG(PT_DOUBLE, 0x6621);
constexpr std::int64_t kBase = 133000000000000000;  // a time of 2022
constexpr std::int64_t kHour = 36000000000;
constexpr int kMessages = 60;

std::int64_t Due(int k) { return kBase + (k / 2) * kHour; }  // two messages share each time

SPropValue TimeValue(ULONG tag, std::int64_t ticks) {
  SPropValue v{};
  v.ulPropTag = tag;
  v.Value.ft.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) & 0xFFFFFFFFu);
  v.Value.ft.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
  return v;
}

// A restriction tree whose nodes keep their addresses.
class Tree {
 public:
  SRestriction* Prop(ULONG relop, SPropValue value) {
    m_values.push_back(value);
    SRestriction& r = m_nodes.emplace_back();
    r.rt = RES_PROPERTY;
    r.res.resProperty = {relop, value.ulPropTag, &m_values.back()};
    return &r;
  }
  SRestriction* Join(ULONG rt, const std::vector<SRestriction*>& kids) {
    std::vector<SRestriction>& array = m_arrays.emplace_back();
    for (SRestriction* k : kids) array.push_back(*k);
    SRestriction& r = m_nodes.emplace_back();
    r.rt = rt;
    r.res.resAnd = {static_cast<ULONG>(array.size()), array.data()};
    return &r;
  }
  SRestriction* Not(SRestriction* kid) {
    SRestriction& r = m_nodes.emplace_back();
    r.rt = RES_NOT;
    r.res.resNot = {0, kid};
    return &r;
  }
  void SetRoot(SRestriction* r) { m_root = r; }
  const SRestriction* root() const { return m_root; }

 private:
  std::deque<SPropValue> m_values;
  std::deque<SRestriction> m_nodes;
  std::deque<std::vector<SRestriction>> m_arrays;
  SRestriction* m_root = nullptr;
};

struct Case {
  std::string what;
  std::shared_ptr<Tree> tree;
  long rows;  // -1: only compared with the full pass
};

class RangeIndexTest : public MapixTest {
 protected:
  void SetUp() override {
    MapixTest::SetUp();
    std::string error;
    ASSERT_TRUE(fx::Store("jane.db", "private", {"Top of Information Store\\Due", "Top of Information Store\\Elsewhere"},
                          {}, {}, error))
        << error;
    for (int k = 0; k < kMessages; ++k) {
      fx::Props props = {fx::S(PR_SUBJECT, "m" + std::to_string(k)), fx::L(PR_PRIORITY, k % 3)};
      if (k % 10 == 3) {
        props.push_back(fx::D(PR_DUE_DOUBLE, Due(k)));
      } else if (k % 15 == 7) {
        fx::Prop due{PR_DUE_MV, {}};
        due.value.type = PT_SYSTIME | MV_FLAG;
        due.value.mv = {impl::Time(static_cast<std::uint64_t>(Due(k))),
                        impl::Time(static_cast<std::uint64_t>(Due(k + 40)))};
        props.push_back(due);
      } else if (k % 6 != 5) {  // every sixth message has no due time
        props.push_back(fx::L(PR_DUE_TIME, Due(k)));
      }
      if (k == 13) props.push_back(fx::D(PR_RANK_DOUBLE, 4.5));
      else props.push_back(fx::L(k % 4 ? PR_RANK_LONG : PR_RANK_I8, k % 9));
      ASSERT_TRUE(fx::Message("jane.db", "Top of Information Store\\Due", props, {}, {}, false, error)) << error;
    }
    for (int k = 0; k < 3; ++k)
      ASSERT_TRUE(fx::Message("jane.db", "Top of Information Store\\Elsewhere",
                              {fx::S(PR_SUBJECT, "far"), fx::L(PR_DUE_TIME, Due(k))}, {}, {}, false, error));
    ReadModified();
    Prime();
  }

  IMAPIFolder* Open(const char* name) { return OpenIpmFolder(name); }

  // The modification times of the fixture's messages, in creation order.
  void ReadModified() {
    Ref<IMAPIFolder> due(Open("Due"));
    Ref<IMAPITable> table;
    ASSERT_EQ(due->GetContentsTable(0, table.put()), S_OK);
    SizedSPropTagArray<1> cols = {1, {PR_LAST_MODIFICATION_TIME}};
    SRowSet* rows = nullptr;
    ASSERT_EQ(HrQueryAllRows(table.get(), cols.get(), nullptr, nullptr, 0, &rows), S_OK);
    modified.clear();
    for (ULONG k = 0; k < rows->cRows; ++k) {
      const FILETIME& ft = rows->aRow[k].lpProps[0].Value.ft;
      modified.push_back(static_cast<std::int64_t>((std::uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime));
    }
    FreeProws(rows);
    ASSERT_EQ(modified.size(), std::size_t(kMessages));
  }

  // Restricts by every case, then saves a message elsewhere: the store
  // keeps ordered keys only for properties that were restricted by a range,
  // and adds them with the next write.
  void Prime() {
    {
      Ref<IMAPIFolder> due(Open("Due"));
      for (Case& c : Cases()) Rows(due.get(), c.tree->root(), false);
    }
    Ref<IMAPIFolder> elsewhere(Open("Elsewhere"));
    Ref<IMessage> message;
    ASSERT_EQ(elsewhere->CreateMessage(nullptr, 0, message.put()), S_OK);
    SPropValue subject = Str(PR_SUBJECT, "Primer");
    ASSERT_EQ(message->SetProps(1, &subject, nullptr), S_OK);
    ASSERT_EQ(message->SaveChanges(0), S_OK);
  }

  // The subjects of the rows passing r, unsorted or by priority (descending)
  // then due time.
  std::vector<std::string> Rows(IMAPIFolder* folder, const SRestriction* r, bool sorted, HRESULT want = S_OK) {
    Ref<IMAPITable> table;
    EXPECT_EQ(folder->GetContentsTable(0, table.put()), S_OK);
    SizedSPropTagArray<2> cols = {2, {PR_SUBJECT, PR_LAST_MODIFICATION_TIME}};
    SizedSSortOrderSet<2> order = {2, 0, 0, {{PR_PRIORITY, TABLE_SORT_DESCEND}, {PR_DUE_TIME, TABLE_SORT_ASCEND}}};
    SRowSet* rows = nullptr;
    EXPECT_EQ(HrQueryAllRows(table.get(), cols.get(), const_cast<SRestriction*>(r), sorted ? order.get() : nullptr, 0,
                             &rows),
              want);
    std::vector<std::string> out;
    for (ULONG k = 0; rows && k < rows->cRows; ++k) {
      const SPropValue& v = rows->aRow[k].lpProps[0];
      out.push_back(PROP_TYPE(v.ulPropTag) == PT_STRING8 ? v.Value.lpszA : "-");
    }
    FreeProws(rows);
    return out;
  }

  // The same restriction read by the full pass: NOT(NOT(r)) passes the same
  // rows, and no index narrows it.
  std::vector<std::string> FullPass(IMAPIFolder* folder, const SRestriction* r, bool sorted) {
    SRestriction inner{}, outer{};
    inner.rt = outer.rt = RES_NOT;
    inner.res.resNot = {0, const_cast<SRestriction*>(r)};
    outer.res.resNot = {0, &inner};
    return Rows(folder, &outer, sorted);
  }

  std::vector<Case> Cases() {
    std::vector<Case> cases;
    auto add = [&](std::string what, long rows, auto build) {
      auto tree = std::make_shared<Tree>();
      tree->SetRoot(build(*tree));
      cases.push_back({std::move(what), tree, rows});
    };
    const std::int64_t m20 = modified[20], m40 = modified[40], last = modified.back();
    auto mod = [](std::int64_t t) { return TimeValue(PR_LAST_MODIFICATION_TIME, t); };
    add("modified after a stored time", 39, [&](Tree& t) { return t.Prop(RELOP_GT, mod(m20)); });
    add("modified at or after a stored time", 40, [&](Tree& t) { return t.Prop(RELOP_GE, mod(m20)); });
    add("modified before a stored time", 20, [&](Tree& t) { return t.Prop(RELOP_LT, mod(m20)); });
    add("modified at or before a stored time", 21, [&](Tree& t) { return t.Prop(RELOP_LE, mod(m20)); });
    add("modified at a stored time", 1, [&](Tree& t) { return t.Prop(RELOP_EQ, mod(m20)); });
    add("modified after the last save", 0, [&](Tree& t) { return t.Prop(RELOP_GT, mod(last)); });
    add("modified between two stored times", 20,
        [&](Tree& t) { return t.Join(RES_AND, {t.Prop(RELOP_GE, mod(m20)), t.Prop(RELOP_LT, mod(m40))}); });
    add("modified after, with an equality and a negation", 12, [&](Tree& t) {
      return t.Join(RES_AND, {t.Prop(RELOP_GT, mod(m20)), t.Prop(RELOP_EQ, Num(PR_PRIORITY, 1)),
                              t.Not(t.Prop(RELOP_EQ, Str(PR_SUBJECT, "m22")))});
    });
    add("created after a stored time", -1,
        [&](Tree& t) { return t.Prop(RELOP_GT, TimeValue(PR_CREATION_TIME, m40)); });
    add("modified after, as an OR of one member", 39,
        [&](Tree& t) { return t.Join(RES_OR, {t.Prop(RELOP_GT, mod(m20))}); });

    auto due = [](std::int64_t ticks) { return TimeValue(PR_DUE_TIME, ticks); };
    // Due(k) is held by messages 2j and 2j+1 (with k = 2j), under times,
    // doubles and multi-valued times; every sixth message has none.
    add("due after a stored time", -1, [&](Tree& t) { return t.Prop(RELOP_GT, due(Due(20))); });
    add("due at or after a stored time", -1, [&](Tree& t) { return t.Prop(RELOP_GE, due(Due(20))); });
    add("due before a stored time", -1, [&](Tree& t) { return t.Prop(RELOP_LT, due(Due(20))); });
    add("due at or before a stored time", -1, [&](Tree& t) { return t.Prop(RELOP_LE, due(Due(20))); });
    add("due at a stored time", 2, [&](Tree& t) { return t.Prop(RELOP_EQ, due(Due(20))); });
    add("due at an element of a multi-valued time", 1, [&](Tree& t) { return t.Prop(RELOP_EQ, due(Due(62))); });
    // Each comparison is met by any element of a multi-valued time, not
    // necessarily the same one.
    add("due within a window", 5, [&](Tree& t) {
      return t.Join(RES_AND, {t.Prop(RELOP_GE, due(Due(10))), t.Prop(RELOP_LE, due(Due(14)))});
    });
    add("due in a window no value falls in, met by two elements", 2, [&](Tree& t) {
      return t.Join(RES_AND, {t.Prop(RELOP_GT, due(Due(30))), t.Prop(RELOP_LT, due(Due(30)))});
    });
    add("due before any time", -1, [&](Tree& t) { return t.Prop(RELOP_LT, due(kBase)); });
    add("due and modified ranges together", -1, [&](Tree& t) {
      return t.Join(RES_AND, {t.Prop(RELOP_GE, due(Due(30))), t.Prop(RELOP_LT, mod(m40))});
    });
    add("rank below a stored integer", -1, [&](Tree& t) { return t.Prop(RELOP_LT, Num(PR_RANK_LONG, 5)); });
    add("rank above a stored integer, compared with a double", -1,
        [&](Tree& t) { return t.Prop(RELOP_GT, Num(PR_RANK_LONG, 4)); });
    add("rank against a time", -1,
        [&](Tree& t) { return t.Prop(RELOP_GE, TimeValue(PROP_TAG(PT_SYSTIME, 0x6621), 7)); });
    add("a range on a text property", 0,
        [&](Tree& t) { return t.Prop(RELOP_GT, Num(PROP_TAG(PT_LONG, PROP_ID(PR_SUBJECT)), 0)); });
    return cases;
  }

  // Each case's rows through the indexes, checked against the full pass.
  std::vector<std::vector<std::string>> ReadCases() {
    Ref<IMAPIFolder> due(Open("Due"));
    std::vector<std::vector<std::string>> out;
    for (Case& c : Cases()) {
      for (bool sorted : {false, true}) {
        std::vector<std::string> indexed = Rows(due.get(), c.tree->root(), sorted);
        if (c.rows >= 0) {
          EXPECT_EQ(static_cast<long>(indexed.size()), c.rows) << c.what;
        }
        EXPECT_EQ(indexed, FullPass(due.get(), c.tree->root(), sorted)) << c.what;
        out.push_back(std::move(indexed));
      }
    }
    return out;
  }

  void Sql(const std::string& sql) { StoreFileSql(sql); }
  std::string Scalar(const std::string& sql) { return StoreFileScalar(sql); }
  void CloseAll() {
    store.reset();
    session->Logoff(0, 0, 0);
    session.reset();
  }

  std::vector<std::int64_t> modified;
};

TEST_F(RangeIndexTest, RangesFromTheIndexesMatchTheFullPass) {
  ReadCases();
  // The stored ranges went through the ordered keys: without them a range
  // finds none of the times.
  EXPECT_NE(Scalar("SELECT count(*) FROM ordered_keys WHERE prop=" + std::to_string(PROP_ID(PR_DUE_TIME))), "0");
  Sql("DELETE FROM ordered_keys WHERE ordered=1 AND prop=" + std::to_string(PROP_ID(PR_DUE_TIME)));
  Ref<IMAPIFolder> due(Open("Due"));
  Tree t;
  SRestriction* at20 = t.Prop(RELOP_EQ, TimeValue(PR_DUE_TIME, Due(20)));
  EXPECT_EQ(Rows(due.get(), at20, false).size(), 0u);
  EXPECT_EQ(FullPass(due.get(), at20, false).size(), 2u);
}

TEST_F(RangeIndexTest, ATimeChangedByAnotherSessionIsFoundAtItsNewValueOnly) {
  Ref<IMAPIFolder> due(Open("Due"));
  Tree t;
  SRestriction* oldDue = t.Prop(RELOP_EQ, TimeValue(PR_DUE_TIME, Due(0)));
  SRestriction* newDue = t.Prop(RELOP_GE, TimeValue(PR_DUE_TIME, Due(500)));
  SRestriction* changed = t.Prop(RELOP_GT, TimeValue(PR_LAST_MODIFICATION_TIME, modified.back()));
  SRestriction* before = t.Prop(RELOP_LE, TimeValue(PR_LAST_MODIFICATION_TIME, modified.back()));
  ASSERT_EQ(Rows(due.get(), oldDue, false), (std::vector<std::string>{"m0", "m1"}));
  ASSERT_TRUE(Rows(due.get(), changed, false).empty());
  std::string eid;
  {
    Ref<IMAPITable> table;
    ASSERT_EQ(due->GetContentsTable(0, table.put()), S_OK);
    SizedSPropTagArray<1> cols = {1, {PR_ENTRYID}};
    SRowSet* rows = nullptr;
    ASSERT_EQ(HrQueryAllRows(table.get(), cols.get(), oldDue, nullptr, 0, &rows), S_OK);
    eid.assign(reinterpret_cast<char*>(rows->aRow[0].lpProps[0].Value.bin.lpb), rows->aRow[0].lpProps[0].Value.bin.cb);
    FreeProws(rows);
  }
  ASSERT_NO_FATAL_FAILURE(SaveThroughAnotherSession(eid, TimeValue(PR_DUE_TIME, Due(600))));
  EXPECT_EQ(Rows(due.get(), oldDue, false), (std::vector<std::string>{"m1"}));
  EXPECT_EQ(Rows(due.get(), newDue, false), (std::vector<std::string>{"m0"}));
  EXPECT_EQ(Rows(due.get(), changed, false), (std::vector<std::string>{"m0"}));
  std::vector<std::string> unchanged = Rows(due.get(), before, false);
  EXPECT_EQ(unchanged.size(), std::size_t(kMessages - 1));
  EXPECT_EQ(std::count(unchanged.begin(), unchanged.end(), "m0"), 0);

  // A deleted message leaves no ordered keys behind.
  SBinary bin{static_cast<ULONG>(eid.size()), reinterpret_cast<BYTE*>(eid.data())};
  ENTRYLIST list{1, &bin};
  ASSERT_EQ(due->DeleteMessages(&list, 0, nullptr, 0), S_OK);
  EXPECT_TRUE(Rows(due.get(), newDue, false).empty());
  EXPECT_EQ(Scalar("SELECT count(*) FROM ordered_keys WHERE message NOT IN (SELECT id FROM messages)"), "0");
}

TEST_F(RangeIndexTest, AnUpgradedStoreAnswersTheSame) {
  std::vector<std::vector<std::string>> before = ReadCases();
  CloseAll();
  // The file as the value-index layout wrote it: no ordered keys, no folder
  // index by modification time, format 3.
  // Its value keys were named by property alone, for every folder.
  Sql("DROP TABLE ordered_keys; DROP INDEX messages_modified; CREATE TABLE indexed_props(prop INTEGER PRIMARY KEY); "
      "INSERT INTO indexed_props SELECT DISTINCT prop FROM folder_keys WHERE ordered=0; DROP TABLE folder_keys; "
      "UPDATE store_info SET value='3' WHERE key='format'");
  ASSERT_NE(Scalar("SELECT count(*) FROM indexed_props"), "0");
  EXPECT_EQ(ReadCases(), before);  // stored ranges read in full until the next write
  EXPECT_EQ(Scalar("SELECT value FROM store_info WHERE key='format'"), "4");
  EXPECT_EQ(Scalar("SELECT count(*) FROM sqlite_master WHERE name='messages_modified'"), "1");
  EXPECT_EQ(Scalar("SELECT count(*) FROM sqlite_master WHERE name='indexed_props'"), "0");
  Prime();
  EXPECT_EQ(ReadCases(), before);
  EXPECT_NE(Scalar("SELECT count(*) FROM ordered_keys"), "0");
}

}  // namespace
}  // namespace mapixtests
