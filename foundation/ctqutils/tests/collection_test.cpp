// Collection order, lookup and ownership as callers observe them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/ctqutils/tqcollection.h"
#include "foundation/ctqutils/tqresult.h"

namespace {

// Counts its own destruction so ownership can be checked.
struct Tracked : CTQObject {
  // With a null deaths pointer the destruction is not counted. A given counter must outlive the
  // object, as the destructor writes to it.
  explicit Tracked(std::string n, int* deaths = nullptr) : name(std::move(n)), deaths(deaths) {}
  ~Tracked() override {
    if (deaths) ++*deaths;
  }
  std::string name;
  int* deaths;
};

// Returns the names in iteration order. The cast relies on the tests storing nothing but Tracked
// objects.
std::vector<std::string> Names(const CTQCollection& c) {
  std::vector<std::string> out;
  POSITION pos = c.GetStartObjectPosition();
  CTQObject* obj = nullptr;
  while (c.GetNextObject(pos, obj) == TQ_SUCCESS) out.push_back(static_cast<Tracked*>(obj)->name);
  return out;
}

TEST(Collection, EmptyCollectionAnswers) {
  CTQCollection c;
  EXPECT_EQ(c.GetStartObjectPosition(), nullptr);
  POSITION pos = nullptr;
  // The fake address is only compared, not dereferenced. It shows that GetNextObject leaves obj
  // alone at the end, whereas lookup by name sets it to null first.
  CTQObject* obj = reinterpret_cast<CTQObject*>(0x1);
  EXPECT_EQ(c.GetNextObject(pos, obj), TQ_END_OF_COLLECTION);
  EXPECT_EQ(obj, reinterpret_cast<CTQObject*>(0x1)) << "obj unchanged at the end";
  EXPECT_EQ(c.GetObjectA("x", obj), TQ_NAME_NOT_FOUND);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(c.RemoveObject("absent"), TQ_SUCCESS);
}

TEST(Collection, HashIsTheMapStringHashOverSignedBytes) {
  EXPECT_EQ(CTQCollection::HashName(""), 0u);
  EXPECT_EQ(CTQCollection::HashName("A"), 65u);
  EXPECT_EQ(CTQCollection::HashName("AB"), 65u * 33 + 66);
  // Bytes above 0x7F count as negative: "é" is C3 A9.
  EXPECT_EQ(CTQCollection::HashName("\xC3\xA9"), 4294965196u);
}

TEST(Collection, IteratesBucketByBucketNewestFirst) {
  CTQCollection c;
  // Buckets: A 14, B 15, C 16, D 0, E 1, R 14 (same bucket as A, inserted later).
  for (const char* n : {"A", "B", "C", "D", "E", "R"}) ASSERT_EQ(c.AddObject(n, new Tracked(n)), TQ_SUCCESS);
  // R precedes A because a new entry goes to the head of its bucket.
  EXPECT_EQ(Names(c), (std::vector<std::string>{"D", "E", "R", "A", "B", "C"}));
  // Removing a member keeps the relative order of the others.
  ASSERT_EQ(c.RemoveObject("E"), TQ_SUCCESS);
  EXPECT_EQ(Names(c), (std::vector<std::string>{"D", "R", "A", "B", "C"}));
}

TEST(Collection, NamesAreCaseSensitiveAndDuplicatesRefused) {
  CTQCollection c;
  int deaths = 0;
  ASSERT_EQ(c.AddObject("NAME", new Tracked("NAME", &deaths)), TQ_SUCCESS);
  ASSERT_EQ(c.AddObject("Name", new Tracked("Name", &deaths)), TQ_SUCCESS);
  auto* dup = new Tracked("dup", &deaths);
  EXPECT_EQ(c.AddObject("Name", dup), TQ_ALREADY_PRESENT);
  // A refused object stays with the caller, so the test has to delete it.
  delete dup;
  CTQObject* obj = nullptr;
  ASSERT_EQ(c.GetObjectA("Name", obj), TQ_SUCCESS);
  EXPECT_EQ(static_cast<Tracked*>(obj)->name, "Name");
  EXPECT_EQ(c.GetObjectA("name", obj), TQ_NAME_NOT_FOUND);
  EXPECT_EQ(c.GetCount(), 2);
}

TEST(Collection, AddWithPositionFindsFirstCaseInsensitiveMatch) {
  CTQCollection c;
  // The walk reaches bucket 0 before bucket 15, so the search for "D" stops at the new entry
  // although "d" would match too.
  c.AddObject("d", new Tracked("d"));  // bucket 100 % 17 = 15
  POSITION pos = nullptr;
  ASSERT_EQ(c.AddObject("D", new Tracked("D"), pos), TQ_SUCCESS);  // bucket 0: comes first
  CTQObject* obj = nullptr;
  ASSERT_EQ(c.GetObjectA(pos, obj), TQ_SUCCESS);
  EXPECT_EQ(static_cast<Tracked*>(obj)->name, "D");
  // The address of a local variable is no entry. The lookup compares it with the entries without
  // reading through it, so the call just fails.
  POSITION foreign = reinterpret_cast<POSITION>(&obj);
  EXPECT_EQ(c.GetObjectA(foreign, obj), TQ_NAME_NOT_FOUND);
}

TEST(Collection, OwnsMembersUnlessCleared) {
  int deaths = 0;
  {
    CTQCollection c;
    // Two references are held when the collection goes away, to show that the use count does not
    // delay deletion.
    auto* busy = new Tracked("busy", &deaths);
    busy->Addref();
    busy->Addref();
    c.AddObject("busy", busy);
    c.AddObject("gone", new Tracked("gone", &deaths));
    c.RemoveObject("gone");
    EXPECT_EQ(deaths, 1);
  }
  EXPECT_EQ(deaths, 2) << "destruction deletes members whatever their use count";

  // Lives on the stack, so the collection must not delete it; ClearCollection has to run before c
  // is destroyed.
  Tracked kept("kept", &deaths);
  {
    CTQCollection c;
    c.AddObject("kept", &kept);
    c.ClearCollection();
    EXPECT_EQ(c.GetStartObjectPosition(), nullptr);
  }
  EXPECT_EQ(deaths, 2) << "ClearCollection hands members back undeleted";
}

TEST(Collection, RefillsAfterBeingEmptied) {
  CTQCollection c(2);
  c.AddObject("x", new Tracked("x"));
  // Removing the last member frees the bucket table, so the adds that follow must build a new one.
  // D hashes to bucket 0 and C to 16, hence D comes first.
  c.RemoveObject("x");
  for (const char* n : {"C", "D"}) c.AddObject(n, new Tracked(n));
  EXPECT_EQ(Names(c), (std::vector<std::string>{"D", "C"}));
}

TEST(Object, ReleaseNeverGoesBelowZeroNorDeletes) {
  int deaths = 0;
  Tracked t("t", &deaths);
  t.Release();
  EXPECT_EQ(t.GetUseCount(), 0);
  t.Addref();
  t.Release();
  // The second Release in a row meets a count of zero and must leave it there.
  t.Release();
  EXPECT_EQ(t.GetUseCount(), 0);
  EXPECT_EQ(deaths, 0);
  CTQErrorInfo e;
  EXPECT_EQ(e.GetNativeErrorCode(), 0);
  EXPECT_EQ(e.GetDILErrorCode(), 0);
  EXPECT_TRUE(e.GetNativeErrorText().empty());
  EXPECT_LT(TQ_NOT_SUPPORTED, 0) << "codes keep their 32-bit sign";
  // The same bits read as signed give -2147483384, which is why the code tests as negative.
  EXPECT_EQ(static_cast<TQULong>(TQ_NOT_SUPPORTED), 0x80000108u);
}

}  // namespace
