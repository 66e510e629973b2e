// The catalog side of the replication benchmarks: a one-way job (inserts and
// updates, no deletion scan) saved with its columns and incremental column
// as the design program saves them, and one run of it through the kernel.
#pragma once
#include <string>
#include <vector>

class CTQSysCats;

namespace benchjob {

struct Column {
  std::string source, target;
  short type, length, key;
};

// The incremental column on the side read; an empty name makes a full job.
struct Incremental {
  std::string name;
  short type = 11;
  short length = 19;
};

// Points the Server key's system catalog at an ODBC data source.
void UseCatalogDataSource(const std::string& dsn);

// Saves the job between two links the catalog already holds; throws with the
// catalog's text when it cannot.
void SaveOneWayJob(CTQSysCats& cats, const std::string& job, const std::string& sourceLink,
                   const std::string& sourceTable, const std::string& targetLink, const std::string& targetTable,
                   const std::vector<Column>& columns, const Incremental& incremental);

// Runs the job through a fresh kernel in this process: its seconds, and in
// `written` the rows it inserted and updated on the target. Throws with the
// job log when the run fails.
double RunInProcess(const std::string& job, long& written);

}  // namespace benchjob
