// The diagnostic dump (diagnostic_dump.h).
#include "notesodbc/engine/diagnostic_dump.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "notesodbc/driver/driver.h"
#include "notesodbc/engine/scanner.h"

namespace tqnsql {

namespace {

// Renders engine state as text and writes it to two diagnostic files. The Dump functions for
// catalogs, trees, fields, rows and parameters only build strings; DumpWrite sends text to the one
// open dump file, whose descriptor is held here and is -1 when none is open. DumpOpen must
// therefore succeed before DumpWrite has an effect, and DumpClose ends the dump. DumpDefinition
// runs that whole sequence for one statement. DebugLog and DebugLog2 do not use the shared
// descriptor: they open, append to and close their own file on each call.
int g_dumpFd = -1;
// The hook lives in a function-local static, so it is constructed on first use and can be set even
// while other static objects are still being initialized.
PlanDumper& Dumper() {
  static PlanDumper dumper;
  return dumper;
}

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// vsnprintf returns the length the full text would have, not what fitted, so the result is capped
// at 1023: a text of 1500 characters keeps its first 1023. Callers cut their strings with Name and
// Long first to stay below that.
std::string Format(const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n < 0) return {};
  return std::string(buf, std::min<size_t>(size_t(n), sizeof buf - 1));
}

// Names are cut to 32 characters, longer texts to 199.
std::string Name(const std::string& s) { return s.substr(0, 32); }
std::string Long(const std::string& s) { return s.substr(0, 199); }

// Opens path for writing with mode 0600 whatever the umask and whatever mode
// an older file had; never through a symbolic link.
int OpenPrivate(const std::string& path, int flags) {
  // The caller's flags choose between emptying the file (O_TRUNC) and adding to it (O_APPEND).
  // O_CLOEXEC keeps the descriptor out of programs the process starts. If the mode cannot be set,
  // the descriptor is closed and nothing is written.
  int fd = open(path.c_str(), flags | O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0 && fchmod(fd, 0600) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Creates missing parents first by recursion. The parent's result is not checked, because the
// mkdir of the child fails in turn when its parent is missing.
bool MakeDirectory(const std::string& dir) {
  if (dir.empty()) return false;
  struct stat st {};
  if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  size_t slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash > 0) MakeDirectory(dir.substr(0, slash));
  // EEXIST counts as success. For a missing "a/b/" the recursion creates "a/b", and the mkdir of
  // "a/b/" then finds it there. It also covers another process creating the directory after the
  // stat above.
  return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  // write may take only part of the text, so the loop goes on from the first byte not yet written.
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;  // a diagnostic write that fails is left as it is
    done += size_t(n);
  }
}

// The token name of a node's data type, or its number outside the token table.
std::string TokenOf(int16_t dataType) {
  // The range test comes before the lookup so that TokenName is not asked about a number outside
  // the table; an empty or null name also falls back to the number.
  if (dataType >= 0 && dataType <= 131) {
    const char* name = TokenName(dataType);
    if (name && *name) return name;
  }
  return std::to_string(dataType);
}

// The kinds that NodeLine prints in its general form, name and kid count. A new node kind needs an
// entry here or a case of its own in NodeLine, or it is dumped as UNKNOWN NODE.
bool IsCountedKind(int kind) {
  switch (kind) {
    case NK_ADD: case NK_ADDS: case NK_ALIAS: case NK_ALL: case NK_ALTER: case NK_AND: case NK_ANY:
    case NK_ASSIGN: case NK_AVERAGE: case NK_BETWEEN: case NK_CASCADE: case NK_CHECK_CLAUSE:
    case NK_CHECK_OPTION: case NK_COLUMN_NAMES: case NK_COMMA: case NK_COUNT: case NK_CREATE_INDEX:
    case NK_CREATE_TABLE: case NK_CREATE_VIEW: case NK_DEFAULT_VALUE: case NK_DELETE: case NK_DIV:
    case NK_DOT_STAR: case NK_DROP: case NK_DUPLICATE_KEY: case NK_EQ: case NK_EXISTS: case NK_EXP:
    case NK_FIELD_DEF: case NK_FIELD_DEFS: case NK_FROM_CLAUSE: case NK_FROM_ITEM: case NK_GE:
    case NK_GROUP_BY: case NK_HAVING: case NK_IN: case NK_INDEX: case NK_INSERT_ITEMS: case NK_INSERT:
    case NK_IS: case NK_LT: case NK_LE: case NK_LIKE: case NK_MAX: case NK_MIN: case NK_MINUS: case NK_MUL:
    case NK_NOT: case NK_NE: case NK_NOT_GT: case NK_NOT_LT: case NK_NOT_NULL: case NK_OR: case NK_ORDER_ITEM:
    case NK_ORDER_ITEMS: case NK_PLUS: case NK_QUESTION_MARK: case NK_REFERENCES: case NK_RESTRICT:
    case NK_SELCLS_ALL: case NK_SCALAR_EXP: case NK_SELECT_CLAUSE: case NK_SELECT_ITEMS: case NK_STAR:
    case NK_SUM: case NK_SYNONYM: case NK_TABLE: case NK_UNARY_MINUS: case NK_UNION: case NK_UNIQUE:
    case NK_UPDATE: case NK_UNARY_PLUS: case NK_USER: case NK_VIEW: case NK_WHERE_CLAUSE:
      return true;
    default:
      return false;
  }
}

std::string NodeLine(const ParseTree& t, const ParseNode& n) {
  const std::string tok = TokenOf(n.dataType);
  // T points into tok, so tok has to be a named local that outlives the Format calls below.
  const char* T = tok.c_str();
  const int N = n.kidCount, D = n.dataType;
  // Only a node without kids has a pool id in first; with kids, first is a node id and must not be
  // looked up in the pool.
  const std::string* text = n.kidCount == 0 ? t.pool.Get(n.first) : nullptr;
  const std::string S = text ? Long(*text) : std::string();
  switch (n.kind) {
    case NK_SELECT: return Format("SELECT          nKids = %d <%s>\r\n", N, T);
    case NK_SELECT_EXP: return Format("SELECT_EXP      nKids = %d <%s>\r\n", N, T);
    case NK_DISTINCT: return Format("DISTINCT        nKids = %d <%s>\r\n", N, T);
    case NK_UNION_EXP: return Format("UNION_EXP   nKids = %d <%s>\r\n", N, T);
    case NK_ESCAPE: return Format("ESCAPE         nKids = %d <%s>\r\n", N, T);
    case NK_GT: return Format(">            nKids = %d <%s>\r\n", N, T);
    case NK_COL_CONSTRAINT: return Format("COL.CONSTRAINT nKids = %d <%s>\r\n", N, T);
    case NK_COL_NAME_ORDER:
    case NK_COL_NAME_ORDER_LIST: return Format("COL_NAME_ORDER nKids = %d <%s>\r\n", N, T);
    case NK_COLUMN_ASSIGNS: return Format("COLUMN ASSIGNS nKids = %d <%s>\r\n", N, T);
    case NK_WHERE_CURRENT_OF: return Format("WHERE CURRENT OF nKids = %d <%s>\r\n", N, T);
    case NK_DOT: return Format("DOT           nKids = %d <data type: %d>\r\n", N, D);
    case NK_COLUMN_NAME: return Format("COLUMN NAME   <data type = %d>\r\n", D);
    case NK_ASC: return Format("ASC   <%s>\r\n ", T);
    case NK_DESC: return Format("DESC   <%s>\r\n", T);
    case NK_NULL: return Format("NULL   <%s>\r\n", T);
    case NK_TABLE_NAME: return Format("TABLE NAME   <%s>\r\n", T);
    case NK_ID: return Format("<ID>:   %s <%s>\r\n", S.c_str(), T);
    case NK_CHAR_LIT: return Format("<CHAR>:%s <%s>\r\n ", S.c_str(), T);
    case NK_DATE_LIT: return Format("<DATE>:   %s <%s>\r\n", S.c_str(), T);
    case NK_FLOAT_LIT: return Format("<FLOAT>:   %s <%s>\r\n", S.c_str(), T);
    case NK_REAL_LIT: return Format("<REAL>:   %s <%s>\r\n", S.c_str(), T);
    case NK_NUMERIC_LIT: return Format("<NUMERIC>: %s <%s>\r\n", S.c_str(), T);
    case NK_VARCHAR_LIT: return Format("<VARCHAR>: %s <%s>\r\n", S.c_str(), T);
    case NK_INT_LIT: return Format("<INT>:   %s <DataType = %d>\r\n", S.c_str(), D);
    case NK_TYPE_CHAR: return Format("CHAR      <DataType = %d>\r\n", D);
    case NK_TYPE_DATE: return Format("DATE      <DataType = %d>\r\n", D);
    case NK_TYPE_DECIMAL:
    case NK_TYPE_INTEGER:
    case NK_TYPE_NUMERIC:
    case NK_TYPE_SMALLINT: return Format("NUMERIC   <DataType = %d>\r\n", D);
    case NK_TYPE_DOUBLE:
    case NK_TYPE_FLOAT: return Format("FLOAT      <DataType = %d>\r\n", D);
    case NK_TYPE_REAL: return Format("REAL      <%s>\r\n", T);
    case NK_TYPE_TEXT: return Format("TEXT      <%s>\r\n", T);
    default: break;
  }
  if (!IsCountedKind(n.kind)) return Format("UNKNOWN NODE   nKids = %d <%s>\r\n", N, T);
  std::string name = NodeKindName(n.kind);
  // Pads the name to 14 characters so the counts line up: a name of 2 gets 12 spaces. A name of 14
  // or more still gets one space, to keep it apart from the count.
  name += name.size() < 14 ? std::string(14 - name.size(), ' ') : std::string(" ");
  return name + Format("nKids = %d <%s>\r\n", N, T);
}

}  // namespace

// An empty result means dumping is off, and callers test for that before they open anything. A
// directory named in the setting is returned as it stands.
std::string DumpDirectory(const DbcRecord& dbc) {
  std::string v = GetSetting(dbc.dataSource, "DiagnosticDump", "", 1024);
  if (v.empty() || v == "0") return {};
  if (v != "1") return v;
  const char* home = std::getenv("TQ_HOME");
  if (!home || !*home) return {};  // no home to write under: no dump
  return std::string(home) + "/notesodbc-dump";
}

// The earlier dump is closed before anything can fail, so after a false return no dump is open and
// DumpWrite does nothing.
bool DumpOpen(const std::string& dir) {
  DumpClose();
  if (!MakeDirectory(dir)) return false;
  g_dumpFd = OpenPrivate(dir + "/debug.out", O_TRUNC);
  return g_dumpFd >= 0;
}

// Resetting the descriptor makes a second call harmless and keeps a later close from hitting a
// number the system has since given to another file.
void DumpClose() {
  if (g_dumpFd >= 0) close(g_dumpFd);
  g_dumpFd = -1;
}

bool DumpIsOpen() { return g_dumpFd >= 0; }

void DumpWrite(const std::string& text) {
  if (g_dumpFd >= 0) WriteAll(g_dumpFd, text);
}

std::string DumpTitle(const std::string& title) { return "\r\n\r\n\f" + title + "\r\n\r\n"; }

std::string DumpSysRelation(const Catalog& cat) {
  std::string out = "\r\nSysRelation Catalog \r\n DropFlag  RelationName        NoFields RelType\r\n";
  for (const SysRelation& r : cat.relations)
    out += Format(" %c         %-20s%3u       %c\r\n", r.dropFlag, Name(r.name).c_str(), unsigned(r.noFields),
                  r.relType);
  return out;
}

std::string DumpSysField(const Catalog& cat) {
  std::string out =
      "\r\nSysField Catalog \r\n DropFlag  FieldName      RelName       Pos  Type Len  Scale  FieldLabel          "
      "Update  Null Uniq DefaultVal\r\n";
  // The last column says whether the field has a default value.
  for (const SysField& f : cat.fields)
    out += Format(" %c         %-15s%-12s%4u %5d%5u%5u    %-20s%5u   %5u  %5u %5u\r\n", f.dropFlag,
                  Name(f.fieldName).c_str(), Name(f.relName).c_str(), unsigned(f.pos), int(f.type), unsigned(f.len),
                  unsigned(f.scale), Name(f.label).c_str(), unsigned(f.update), unsigned(f.null), unsigned(f.uniq),
                  unsigned(!f.defaultVal.empty()));
  return out;
}

std::string DumpSysIndex(const Catalog& cat) {
  std::string out = "\r\nSysIndex Catalog \r\n DropFlag  IndexName        RelationName   NoKeys IdxType\r\n";
  for (const SysIndex& i : cat.indexes)
    out += Format(" %c         %-17s%-15s %5u      %c\r\n", i.dropFlag, Name(i.name).c_str(),
                  Name(i.relationName).c_str(), unsigned(i.noKeys), i.idxType);
  return out;
}

std::string DumpSysKey(const Catalog& cat) {
  std::string out = "\r\nSysKey Catalog \r\n DropFlag  IndexName        FieldName         KeyPos SortOrder\r\n";
  for (const SysKey& k : cat.keys)
    out += Format(" %c         %-17s%-15s %5u         %c\r\n", k.dropFlag, Name(k.indexName).c_str(),
                  Name(k.fieldName).c_str(), unsigned(k.keyPos), k.sortOrder);
  return out;
}

// Each view takes two lines: its figures, then its SQL text in single quotes, cut to 199
// characters.
std::string DumpSysView(const Catalog& cat) {
  std::string out = "\r\nSysView Catalog \r\n DropFlag ViewName          NumRels ReadOnly  ViewJoin SQLSource\r\n";
  for (const SysView& v : cat.views)
    out += Format(" %c        %-20s%3u    %5u     %5u\r\n     '%-s'\r\n", v.dropFlag, Name(v.name).c_str(),
                  unsigned(v.numRels), unsigned(v.readOnly), unsigned(v.viewJoin), Long(v.sqlSource).c_str());
  return out;
}

std::string DumpSysSynonym(const Catalog& cat) {
  std::string out = "\r\nSysSynonym Catalog \r\n DropFlag SynonymName          RelName        Comments\r\n";
  // A synonym's comment is its own name.
  for (const SysSynonym& s : cat.synonyms)
    out += Format("    %c      %-20s%-20s\r\n      '%-s'\r\n", s.dropFlag, Name(s.synonym).c_str(),
                  Name(s.relName).c_str(), Long(s.synonym).c_str());
  return out;
}

// These fields are printed with a blank in the DropFlag column, which keeps the layout of the
// other tables.
std::string DumpSysIntField(const Catalog& cat) {
  std::string out = "\r\nSysIntField Catalog \r\n DropFlag  FieldName       Type   Len  Scale\r\n";
  for (const SysIntField& f : cat.intFields)
    out += Format(" %c         %-15s%4d %5u%5u\r\n", ' ', Name(f.name).c_str(), int(f.type), unsigned(f.len),
                  unsigned(f.scale));
  return out;
}

std::string DumpCatalog(const Catalog& cat) {
  return DumpSysRelation(cat) + DumpSysField(cat) + DumpSysIndex(cat) + DumpSysKey(cat) + DumpSysView(cat) +
         DumpSysSynonym(cat) + DumpSysIntField(cat);
}

std::string DumpSymbolStrings(const StatementPool& pool) {
  std::string out = "\r\nSymbol String Buffer \r\n\r\n\r\n";
  unsigned offset = 0;
  // An id without a string is skipped and does not move the offset, but the ids printed keep their
  // pool numbers, so the list can show gaps.
  for (size_t i = 0; i < pool.size(); ++i) {
    const std::string* s = pool.Get(PoolId(i));
    if (!s) continue;
    out += Format(" %5u %5u %-20s\r\n", unsigned(i), offset, Name(*s).c_str());
    // The offset counts the full string plus one, even where the printed name was cut: "AB" at 0
    // puts the next string at 3.
    offset += unsigned(s->size() + 1);
  }
  return out + "\r\n\r\n\r\n";
}

// Siblings of root are not visited, only what lies below it. An invalid root gives an empty text.
std::string DumpTree(const ParseTree& t, NodeId root, int depth) {
  std::string out;
  if (!t.valid(root)) return out;
  // An explicit stack: a deep tree must not exhaust the call stack.
  std::vector<std::pair<NodeId, int>> stack{{root, depth}};
  while (!stack.empty()) {
    auto [n, d] = stack.back();
    stack.pop_back();
    const ParseNode& node = t.at(n);
    out += std::string(size_t(std::max(d, 0)), '.') + NodeLine(t, node);
    std::vector<NodeId> kids;
    for (NodeId k = node.kidCount > 0 ? node.first : kNone; k != kNone && t.valid(k); k = t.at(k).next)
      kids.push_back(k);
    // The kids are pushed last to first so that the first is popped next. For kids A and B, B is
    // pushed before A, and everything under A is printed before B.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back({*it, d + 1});
  }
  return out;
}

std::string DumpFields(const std::vector<FieldInfo>& fields, bool keys) {
  std::string out = keys ? "\r\n\r\n     Key Field Info. List: \r\n\r\n" : "\r\n\r\n     Field Info. List: \r\n\r\n";
  for (const FieldInfo& f : fields) {
    // The value slot of a definition names the table; values of rows are not shown.
    std::string value = f.hasValue && !f.value.null ? "(value)" : "";
    // Each field is formatted in two calls because Format holds 1023 characters: the second part
    // alone can reach about 800, and both together could pass the limit.
    out += Format(
        "     Field Name:         %-32s\r\n     Table Name:         %-32s\r\n     Field Type:         %3d\r\n"
        "     Field Length:       %3u\r\n     Field Scale:        %3u\r\n     Table Title:        %-32s\r\n",
        Name(f.fieldName).c_str(), Name(f.tableName).c_str(), int(f.dataType), unsigned(f.length),
        unsigned(f.scale), Name(f.title).c_str());
    // A sort order of zero is printed as a space, so no zero byte gets into the dump.
    out += Format(
        "     Default Value:      %-32s\r\n     Input Translation:  %-32s\r\n     Input Validation:   %-32s\r\n"
        "     Field Value:        %-32s\r\n     Key Column Pos.:    %3u\r\n     Sort Order.:          %c\r\n\r\n\r\n",
        Long(f.defaultValue).c_str(), Long(f.translation).c_str(), Long(f.validation).c_str(), value.c_str(),
        unsigned(f.keyPos), f.sortOrder ? f.sortOrder : ' ');
  }
  return out;
}

std::string DumpResult(const StmtRecord& stmt) {
  std::vector<size_t> widths;
  std::string out = "\r\n     Query Result: \r\n";
  for (const ResultColumn& c : stmt.columns) {
    // A column is at least as wide as its name. Character columns get at least 20 and others their
    // display size, with a negative size taken as 0.
    size_t w = c.name.size();
    if (c.sqlType == SQL_CHAR || c.sqlType == SQL_VARCHAR)
      w = std::max<size_t>(w, 20);
    else
      w = std::max<size_t>(w, size_t(std::max<int32_t>(c.displaySize, 0)));
    widths.push_back(w);
    std::string cell = "   " + c.name;
    // The name follows three spaces and the cell is filled to w + 3. With w = 11 the first cell
    // takes 14 places and the second name starts at place 17; a row's three leading spaces and its
    // own cell of 14 put the second value there too.
    cell.resize(std::max(cell.size(), w + 3), ' ');
    out += cell;
  }
  for (const auto& row : stmt.rows) {
    out += "\r\n   ";
    // Stops at the shorter of the row and the column list, so a row with extra values does not
    // read past widths.
    for (size_t i = 0; i < row.size() && i < widths.size(); ++i) {
      std::string cell = row[i].null ? "" : row[i].isNumber ? std::to_string(row[i].number) : row[i].text;
      // Resizing to the larger length only ever pads: a value longer than its column is kept whole
      // and pushes the later cells right.
      cell.resize(std::max(cell.size(), widths[i] + 3), ' ');
      out += cell;
    }
  }
  return out;
}

std::string DumpParams(const std::vector<DumpedParam>& params) {
  std::string out;
  for (const DumpedParam& p : params)
    out += Format("ParamNo: %ld RgbValue: ******** (SQL type %d)\r\n", p.number, int(p.sqlType));
  return out;
}

// Replaces the earlier writer; an empty function brings back the "(no plans)" text.
void SetPlanDumper(PlanDumper dumper) { Dumper() = std::move(dumper); }

std::string DumpPlans(const StmtRecord& stmt) {
  if (!Dumper()) return "\r\n\r\nACCESS PLAN \r\n\r\n     (no plans)\r\n";
  return Dumper()(stmt);
}

// Writes both texts on one line with a tab between them. A null second still leaves the tab, so
// the line keeps two fields. The return value 0 says the file was opened, not that all the text
// reached it.
int DebugLog2(const std::string& dir, const std::string& text, const std::string* second) {
  if (dir.empty() || !MakeDirectory(dir)) return -1;
  int fd = OpenPrivate(dir + "/debug1.out", O_APPEND);
  if (fd < 0) return -1;
  WriteAll(fd, text + "\t" + (second ? *second : std::string()) + "\r\n");
  close(fd);
  return 0;
}

int DebugLog(const std::string& dir, const std::string& text) {
  if (dir.empty() || !MakeDirectory(dir)) return -1;
  int fd = OpenPrivate(dir + "/debug1.out", O_APPEND);
  if (fd < 0) return -1;
  WriteAll(fd, text + "\r\n");
  close(fd);
  return 0;
}

// Ends any dump that was already open, since DumpOpen closes it and the file is closed again at
// the end. Opening empties debug.out, so after several statements dumped to one directory it holds
// the last one.
void DumpDefinition(const DbcRecord& dbc, const ParseTree& tree, NodeId root, const std::vector<FieldInfo>& fields,
                    unsigned messageId) {
  std::string dir = DumpDirectory(dbc);
  if (dir.empty() || !DumpOpen(dir)) return;
  // A messageId of 0 means the statement succeeded; any other number goes into the title as the
  // failure.
  DumpWrite(DumpTitle(messageId ? "Definition statement (failed " + std::to_string(messageId) + ")"
                                : std::string("Definition statement")));
  DumpWrite(DumpTree(tree, root, 0));
  DumpWrite(DumpSymbolStrings(tree.pool));
  DumpWrite(DumpFields(fields, false));
  DumpWrite(DumpCatalog(dbc.catalog));
  DumpClose();
}

}  // namespace tqnsql
