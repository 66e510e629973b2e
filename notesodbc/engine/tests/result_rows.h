// The rows of a query's result buffer as texts for the executor's tests:
// each row its cells joined by '|', the hidden NoteID column of an updatable
// cursor left out (it is no result column), each cell written by the test's
// own formatter.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "notesodbc/engine/execute_query.h"

namespace tqnsql {

// Appends the buffer's rows to out; false when the buffer does not decode.
template <typename CellTextOf>
bool AppendRowLines(const ResultRowBuffer& buffer, const std::vector<int16_t>& types, uint16_t hiddenNoteIdColumn,
                    CellTextOf cellText, std::vector<std::string>* out) {
  std::vector<std::vector<CellValue>> rows;
  bool decoded = DecodeRows(buffer, types, &rows);
  for (const auto& row : rows) {
    std::string line;
    bool first = true;
    for (size_t i = 0; i < row.size(); ++i) {
      if (i + 1 == hiddenNoteIdColumn) continue;
      line += (first ? "" : "|") + cellText(row[i], types[i]);
      first = false;
    }
    out->push_back(line);
  }
  return decoded;
}

}  // namespace tqnsql
