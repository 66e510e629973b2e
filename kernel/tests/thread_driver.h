// A data driver for the kernel's thread tests: the ODBC driver behind
// another connection type, whose access definitions keep discussion
// threads. A selection's FindThread reports whether the document read has a
// parent key; an insert's FindThread looks the key up among the parents the
// test declared, on whatever table its thread-search fields name;
// CreateThread links the document to the parent found. Every call is
// recorded for the test to read.
#pragma once
#include <set>
#include <string>
#include <vector>

#include "foundation/dilcore/tqdiltypes.h"

namespace ktest {

struct ThreadCall {
  std::string what;   // "source", "find" or "create"
  std::string table;  // the table of the first thread-search field
  std::string value;  // its value; "<null>" for none
  long answer = 0;
};

struct ThreadDriverState {
  std::set<std::string> parents;  // parent keys the destination holds
  std::vector<ThreadCall> calls;
  // Answers that replace the insert's FindThread answer for a value.
  long failFindFor = 0;
  std::string failValue;
};

// Registers the driver for the connection type; unregistered on reset.
ThreadDriverState& RegisterThreadDriver(TQConnectionType type);
void UnregisterThreadDriver(TQConnectionType type);

}  // namespace ktest
