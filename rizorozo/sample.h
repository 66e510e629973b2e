// A sample catalog for the screenshots and the benchmark: an SQLite data
// source in TQ_HOME that the design program's registry key points at, with
// a few connections, jobs, actions and data transformations.
#pragma once
#include <string>

class CTQSysCats;

namespace riz {

// Writes the SQLite driver's entry (when missing) and a data source of that
// name whose file lies in TQ_HOME, and points the design program's key at
// it; the file path.
std::string MakeSqliteCatalogSource(const std::string& dsn);
// Stores the sample objects through the catalog; false with the catalog's
// text in error when a write failed.
bool StoreSampleObjects(CTQSysCats& cats, std::string& error);

}  // namespace riz
