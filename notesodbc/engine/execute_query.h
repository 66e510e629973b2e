// The executor of SELECT statements: the nested loops over the access plans
// of a bound statement, each level a Notes scan (a formula search, a view
// walk or a keyed lookup), writing result rows batch by batch into a row
// buffer and resuming where it stopped on the next call. Aggregates, GROUP BY
// and ORDER BY collect their rows first and then hand them out batch by
// batch the same way.
//
// The driver calls it as follows: SQLExecute makes a QueryExecution over the
// prepared statement and calls Start, then Next for the first batch; SQLFetch
// converts the buffer's rows and, when they are used up and Next did not say
// 100, calls Next again; SQLFreeStmt(SQL_CLOSE) or a new execution calls
// Close, which closes every scan, deletes the temporary tables, views and
// scratch database it made, and restores the prepared tree and plan.
// The ExecuteContext (and the tree, plan and catalog it names) must outlive
// the QueryExecution. A scan is kept past Close only in the context's
// KeptScans, which hands it to a later execution while no note changed, and
// a view only in its KeptViews while the database has not changed, so a
// later execution reads the documents as they then are.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "notesodbc/engine/bind.h"
#include "notesodbc/engine/catalog.h"
#include "notesodbc/engine/evaluate.h"
#include "notesodbc/engine/optimizer.h"
#include "notesodbc/engine/parsetree.h"

namespace tqnsql {

struct IsamContext;
class KeptScans;

// The rows of one batch. A row is its 16-bit byte length (the field
// included) followed by one cell per result column; every cell starts with a
// flag byte (1 NULL, 0 a value), so a NULL is told from any value:
//   CHAR, VARCHAR, LONG VARCHAR, DATE, TIME, TIMESTAMP, NUMERIC, DECIMAL:
//     16-bit byte count and the text without terminator (NUMERIC and DECIMAL
//     as FormatFloat writes them);
//   INTEGER 32-bit, SMALLINT 16-bit (both truncated toward zero), REAL a
//   32-bit float, FLOAT and DOUBLE a 64-bit double.
// Fields are little-endian.
struct ResultRowBuffer {
  std::vector<uint8_t> bytes;
  uint16_t rows = 0;
  void Clear() { bytes.clear(); rows = 0; }
};

// One cell read back from a row.
struct CellValue {
  bool null = true;
  double number = 0;  // numeric columns
  std::string text;   // every other column
};

// The cells of each row of the buffer, by the result columns' types; false
// when a row's lengths do not fit the buffer.
bool DecodeRows(const ResultRowBuffer& buffer, const std::vector<int16_t>& types,
                std::vector<std::vector<CellValue>>* rows);

struct ExecOptions {
  // Conjuncts Notes can evaluate go into the scans' selection formulas; off,
  // the engine evaluates every conjunct itself.
  bool pushdown = true;
  // The bytes of rows that GROUP BY or ORDER BY sort in memory; beyond them
  // the rows go into a temporary table of the statement's scratch database
  // and come back sorted through a temporary index view. 0: always a table.
  size_t sortMemoryBytes = size_t(64) << 20;
  // The query finds an UPDATE's rows, its select items after the first being
  // the SET values: a NULL parameter in them is a NULL value, as it is where
  // it stands for a whole assigned value.
  bool setValues = false;
  // The statement is ordered by NoteID DESC: the outermost scan delivers
  // its notes from the highest id down.
  bool descendingNoteId = false;
  // The connection's design was brought up to date just before this
  // execution (a statement executed directly): what the catalog says a view
  // selects holds. Otherwise a view's formula is read again.
  bool designCurrent = false;
};

// Views that a statement's scans read through existing indexes, kept open
// from one execution to the next while the database has not changed since
// they were opened (a collection is a snapshot of its view): a repeated
// look-up then probes the open view instead of finding, checking and opening
// it again. The statement owns it; destroying it closes the views.
class KeptViews {
 public:
  KeptViews();
  ~KeptViews();
  KeptViews(const KeptViews&) = delete;
  KeptViews& operator=(const KeptViews&) = delete;
  struct Entry;
  std::vector<std::unique_ptr<Entry>> entries;
};

struct ExecuteContext {
  ParseTree& tree;
  StatementPlan& plan;
  const Catalog& catalog;
  IsamContext& isam;  // its data database must be set
  NodeId root = kNone;  // the SELECT node
  std::vector<ExecParameter> parameters;
  EvalLimits limits;
  ExecOptions options;
  std::string userName;
  // Where a prepared statement keeps its scans between executions; null:
  // every scan is closed with the execution.
  KeptScans* kept = nullptr;
  KeptViews* keptViews = nullptr;  // none: every execution opens its views
  ExecuteContext(ParseTree& t, StatementPlan& p, const Catalog& c, IsamContext& i, NodeId r)
      : tree(t), plan(p), catalog(c), isam(i), root(r) {}
};

class QueryExecution {
 public:
  explicit QueryExecution(ExecuteContext& c);
  ~QueryExecution();
  QueryExecution(const QueryExecution&) = delete;
  QueryExecution& operator=(const QueryExecution&) = delete;

  // Binds the statement and opens its first scans: 0, or -1 with the message.
  int Start();
  // Replaces the buffer's rows with at most maxRows further rows: 0 the
  // buffer is full and more rows may follow; 100 the result has ended (the
  // buffer may hold its last rows); -1 failure with the message.
  int Next(ResultRowBuffer& buffer, size_t maxRows);
  // Closes every scan and puts the tree and the plan back as prepared, so
  // the statement can be executed again.
  void Close();

  // The SQL types of the result columns (after Start).
  const std::vector<int16_t>& ColumnTypes() const;
  // The selection formula each access plan's scan carried (after Start).
  std::vector<std::string> Formulas() const;
  unsigned messageId() const { return messageId_; }
  const std::string& argument() const { return argument_; }

  struct State;

 private:
  ExecuteContext& c_;
  std::unique_ptr<State> s_;
  unsigned messageId_ = 0;
  std::string argument_;
};

}  // namespace tqnsql
