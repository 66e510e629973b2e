// The abstract data interface: build-on-first-use answers, shared error record,
// aliases, spool files, access definitions and attachments.
#include <gtest/gtest.h>

#include <fstream>
#include <filesystem>

#include "foundation/dilcore/tests/fake_driver.h"
#include "testsupport/tq_test_env.h"

namespace {

// Drives the data interface base classes through the in-memory driver, apart from the alias and
// attachment tests, which need no driver. Calls run from database to table to field, and the
// checks cover both the result code and what the out-parameter holds afterwards, since a missing
// name and a failed build leave it in different states. The address 0x1 serves as a sentinel that
// is only compared, never dereferenced. Each test builds its own session first, so the database
// and definitions that refer to it are destroyed before it.
TEST(Database, AnswersFromTheBuiltCollection) {
  FakeSession s;
  FakeDatabase db(&s, "S1", "DB");
  CTQTable* t = reinterpret_cast<CTQTable*>(0x1);
  EXPECT_EQ(db.GetTableDef("nope", t), TQ_NAME_NOT_FOUND);
  EXPECT_EQ(t, nullptr);
  ASSERT_EQ(db.GetTableDef("T1", t), TQ_SUCCESS);
  EXPECT_EQ(t->GetTableName(), "T1");
  EXPECT_EQ(t->GetDatabase(), &db);

  FakeDatabase partial(&s, "S", "D", TQ_SUCCESS_WITH_INFO);
  int n = 0;
  EXPECT_EQ(partial.GetTableCollectionSize(n), TQ_SUCCESS_WITH_INFO);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(partial.GetTableDef("T2", t), TQ_SUCCESS) << "tables listed before the stop are found";

  // The fake adds T1 and T2 before it returns -1, so T1 is in the collection here; the build
  // result, not the contents, decides the answer.
  FakeDatabase failing(&s, "S", "D", -1);
  t = reinterpret_cast<CTQTable*>(0x1);
  n = 77;
  EXPECT_EQ(failing.GetTableDef("T1", t), -1);
  EXPECT_EQ(t, reinterpret_cast<CTQTable*>(0x1)) << "out-parameter untouched on a failed build";
  EXPECT_EQ(failing.GetTableCollectionSize(n), -1);
  EXPECT_EQ(n, 77);
}

TEST(Database, CapabilitiesNeedAConnectionAndKeysStayApart) {
  FakeSession s;
  // Joined without a separator, S1 + DB and S1D + B would both give S1DB.
  FakeDatabase a(&s, "S1", "DB"), b(&s, "S1D", "B");
  tagDBPropertyDef props;
  props.dbmsName = "untouched";
  EXPECT_EQ(a.GetDBPropertyDef(props), TQ_NOT_CONNECTED);
  EXPECT_EQ(props.dbmsName, "untouched");
  a.Open();
  EXPECT_EQ(a.GetDBPropertyDef(props), TQ_SUCCESS);
  EXPECT_EQ(props.dbmsName, "FAKE");
  EXPECT_NE(a.GetKeyString(), b.GetKeyString()) << "server+database keys must not collide";
  CTQTable* t = nullptr;
  ASSERT_EQ(a.CreateTableDef("NEW", "NEW", t), TQ_SUCCESS);
  EXPECT_EQ(t->GetTableName(), "NEW");
}

// T1 builds its fields with 0 and T2 with 514. T2 does hold X, yet the lookup passes 514 on and
// leaves the pointer alone, unlike a partly built table list, which still answers by name.
TEST(Table, OnlyACompleteFieldListCounts) {
  FakeSession s;
  FakeDatabase db(&s, "S", "D");
  CTQTable* t1 = nullptr;
  CTQTable* t2 = nullptr;
  db.GetTableDef("T1", t1);
  db.GetTableDef("T2", t2);
  CTQField* f = reinterpret_cast<CTQField*>(0x1);
  EXPECT_EQ(t2->GetField("X", f), TQ_SUCCESS_WITH_INFO);
  EXPECT_EQ(f, reinterpret_cast<CTQField*>(0x1));
  ASSERT_EQ(t1->GetField("Order No.", f), TQ_SUCCESS);
  EXPECT_EQ(f->Info().alias, "Order_No__alias");
  EXPECT_EQ(t1->GetField("missing", f), TQ_NAME_NOT_FOUND);
  EXPECT_EQ(f, nullptr);
}

// Each replaced character becomes one underscore, and _alias is appended only if something was
// replaced. In "Order No." the space and the dot both change, which gives Order_No_ and then
// Order_No__alias. The multi-byte letters of Größe stay, so it gets no suffix.
TEST(Field, AliasRule) {
  struct Case {
    const char* name;
    const char* alias;
  } cases[] = {{"ORDER_NO", "ORDER_NO"}, {"Order No.", "Order_No__alias"}, {"$Modified", "_Modified_alias"},
               {"A-B", "A_B_alias"}, {"Größe", "Größe"}, {"a+b*c/d(e){f}\\g^h'i,j;k#l", "a_b_c_d_e__f__g_h_i_j_k_l_alias"}};
  for (const auto& c : cases) {
    tagTQFieldInfo info;
    info.name = c.name;
    info.alias = "caller-supplied";
    CTQField field(nullptr, info);
    EXPECT_EQ(field.Info().alias, c.alias) << c.name;
    EXPECT_EQ(info.alias, c.alias) << "the caller's record gets the derived alias";
  }
}

TEST(Field, SpoolFileGoesWithTheFieldAndErrorsReachTheSession) {
  FakeSession s;
  FakeDatabase db(&s, "S", "D");
  CTQTable* t = nullptr;
  db.GetTableDef("T1", t);
  std::string path = tqtest::HomePath("spool.tmp");
  // The file has to exist before the field does, or the final check would pass without anything
  // being deleted.
  std::ofstream(path) << "long value";
  {
    tagTQFieldInfo info;
    info.name = "Body";
    info.tempFile = path;
    CTQField f(t, info);
    f.SetNativeErrorCode(42);
    f.SetNativeErrorText("broken");
    EXPECT_EQ(s.GetNativeErrorCode(), 42);
    // The field's error is read back through the database, which shows that both use the session's
    // record.
    EXPECT_EQ(db.GetNativeErrorText(), "[Fake] broken") << "text goes through the session's own prefix";
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(AccessDef, PredicateStates) {
  FakeSession s;
  FakeDatabase db(&s, "S", "D");
  CTQTable* t = nullptr;
  db.GetTableDef("T1", t);
  int deaths = 0;
  FakeAccessDef def(t, 0, &deaths);
  EXPECT_EQ(def.GetAssociatedDB(), &db);
  // Empty text returns before the parser runs, so the state stays stored rather than parsed.
  EXPECT_EQ(def.PassPredicate(""), 0);
  EXPECT_EQ(def.GetPredicateState(), CTQAccessDef::kPredicateStored);
  EXPECT_EQ(def.GetExpressionTree(), nullptr);
  // After the syntax error the tree is withheld because GetExpressionTree answers only in the
  // parsed state.
  EXPECT_NE(def.PassPredicate("a = 1 AND"), 0);
  EXPECT_EQ(def.GetPredicateState(), CTQAccessDef::kPredicateSyntaxError);
  EXPECT_EQ(def.GetExpressionTree(), nullptr);
  EXPECT_EQ(def.PassPredicate("a = 1"), 0);
  EXPECT_EQ(def.GetPredicateState(), CTQAccessDef::kPredicateParsed);
  ASSERT_NE(def.GetExpressionTree(), nullptr);
  EXPECT_EQ(def.PassPredicate(""), 0);
  EXPECT_EQ(def.GetExpressionTree(), nullptr) << "a new condition drops the old tree";
}

TEST(AccessDef, ExecutionAndOwnership) {
  FakeSession s;
  FakeDatabase db(&s, "S", "D");
  CTQTable* t = nullptr;
  db.GetTableDef("T1", t);
  CTQField* f = nullptr;
  t->GetField("ID", f);
  int deaths = 0;
  {
    // ExecuteSQL(rs) returns the -1 before it reaches OpenRecordSet, so no record set is created
    // and deaths stays 0 for the next block.
    FakeAccessDef failing(t, -1, &deaths);
    CTQRecordSet* rs = nullptr;
    EXPECT_EQ(failing.ExecuteSQL(rs), -1);
    EXPECT_EQ(rs, nullptr);
    EXPECT_EQ(failing.opened, 0);
  }
  {
    FakeAccessDef def(t, 0, &deaths);
    def.AddToFields(f);
    CTQRecordSet* rs = nullptr;
    ASSERT_EQ(def.ExecuteSQL(rs), 0);
    EXPECT_EQ(rs->GetFieldFromOutArray(0), f);
    EXPECT_EQ(rs->UpdateValue(), 0);
    // The fake record set overrides none of these three calls, so the answers are the defaults of
    // CTQRecordSet.
    EXPECT_EQ(rs->GetValue(0), TQ_NOT_SUPPORTED);
    EXPECT_EQ(rs->GetMoreData(), TQ_NOT_SUPPORTED);
  }
  EXPECT_EQ(deaths, 1) << "the open record set goes with its access definition";
  CTQField* still = nullptr;
  EXPECT_EQ(t->GetField("ID", still), TQ_SUCCESS) << "fields are not the access definition's";
}

TEST(Attach, CrcOnDemand) {
  // A new attachment is not marked changed, so it answers its stored zeros without opening a file.
  CTQAttach a;
  unsigned long crc = 1, size = 1;
  EXPECT_EQ(a.GetCRC(crc, size), 0);
  EXPECT_EQ(crc, 0u);
  EXPECT_EQ(size, 0u);

  std::string path = tqtest::HomePath("attach.bin");
  std::ofstream(path, std::ios::binary) << "123456789";
  a.PutAttachPath(path);
  ASSERT_EQ(a.GetCRC(crc, size), 0);
  EXPECT_EQ(crc, 0xCBF43926u) << "the standard CRC-32 check value";
  EXPECT_EQ(size, 9u);

  // Putting the same path again clears the changed flag, which GetCRC itself leaves set. Without
  // this call the next GetCRC would try to open the removed file and return -1.
  a.PutAttachPath(path);  // same path: unchanged, stored values answer
  std::filesystem::remove(path);
  ASSERT_EQ(a.GetCRC(crc, size), 0);
  EXPECT_EQ(crc, 0xCBF43926u);

  CTQAttach missing;
  missing.PutAttachPath(tqtest::HomePath("absent"));
  EXPECT_EQ(missing.GetCRC(crc, size), -1);

  // The first read returns 0 bytes and ends the loop, leaving the CRC at its starting value of 0.
  std::string empty = tqtest::HomePath("empty.bin");
  std::ofstream(empty).close();
  CTQAttach e;
  e.PutAttachPath(empty);
  ASSERT_EQ(e.GetCRC(crc, size), 0);
  EXPECT_EQ(crc, 0u);
  EXPECT_EQ(size, 0u);
}

}  // namespace
