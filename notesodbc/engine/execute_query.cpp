// The SELECT executor (execute_query.h): scans per access plan, the resumable
// nested loops of each query block, subquery predicates answered by running
// their block for the current outer row, aggregation and grouping (rows
// sorted on the group columns, then cut into groups), ordering, and the
// encoding of result rows.
// The Notes headers come first: the ODBC headers define BOOL as a macro.
#include "notesodbc/driver/notes/datetime.h"
#include "notesodbc/driver/notes/notes_access.h"

#include "notesodbc/engine/execute_query.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <new>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "notesodbc/driver/driver.h"
#include "notesodbc/driver/notes/formula_from_where.h"
#include "notesodbc/engine/distinct_rows.h"
#include "notesodbc/engine/engine_error.h"
#include "notesodbc/engine/execute_notes.h"
#include "notesodbc/engine/kept_scans.h"
#include "notesodbc/engine/temp_sort.h"
#include "notesodbc/engine/values.h"

namespace tqnsql {

namespace {

constexpr unsigned kMsgNotesApi = 61669;
// Notes read by id are opened this many at a time.
constexpr size_t kOpenTogether = 64;

}  // namespace

// One kept view: whether it selects its relation's whole form, and its open
// scan while no execution is reading it. Valid only at its change mark.
struct KeptViews::Entry {
  std::string view, relation;
  uint64_t mark = 0;
  bool wholeForm = false;
  bool open = false, empty = false;  // scan holds the view opened at mark
  ScanState scan;
  ~Entry() { IsamReleaseScan(scan); }
};

KeptViews::KeptViews() = default;
KeptViews::~KeptViews() = default;

namespace {

struct LevelState {
  ScanState scan;
  KeptViews::Entry* kept = nullptr;  // the scan goes back to this entry at close
  bool opened = false, empty = false, copy = false;
  bool keepable = false;  // a plain scan the statement may keep for its next execution
  RowRead how = RowRead::Search;
  std::string relation, view;  // relation empty for the universal relation
  std::string formula;
  std::vector<NodeId> checks;  // conjuncts the engine tests on each row
  std::string madeView;        // the temporary index view made for this plan
  uint32_t id = 0;
  // A formula search keeping its documents' summaries: the change mark read
  // before it ran, and whether the rows of this call may come from them.
  uint64_t searchMark = 0;
  bool summariesKept = false, summariesCurrent = false;
  // Read by note id: the ids the WHERE clause names, and the next to read.
  bool byIds = false;
  std::vector<uint32_t> ids;
  size_t nextId = 0;
  // The notes of the next ids, opened together; ids before aheadUntil
  // were tried so already.
  std::unique_ptr<NotesAhead> ahead;
  size_t aheadUntil = 0;
  // A view relation read from its copy in the scratch database, sorted by a
  // view made there; read from its first row once more at each restart.
  std::unique_ptr<RowSorter> scratchCopy;
  bool copyRead = false;
  // The view made to read the universal relation, and whether it lives in
  // the scratch database (the user may not change the design).
  std::string universalView;
  bool universalInScratch = false;
};

struct BlockState {
  bool started = false, finished = false;
  int depth = 0;
  std::vector<bool> needFirst;
};

struct PendingRow {
  std::vector<uint8_t> bytes;
  std::vector<EvalValue> keys;
};

struct OrderKey {
  NodeId node = kNone;  // the key expression, or
  int item = -1;        // the number of a select item (from 0)
  bool descending = false;
};

bool IsComparisonKind(int kind) {
  switch (kind) {
    case NK_EQ: case NK_NE: case NK_LT: case NK_LE: case NK_GT: case NK_GE: case NK_NOT_LT: case NK_NOT_GT:
      return true;
    default:
      return false;
  }
}

void PutU16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(uint8_t(v & 0xFF));
  b.push_back(uint8_t(v >> 8));
}

void PutBytes(std::vector<uint8_t>& b, const void* p, size_t n) {
  const uint8_t* s = static_cast<const uint8_t*>(p);
  b.insert(b.end(), s, s + n);
}

// Texts of a cell are bounded by its 16-bit count.
void PutText(std::vector<uint8_t>& b, const std::string& text) {
  if (text.size() > 0xFFFF) RaisePhaseFailure(kMsgTextTooLong);
  PutU16(b, uint16_t(text.size()));
  PutBytes(b, text.data(), text.size());
}

// A value given as it stands: a number or text literal, NULL or a parameter.
bool PlainValueKind(int kind) {
  switch (kind) {
    case NK_INT_LIT: case NK_FLOAT_LIT: case NK_NUMERIC_LIT: case NK_REAL_LIT: case NK_CHAR_LIT: case NK_VARCHAR_LIT:
    case NK_NULL: case NK_QUESTION_MARK:
      return true;
    default:
      return false;
  }
}

bool TextCell(int16_t type) { return !IsNumericType(type) || type == kSqlNumeric || type == kSqlDecimal; }

// The group key of a row: each value with its NULL flag, so NULL makes a
// group of its own and no two distinct values share a key.
void AppendKey(std::string& key, const EvalValue& v) {
  if (v.null) {
    key.push_back('N');
    return;
  }
  if (v.numeric()) {
    key.push_back('D');
    double d = v.number == 0 ? 0.0 : v.number;  // -0 and 0 are one group
    key.append(reinterpret_cast<const char*>(&d), sizeof d);
    return;
  }
  key.push_back('T');
  uint32_t n = uint32_t(v.text.size());
  key.append(reinterpret_cast<const char*>(&n), sizeof n);
  key.append(v.text);
}

NodeId Under(const ParseTree& t, NodeId n) {
  while (n != kNone && t.at(n).kind == NK_SCALAR_EXP) n = NodeKid(t, n, 1);
  return n;
}

// A note id written as a numeric literal; false for any other node.
// Item names compare without regard to ASCII case, as Notes compares them.
bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool NoteIdLiteral(const ParseTree& t, NodeId n, uint32_t* id) {
  n = Under(t, n);
  if (n == kNone) return false;
  int kind = t.at(n).kind;
  if (kind != NK_INT_LIT && kind != NK_FLOAT_LIT && kind != NK_NUMERIC_LIT && kind != NK_REAL_LIT) return false;
  const std::string* text = t.pool.Get(t.at(n).first);
  double d = 0;
  if (!text || !ParseFloatText(text->c_str(), &d) || d < 1 || d > 4294967295.0 || d != std::floor(d)) return false;
  *id = uint32_t(d);
  return true;
}

bool IsNoteIdColumn(const ParseTree& t, NodeId n) {
  n = Under(t, n);
  if (n == kNone || t.at(n).kind != NK_DOT) return false;
  const std::string* name = t.pool.Get(ColumnNameOf(t, n));
  return name && SameName(*name, "NoteID");
}

// The note ids of a condition that is NoteID = id or NoteID IN (id, ...)
// with literal ids, each once; false for any other condition.
bool NoteIdsOf(const ParseTree& t, NodeId cond, std::vector<uint32_t>* ids) {
  if (cond == kNone || t.at(cond).kidCount != 2 || !IsNoteIdColumn(t, NodeKid(t, cond, 1))) return false;
  NodeId right = NodeKid(t, cond, 2);
  uint32_t id = 0;
  if (t.at(cond).kind == NK_EQ) {
    if (!NoteIdLiteral(t, right, &id)) return false;
    ids->push_back(id);
    return true;
  }
  if (t.at(cond).kind != NK_IN || t.at(right).kind == NK_SELECT_EXP) return false;
  for (NodeId k = t.at(right).kidCount ? t.at(right).first : kNone; k != kNone; k = t.at(k).next) {
    if (!NoteIdLiteral(t, k, &id)) return false;
    if (std::find(ids->begin(), ids->end(), id) == ids->end()) ids->push_back(id);
  }
  return !ids->empty();
}

// The values of a group's row fields as bytes: per field a byte (0 NULL, 1 a
// value), then its double and its text with a 32-bit length.
void SaveFields(const std::vector<FieldInfo*>& fields, std::string* out) {
  out->clear();
  for (const FieldInfo* f : fields) {
    const EngineValue& v = f->value;
    out->push_back(v.null ? 0 : 1);
    if (v.null) continue;
    out->append(reinterpret_cast<const char*>(&v.number), sizeof v.number);
    uint32_t n = uint32_t(v.text.size());
    out->append(reinterpret_cast<const char*>(&n), sizeof n);
    out->append(v.text);
  }
}

// Puts saved values back into the fields; false when the bytes do not hold
// one value per field.
bool RestoreFields(const std::string& in, const std::vector<FieldInfo*>& fields) {
  size_t at = 0;
  for (FieldInfo* f : fields) {
    if (at >= in.size()) return false;
    char kind = in[at++];
    if (kind == 0) {
      f->value.SetNull();
      continue;
    }
    double d;
    uint32_t n;
    if (kind != 1 || in.size() - at < sizeof d + sizeof n) return false;
    std::memcpy(&d, in.data() + at, sizeof d);
    std::memcpy(&n, in.data() + at + sizeof d, sizeof n);
    at += sizeof d + sizeof n;
    if (in.size() - at < n) return false;
    f->value.null = false;
    f->value.number = d;
    f->value.text.assign(in, at, n);
    at += n;
  }
  return at == in.size();
}

}  // namespace

struct QueryExecution::State final : public tqnsql::RowSource {
  ExecuteContext& c;
  BoundStatement bound;
  std::vector<ParseNode> savedNodes;
  size_t savedPoolSize = 0;
  StatementPlan savedPlan;
  bool active = false;

  std::vector<LevelState> levels;
  std::vector<BlockState> blocks;
  std::vector<NodeId> selectItems;
  std::vector<int16_t> types;
  std::vector<OrderKey> orderKeys;
  std::vector<FormulaParam> formulaParams;
  std::vector<size_t> mainAggregates;  // records of block 0
  bool collect = false;                // aggregates, grouping or ordering
  bool distinct = false;               // SELECT DISTINCT: a row already given is dropped
  bool finished = false, collected = false;
  std::deque<PendingRow> pending;
  Evaluator eval;
  // The statement's scratch database, made when rows go into a temporary
  // table; declared before the sorters, which it outlives.
  ScratchDatabase scratch;
  // The main block grouped by GROUP BY items: its rows sorted on the group
  // values, cut into groups as they are read back.
  struct Grouping {
    std::vector<NodeId> items;
    NodeId having = kNone;
    std::vector<size_t> aggregates;
    std::vector<FieldInfo*> fields;  // every column value of the block's row
    std::unique_ptr<RowSorter> rows;
    std::string next;  // the row read after the last group
    bool haveNext = false;
    // Groups aggregated in memory while they fit, in ascending order.
    struct Held {
      std::vector<EvalValue> keys;
      std::string fields;  // the columns of the group's first row
      std::vector<AggregateAccumulator> accumulators;
    };
    bool inMemory = false;
    std::deque<Held> held;
  };
  std::unique_ptr<Grouping> grouping;
  std::unique_ptr<RowSorter> ordered;  // the rows of an ORDER BY, sorted
  // The rows DISTINCT has seen, and those it holds back past its memory
  // bound until the rest of the result has come; draining: giving those.
  std::unique_ptr<DistinctRows> distinctRows;
  bool draining = false;
  // The database's change mark, read once per execution for the kept views.
  bool markRead = false, markKnown = false;
  uint64_t mark = 0;

  explicit State(ExecuteContext& ctx)
      : c(ctx), eval(ctx.tree, *this, ctx.isam, ctx.limits), scratch(ctx.isam) {}

  // ---- the evaluator's row source
  const FieldInfo& Column(const ParseTree& tree, NodeId column) override {
    uint32_t link = tree.at(column).infoLink;
    if (tree.at(column).kind != NK_DOT || link >= bound.fields.size()) RaisePhaseFailure(kMsgCodeGen);
    return *bound.fields[link];
  }
  const std::string* Parameter(const ParseTree& tree, NodeId marker, int16_t* sqlType) override {
    int n = MarkerNumber(tree, marker);
    if (n < 1 || size_t(n) > bound.parameters.size()) RaisePhaseFailure(kMsgWrongParameterCount);
    const ExecParameter& p = bound.parameters[size_t(n - 1)];
    *sqlType = IsNumericType(p.sqlType) ? kSqlFloat : IsDateTimeType(p.sqlType) ? p.sqlType : kSqlChar;
    return p.lengthIndicator == -1 ? nullptr : &p.text;
  }
  EvalValue Aggregate(const ParseTree& tree, NodeId aggregate) override {
    uint32_t link = tree.at(aggregate).infoLink;
    if (link >= bound.aggregates.size()) RaisePhaseFailure(kMsgCodeGen);
    return bound.aggregates[link].accumulator.Result();
  }
  int SubqueryPredicate(const ParseTree& tree, NodeId predicate) override;

  // ---- scans
  [[noreturn]] void NotesFailure() {
    std::string text = c.isam.errorText;
    c.isam.errorText.clear();
    c.isam.errorPresent = c.isam.errorFlagged = false;
    c.isam.errorCode = 0;
    RaisePhaseFailure(kMsgNotesApi, text);
  }

  const std::string& Text(PoolId id) const {
    static const std::string empty;
    const std::string* s = c.tree.pool.Get(id);
    return s ? *s : empty;
  }

  void OpenLevel(int k);
  // The note ids of level k's rows when its condition holds a column IN a
  // list of values that a whole-form view of the relation finds by key, into
  // the level's ids; false when it holds none.
  bool KeyedInList(int k);
  void CopyRelationToScratch(int k);
  void CreateUniversalView(int k);
  // The plan's sort-key columns among those it reads: those of its planned
  // grouping or ordering index, each with its direction.
  void PlannedKeys(int k, std::vector<FieldInfo*>* fields, std::vector<bool>* descending);
  KeptViews::Entry* KeptFor(const std::string& view, const std::string& relation);
  // Before each batch: the summaries kept by searches stay in use only while
  // nothing changed since their searches ran (a change between batches, by
  // this connection or another, is read from the notes).
  void CheckSearchSummaries() {
    bool any = false;
    for (const LevelState& L : levels) any = any || (L.summariesKept && L.summariesCurrent);
    if (!any) return;
    uint64_t now = 0;
    bool known = IsamChangeMark(c.isam, &now) == 0;
    if (!known) ClearNotesError();
    for (LevelState& L : levels)
      if (L.summariesKept) L.summariesCurrent = L.summariesCurrent && known && now == L.searchMark;
  }
  void ClearNotesError() {
    c.isam.errorText.clear();
    c.isam.errorPresent = c.isam.errorFlagged = false;
    c.isam.errorCode = 0;
  }
  int FetchFirst(int k);
  int Advance(int k, bool first);
  bool NextCombination(int b);
  void RestartBlock(int b) { blocks[size_t(b)].started = blocks[size_t(b)].finished = false; }

  // ---- rows
  PendingRow MakeRow();
  // Queues a row unless DISTINCT has given it already.
  void Keep(PendingRow row) {
    if (distinct && !distinctRows->Add(std::string(row.bytes.begin() + 2, row.bytes.end()), std::string())) return;
    pending.push_back(std::move(row));
  }
  // After the last row of the source: true when DISTINCT held rows back,
  // which are now given.
  bool StartDraining() {
    if (draining || !distinctRows || !distinctRows->spilled()) return false;
    draining = true;
    return true;
  }
  // The next row DISTINCT held back, into the buffer; false after the last.
  bool DrainOne(ResultRowBuffer& buffer) {
    std::string row, extra;
    if (!distinctRows->Next(&row, &extra)) return false;
    size_t length = row.size() + 2;
    PutU16(buffer.bytes, uint16_t(length));
    buffer.bytes.insert(buffer.bytes.end(), row.begin(), row.end());
    ++buffer.rows;
    return true;
  }
  void Collect();
  void StartGrouping();
  // Sets the block's columns and aggregates to the next group that passes
  // HAVING; false after the last.
  bool NextGroup();
  void AddOrdered(PendingRow row);
  void OrderHeldBack();
  // Drops the temporary tables and the scratch database.
  void DropTemporaries() {
    ordered.reset();
    if (grouping) grouping->rows.reset();
    distinctRows.reset();
    scratch.Drop();
  }
  // Runs a grouping or aggregating block to its end; each group that passes
  // HAVING stands in the block's column slots and aggregates when perGroup is
  // called, which returns false to stop. False when stopped. The number of
  // rows the block read goes to inputRows when given.
  bool ForEachGroup(int block, const std::function<bool()>& perGroup, size_t* inputRows = nullptr);
  // The rows of a block that only counts them, counted from a view without
  // reading a document; false when the block reads rows for more.
  bool CountFromView(int block, const std::vector<size_t>& aggregates, size_t* count);
  std::optional<size_t> counted0;  // the main block's count, made so at the start
  void CloseScans();
};

// The kept entry of a view read for a relation, made when there is none or
// the database changed since it was kept; null when views are not kept.
KeptViews::Entry* QueryExecution::State::KeptFor(const std::string& view, const std::string& relation) {
  KeptViews* kept = c.keptViews;
  // A view database apart from the data database has changes of its own.
  if (!kept || c.isam.viewDatabase) return nullptr;
  if (!markRead) {
    markRead = true;
    markKnown = IsamChangeMark(c.isam, &mark) == 0;
    if (!markKnown) ClearNotesError();
  }
  if (!markKnown) return nullptr;
  auto& entries = kept->entries;
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if ((*it)->view != view || (*it)->relation != relation) continue;
    if ((*it)->mark == mark) return it->get();
    entries.erase(it);
    break;
  }
  auto e = std::make_unique<KeptViews::Entry>();
  e->view = view;
  e->relation = relation;
  e->mark = mark;
  e->wholeForm = ViewSelectsWholeForm(c.isam, view, relation);
  entries.push_back(std::move(e));
  return entries.back().get();
}

void QueryExecution::State::OpenLevel(int k) {
  AccessPlan& a = c.plan.plans[size_t(k)];
  PlanBinding& pb = bound.plans[size_t(k)];
  LevelState& L = levels[size_t(k)];
  L.opened = true;
  L.relation = Text(a.relation);
  L.checks = pb.enginePart;
  L.checks.insert(L.checks.end(), pb.subqueryPart.begin(), pb.subqueryPart.end());
  if (a.parentPlan >= 0 && a.responseLevel > 0 && size_t(a.parentPlan) < levels.size()) {
    // The responses of the parent's current document, read from a copy of
    // the parent's scan at each of its rows.
    L.copy = true;
    L.how = RowRead::IndexView;
    L.view = levels[size_t(a.parentPlan)].view;
    L.checks.insert(L.checks.end(), pb.formulaPart.begin(), pb.formulaPart.end());
    return;
  }
  if (a.universal) {
    L.how = RowRead::Universal;
    L.relation.clear();
  }
  if (a.scratchCopy && a.isView && a.processType == 'I' && !pb.columns.empty()) {
    CopyRelationToScratch(k);
    return;
  }
  // A statement whose whole condition names note ids reads those notes
  // directly; one that cannot be read, or is of another form, is passed over.
  const SubqueryBlock& q = c.plan.blocks[a.block];
  NodeId where = NodeKid(c.tree, q.node, 3);
  if (a.block == 0 && q.relationCount == 1 && !a.isView && where != kNone &&
      c.tree.at(where).kind == NK_WHERE_CLAUSE && c.tree.at(where).kidCount &&
      NoteIdsOf(c.tree, NodeKid(c.tree, where, 1), &L.ids)) {
    L.byIds = true;
    if (!a.universal) L.how = RowRead::IndexView;
    L.checks.insert(L.checks.end(), pb.formulaPart.begin(), pb.formulaPart.end());
    return;
  }
  // A column IN a list of values, where a view of the whole form sorts on
  // that column first: the notes of each value's entries there, in note-id
  // order as a search of the form gives them; the whole condition is still
  // tested on each row.
  // (A statement read in descending note-id order is left to its search.)
  if (!a.isView && !a.universal && !a.scratchCopy && a.processType != 'I' && pb.keys.empty() &&
      !(k == 0 && c.options.descendingNoteId) && KeyedInList(k)) {
    L.byIds = true;
    L.how = RowRead::IndexView;
    L.checks.insert(L.checks.end(), pb.formulaPart.begin(), pb.formulaPart.end());
    return;
  }
  KeptViews::Entry* kept = nullptr;
  if (a.universal) {
    // Grouped or ordered, the main query reads the universal relation
    // through a view made for it.
    NodeId groupBy = NodeKid(c.tree, q.node, 4);
    bool grouped = groupBy != kNone && c.tree.at(groupBy).kind == NK_GROUP_BY && c.tree.at(groupBy).kidCount;
    if (a.block == 0 && (grouped || !orderKeys.empty())) CreateUniversalView(k);
  } else if (a.isView) {
    L.how = RowRead::OwnView;
    L.view = L.relation;
  } else if (a.processType == 'I' && !pb.keys.empty()) {
    // The lookup's index is a view made for this execution over the whole
    // form, sorted by the key columns.
    std::vector<FieldInfo> keys = pb.keys;
    L.view = Text(a.index);
    if (IsamCreateIndexView(c.isam, L.view, L.relation, std::string(), keys) != 0) NotesFailure();
    L.madeView = L.view;
    L.how = RowRead::IndexView;
  } else if ((!pb.keys.empty() || (a.index != kNone && a.processType != 'I' && a.scanMethod == 'I')) &&
             (kept = KeptFor(Text(a.index), L.relation), kept ? kept->wholeForm
                                                              : ViewSelectsWholeForm(c.isam, Text(a.index), L.relation))) {
    L.how = RowRead::IndexView;
    L.view = Text(a.index);
  } else {
    kept = nullptr;
    // A view that selects only part of the form would lose rows: the form is
    // searched instead and the key conditions tested by the engine.
    pb.keys.clear();
    pb.keySources.clear();
  }
  // The conjuncts Notes can evaluate go into a formula search's selection;
  // a conjunct that does not translate stays with the engine.
  std::vector<NodeId> pushed;
  if (L.how == RowRead::Search && c.options.pushdown) {
    for (NodeId conj : pb.formulaPart) {
      FormulaContext fc(c.tree, &c.catalog, L.relation);
      fc.asRowsRead = true;
      fc.param = [this](int n) -> const FormulaParam* {
        return n >= 1 && size_t(n) <= formulaParams.size() ? &formulaParams[size_t(n - 1)] : nullptr;
      };
      std::string piece;
      if (FormulaFromWhere(fc, conj, &piece, kFormulaConditionSize) != 0) {
        L.checks.push_back(conj);
        continue;
      }
      std::string joined = L.formula.empty() ? "(" + piece + ")" : L.formula + " & (" + piece + ")";
      if (joined.size() + 1 > kFormulaConditionSize) {
        L.checks.push_back(conj);
        continue;
      }
      L.formula = std::move(joined);
      pushed.push_back(conj);
    }
  } else {
    L.checks.insert(L.checks.end(), pb.formulaPart.begin(), pb.formulaPart.end());
  }
  c.isam.currentScan = &L.scan;
  pb.formulaText = L.formula;
  pb.formulaPushed = !pushed.empty();
  if (L.how == RowRead::Search && !pb.columns.empty()) {
    // The search keeps what it found of each document, valid while the
    // database's change mark stays where it was before the search.
    if (IsamChangeMark(c.isam, &L.searchMark) == 0) {
      L.scan.keepSummaries = L.summariesKept = L.summariesCurrent = true;
    } else {
      ClearNotesError();
    }
  }
  if (kept && kept->open) {
    // Opened by an earlier execution at this change mark: nothing changed since.
    L.scan = std::move(kept->scan);
    kept->scan = ScanState();
    kept->open = false;
    L.empty = kept->empty;
    L.kept = kept;
    return;
  }
  // A scan of a kept view goes back to its view; a temporary view goes with
  // the execution, and so does a scan of it; other scans the statement keeps.
  L.keepable = !kept && c.kept && L.madeView.empty() && L.universalView.empty();
  int rc = 0;
  if (!L.keepable || !c.kept->Take(size_t(k), L.relation, L.view, L.formula, &L.scan, &rc)) {
    // A view in the scratch database reads the connected database's documents.
    NotesDb views = c.isam.viewDatabase;
    if (L.universalInScratch) c.isam.viewDatabase = scratch.Get();
    rc = IsamOpenScan(c.isam, L.relation, L.view, L.formula, L.scan);
    c.isam.viewDatabase = views;
  }
  if (rc == 100) {
    L.empty = true;
  } else if (rc < 0) {
    L.keepable = false;
    NotesFailure();
  }
  L.kept = kept;
}

bool QueryExecution::State::KeyedInList(int k) {
  const AccessPlan& a = c.plan.plans[size_t(k)];
  PlanBinding& pb = bound.plans[size_t(k)];
  LevelState& L = levels[size_t(k)];
  const ParseTree& t = c.tree;
  std::vector<NodeId> conjuncts = pb.formulaPart;
  conjuncts.insert(conjuncts.end(), pb.enginePart.begin(), pb.enginePart.end());
  for (NodeId cond : conjuncts) {
    if (cond == kNone || t.at(cond).kind != NK_IN || t.at(cond).kidCount != 2) continue;
    NodeId column = Under(t, NodeKid(t, cond, 1)), list = NodeKid(t, cond, 2);
    if (column == kNone || t.at(column).kind != NK_DOT || list == kNone || t.at(list).kind == NK_SELECT_EXP) continue;
    uint32_t link = t.at(column).infoLink;
    if (link >= bound.fields.size() || t.at(column).level != int16_t(kFirstPlanLevel + k)) continue;
    FieldInfo key = *bound.fields[link];
    // Numbers find numbers and texts texts; dates and times are left to the search.
    bool numeric = IsNumericType(key.dataType);
    if (!numeric && key.dataType != kSqlChar && key.dataType != kSqlVarchar) continue;
    std::vector<EvalValue> values;
    bool usable = t.at(list).kidCount > 0;
    for (NodeId v = t.at(list).kidCount ? t.at(list).first : kNone; usable && v != kNone; v = t.at(v).next) {
      NodeId under = Under(t, v);
      int kind = under == kNone ? 0 : t.at(under).kind;
      if (!PlainValueKind(kind)) usable = false;
      else values.push_back(eval.Value(v));
      if (usable && !values.back().null && values.back().numeric() != numeric) usable = false;
    }
    if (!usable) continue;
    // A view of the whole form whose first sort key is the column (the
    // views' sort keys are in the catalog once their design is read).
    if (c.isam.connection && IsamLoadDesign(c.isam.connection, -1, 2) != 0) ClearNotesError();
    std::string relation = Text(a.relation), view;
    const std::string& name = key.fieldName;
    for (const SysIndex& ix : c.catalog.indexes) {
      if (!ix.live() || ix.idxType != 'D' || !SameName(ix.relationName, relation)) continue;
      bool first = false;
      for (const SysKey& sk : c.catalog.keys)
        if (sk.live() && sk.keyPos == 1 && SameName(sk.indexName, ix.name)) first = SameName(sk.fieldName, name);
      if (first && ViewSelectsWholeForm(c.isam, ix.name, relation)) {
        view = ix.name;
        break;
      }
    }
    if (view.empty()) continue;
    ScanState scan;
    c.isam.currentScan = &scan;
    int rc = IsamOpenScan(c.isam, relation, view, std::string(), scan);
    if (rc < 0) NotesFailure();
    L.ids.clear();
    key.keyPos = 1;
    key.sortOrder = 'A';
    for (const EvalValue& v : values) {
      if (rc == 100) break;
      if (v.null) continue;
      if (numeric) key.value.SetNumber(v.number);
      else key.value.SetText(v.text);
      uint32_t id = 0;
      int found = IsamFetchNote(c.isam, relation, view, scan, {&key}, &id, false);
      while (found == 0) {
        L.ids.push_back(id);
        found = IsamNextViewNote(c.isam, relation, scan, &id);
      }
      if (found < 0) {
        IsamCloseScan(c.isam, scan);
        NotesFailure();
      }
    }
    if (scan.collection) IsamCloseScan(c.isam, scan);
    c.isam.currentScan = nullptr;
    std::sort(L.ids.begin(), L.ids.end());
    L.ids.erase(std::unique(L.ids.begin(), L.ids.end()), L.ids.end());
    return true;
  }
  return false;
}

void QueryExecution::State::PlannedKeys(int k, std::vector<FieldInfo*>* fields, std::vector<bool>* descending) {
  const AccessPlan& a = c.plan.plans[size_t(k)];
  PlanBinding& pb = bound.plans[size_t(k)];
  if (a.header < 0 || !(a.inGroupBy || a.inOrderBy)) return;
  int slot = a.inGroupBy ? kSlotGroupBy : kSlotOrderBy;
  const ColumnList& list = c.plan.lists[c.plan.headers[size_t(a.header)].clauseLists + uint32_t(slot)];
  for (const ColumnEntry& e : list.entries)
    for (FieldInfo* f : pb.columns)
      if (EqualNoCase(f->fieldName, Text(e.column))) {
        fields->push_back(f);
        descending->push_back(e.letter == 'D');
        break;
      }
}

// A view of every document with the plan's columns, named "$SQL_" and a
// number, sorted by the plan's grouping or ordering keys when it has them;
// made in the scratch database when the user may not change the design.
// The level reads the relation through it as through a view of its own.
void QueryExecution::State::CreateUniversalView(int k) {
  PlanBinding& pb = bound.plans[size_t(k)];
  LevelState& L = levels[size_t(k)];
  std::vector<FieldInfo*> keyFields;
  std::vector<bool> descending;
  PlannedKeys(k, &keyFields, &descending);
  std::vector<FieldInfo> columns;
  uint16_t sortKeys = 0;
  for (const FieldInfo* f : pb.columns) {
    FieldInfo g = *f;
    g.keyPos = 0;
    for (size_t i = 0; i < keyFields.size(); ++i)
      if (keyFields[i] == f) {
        g.keyPos = uint16_t(i + 1);
        g.sortOrder = descending[i] ? 'D' : 'A';
        ++sortKeys;
      }
    // Each column once, whatever the statement reads it as.
    bool have = false;
    for (const FieldInfo& h : columns) have = have || EqualNoCase(h.fieldName, g.fieldName);
    if (!have) columns.push_back(std::move(g));
  }
  std::string name = MakeTempName(32);
  bool inScratch = IsamLacksDesignAccess(c.isam);
  {
    std::optional<UseScratch> use;
    if (inScratch) use.emplace(c.isam, scratch.Get());
    if (IsamCreateSqlView(c.isam, name, std::string(), std::string(), columns, sortKeys) != 0) NotesFailure();
  }
  // Without sort keys the plan is marked as reading a plain universal view.
  if (sortKeys == 0) c.plan.plans[size_t(k)].processType = 'U';
  L.universalView = name;
  L.universalInScratch = inScratch;
  L.how = RowRead::OwnView;
  L.view = name;
}

// The rows of a view relation that needs a temporary index: copied into a
// form of its name in the scratch database (the column NoteID as the item
// TmpNoteID, with the rest of the row), each row that the pushable part of
// the condition accepts, then sorted by a view on the copy with the plan's
// index name. The rest of the condition is tested as the rows come back.
void QueryExecution::State::CopyRelationToScratch(int k) {
  AccessPlan& a = c.plan.plans[size_t(k)];
  PlanBinding& pb = bound.plans[size_t(k)];
  LevelState& L = levels[size_t(k)];
  L.how = RowRead::OwnView;
  L.view = L.relation;
  std::vector<FieldInfo*> keyFields;
  std::vector<bool> descending;
  PlannedKeys(k, &keyFields, &descending);
  std::vector<FieldInfo> formColumns;
  for (const FieldInfo* f : pb.columns) {
    FieldInfo g = *f;
    g.keyPos = 0;
    if (EqualNoCase(g.fieldName, "NoteID")) {
      g.fieldName = "TmpNoteID";
      g.dataType = kSqlFloat;
    }
    formColumns.push_back(std::move(g));
  }
  L.scratchCopy = std::make_unique<RowSorter>(c.isam, scratch, descending, 0);
  L.scratchCopy->NameTable(L.relation, Text(a.index), std::move(formColumns));
  c.isam.currentScan = &L.scan;
  int rc = IsamOpenScan(c.isam, L.relation, L.view, std::string(), L.scan);
  if (rc < 0) NotesFailure();
  std::string saved;
  for (bool first = true; rc == 0; first = false) {
    uint32_t id = 0;
    c.isam.currentScan = &L.scan;
    rc = first ? IsamFetchNote(c.isam, L.relation, L.view, L.scan, {}, &id, false)
               : IsamNextViewNote(c.isam, L.relation, L.scan, &id);
    if (rc == 100) break;
    if (rc != 0) NotesFailure();
    int r = ReadScanRow(c.isam, L.scan, L.how, L.relation, id, pb.columns);
    if (r == 100) continue;
    if (r != 0) NotesFailure();
    bool ok = true;
    for (size_t i = 0; ok && i < pb.formulaPart.size(); ++i) ok = eval.Predicate(pb.formulaPart[i]);
    if (!ok) continue;
    std::vector<EvalValue> keys;
    for (const FieldInfo* f : keyFields) {
      EvalValue v;
      v.type = f->dataType;
      v.null = f->value.null;
      v.number = f->value.number;
      v.text = f->value.text;
      keys.push_back(std::move(v));
    }
    SaveFields(pb.columns, &saved);
    TempRowKey noteId;
    noteId.name = "TmpNoteID";
    noteId.number = true;
    noteId.value.SetNumber(double(id));
    L.scratchCopy->Add(std::move(keys), saved, {noteId});
  }
  c.isam.currentScan = &L.scan;
  IsamCloseScan(c.isam, L.scan);
  L.scan = ScanState();
  c.isam.currentScan = nullptr;
  L.scratchCopy->Finish();
}

int QueryExecution::State::FetchFirst(int k) {
  LevelState& L = levels[size_t(k)];
  if (!L.opened) OpenLevel(k);
  if (L.empty) return 100;
  PlanBinding& pb = bound.plans[size_t(k)];
  const AccessPlan& a = c.plan.plans[size_t(k)];
  std::vector<const FieldInfo*> keys;
  for (size_t i = 0; i < pb.keys.size(); ++i) {
    if (pb.keySources[i]) pb.keys[i].value = pb.keySources[i]->value;
    // An equality with NULL selects nothing.
    if (pb.keys[i].value.null) return 100;
    keys.push_back(&pb.keys[i]);
  }
  if (L.copy) {
    L.scan = levels[size_t(a.parentPlan)].scan;
    L.scan.responseLevel = a.responseLevel;
  }
  c.isam.currentScan = &L.scan;
  return IsamFetchNote(c.isam, L.relation, L.view, L.scan, keys, &L.id, k == 0 && c.options.descendingNoteId);
}

// The next row of level k that its conditions accept: 0, or 100 at the end.
int QueryExecution::State::Advance(int k, bool first) {
  LevelState& L = levels[size_t(k)];
  PlanBinding& pb = bound.plans[size_t(k)];
  if (!L.opened) OpenLevel(k);
  // The row now in the level's fields joins the outer rows and meets the level's own conditions.
  auto passes = [&] {
    for (const auto& [outer, item] : pb.correlations)
      if (CompareValues(eval.Value(outer), eval.Value(item), NK_EQ) != kTrue) return false;
    for (size_t i = 0; i < L.checks.size(); ++i)
      if (!eval.Predicate(L.checks[i])) return false;
    return true;
  };
  if (L.scratchCopy) {
    if (first && L.copyRead) L.scratchCopy->Rewind();
    L.copyRead = true;
    std::string row;
    while (L.scratchCopy->Next(&row)) {
      if (!RestoreFields(row, pb.columns)) RaisePhaseFailure(kMsgCodeGen);
      if (passes()) return 0;
    }
    return 100;
  }
  if (L.byIds) {
    if (first) {
      L.nextId = L.aheadUntil = 0;
      if (L.ahead) L.ahead->Clear();
    }
    while (L.nextId < L.ids.size()) {
      if (L.how == RowRead::IndexView && L.nextId >= L.aheadUntil) {
        // The next notes in one read; when one of them cannot be opened
        // they are read one by one.
        if (!L.ahead) L.ahead = std::make_unique<NotesAhead>();
        size_t n = std::min(kOpenTogether, L.ids.size() - L.nextId);
        std::vector<uint32_t> next(L.ids.begin() + long(L.nextId), L.ids.begin() + long(L.nextId + n));
        if (L.ahead->Open(c.isam, next) != 0) ClearNotesError();
        L.aheadUntil = L.nextId + n;
      }
      L.id = L.ids[L.nextId++];
      int r = 0;
      if (!L.ahead || !L.ahead->Read(c.isam, L.relation, L.id, pb.columns, &r))
        r = ReadScanRow(c.isam, L.scan, L.how, L.relation, L.id, pb.columns);
      if (r != 0) {
        c.isam.errorText.clear();
        c.isam.errorPresent = c.isam.errorFlagged = false;
        c.isam.errorCode = 0;
        continue;
      }
      if (passes()) return 0;
    }
    return 100;
  }
  for (;;) {
    int rc;
    if (first) rc = FetchFirst(k);
    else {
      c.isam.currentScan = &L.scan;
      rc = IsamNextViewNote(c.isam, L.relation, L.scan, &L.id);
    }
    first = false;
    if (rc == 100) return 100;
    if (rc != 0) NotesFailure();
    bool read = L.how != RowRead::Search || !pb.columns.empty();
    if (read) {
      c.isam.currentScan = &L.scan;
      int r = ReadScanRow(c.isam, L.scan, L.how, L.relation, L.id, pb.columns, L.summariesCurrent);
      if (r == 100) continue;
      if (r != 0) NotesFailure();
    }
    if (passes()) return 0;
  }
}

bool QueryExecution::State::NextCombination(int b) {
  const SubqueryBlock& q = c.plan.blocks[size_t(b)];
  BlockState& s = blocks[size_t(b)];
  int n = q.relationCount;
  if (s.finished || n == 0) return false;
  bool first;
  if (!s.started) {
    s.started = true;
    s.depth = 0;
    first = true;
  } else {
    s.depth = n - 1;
    first = false;
  }
  for (;;) {
    int k = q.firstPlan + s.depth;
    if (Advance(k, first) == 0) {
      if (s.depth == n - 1) return true;
      ++s.depth;
      first = true;
      continue;
    }
    if (s.depth == 0) {
      s.finished = true;
      return false;
    }
    --s.depth;
    first = false;
  }
}

int QueryExecution::State::SubqueryPredicate(const ParseTree& tree, NodeId predicate) {
  const ParseNode& p = tree.at(predicate);
  NodeId sub = kNone;
  int quantifier = 0;  // 0 single value, 1 any row, 2 every row
  if (p.kind == NK_EXISTS) {
    sub = NodeKid(tree, predicate, 1);
    quantifier = 1;
  } else {
    NodeId right = NodeLastKid(tree, predicate);
    if (right != kNone && tree.at(right).kind == NK_SELECT_EXP) {
      sub = right;
      quantifier = p.kind == NK_IN ? 1 : 0;
    } else if (right != kNone && (tree.at(right).kind == NK_ANY || tree.at(right).kind == NK_ALL)) {
      sub = NodeKid(tree, right, 1);
      quantifier = tree.at(right).kind == NK_ANY ? 1 : 2;
    }
  }
  if (sub == kNone || tree.at(sub).kind != NK_SELECT_EXP) RaisePhaseFailure(kMsgCodeGen);
  int b = -1;
  for (size_t i = 0; i < c.plan.blocks.size(); ++i)
    if (c.plan.blocks[i].node == sub) b = int(i);
  if (b <= 0) RaisePhaseFailure(kMsgCodeGen);
  NodeId above = NodeParent(tree, predicate);
  bool negated = above != kNone && tree.at(above).kind == NK_NOT;
  // Each row's comparison comes back negated under a NOT, so NOT IN and
  // NOT ANY need every row, NOT ALL one row.
  if (negated && quantifier != 0) quantifier = 3 - quantifier;
  bool aggregated = c.plan.blocks[size_t(b)].groupByCount > 0;
  for (const AggregateRecord& r : bound.aggregates)
    if (r.block == b) aggregated = true;
  if (aggregated) {
    // One row per group: the comparison meets each group's row in turn.
    int groups = 0;
    size_t read = 0;
    bool result = quantifier == 2;
    ForEachGroup(b, [&] {
      ++groups;
      if (p.kind == NK_EXISTS) return false;
      bool t = eval.CompareWithSubquery(sub) == kTrue;
      if (quantifier == 0 || (quantifier == 2 && !t) || (quantifier == 1 && t)) {
        result = t;
        return false;
      }
      return true;
    }, &read);
    // x > ALL (...) compares x with the greatest (or least) value of the
    // subquery; over no row at all it holds for every x.
    if (read == 0 && quantifier == 0 && c.plan.blocks[size_t(b)].predicateType == NK_ALL) {
      const AggregateRecord* first = nullptr;
      for (const AggregateRecord& r : bound.aggregates)
        if (r.block == b && !first) first = &r;
      if (first && c.tree.at(first->node).kind != NK_COUNT) return negated ? 0 : 1;
    }
    if (p.kind == NK_EXISTS) return (groups > 0) != negated ? 1 : 0;
    if (quantifier == 0 && groups == 0) return negated || p.kind == NK_NE ? 1 : 0;
    return result ? 1 : 0;
  }
  RestartBlock(b);
  if (p.kind == NK_EXISTS) {
    bool any = NextCombination(b);
    return any != negated ? 1 : 0;
  }
  if (quantifier == 0) {
    // A subquery that gives several rows: the comparison must hold for each.
    if (!NextCombination(b)) return negated || p.kind == NK_NE ? 1 : 0;
    do {
      if (eval.CompareWithSubquery(sub) != kTrue) return 0;
    } while (NextCombination(b));
    return 1;
  }
  bool every = quantifier == 2;
  while (NextCombination(b)) {
    bool t = eval.CompareWithSubquery(sub) == kTrue;
    if (every && !t) return 0;
    if (!every && t) return 1;
  }
  return every ? 1 : 0;
}

PendingRow QueryExecution::State::MakeRow() {
  PendingRow row;
  std::vector<uint8_t>& b = row.bytes;
  PutU16(b, 0);
  std::vector<EvalValue> values;
  values.reserve(selectItems.size());
  for (size_t i = 0; i < selectItems.size(); ++i) {
    EvalValue v = eval.Value(selectItems[i]);
    int16_t type = types[i];
    if (v.null) {
      b.push_back(1);
    } else if (TextCell(type)) {
      b.push_back(0);
      std::string text;
      if (v.numeric() && (type == kSqlNumeric || type == kSqlDecimal)) text = FormatFloat(v.number, true);
      else if (!Evaluator::AsText(v, 0, &text)) text.clear();
      PutText(b, text);
    } else {
      double d = v.number;
      if (!v.numeric() && !ParseFloatText(v.text.c_str(), &d)) {
        b.push_back(1);
        values.push_back(std::move(v));
        continue;
      }
      b.push_back(0);
      if (type == kSqlInteger) {
        double t = std::trunc(d);
        if (!(t >= -2147483648.0 && t <= 2147483647.0)) RaisePhaseFailure(kMsgCodeGen);
        int32_t x = int32_t(t);
        PutBytes(b, &x, 4);
      } else if (type == kSqlSmallint) {
        double t = std::trunc(d);
        if (!(t >= -32768.0 && t <= 32767.0)) RaisePhaseFailure(kMsgCodeGen);
        int16_t x = int16_t(t);
        PutBytes(b, &x, 2);
      } else if (type == kSqlReal) {
        float x = float(d);
        PutBytes(b, &x, 4);
      } else {
        PutBytes(b, &d, 8);
      }
    }
    values.push_back(std::move(v));
  }
  if (b.size() > 0xFFFF) RaisePhaseFailure(kMsgTextTooLong);
  b[0] = uint8_t(b.size() & 0xFF);
  b[1] = uint8_t(b.size() >> 8);
  for (const OrderKey& k : orderKeys)
    row.keys.push_back(k.item >= 0 ? values[size_t(k.item)] : eval.Value(k.node));
  return row;
}

// Runs the main block to its end and keeps its result rows: one row per
// group (a query with aggregates and no GROUP BY is one group, also over no
// rows), in ORDER BY order when the statement has one.
bool QueryExecution::State::ForEachGroup(int block, const std::function<bool()>& perGroup, size_t* inputRows) {
  const SubqueryBlock& q = c.plan.blocks[size_t(block)];
  NodeId groupBy = NodeKid(c.tree, q.node, 4);
  std::vector<NodeId> groupItems;
  if (groupBy != kNone && c.tree.at(groupBy).kind == NK_GROUP_BY)
    for (NodeId k = c.tree.at(groupBy).kidCount ? c.tree.at(groupBy).first : kNone; k != kNone; k = c.tree.at(k).next)
      groupItems.push_back(k);
  NodeId havingClause = NodeKid(c.tree, q.node, 5);
  NodeId having = havingClause != kNone && c.tree.at(havingClause).kind == NK_HAVING &&
                          c.tree.at(havingClause).kidCount
                      ? NodeKid(c.tree, havingClause, 1)
                      : kNone;
  std::vector<size_t> aggregates;
  for (size_t i = 0; i < bound.aggregates.size(); ++i)
    if (bound.aggregates[i].block == block) aggregates.push_back(i);
  std::vector<FieldInfo*> blockFields;
  for (int i = 0; i < q.relationCount; ++i)
    for (FieldInfo* f : bound.plans[size_t(q.firstPlan + i)].columns) blockFields.push_back(f);
  struct Group {
    std::vector<AggregateAccumulator> accumulators;
    std::vector<EngineValue> snapshot;
  };
  std::vector<Group> groups;
  std::unordered_map<std::string, size_t> index;
  auto fresh = [&]() {
    Group g;
    for (size_t r : aggregates) g.accumulators.push_back(AggregateAccumulator::For(c.tree, bound.aggregates[r].node));
    return g;
  };
  RestartBlock(block);
  size_t read = 0;
  size_t counted = 0;
  bool byView = false;
  if (block == 0 && counted0) {
    byView = true;
    counted = *counted0;
  } else if (block != 0) {
    byView = CountFromView(block, aggregates, &counted);
  }
  if (byView) {
    read = counted;
    if (counted > 0) {
      groups.push_back(fresh());
      for (size_t i = 0; i < blockFields.size(); ++i) groups.back().snapshot.emplace_back();
      for (AggregateAccumulator& acc : groups.back().accumulators) acc.AddCountedRows(double(counted));
    }
  }
  while (!byView && NextCombination(block)) {
    ++read;
    std::string key;
    for (NodeId g : groupItems) AppendKey(key, eval.Value(g));
    auto it = index.find(key);
    size_t gi;
    if (it == index.end()) {
      gi = groups.size();
      index.emplace(key, gi);
      groups.push_back(fresh());
      for (FieldInfo* f : blockFields) groups.back().snapshot.push_back(f->value);
    } else {
      gi = it->second;
    }
    for (size_t j = 0; j < aggregates.size(); ++j)
      groups[gi].accumulators[j].AddRow(eval, c.tree, bound.aggregates[aggregates[j]].node);
  }
  if (inputRows) *inputRows = read;
  // Aggregates without GROUP BY answer one row even over no rows.
  if (groups.empty() && groupItems.empty()) {
    groups.push_back(fresh());
    for (size_t i = 0; i < blockFields.size(); ++i) groups.back().snapshot.emplace_back();
  }
  for (Group& g : groups) {
    for (size_t i = 0; i < blockFields.size(); ++i) blockFields[i]->value = g.snapshot[i];
    for (size_t j = 0; j < aggregates.size(); ++j) bound.aggregates[aggregates[j]].accumulator = g.accumulators[j];
    if (having != kNone && !eval.Predicate(having)) continue;
    if (!perGroup()) return false;
  }
  return true;
}

// COUNT(*) counts every row its block reads. A block of one form with no
// condition and nothing but COUNT(*) to compute reads the form's rows as
// note ids alone: those of the document entries of a view that selects the
// whole form (the view an index of the form is), as a keyed read through
// that view would give them, with no document opened and no formula run
// over every note.
bool QueryExecution::State::CountFromView(int block, const std::vector<size_t>& aggregates, size_t* count) {
  const SubqueryBlock& q = c.plan.blocks[size_t(block)];
  if (q.relationCount != 1 || aggregates.empty()) return false;
  for (size_t r : aggregates) {
    NodeId n = bound.aggregates[r].node;
    NodeId argument = n == kNone ? kNone : NodeKid(c.tree, n, 1);
    if (n == kNone || c.tree.at(n).kind != NK_COUNT || (argument != kNone && c.tree.at(argument).kind != NK_STAR))
      return false;
  }
  const AccessPlan& a = c.plan.plans[size_t(q.firstPlan)];
  const PlanBinding& pb = bound.plans[size_t(q.firstPlan)];
  if (a.universal || a.isView || a.scratchCopy || a.parentPlan >= 0 || !pb.enginePart.empty() ||
      !pb.formulaPart.empty() || !pb.subqueryPart.empty() || !pb.correlations.empty() || !pb.keys.empty())
    return false;
  for (int clause : {3, 4, 5}) {
    NodeId n = NodeKid(c.tree, q.node, clause);
    if (n != kNone && c.tree.at(n).kidCount &&
        (c.tree.at(n).kind == NK_WHERE_CLAUSE || c.tree.at(n).kind == NK_GROUP_BY || c.tree.at(n).kind == NK_HAVING))
      return false;
  }
  const std::string relation = Text(a.relation);
  // The indexes of the form are known once the views' design is read.
  if (c.isam.connection && IsamLoadDesign(c.isam.connection, -1, 2) != 0) ClearNotesError();
  for (const SysIndex& ix : c.catalog.indexes) {
    if (!ix.live() || ix.idxType != 'D' || !SameName(ix.relationName, relation)) continue;
    // A design just read tells what the view selects.
    char selection = c.options.designCurrent ? ix.selection : '?';
    if (selection == 'P' || (selection == '?' && !ViewSelectsWholeForm(c.isam, ix.name, relation))) continue;
    uint32_t n = 0;
    if (IsamCountViewDocuments(c.isam, ix.name, !ix.categorized, &n) < 0) NotesFailure();
    *count = n;
    return true;
  }
  return false;
}

// Runs the main block to its end and sorts its rows on the group values.
void QueryExecution::State::StartGrouping() {
  grouping = std::make_unique<Grouping>();
  Grouping& g = *grouping;
  const SubqueryBlock& q = c.plan.blocks[0];
  NodeId groupBy = NodeKid(c.tree, q.node, 4);
  for (NodeId k = c.tree.at(groupBy).kidCount ? c.tree.at(groupBy).first : kNone; k != kNone; k = c.tree.at(k).next)
    g.items.push_back(k);
  NodeId havingClause = NodeKid(c.tree, q.node, 5);
  if (havingClause != kNone && c.tree.at(havingClause).kind == NK_HAVING && c.tree.at(havingClause).kidCount)
    g.having = NodeKid(c.tree, havingClause, 1);
  g.aggregates = mainAggregates;
  for (int i = 0; i < q.relationCount; ++i) {
    PlanBinding& pb = bound.plans[size_t(q.firstPlan + i)];
    for (FieldInfo* f : pb.columns) g.fields.push_back(f);
    for (FieldInfo& f : pb.keys) g.fields.push_back(&f);
  }
  // Each group is aggregated in memory as its rows come while the groups fit
  // the bound; past it the block runs again from its first row and the rows
  // go, sorted on the group values, through a temporary table.
  std::string saved, key;
  std::vector<Grouping::Held> groups;
  std::unordered_map<std::string, size_t> index;
  size_t bytes = 0;
  bool fits = true;
  RestartBlock(0);
  while (NextCombination(0)) {
    key.clear();
    std::vector<EvalValue> keys;
    for (NodeId item : g.items) {
      keys.push_back(eval.Value(item));
      AppendKey(key, keys.back());
    }
    auto it = index.find(key);
    size_t gi;
    if (it == index.end()) {
      gi = groups.size();
      index.emplace(key, gi);
      Grouping::Held h;
      h.keys = std::move(keys);
      SaveFields(g.fields, &h.fields);
      for (size_t r : g.aggregates) h.accumulators.push_back(AggregateAccumulator::For(c.tree, bound.aggregates[r].node));
      bytes += 128 + 2 * key.size() + h.fields.size() + 64 * g.aggregates.size();
      groups.push_back(std::move(h));
    } else {
      gi = it->second;
    }
    for (size_t j = 0; j < g.aggregates.size(); ++j)
      groups[gi].accumulators[j].AddRow(eval, c.tree, bound.aggregates[g.aggregates[j]].node);
    if (bytes > c.options.sortMemoryBytes) {
      fits = false;
      break;
    }
  }
  if (fits) {
    std::stable_sort(groups.begin(), groups.end(), [](const Grouping::Held& a, const Grouping::Held& b) {
      for (size_t i = 0; i < a.keys.size(); ++i)
        if (int r = CompareSortKeys(a.keys[i], b.keys[i])) return r < 0;
      return false;
    });
    g.inMemory = true;
    for (Grouping::Held& h : groups) g.held.push_back(std::move(h));
    return;
  }
  groups.clear();
  index.clear();
  // Every row goes to the sort's file, sorted in runs as large as the bound.
  g.rows = std::make_unique<RowSorter>(c.isam, scratch, std::vector<bool>(g.items.size(), false), 0,
                                       std::max(c.options.sortMemoryBytes, RowSorter::kMinRunBytes));
  RestartBlock(0);
  while (NextCombination(0)) {
    std::vector<EvalValue> keys;
    for (NodeId item : g.items) keys.push_back(eval.Value(item));
    SaveFields(g.fields, &saved);
    g.rows->Add(std::move(keys), saved);
  }
  g.rows->Finish();
  g.haveNext = g.rows->Next(&g.next);
}

bool QueryExecution::State::NextGroup() {
  Grouping& g = *grouping;
  while (g.inMemory && !g.held.empty()) {
    Grouping::Held h = std::move(g.held.front());
    g.held.pop_front();
    if (!RestoreFields(h.fields, g.fields)) RaisePhaseFailure(kMsgCodeGen);
    for (size_t j = 0; j < g.aggregates.size(); ++j)
      bound.aggregates[g.aggregates[j]].accumulator = std::move(h.accumulators[j]);
    if (g.having != kNone && !eval.Predicate(g.having)) continue;
    return true;
  }
  std::string first, key, rowKey;
  while (g.haveNext) {
    first = std::move(g.next);
    if (!RestoreFields(first, g.fields)) RaisePhaseFailure(kMsgCodeGen);
    key.clear();
    for (NodeId item : g.items) AppendKey(key, eval.Value(item));
    std::vector<AggregateAccumulator> accumulators;
    for (size_t r : g.aggregates) {
      accumulators.push_back(AggregateAccumulator::For(c.tree, bound.aggregates[r].node));
      accumulators.back().AddRow(eval, c.tree, bound.aggregates[r].node);
    }
    // Rows of one group lie next to each other: the group ends at the first
    // row with other group values.
    while ((g.haveNext = g.rows->Next(&g.next))) {
      if (!RestoreFields(g.next, g.fields)) RaisePhaseFailure(kMsgCodeGen);
      rowKey.clear();
      for (NodeId item : g.items) AppendKey(rowKey, eval.Value(item));
      if (rowKey != key) break;
      for (size_t j = 0; j < g.aggregates.size(); ++j)
        accumulators[j].AddRow(eval, c.tree, bound.aggregates[g.aggregates[j]].node);
    }
    // The group's columns are those of its first row.
    RestoreFields(first, g.fields);
    for (size_t j = 0; j < g.aggregates.size(); ++j) bound.aggregates[g.aggregates[j]].accumulator = accumulators[j];
    if (g.having != kNone && !eval.Predicate(g.having)) continue;
    return true;
  }
  return false;
}

void QueryExecution::State::AddOrdered(PendingRow row) {
  if (distinct && !distinctRows->Add(std::string(row.bytes.begin() + 2, row.bytes.end()), EncodeValues(row.keys)))
    return;
  ordered->Add(std::move(row.keys), std::string(row.bytes.begin(), row.bytes.end()));
}

// The rows DISTINCT held back go on to the ORDER BY sort, in the order they
// came, after those it passed on at once (which all came before them).
void QueryExecution::State::OrderHeldBack() {
  if (!distinctRows || !distinctRows->spilled()) return;
  std::string row, extra;
  std::vector<EvalValue> keys;
  while (distinctRows->Next(&row, &extra)) {
    if (!DecodeValues(extra, &keys) || keys.size() != orderKeys.size()) RaisePhaseFailure(kMsgCodeGen);
    std::string bytes(2, '\0');
    bytes[0] = char((row.size() + 2) & 0xFF);
    bytes[1] = char((row.size() + 2) >> 8);
    bytes += row;
    ordered->Add(std::move(keys), std::move(bytes));
  }
  distinctRows.reset();
}

// Starts the result of a query that aggregates, groups or orders: a query
// with aggregates and no GROUP BY is one group (also over no rows), which is
// computed here; the groups of a GROUP BY are cut one by one as rows are
// asked for; an ORDER BY sorts every result row first.
void QueryExecution::State::Collect() {
  NodeId groupBy = NodeKid(c.tree, c.plan.blocks[0].node, 4);
  bool grouped = groupBy != kNone && c.tree.at(groupBy).kind == NK_GROUP_BY && c.tree.at(groupBy).kidCount;
  if (grouped) StartGrouping();
  bool oneGroup = !grouped && !mainAggregates.empty();
  if (!orderKeys.empty()) {
    std::vector<bool> descending;
    for (const OrderKey& k : orderKeys) descending.push_back(k.descending);
    ordered = std::make_unique<RowSorter>(c.isam, scratch, descending, c.options.sortMemoryBytes);
    if (grouped) {
      while (NextGroup()) AddOrdered(MakeRow());
    } else if (oneGroup) {
      ForEachGroup(0, [this] {
        AddOrdered(MakeRow());
        return true;
      });
    } else {
      while (NextCombination(0)) AddOrdered(MakeRow());
    }
    OrderHeldBack();
    ordered->Finish();
  } else if (oneGroup) {
    ForEachGroup(0, [this] {
      Keep(MakeRow());
      return true;
    });
  }
  collected = true;
}

void QueryExecution::State::CloseScans() {
  for (size_t k = 0; k < levels.size(); ++k) {
    LevelState& L = levels[k];
    if (L.kept && L.opened && !L.copy && !L.kept->open) {
      // Kept for the next execution, positioned nowhere: only the open view.
      ScanState idle;
      idle.viewName = L.scan.viewName;
      idle.viewNoteId = L.scan.viewNoteId;
      idle.collection = L.scan.collection;
      L.scan.collection = 0;
      L.kept->scan = std::move(idle);
      L.kept->open = true;
      L.kept->empty = L.empty;
    } else if (L.opened && L.keepable) {
      c.isam.currentScan = nullptr;
      c.kept->Keep(c.isam, k, L.relation, L.view, L.formula, std::move(L.scan), L.empty ? 100 : 0);
    } else if (L.opened && !L.copy && !L.empty) {
      IsamCloseScan(c.isam, L.scan);
    }
    if (!L.universalView.empty()) {
      // Failures are ignored: a view left in the scratch database goes
      // with it.
      std::optional<UseScratch> use;
      if (L.universalInScratch && scratch.made()) use.emplace(c.isam, scratch.Get());
      c.isam.currentScan = &L.scan;
      if (!L.universalInScratch || scratch.made())
        if (IsamDeleteView(c.isam, L.universalView) != 0) ClearNotesError();
    }
    if (!L.madeView.empty()) {
      // KeepTempIdx keeps the view until the connection ends.
      DbcRecord* dbc = c.isam.connection;
      if (dbc && dbc->limits.keepTempIdx) KeepTempView(dbc, L.madeView);
      else if (IsamDeleteView(c.isam, L.madeView) != 0) {
        c.isam.errorText.clear();
        c.isam.errorPresent = c.isam.errorFlagged = false;
        c.isam.errorCode = 0;
      }
    }
    L = LevelState();
  }
  c.isam.currentScan = nullptr;
  DropTemporaries();
}

QueryExecution::QueryExecution(ExecuteContext& c) : c_(c) {}

QueryExecution::~QueryExecution() { Close(); }

void QueryExecution::Close() {
  if (!s_) return;
  if (s_->active) {
    s_->CloseScans();
    // Binding wrote levels and links into the nodes and run fields into the
    // plan: the prepared forms come back for the next execution.
    c_.tree.nodes = std::move(s_->savedNodes);
    c_.plan = std::move(s_->savedPlan);
    s_->active = false;
  }
  s_.reset();
}

int QueryExecution::Start() {
  Close();
  messageId_ = 0;
  argument_.clear();
  try {
    s_ = std::make_unique<State>(c_);
    State& s = *s_;
    if (c_.root == kNone || c_.tree.at(c_.root).kind != NK_SELECT || c_.plan.blocks.empty())
      RaisePhaseFailure(kMsgCodeGen);
    s.savedNodes = c_.tree.nodes;
    s.savedPlan = c_.plan;
    s.active = true;
    s.bound.parameters = c_.parameters;
    for (const ExecParameter& p : c_.parameters) {
      FormulaParam fp;
      fp.null = p.lengthIndicator == -1;
      fp.sqlType = p.sqlType;
      fp.text = p.text;
      s.formulaParams.push_back(std::move(fp));
    }
    s.bound.plans.resize(c_.plan.plans.size());
    s.levels.resize(c_.plan.plans.size());
    s.blocks.resize(c_.plan.blocks.size());
    BindContext bc(c_.tree, c_.plan, c_.catalog, s.bound);
    bc.limits = c_.limits;
    bc.userName = c_.userName;
    bc.setValues = c_.options.setValues;
    BindQueryBlock(bc, 0);
    NodeId items = SelectItemsOf(c_.tree, c_.plan.blocks[0].node);
    if (items == kNone) RaisePhaseFailure(kMsgCodeGen);
    for (NodeId k = c_.tree.at(items).kidCount ? c_.tree.at(items).first : kNone; k != kNone;
         k = c_.tree.at(k).next) {
      s.selectItems.push_back(k);
      s.types.push_back(ExpressionType(bc, k));
    }
    NodeId clause = NodeKid(c_.tree, c_.plan.blocks[0].node, 2);
    s.distinct = clause != kNone && NodeKid(c_.tree, clause, 1) != kNone &&
                 c_.tree.at(NodeKid(c_.tree, clause, 1)).kind == NK_DISTINCT;
    if (s.distinct)
      s.distinctRows = std::make_unique<DistinctRows>(c_.isam, s.scratch, c_.options.sortMemoryBytes);
    NodeId order = NodeLastKid(c_.tree, c_.root);
    if (order != kNone && c_.tree.at(order).kind == NK_ORDER_ITEMS)
      for (NodeId it = c_.tree.at(order).kidCount ? c_.tree.at(order).first : kNone; it != kNone;
           it = c_.tree.at(it).next) {
        OrderKey key;
        NodeId expr = Under(c_.tree, NodeKid(c_.tree, it, 1));
        NodeId dir = NodeKid(c_.tree, it, 2);
        key.descending = dir != kNone && c_.tree.at(dir).kind == NK_DESC;
        if (expr == kNone) RaisePhaseFailure(kMsgCodeGen);
        if (c_.tree.at(expr).kind == NK_INT_LIT) {
          const std::string* text = c_.tree.pool.Get(c_.tree.at(expr).first);
          TQLong n = 0;
          if (!text || ParseIntText(text->c_str(), &n) != kInteger || n < 1 || size_t(n) > s.selectItems.size())
            RaisePhaseFailure(kMsgCodeGen);
          key.item = int(n - 1);
        } else {
          key.node = expr;
          BindExpression(bc, 0, expr, 'S');
        }
        s.orderKeys.push_back(key);
      }
    for (size_t i = 0; i < s.bound.aggregates.size(); ++i)
      if (s.bound.aggregates[i].block == 0) s.mainAggregates.push_back(i);
    NodeId groupBy = NodeKid(c_.tree, c_.plan.blocks[0].node, 4);
    bool grouped = groupBy != kNone && c_.tree.at(groupBy).kind == NK_GROUP_BY && c_.tree.at(groupBy).kidCount;
    s.collect = grouped || !s.mainAggregates.empty() || !s.orderKeys.empty();
    if (c_.kept) c_.kept->BeginExecution(c_.isam);
    // The main block's scans open now, so a failing scan fails the execution;
    // a block that only counts its rows counts them now instead.
    size_t count = 0;
    if (!grouped && !s.mainAggregates.empty() && s.CountFromView(0, s.mainAggregates, &count)) s.counted0 = count;
    const SubqueryBlock& q = c_.plan.blocks[0];
    for (int i = 0; !s.counted0 && i < q.relationCount; ++i) s.OpenLevel(q.firstPlan + i);
    return 0;
  } catch (const PhaseFailure& f) {
    messageId_ = f.messageId;
    argument_ = f.argument;
  } catch (const std::bad_alloc&) {
    messageId_ = kMsgInsufficientMemory;
  }
  Close();
  return -1;
}

int QueryExecution::Next(ResultRowBuffer& buffer, size_t maxRows) {
  buffer.Clear();
  if (!s_) {
    messageId_ = kMsgCodeGen;
    return -1;
  }
  State& s = *s_;
  if (maxRows == 0) maxRows = 1;
  // Every date and time of the batch is converted under one reading of the
  // international settings.
  SettingsSnapshot settings;
  // The notes this call opens (keyed look-ups of joins and subqueries above
  // all) share one read of the database; the next call reads afresh.
  SharedNoteReads sharedReads(c_.isam);
  try {
    s.CheckSearchSummaries();
    // Notes opened ahead in an earlier call may have changed since.
    for (LevelState& L : s.levels)
      if (L.ahead && !L.ahead->empty()) {
        L.ahead->Clear();
        L.aheadUntil = L.nextId;
      }
    if (s.collect && !s.collected) s.Collect();
    std::string row;
    while (buffer.rows < maxRows) {
      if (!s.pending.empty()) {
        buffer.bytes.insert(buffer.bytes.end(), s.pending.front().bytes.begin(), s.pending.front().bytes.end());
        s.pending.pop_front();
        ++buffer.rows;
        continue;
      }
      if (s.finished) return 100;
      if (s.draining) {
        if (s.DrainOne(buffer)) continue;
        s.finished = true;
        return 100;
      }
      if (s.ordered) {
        if (s.ordered->Next(&row)) {
          buffer.bytes.insert(buffer.bytes.end(), row.begin(), row.end());
          ++buffer.rows;
          continue;
        }
      } else if (s.grouping && s.NextGroup()) {
        s.Keep(s.MakeRow());
        continue;
      }
      if (s.collect || !s.NextCombination(0)) {
        if (s.StartDraining()) continue;
        s.finished = true;
        return 100;
      }
      s.Keep(s.MakeRow());
    }
    if (s.pending.empty() && s.finished) return 100;
    return 0;
  } catch (const PhaseFailure& f) {
    messageId_ = f.messageId;
    argument_ = f.argument;
  } catch (const std::bad_alloc&) {
    messageId_ = kMsgInsufficientMemory;
  }
  buffer.Clear();
  Close();
  return -1;
}

const std::vector<int16_t>& QueryExecution::ColumnTypes() const {
  static const std::vector<int16_t> none;
  return s_ ? s_->types : none;
}

std::vector<std::string> QueryExecution::Formulas() const {
  std::vector<std::string> out;
  if (s_)
    for (const PlanBinding& pb : s_->bound.plans) out.push_back(pb.formulaText);
  return out;
}

bool DecodeRows(const ResultRowBuffer& buffer, const std::vector<int16_t>& types,
                std::vector<std::vector<CellValue>>* rows) {
  rows->clear();
  rows->reserve(buffer.rows);
  const std::vector<uint8_t>& b = buffer.bytes;
  size_t at = 0;
  auto u16 = [&](size_t i) { return uint16_t(b[i] | (b[i + 1] << 8)); };
  for (uint16_t r = 0; r < buffer.rows; ++r) {
    if (at + 2 > b.size()) return false;
    size_t length = u16(at);
    if (length < 2 || at + length > b.size()) return false;
    size_t end = at + length, p = at + 2;
    std::vector<CellValue> row;
    row.reserve(types.size());
    for (int16_t type : types) {
      CellValue cell;
      if (p + 1 > end) return false;
      uint8_t flag = b[p++];
      if (flag == 0) {
        cell.null = false;
        if (TextCell(type)) {
          if (p + 2 > end) return false;
          size_t n = u16(p);
          p += 2;
          if (p + n > end) return false;
          cell.text.assign(reinterpret_cast<const char*>(&b[p]), n);
          p += n;
          if (IsNumericType(type)) ParseFloatText(cell.text.c_str(), &cell.number);
        } else {
          size_t width = type == kSqlInteger || type == kSqlReal ? 4 : type == kSqlSmallint ? 2 : 8;
          if (p + width > end) return false;
          if (type == kSqlInteger) {
            int32_t x;
            std::memcpy(&x, &b[p], 4);
            cell.number = x;
          } else if (type == kSqlSmallint) {
            int16_t x;
            std::memcpy(&x, &b[p], 2);
            cell.number = x;
          } else if (type == kSqlReal) {
            float x;
            std::memcpy(&x, &b[p], 4);
            cell.number = x;
          } else {
            std::memcpy(&cell.number, &b[p], 8);
          }
          p += width;
        }
      } else if (flag != 1) {
        return false;
      }
      row.push_back(std::move(cell));
    }
    if (p != end) return false;
    rows->push_back(std::move(row));
    at = end;
  }
  return at == b.size();
}

}  // namespace tqnsql
