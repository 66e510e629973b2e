// The value index: equality restrictions (alone or in an AND) answered from
// the index give the rows a full read of the folder gives, for texts without
// case (ASCII and not), long texts whose keys collide, multi-valued
// properties, numbers of several types under one property, binary values and
// keys most of the folder shares; an upgraded store answers the same; a value
// changed by another session is found by its new value only; damaged rows
// are read as a full read reads them.
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/mapi/extended/storedb.h"
#include "platform/mapi/extended/tests/mapix_test.h"
#include "platform/mapi/extended/tests/store_file_sql.h"

namespace mapixtests {
namespace {

constexpr ULONG PR_KEYWORDS_MV = PROP_TAG(PT_STRING8 | MV_FLAG, 0x6601);
constexpr ULONG PR_AMOUNT_LONG = PROP_TAG(PT_LONG, 0x6610);
constexpr ULONG PR_AMOUNT_DOUBLE = PROP_TAG(PT_DOUBLE, 0x6610);
constexpr ULONG PR_AMOUNT_I8 = PROP_TAG(PT_I8, 0x6610);
constexpr ULONG PR_TOKEN = PROP_TAG(PT_BINARY, 0x6612);
constexpr ULONG PR_FLAG = PROP_TAG(PT_BOOLEAN, 0x6613);
constexpr int kMessages = 100;
const std::string kLong(300, 'x');  // longer than the part of a text its key takes

// A restriction and the values it points at.
struct Built {
  std::vector<SPropValue> values;
  std::vector<SRestriction> nodes;  // nodes[0] is the root (moves keep the pointers good)
};

class ValueIndexTest : public MapixTest {
 protected:
  void SetUp() override {
    MapixTest::SetUp();
    std::string error;
    ASSERT_TRUE(fx::Store("jane.db", "private", {"Top of Information Store\\Keys", "Top of Information Store\\Elsewhere"},
                          {}, {}, error))
        << error;
    for (int k = 0; k < kMessages; ++k) {
      std::string subject = (k % 2 ? "KEY " : "Key ") + std::to_string(k % 30);
      if (k == 10) subject = "École 1";
      if (k == 11) subject = "éCOLE 1";
      if (k == 12) subject = "ecole 1";
      if (k == 20) subject = kLong + "A";
      if (k == 21) subject = kLong + "a";
      if (k == 22) subject = kLong + "B";
      fx::Props props = {fx::S(PR_MESSAGE_CLASS, k % 10 == 9 ? "IPM.Note.Other" : "IPM.Note"), fx::L(PR_FLAG, k < 80), fx::S(PR_SUBJECT, subject), fx::L(PR_PRIORITY, k % 7),
                         k % 3 == 0   ? fx::D(PR_AMOUNT_DOUBLE, k % 4)
                         : k % 3 == 1 ? fx::L(PR_AMOUNT_I8, k % 4)
                                      : fx::L(PR_AMOUNT_LONG, k % 4)};
      if (k % 5 == 0) {
        fx::Prop kw{PR_KEYWORDS_MV, {}};
        kw.value.type = PT_STRING8 | MV_FLAG;
        kw.value.mv = {impl::Text("blue"), impl::Text(k % 2 ? "Red" : "green"), impl::Text("blue")};
        props.push_back(kw);
      }
      if (k % 7 == 0) props.push_back(fx::B(PR_TOKEN, std::string("\x01\x00", 2) + char('a' + k % 3)));
      ASSERT_TRUE(fx::Message("jane.db", "Top of Information Store\\Keys", props, {}, {}, false, error)) << error;
    }
    for (int k = 0; k < 5; ++k)
      ASSERT_TRUE(fx::Message("jane.db", "Top of Information Store\\Elsewhere",
                              {fx::S(PR_SUBJECT, "Key 3"), fx::L(PR_PRIORITY, 3)}, {}, {}, false, error));
    Prime();
  }

  IMAPIFolder* Open(const char* name) { return OpenIpmFolder(name); }

  // Looks up every case's properties, then saves a message elsewhere: the
  // store keeps keys only for properties that were looked up, and adds them
  // with the next write.
  void Prime() {
    {
      Ref<IMAPIFolder> keys(Keys());
      for (Case& c : Cases()) Rows(keys.get(), &c.restriction.nodes[0], false);
    }
    Ref<IMAPIFolder> elsewhere(Open("Elsewhere"));
    Ref<IMessage> message;
    ASSERT_EQ(elsewhere->CreateMessage(nullptr, 0, message.put()), S_OK);
    SPropValue subject = Str(PR_SUBJECT, "Primer");
    ASSERT_EQ(message->SetProps(1, &subject, nullptr), S_OK);
    ASSERT_EQ(message->SaveChanges(0), S_OK);
  }

  IMAPIFolder* Keys() { return Open("Keys"); }

  // One RES_PROPERTY EQ per (tag, value) pair; more than one (or one under an
  // OR) are joined by join.
  static Built Equal(const std::vector<SPropValue>& values, bool negateLast = false, ULONG join = RES_AND) {
    Built b;
    b.values = values;
    b.nodes.resize(values.size() + 2);
    for (std::size_t k = 0; k < values.size(); ++k) {
      b.nodes[k + 1].rt = RES_PROPERTY;
      b.nodes[k + 1].res.resProperty = {RELOP_EQ, values[k].ulPropTag, &b.values[k]};
    }
    if (values.size() == 1 && join == RES_AND) {
      b.nodes[0] = b.nodes[1];
      return b;
    }
    if (negateLast) {
      b.nodes.back() = b.nodes[values.size()];
      b.nodes[values.size()].rt = RES_NOT;
      b.nodes[values.size()].res.resNot = {0, &b.nodes.back()};
    }
    b.nodes[0].rt = join;
    b.nodes[0].res.resAnd = {static_cast<ULONG>(values.size()), &b.nodes[1]};
    return b;
  }

  // The rows of the restriction (entry id and subject), in the sort's order
  // (by priority then entry id, or none).
  std::vector<std::string> Rows(IMAPIFolder* folder, const SRestriction* r, bool sorted, HRESULT want = S_OK) {
    Ref<IMAPITable> table;
    EXPECT_EQ(folder->GetContentsTable(0, table.put()), S_OK);
    SizedSPropTagArray<2> cols = {2, {PR_ENTRYID, PR_SUBJECT}};
    SizedSSortOrderSet<1> byPriority = {1, 0, 0, {{PR_PRIORITY, TABLE_SORT_DESCEND}}};
    SRowSet* rows = nullptr;
    EXPECT_EQ(HrQueryAllRows(table.get(), cols.get(), const_cast<SRestriction*>(r), sorted ? byPriority.get() : nullptr,
                             0, &rows),
              want);
    std::vector<std::string> out;
    for (ULONG k = 0; rows && k < rows->cRows; ++k) {
      const SPropValue* v = rows->aRow[k].lpProps;
      out.push_back(std::string(reinterpret_cast<char*>(v[0].Value.bin.lpb), v[0].Value.bin.cb) + "|" +
                    (PROP_TYPE(v[1].ulPropTag) == PT_STRING8 ? v[1].Value.lpszA : "-"));
    }
    FreeProws(rows);
    return out;
  }

  // The same restriction read by the full pass: NOT(NOT(r)) passes the same
  // rows, and the index does not narrow it.
  std::vector<std::string> FullPass(IMAPIFolder* folder, const SRestriction* r, bool sorted, HRESULT want = S_OK) {
    SRestriction inner{}, outer{};
    inner.rt = outer.rt = RES_NOT;
    inner.res.resNot = {0, const_cast<SRestriction*>(r)};
    outer.res.resNot = {0, &inner};
    return Rows(folder, &outer, sorted, want);
  }

  struct Case {
    const char* what;
    Built restriction;
    std::size_t rows;
  };
  std::vector<Case> Cases() {
    std::vector<Case> cases;
    static const std::string longLower = kLong + "a", token = std::string("\x01\x00", 2) + "b";
    SPropValue tokenValue{};
    tokenValue.ulPropTag = PR_TOKEN;
    tokenValue.Value.bin = {static_cast<ULONG>(token.size()), reinterpret_cast<BYTE*>(const_cast<char*>(token.data()))};
    SPropValue amount{};
    amount.ulPropTag = PR_AMOUNT_LONG;
    amount.Value.l = 2;
    cases.push_back({"text without case", Equal({Str(PR_SUBJECT, "key 3")}), 4});
    cases.push_back({"text beyond ASCII", Equal({Str(PR_SUBJECT, "ÉCOLE 1")}), 2});
    cases.push_back({"long texts sharing a key", Equal({Str(PR_SUBJECT, longLower.c_str())}), 2});
    cases.push_back({"an element of a multi-valued property",
                     Equal({Str(PROP_TAG(PT_STRING8, PROP_ID(PR_KEYWORDS_MV)), "RED")}), 10});
    cases.push_back({"numbers of three types", Equal({amount}), 25});
    cases.push_back({"binary", Equal({tokenValue}), 5});
    cases.push_back({"a shared key and a narrow one", Equal({Str(PR_MESSAGE_CLASS, "ipm.note"), Str(PR_SUBJECT, "Key 7")}), 4});
    cases.push_back({"two narrow keys", Equal({Str(PR_SUBJECT, "key 3"), Num(PR_PRIORITY, 3)}), 1});
    cases.push_back({"an equality and a negation", Equal({Str(PR_SUBJECT, "Key 7"), Num(PR_PRIORITY, 2)}, true), 3});
    cases.push_back({"a shared key alone", Equal({Str(PR_MESSAGE_CLASS, "IPM.NOTE")}), 90});
    SPropValue flag{};
    flag.ulPropTag = PR_FLAG;
    flag.Value.b = 1;
    cases.push_back({"two shared keys", Equal({Str(PR_MESSAGE_CLASS, "IPM.NOTE"), flag}), 72});
    cases.push_back({"an OR of one member", Equal({Str(PR_SUBJECT, "key 3")}, false, RES_OR), 4});
    cases.push_back({"no such value", Equal({Str(PR_SUBJECT, "Key 30")}), 0});
    cases.push_back({"a number against a text", Equal({Num(PROP_TAG(PT_LONG, PROP_ID(PR_SUBJECT)), 3)}), 0});
    return cases;
  }

  // Each case's rows from the index, checked against the full pass.
  std::vector<std::vector<std::string>> ReadCases() {
    Ref<IMAPIFolder> keys(Keys());
    std::vector<std::vector<std::string>> out;
    for (Case& c : Cases()) {
      for (bool sorted : {false, true}) {
        std::vector<std::string> indexed = Rows(keys.get(), &c.restriction.nodes[0], sorted);
        EXPECT_EQ(indexed.size(), c.rows) << c.what;
        EXPECT_EQ(indexed, FullPass(keys.get(), &c.restriction.nodes[0], sorted)) << c.what;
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
};

TEST_F(ValueIndexTest, EqualitiesFromTheIndexMatchTheFullPass) {
  ReadCases();
  // The lookups went through the index: without its subject keys the
  // subject is found only by the full pass.
  Sql("DELETE FROM value_keys WHERE prop=" + std::to_string(PROP_ID(PR_SUBJECT)));
  Ref<IMAPIFolder> keys(Keys());
  Built key3 = Equal({Str(PR_SUBJECT, "key 3")});
  EXPECT_TRUE(Rows(keys.get(), &key3.nodes[0], false).empty());
  EXPECT_EQ(FullPass(keys.get(), &key3.nodes[0], false).size(), 4u);
}

TEST_F(ValueIndexTest, EachFolderGetsKeysWhenItIsLookedUp) {
  ReadCases();
  // Only the folder looked up has keys; another folder is read in full
  // until its own keys are added with the next write.
  std::string elsewhereId = "(SELECT id FROM folders WHERE name='Elsewhere')";
  EXPECT_EQ(Scalar("SELECT count(*) FROM value_keys WHERE folder=" + elsewhereId), "0");
  Ref<IMAPIFolder> elsewhere(Open("Elsewhere"));
  Built key3 = Equal({Str(PR_SUBJECT, "KEY 3")});
  EXPECT_EQ(Rows(elsewhere.get(), &key3.nodes[0], false).size(), 5u);
  Prime();
  EXPECT_NE(Scalar("SELECT count(*) FROM value_keys WHERE folder=" + elsewhereId), "0");
  EXPECT_EQ(Rows(elsewhere.get(), &key3.nodes[0], false).size(), 5u);
  EXPECT_EQ(Rows(elsewhere.get(), &key3.nodes[0], false), FullPass(elsewhere.get(), &key3.nodes[0], false));
}

TEST_F(ValueIndexTest, AnUpgradedStoreAnswersTheSame) {
  std::vector<std::vector<std::string>> before = ReadCases();
  CloseAll();
  // The file as the packed-record layout wrote it: no value keys, format 2.
  Sql("DROP TABLE value_keys; DROP TABLE folder_keys; DROP TABLE ordered_keys; DROP INDEX messages_modified; "
      "UPDATE store_info SET value='2' WHERE key='format'");
  EXPECT_EQ(ReadCases(), before);  // read in full until the next write
  Prime();
  EXPECT_EQ(ReadCases(), before);
  EXPECT_EQ(Scalar("SELECT value FROM store_info WHERE key='format'"), "4");
  EXPECT_NE(Scalar("SELECT count(*) FROM value_keys"), "0");
}

TEST_F(ValueIndexTest, AValueChangedByAnotherSessionIsFoundByItsNewValueOnly) {
  Ref<IMAPIFolder> keys(Keys());
  Built old5 = Equal({Str(PR_SUBJECT, "Key 5")}), new5 = Equal({Str(PR_SUBJECT, "key 5 MOVED")});
  std::vector<std::string> before = Rows(keys.get(), &old5.nodes[0], false);
  ASSERT_EQ(before.size(), 4u);
  // The entry id is binary and may hold the separator; the subject does not.
  std::string eid = before[0].substr(0, before[0].rfind('|'));
  ASSERT_NO_FATAL_FAILURE(SaveThroughAnotherSession(eid, Str(PR_SUBJECT, "Key 5 moved")));
  std::vector<std::string> now = Rows(keys.get(), &old5.nodes[0], false);
  EXPECT_EQ(now.size(), 3u);
  for (const std::string& row : now) EXPECT_NE(row.substr(0, eid.size()), eid);
  std::vector<std::string> found = Rows(keys.get(), &new5.nodes[0], false);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], eid + "|Key 5 moved");

  // A deleted message leaves no keys behind.
  SBinary bin{static_cast<ULONG>(eid.size()), reinterpret_cast<BYTE*>(eid.data())};
  ENTRYLIST list{1, &bin};
  ASSERT_EQ(keys->DeleteMessages(&list, 0, nullptr, 0), S_OK);
  EXPECT_TRUE(Rows(keys.get(), &new5.nodes[0], false).empty());
  EXPECT_EQ(Scalar("SELECT count(*) FROM value_keys WHERE message NOT IN (SELECT id FROM messages)"), "0");
}

TEST_F(ValueIndexTest, AMessageWhoseRowsDoNotDecodeIsReadAsByTheFullPass) {
  // The first message ("Key 0") gets a priority row that does not decode;
  // rebuilding its record and keys from its rows leaves it without keys.
  std::string folder = "(SELECT min(id) FROM messages WHERE folder=(SELECT id FROM folders WHERE name='Keys'))";
  Sql("UPDATE props SET value=X'FF' WHERE kind=3 AND tag=" + std::to_string(PR_PRIORITY) + " AND object_id=" + folder);
  {
    std::shared_ptr<impl::StoreDb> db;
    std::string error;
    ASSERT_EQ(impl::StoreDb::Open(tqhost::StatePath("mapi/stores/jane.db"), impl::StoreKind::Private, "", db, error),
              S_OK)
        << error;
    ASSERT_TRUE(db->Begin());
    ASSERT_TRUE(db->RepackMessage(std::stoll(Scalar("SELECT " + folder))));
    ASSERT_TRUE(db->Commit());
  }
  ASSERT_EQ(Scalar("SELECT count(*) FROM value_keys WHERE prop=-1"), "1");
  Ref<IMAPIFolder> keys(Keys());
  // Its subject is still found, and a lookup of its damaged value fails as
  // the full pass fails.
  Built key0 = Equal({Str(PR_SUBJECT, "KEY 0")}), priority0 = Equal({Num(PR_PRIORITY, 0)});
  std::vector<std::string> found = Rows(keys.get(), &key0.nodes[0], false);
  EXPECT_EQ(found.size(), 4u);
  EXPECT_EQ(found, FullPass(keys.get(), &key0.nodes[0], false));
  Rows(keys.get(), &priority0.nodes[0], false, MAPI_E_CORRUPT_DATA);
  FullPass(keys.get(), &priority0.nodes[0], false, MAPI_E_CORRUPT_DATA);
}

}  // namespace
}  // namespace mapixtests
