// The sort file: its byte keys order as the in-memory sort compares, its
// runs merge back stable whatever their number, and a file that cannot be
// made or written is an error that leaves nothing behind.
#include "notesodbc/engine/sort_spill.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "notesodbc/engine/engine_error.h"
#include "notesodbc/engine/temp_sort.h"
#include "testsupport/tq_test_env.h"

namespace {

using tqnsql::CompareSortKeys;
using tqnsql::EvalValue;
using tqnsql::SortSpill;

int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

std::string Key(const EvalValue& v, bool descending) {
  std::string k;
  tqnsql::AppendSortKey(k, v, descending);
  return k;
}

int SpillFiles(const std::string& dir) {
  int n = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) n += e.path().extension() == ".srt";
  return n;
}

TEST(SortSpillTest, ByteKeysOrderAsTheSortComparesBothWays) {
  const std::vector<EvalValue> values = {
      EvalValue::Null(),          EvalValue::Number(-1e300),    EvalValue::Number(-2.5),
      EvalValue::Number(-0.0),    EvalValue::Number(0),         EvalValue::Number(1e-300),
      EvalValue::Number(3),       EvalValue::Number(1e300),     EvalValue::Text(""),
      EvalValue::Text("B"),       EvalValue::Text("a"),         EvalValue::Text(std::string("a\0", 2)),
      EvalValue::Text(std::string("a\0\0", 3)), EvalValue::Text("a\x01"), EvalValue::Text("ab"),
      EvalValue::Text("b"),       EvalValue::Text("\xc3\xa9"),  EvalValue::Text("\xff"),
  };
  for (bool descending : {false, true})
    for (const EvalValue& a : values)
      for (const EvalValue& b : values) {
        int expected = CompareSortKeys(a, b) * (descending ? -1 : 1);
        EXPECT_EQ(Sign(Key(a, descending).compare(Key(b, descending))), expected)
            << a.text << "/" << a.number << " vs " << b.text << "/" << b.number << " desc " << descending;
      }
  // Keys delimit themselves: the first key decides before the second is met.
  std::string ab = Key(EvalValue::Text("a"), false) + Key(EvalValue::Number(9), false);
  std::string abc = Key(EvalValue::Text("ab"), false) + Key(EvalValue::Number(1), false);
  EXPECT_LT(ab, abc);
}

// Rows with many equal keys, every row a run of its own (more runs than one
// merge takes, so they are merged in rounds) or all in one run: each way the
// order of a stable sort of the same rows.
TEST(SortSpillTest, RunsMergeStableAcrossRounds) {
  std::string dir = tqtest::HomePath("spill");
  std::filesystem::create_directories(dir);
  const size_t rows = SortSpill::kFanIn * SortSpill::kFanIn + 37;
  struct Row {
    std::vector<EvalValue> keys;
    std::string text;
  };
  std::vector<Row> input;
  for (size_t i = 0; i < rows; ++i) {
    EvalValue first = i % 11 == 0 ? EvalValue::Null() : EvalValue::Number(double(i % 5));
    EvalValue second = i % 3 ? EvalValue::Text(std::string(1, char('a' + i % 4))) : EvalValue::Number(-double(i % 2));
    input.push_back({{first, second}, std::to_string(i)});
  }
  std::vector<bool> descending = {false, true};
  std::vector<Row> expected = input;
  std::stable_sort(expected.begin(), expected.end(), [&](const Row& a, const Row& b) {
    for (size_t k = 0; k < 2; ++k)
      if (int c = CompareSortKeys(a.keys[k], b.keys[k])) return descending[k] ? c > 0 : c < 0;
    return false;
  });
  for (size_t runBytes : {size_t(1), size_t(5000), size_t(1) << 30}) {
    SortSpill spill(dir, descending, runBytes);
    for (const Row& r : input) spill.Add(r.keys, r.text);
    spill.Finish();
    EXPECT_LE(spill.runs(), SortSpill::kFanIn) << runBytes;
    EXPECT_EQ(SpillFiles(dir), 1);
    std::vector<std::string> got;
    std::string row;
    while (spill.Next(&row)) got.push_back(row);
    ASSERT_EQ(got.size(), rows) << runBytes;
    for (size_t i = 0; i < rows; ++i) ASSERT_EQ(got[i], expected[i].text) << runBytes << " at " << i;
    spill.Drop();
    EXPECT_EQ(SpillFiles(dir), 0);
  }
  // No rows: no file, nothing to give.
  SortSpill empty(dir, descending, 1);
  empty.Finish();
  std::string row;
  EXPECT_FALSE(empty.Next(&row));
  EXPECT_EQ(SpillFiles(dir), 0);
}

TEST(SortSpillTest, FileThatCannotBeMadeOrWrittenIsAnErrorAndLeavesNothing) {
  std::vector<EvalValue> keys = {EvalValue::Number(1)};
  try {
    SortSpill spill(tqtest::HomePath("no/such/dir"), {false}, 1);
    spill.Add(keys, "row");
    ADD_FAILURE() << "no error";
  } catch (const tqnsql::PhaseFailure& f) {
    EXPECT_EQ(f.messageId, 61669u);
    EXPECT_NE(f.argument.find("cannot be made"), std::string::npos) << f.argument;
  }
  std::string dir = tqtest::HomePath("spill-full");
  std::filesystem::create_directories(dir);
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit before{}, small{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  small = before;
  small.rlim_cur = 100;
  {
    SortSpill spill(dir, {false}, 1);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    try {
      for (int i = 0; i < 1000; ++i) spill.Add(keys, std::string(200, 'x'));
      spill.Finish();
      ADD_FAILURE() << "no error";
    } catch (const tqnsql::PhaseFailure& f) {
      EXPECT_EQ(f.messageId, 61669u);
      EXPECT_NE(f.argument.find("cannot be written"), std::string::npos) << f.argument;
    }
    setrlimit(RLIMIT_FSIZE, &before);
  }
  EXPECT_EQ(SpillFiles(dir), 0);
}

}  // namespace
