// Condition evaluations per second over a document of five fields, with a
// fresh script engine for every evaluation and with one engine reused.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "kernel/script/tqscript.h"

namespace {

// Compares the speed of one condition when a script engine is created and destroyed around each
// evaluation with the speed when one engine serves the whole run. Document holds the values and a
// list of field descriptions that point into the object itself, so it must stay in place while
// they are used. Evaluate passes these to the host as variables and then evaluates the condition,
// in both benchmarks alike, so the difference between them is the engine's start and end.
struct Document {
  Document() {
    std::strcpy(city, "Lisbon");
    Add("OrderNo", 4, &orderNo, sizeof orderNo);
    Add("Status", 5, &status, sizeof status);
    Add("Amount", 8, &amount, sizeof amount);
    Add("City", 1, city, sizeof city);
    Add("Discount", 7, &discount, sizeof discount);
  }
  void Add(const char* name, short cType, void* value, TQLong length) {
    tagTQFieldInfo f;
    f.name = name;
    f.cType = cType;
    f.sqlType = cType;
    f.value = value;
    f.bufferLength = length;
    fields.push_back(f);
  }
  std::int32_t orderNo = 10452;
  std::int16_t status = 3;
  double amount = 1234.5;
  char city[32];
  float discount = 0.05f;
  std::vector<tagTQFieldInfo> fields;
};

// Holds for the document's values: 3 = 3, 1234.5 > 1000, LISBON after UCase, and 0.05 < 0.1.
const char* kCondition = "Status = 3 And Amount > 1000 And UCase(City) = \"LISBON\" And Discount < 0.1";

// A failed call, or a condition that does not hold, marks the benchmark as failed instead of
// leaving a meaningless speed.
void Evaluate(CTQScript& host, Document& doc, benchmark::State& state) {
  for (tagTQFieldInfo& f : doc.fields)
    if (host.SetScriptVariable(&f, 1) != 0) state.SkipWithError(host.GetNativeErrorText().c_str());
  int holds = 0;
  if (host.EvaluateScript(kCondition, 1, holds) != 0 || holds != 1)
    state.SkipWithError(host.GetNativeErrorText().c_str());
}

void FreshEngineEachTime(benchmark::State& state) {
  Document doc;
  for (auto _ : state) {
    CTQScript host;
    host.CreateScriptEngine();
    host.StartScriptSession();
    Evaluate(host, doc, state);
    host.EndScriptSession();
    host.DestroyScriptEngine();
  }
  state.SetItemsProcessed(state.iterations());
}

void OneEngineReused(benchmark::State& state) {
  Document doc;
  // Created and started before the loop, so this cost is not timed.
  CTQScript host;
  host.CreateScriptEngine();
  host.StartScriptSession();
  for (auto _ : state) Evaluate(host, doc, state);
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(FreshEngineEachTime);
BENCHMARK(OneEngineReused);
BENCHMARK_MAIN();
