// The kernel test fixture: a catalog on its own SQLite file, a source and a
// target data source (SQLite or the test PostgreSQL cluster), plain ODBC
// statements to prepare and read their tables, and a builder of job
// definitions stored in the catalog the way the design program stores them.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalog/tqsysaction.h"
#include "catalog/tqsyscats.h"
#include "catalog/tqsysmapping.h"
#include "catalog/tqsysreplica.h"
#include "kernel/log/tqlog.h"

namespace tqtest {
class RawOdbc;
}

namespace ktest {

enum class Store { Sqlite, Postgres };
struct Backends {
  Store source;
  Store target;
};
std::string BackendsName(const ::testing::TestParamInfo<Backends>& info);

// One column mapping of a job.
struct Column {
  std::string source;
  std::string target;
  short sqlType;
  short length;
  short keyPos = 0;
  bool updatable = true;
  std::string outMapping = "";  // the transformation of values leaving the source
  std::string inMapping = "";   // the transformation of values coming into it
};

// One incremental column.
struct Incremental {
  std::string name;
  short side;
  short sqlType;
  short length = 10;
};

// A default mail profile whose outbox lies under the test's home, emptied
// (none at all when present is false, so every mail fails); and the
// messages sent to it since, oldest first.
void WriteMailProfile(bool present = true);
std::vector<std::string> SentMails();

// Plain ODBC on one data source, opened per call.
std::vector<std::vector<std::string>> Query(const std::string& dsn, const std::string& sql);
bool Exec(const std::string& dsn, const std::string& sql, std::string* error = nullptr);

// How a source keeps its incremental stamps: text (SQLite), timestamps
// (PostgreSQL) or numbers.
struct StampForm {
  const char* label;
  const char* column;  // the column's type in CREATE TABLE
  short sqlType;       // the incremental column's type in the job
  bool text;           // written as date-time literals
};

// A source table (id, name, amount, modified) changed batch by batch the way
// the killed-run tests change it. Many rows share a stamp, so a watermark
// saved every few documents lies within a stamp.
class StampedSource {
 public:
  StampedSource(std::string dsn, std::string table, StampForm form) : m_dsn(std::move(dsn)), m_table(std::move(table)), m_form(form) {}
  std::string Stamp(int n) const;
  // Batch 0 inserts rows 1..rows. A later batch changes a tenth of the rows
  // under a new stamp, gives a few the newest stamp there was (written in
  // the watermark's second), deletes some and inserts `inserted` new ones.
  void ApplyBatch(int batch, int rows, int inserted);

 private:
  void Insert(int from, int to, int firstStamp);
  std::string m_dsn, m_table;
  StampForm m_form;
  int m_lastStamp = 0;  // the newest stamp in the source
};

// The "[Kernel]" lines of a log without their time stamps, the target
// table's name (which the data source's messages may quote) made "T".
std::vector<std::string> KernelLines(const std::string& log, const std::string& table);

// What differs between two sorted row lists: empty when they are equal.
std::string RowDifferences(std::vector<std::vector<std::string>> want, std::vector<std::vector<std::string>> got);

// The watermark checkpoint thresholds of the kernel for one scope; the
// defaults come back when it ends.
class CheckpointSettings {
 public:
  CheckpointSettings(long intervalMs, long documents);
  ~CheckpointSettings();
  CheckpointSettings(const CheckpointSettings&) = delete;
  CheckpointSettings& operator=(const CheckpointSettings&) = delete;
};

// One number of the kernel's settings for one scope; removed when it ends.
class ServerNumberSetting {
 public:
  ServerNumberSetting(const char* name, long value);
  ~ServerNumberSetting();
  ServerNumberSetting(const ServerNumberSetting&) = delete;
  ServerNumberSetting& operator=(const ServerNumberSetting&) = delete;

 private:
  const char* m_name;
};

class KernelTest : public ::testing::TestWithParam<Backends> {
 protected:
  void SetUp() override;

  // A data source of the given store; a fresh one per call.
  std::string NewDataSource(Store store);
  // Tests that write thousands of rows: an SQLite side that does not wait
  // for the disk at every statement (a killed process loses nothing by it).
  void UseFastSqlite();
  // A table name unique to this test, as the store's driver keys it.
  std::string TableName(Store store, const std::string& base) const;
  std::string Bare(const std::string& table) const;

  // Writes the two links and the job with its mappings and incremental
  // columns into the catalog.
  void SaveJob(CTQSysReplica job, const std::vector<Column>& columns, const std::vector<Incremental>& incr);
  // The stamp forms the backends' source keeps: text or timestamps, and
  // numbers where the target is SQLite.
  std::vector<StampForm> StampForms() const;
  // Creates the source table <source> of a StampedSource and the target
  // table <target>, and saves the incremental one-way job between them
  // (ScheduleType 1: run only when asked).
  void SaveStampedJob(const std::string& job, const StampForm& form, const std::string& source,
                      const std::string& target);
  // For each form: a stamped job over a fresh StampedSource of `rows` rows,
  // then three batches of changes (`inserted` new rows in each later one);
  // after each batch `replicate(job, batch)` runs the job, and the target
  // must then equal the source (`log()` says why not).
  void ReplicateStampedBatches(const std::string& jobPrefix, const std::vector<StampForm>& forms, int rows,
                               int inserted, const std::function<void(const std::string&, int)>& replicate,
                               const std::function<std::string()>& log);
  // Writes actions and transformations into the catalog.
  void SaveActions(const std::vector<CTQSysAction>& actions, const std::vector<CTQSysMapping>& mappings);
  CTQSysReplica ReplicationJob(const std::string& name, short type, bool incremental, short events) const;

  // Runs the job through a fresh kernel; the run's log stays in m_log.
  TQLong Run(const std::string& job);
  std::string LogText() const;
  std::unique_ptr<CTQStatistics> Stats() const { return m_log->GetStatistics(); }
  // The catalog as a fresh reader sees it.
  std::string StoredWatermark(const std::string& job, const std::string& column, short side);
  short StoredCompletionStatus(const std::string& job);

  std::vector<std::vector<std::string>> Rows(const std::string& dsn, const std::string& table,
                                             const std::string& columns = "id, name, amount");
  // Makes the source table (id, name, amount, modified integer) with rows
  // 1..total: name n<i>, amount i.25, three rows to each modified value.
  void MakeNumberedSource(long total);
  // The target holds every one of the source's `total` rows once, equal to the source's.
  void ExpectTargetIsTheSourceOnce(long total);
  // The target table's row count (0 while it cannot be read), through
  // `watch` when given: a connection kept open makes a poll one statement.
  long TargetRows(tqtest::RawOdbc* watch = nullptr);
  // Runs the job through a fresh kernel in a child process and kills the
  // child once `stop()` holds (polled every millisecond) or `deadline`
  // passed; true when it was killed, false when the run ended first.
  bool KillRunWhen(const std::string& job, const std::function<bool()>& stop,
                   std::chrono::seconds deadline = std::chrono::seconds(60));

  std::string m_catalogDsn;
  std::string m_systemDb;  // the timestamp tables of two-way jobs
  std::string m_sourceDsn, m_targetDsn;
  std::string m_sourceTable, m_targetTable;
  std::unique_ptr<CTQLog, void (*)(CTQLog*)> m_log{nullptr, [](CTQLog* l) { if (l) l->ReleaseRef(); }};
  std::string m_prefix;
};

#define KERNEL_BACKENDS                                                                                       \
  ::testing::Values(::ktest::Backends{::ktest::Store::Sqlite, ::ktest::Store::Sqlite},                        \
                    ::ktest::Backends{::ktest::Store::Sqlite, ::ktest::Store::Postgres},                      \
                    ::ktest::Backends{::ktest::Store::Postgres, ::ktest::Store::Sqlite}),                     \
      ::ktest::BackendsName

}  // namespace ktest
