// The catalog functions SQLTables and SQLColumns, answered from the
// connection's catalog: the design is brought up to date, entries are chosen
// by the caller's names and patterns, and the rows are left on the statement
// as a result set.
#include <algorithm>
#include <cstring>

#include "notesodbc/driver/driver.h"
#include "notesodbc/engine/pattern.h"

namespace tqnsql {

namespace {

// Builds the results of three catalog calls in memory: tables, columns and the statistics of one
// table. Each call runs under Entry, checks the handle, and lets Begin reject bad lengths or an
// open cursor and drop the old result before anything is added. It then loads design entries into
// the connection's catalog, describes its columns with the small builders here, and appends rows
// whose cells must stand in the same order as those columns. Open finally marks the statement as
// holding an unread catalog result. The catalog is shared by the statements of a connection, so
// entries that are not live are skipped on every scan.
ResultColumn Text(const char* name, int width, bool nullable, const char* typeName, const char* table) {
  ResultColumn c;
  c.name = name;
  c.tableName = table;
  c.typeName = typeName;
  c.sqlType = SQL_VARCHAR;
  c.length = c.precision = c.displaySize = width;
  c.nullable = nullable;
  return c;
}

// Two bytes of storage, up to five digits, and six characters on display because a sign may
// precede the digits.
ResultColumn Small(const char* name, bool nullable, const char* table) {
  ResultColumn c;
  c.name = name;
  c.tableName = table;
  c.typeName = "SMALLINT";
  c.sqlType = SQL_SMALLINT;
  c.length = 2, c.precision = 5, c.displaySize = 6;
  c.nullable = nullable;
  // DATA_TYPE holds the negative ODBC types too (LONG VARCHAR is -1): as an
  // unsigned column a client reads it through an unsigned C type and fails.
  c.isUnsigned = std::strcmp(name, "DATA_TYPE") != 0;
  return c;
}

// Four bytes hold up to ten digits, and the display size of 11 adds room for a sign.
ResultColumn Integer(const char* name, bool nullable, const char* table) {
  ResultColumn c;
  c.name = name;
  c.tableName = table;
  c.typeName = "INTEGER";
  c.sqlType = SQL_INTEGER;
  c.length = 4, c.precision = 10, c.displaySize = 11;
  c.nullable = nullable;
  c.isUnsigned = true;
  return c;
}

// A name argument: null stays null; SQL_NTS runs to the terminator.
struct NameArg {
  bool given = false;
  std::string text;
};

// Keeps a null argument apart from an empty one: null gives given = false, while an empty string
// gives given = true with no text. SQLColumns relies on the difference to tell an absent argument
// from a blank one.
NameArg Arg(SQLCHAR* s, SQLSMALLINT len) {
  NameArg a;
  if (!s) return a;
  a.given = true;
  a.text = ArgString(s, len);
  return a;
}

// The backslash becomes the escape character only when the argument holds '_' or '%'. For a plain
// name such as Orders the result is 0, and SQLColumns also reads that nonzero or zero answer as
// "is this a pattern".
char EscapeFor(const NameArg& a) {
  return a.given && a.text.find_first_of("_%") != std::string::npos ? '\\' : 0;
}

// The pointer refers to the text inside the NameArg, so the argument must outlive its use and must
// not be changed meanwhile.
const char* Pattern(const NameArg& a) { return a.given ? a.text.c_str() : nullptr; }

// True for the types whose PRECISION is the field's own length and whose SCALE and RADIX are null;
// ColumnRow treats the other types as numbers.
bool IsCharOrTime(int16_t t) {
  return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR || t == SQL_DATE || t == SQL_TIME ||
         t == SQL_TIMESTAMP;
}

// The kind is the index into the table, so the order of the names matters: 1 gives Number and 8
// gives Text. Kinds of 10 and above give an empty name instead of reading past the end.
const char* KindName(uint16_t kind) {
  static const char* names[] = {"",      "Number", "Time",     "Rich Text", "Author Names", "Reader Names",
                                "Names", "Keywords", "Text", "Section"};
  return kind < 10 ? names[kind] : "";
}

// The common beginning of a catalog function; SQL_SUCCESS to go on.
SQLRETURN Begin(StmtRecord* s, std::initializer_list<SQLSMALLINT> lengths) {
  // The error list is cleared first, so whatever this call posts stands alone on the statement.
  s->errors.Reset();
  for (SQLSMALLINT l : lengths)
    if (l < 0 && l != SQL_NTS) {
      PostTo(s->errors, 1, 61642);
      return SQL_ERROR;
    }
  // An open cursor is refused before ResultFree, so the rows the caller may still be reading
  // survive the failed call.
  if (s->cursorOpen) {
    PostTo(s->errors, 1, 61608);
    return SQL_ERROR;
  }
  s->dbc->currentStmt = s;
  // The callers append to rows with push_back, so rows of an earlier result would be mixed into
  // the new one if they were not dropped here.
  ResultFree(s);
  return SQL_SUCCESS;
}

// Call this after the columns are set, since the bindings grow to their number. They never shrink:
// with 14 bindings in place and a 5-column result, all 14 stay. A currentRow of -1 stands before
// the first row.
void Open(StmtRecord* s) {
  s->catalogResult = true;
  s->cursorOpen = true;
  s->currentRow = -1;
  s->bindings.resize(std::max(s->bindings.size(), s->columns.size()));
}

// Produces the 14 cells in the order of the columns SQLColumns declares, so a change to either
// list needs the same change in the other. For the universal relation the table name is the
// database title rather than the name stored with the field.
std::vector<Cell> ColumnRow(const DbcRecord* dbc, const SysField& f, bool universal) {
  std::vector<Cell> row;
  row.push_back(Cell::Null());
  row.push_back(Cell::Null());
  row.push_back(Cell::Text(universal ? dbc->title.substr(0, 32) : f.relName));
  row.push_back(Cell::Text(f.fieldName));
  row.push_back(Cell::Int(f.type));
  row.push_back(Cell::Text(KindName(f.notesKind)));
  bool charLike = IsCharOrTime(f.type);
  // Character and time fields report their own length, and numeric ones a fixed 15 digits whatever
  // their length.
  row.push_back(Cell::Int(charLike ? f.len : 15));
  // LENGTH is the size in the caller's memory, which for dates and times is that of the ODBC
  // structures: 6 bytes for a date or a time, 16 for a timestamp.
  row.push_back(Cell::Int(f.type == SQL_DATE || f.type == SQL_TIME ? 6 : f.type == SQL_TIMESTAMP ? 16 : f.len));
  row.push_back(charLike ? Cell::Null() : Cell::Int(f.scale));
  row.push_back(charLike ? Cell::Null() : Cell::Int(10));
  row.push_back(Cell::Int(f.null ? 1 : 0));
  row.push_back(f.label.empty() ? Cell::Null() : Cell::Text(f.label.substr(0, 32)));
  row.push_back(Cell::Int(f.notesKind));
  row.push_back(Cell::Int(f.multiValue ? 1 : 0));
  return row;
}

// A live relation whose name equals the argument exactly, or -1.
int ExactRelation(const Catalog& cat, const std::string& name) {
  for (size_t i = 0; i < cat.relations.size(); ++i)
    if (cat.relations[i].live() && cat.relations[i].name == name) return int(i);
  return -1;
}

}  // namespace

}  // namespace tqnsql

using namespace tqnsql;

extern "C" {

SQLRETURN SQL_API SQLTables(SQLHSTMT hstmt, SQLCHAR* qual, SQLSMALLINT qualLen, SQLCHAR* owner, SQLSMALLINT ownerLen,
                            SQLCHAR* table, SQLSMALLINT tableLen, SQLCHAR* types, SQLSMALLINT typesLen) {
  // Entry gets no error list here, so an exception such as a failed allocation comes back as
  // SQL_ERROR without a posted record.
  return Entry(nullptr, [&]() -> SQLRETURN {
    if (!ValidStmt(hstmt)) return SQL_INVALID_HANDLE;
    auto* s = static_cast<StmtRecord*>(hstmt);
    // SQL_SUCCESS is zero, so only a refusal by Begin enters the return.
    if (SQLRETURN rc = Begin(s, {qualLen, ownerLen, tableLen, typesLen})) return rc;
    DbcRecord* dbc = s->dbc;
    bool unfiltered = !qual && !owner && !table && !types;
    if (IsamLoadDesign(dbc, -1, 1) != 0) {
      PostTo(s->errors, 1, 61598);
      return SQL_ERROR;
    }
    // Table types: only quoted names count; TABLE stands for FORM.
    std::vector<std::string> filter;
    // A null list accepts every type, whereas a list without any recognized quoted name leaves the
    // filter empty and therefore selects nothing.
    bool anyType = !types;
    if (types) {
      std::string t = ArgString(types, typesLen);
      // Walks the quotes in pairs. From 'TABLE','VIEW' it takes TABLE, resumes behind its closing
      // quote and then takes VIEW; the comma between is never looked at. An opening quote without
      // a partner ends the scan.
      for (size_t at = t.find('\''); at != std::string::npos; at = t.find('\'', at)) {
        size_t end = t.find('\'', at + 1);
        if (end == std::string::npos) break;
        std::string name = t.substr(at + 1, end - at - 1);
        for (auto& ch : name) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        if (name == "TABLE") name = "FORM";
        // Only the first three letters are kept, which is enough to tell the types apart: FOR, VIE
        // and UNI are compared with the relation's type below. SYN and SYS are accepted too but
        // match no relation type.
        if (name == "FORM" || name == "SYNONYM" || name == "SYSTEM TABLE" || name == "VIEW" || name == "UNIVERSAL")
          filter.push_back(name.substr(0, 3));
        at = end + 1;
      }
    }
    NameArg pattern = Arg(table, tableLen);
    const char* typeNames[] = {"FORM", "VIEW", "UNIVERSAL"};
    struct Pick {
      char relType;
      std::string name;
    };
    std::vector<Pick> picks;
    for (const auto& r : dbc->catalog.relations) {
      if (!r.live()) continue;
      const char* typeName = r.relType == 'F' ? typeNames[0] : r.relType == 'V' ? typeNames[1] : typeNames[2];
      // The name is cut before it is matched, so the pattern is tested against the same text the
      // row reports.
      std::string name = r.name.substr(0, 64);
      bool take = unfiltered ||
                  (MatchPattern(name.c_str(), Pattern(pattern), 65, EscapeFor(pattern)) &&
                   (anyType || std::find(filter.begin(), filter.end(), std::string(typeName, 3)) != filter.end()));
      if (take) picks.push_back({r.relType, name});
    }
    // The type letters sort as F, U, V, so forms come first, then the universal relation, then
    // views, each group in byte order of its names.
    std::stable_sort(picks.begin(), picks.end(), [](const Pick& a, const Pick& b) {
      if (a.relType != b.relType) return a.relType < b.relType;
      return std::strcmp(a.name.c_str(), b.name.c_str()) < 0;
    });
    s->columns = {Text("TABLE_QUALIFIER", 33, true, "TEXT", ""), Text("TABLE_OWNER", 33, true, "TEXT", ""),
                  Text("TABLE_NAME", 65, false, "TEXT", ""), Text("TABLE_TYPE", 33, false, "TEXT", ""),
                  Text("REMARKS", 33, true, "TEXT", "")};
    for (const auto& p : picks)
      s->rows.push_back({Cell::Null(), Cell::Null(), Cell::Text(p.name),
                         Cell::Text(p.relType == 'F' ? "FORM" : p.relType == 'V' ? "VIEW" : "UNIVERSAL"), Cell::Null()});
    Open(s);
    return SQL_SUCCESS;
  });
}

SQLRETURN SQL_API SQLColumns(SQLHSTMT hstmt, SQLCHAR* qual, SQLSMALLINT qualLen, SQLCHAR* owner,
                             SQLSMALLINT ownerLen, SQLCHAR* table, SQLSMALLINT tableLen, SQLCHAR* column,
                             SQLSMALLINT columnLen) {
  return Entry(nullptr, [&]() -> SQLRETURN {
    if (!ValidStmt(hstmt)) return SQL_INVALID_HANDLE;
    auto* s = static_cast<StmtRecord*>(hstmt);
    if (SQLRETURN rc = Begin(s, {qualLen, ownerLen, tableLen, columnLen})) return rc;
    DbcRecord* dbc = s->dbc;
    Catalog& cat = dbc->catalog;
    // With all four arguments null the pattern tests are bypassed, and every live, non-system
    // field with a relation name is reported.
    bool unfiltered = !qual && !owner && !table && !column;
    NameArg tableArg = Arg(table, tableLen), columnArg = Arg(column, columnLen);
    if (IsamLoadDesign(dbc, -1, 1) != 0) {
      PostTo(s->errors, 1, 61598);
      return SQL_ERROR;
    }
    const char* sys = "SYSTEM_FIELD";
    s->columns = {Text("TABLE_QUALIFIER", 33, true, "VARCHAR", sys), Text("TABLE_OWNER", 33, true, "VARCHAR", sys),
                  Text("TABLE_NAME", 65, true, "VARCHAR", sys),      Text("COLUMN_NAME", 33, false, "VARCHAR", sys),
                  Small("DATA_TYPE", false, sys),                    Text("TYPE_NAME", 33, false, "VARCHAR", sys),
                  Integer("PRECISION", false, sys),                  Integer("LENGTH", false, sys),
                  Small("SCALE", true, sys),                         Small("RADIX", true, sys),
                  Small("NULLABLE", false, sys),                     Text("REMARKS", 33, true, "VARCHAR", sys),
                  Integer("NOTES_FIELD_TYPE", false, sys),           Integer("MULTIVALUE_FLAG", false, sys)};
    if (unfiltered) IsamLoadDesign(dbc, -1, 4);
    bool universal = false, sorted = false;
    if (tableArg.given) {
      int r = ExactRelation(cat, tableArg.text);
      if (r >= 0) {
        // The type is noted before the next load, so the later steps need not look at the relation
        // entry again.
        universal = cat.relations[size_t(r)].relType == 'U';
        if (universal) IsamLoadDesign(dbc, -1, 4);
        else if (!cat.relations[size_t(r)].fieldsLoaded) IsamLoadDesign(dbc, r, 3);
      }
      // An exact plain name keeps the catalog's field order. The universal relation and patterns
      // can bring together fields of several relations, so those results are sorted.
      sorted = universal || EscapeFor(tableArg) != 0;
      // A pattern may name relations whose columns are still unread.
      if (!universal && sorted) IsamLoadDesign(dbc, -1, 4);
    }
    // Holds positions in cat.fields, collected only after the design loads above, because a load
    // may change that list.
    std::vector<size_t> picks;
    for (size_t i = 0; i < cat.fields.size(); ++i) {
      const SysField& f = cat.fields[i];
      if (!f.live()) continue;
      std::string rel = f.relName.substr(0, 64), name = f.fieldName.substr(0, 32);
      bool take;
      if (universal)
        take = !columnArg.given || columnArg.text.empty() ||
               MatchPattern(name.c_str(), Pattern(columnArg), 33, EscapeFor(columnArg));
      else
        take = !f.isSystem && !f.relName.empty() &&
               (unfiltered || (MatchPattern(rel.c_str(), Pattern(tableArg), 65, EscapeFor(tableArg)) &&
                               MatchPattern(name.c_str(), Pattern(columnArg), 33, EscapeFor(columnArg))));
      if (take) picks.push_back(i);
    }
    if (universal) {
      std::stable_sort(picks.begin(), picks.end(), [&](size_t a, size_t b) {
        int c = std::strcmp(cat.fields[a].fieldName.c_str(), cat.fields[b].fieldName.c_str());
        if (c != 0) return c < 0;
        // Compared as unsigned, the negative types come after the positive ones. A field name
        // stored once as SQL_VARCHAR (12) and once as SQL_LONGVARCHAR (-1, here 65535) ends with
        // the long one, and that last entry is the one reported.
        return uint16_t(cat.fields[a].type) < uint16_t(cat.fields[b].type);
      });
    } else if (sorted) {
      // Only the relation name is compared; the stable sort keeps the fields of one relation in
      // catalog order.
      std::stable_sort(picks.begin(), picks.end(), [&](size_t a, size_t b) {
        return std::strcmp(cat.fields[a].relName.c_str(), cat.fields[b].relName.c_str()) < 0;
      });
    }
    for (size_t k = 0; k < picks.size(); ++k) {
      // The universal relation reports each name once, with the last entry of its run.
      if (universal && k + 1 < picks.size() && cat.fields[picks[k]].fieldName == cat.fields[picks[k + 1]].fieldName)
        continue;
      s->rows.push_back(ColumnRow(dbc, cat.fields[picks[k]], universal));
    }
    Open(s);
    return SQL_SUCCESS;
  });
}

SQLRETURN SQL_API SQLStatistics(SQLHSTMT hstmt, SQLCHAR* qual, SQLSMALLINT qualLen, SQLCHAR* owner,
                                SQLSMALLINT ownerLen, SQLCHAR* table, SQLSMALLINT tableLen, SQLUSMALLINT unique,
                                SQLUSMALLINT accuracy) {
  return Entry(nullptr, [&]() -> SQLRETURN {
    if (!ValidStmt(hstmt)) return SQL_INVALID_HANDLE;
    auto* s = static_cast<StmtRecord*>(hstmt);
    if (SQLRETURN rc = Begin(s, {qualLen, ownerLen, tableLen})) return rc;
    auto fail = [&](unsigned id) {
      PostTo(s->errors, 1, id);
      return SQL_ERROR;
    };
    // The checks run from qualifier and owner to the two options and then the table. The options
    // are judged only when a table is given, so a null table always reports 61642 once qualifier
    // and owner are null.
    if (qual || owner) return fail(61658);
    if (table && unique != SQL_INDEX_UNIQUE && unique != SQL_INDEX_ALL) return fail(61652);
    if (table && accuracy != SQL_ENSURE && accuracy != SQL_QUICK) return fail(61653);
    if (!table) return fail(61642);
    std::string name = ArgString(table, tableLen < 1 ? SQL_NTS : tableLen);
    DbcRecord* dbc = s->dbc;
    const char* sys = "SYSTEM_STATISTICS";
    auto text = [&](const char* n, int w, bool nullable) {
      ResultColumn c = Text(n, w, nullable, "VARCHAR", sys);
      c.caseSensitive = false;
      return c;
    };
    // Starts as a text column and is turned into CHAR of width 1, because a key row puts a single
    // sort-order character there.
    ResultColumn collation = text("COLLATION", 1, true);
    collation.sqlType = SQL_CHAR;
    collation.typeName = "CHAR";
    s->columns = {text("TABLE_QUALIFIER", 33, true), text("TABLE_OWNER", 33, true), text("TABLE_NAME", 65, false),
                  Small("NON_UNIQUE", true, sys),    text("INDEX_QUALIFIER", 33, true), text("INDEX_NAME", 65, false),
                  Small("TYPE", false, sys),         Small("SEQ_IN_INDEX", true, sys), text("COLUMN_NAME", 33, true),
                  collation,                         Integer("CARDINALITY", true, sys), Integer("PAGES", true, sys)};
    for (auto& c : s->columns) c.caseSensitive = false;
    // Opened ahead of the lookups, so an empty name, an unknown relation or a count that cannot be
    // had still gives a described result set with no rows.
    Open(s);
    if (name.empty()) return SQL_SUCCESS;
    if (IsamLoadDesign(dbc, -1, 1) != 0 || (unique != SQL_INDEX_UNIQUE && IsamLoadDesign(dbc, -1, 2) != 0))
      return fail(61598);
    // The rows are counted through Notes, so the name never enters a statement text.
    int r = ExactRelation(dbc->catalog, name);
    uint32_t count = 0;
    if (r < 0 || !IsamCountRows(dbc, r, &count)) return SQL_SUCCESS;
    // The first row describes the table itself: TYPE is SQL_TABLE_STAT, CARDINALITY is the
    // document count, PAGES is 1, and the index columns stay null.
    s->rows.push_back({Cell::Null(), Cell::Null(), Cell::Text(name), Cell::Null(), Cell::Null(), Cell::Null(),
                       Cell::Int(SQL_TABLE_STAT), Cell::Null(), Cell::Null(), Cell::Null(), Cell::Int(int32_t(count)),
                       Cell::Int(1)});
    const Catalog& cat = dbc->catalog;
    for (const SysIndex& ix : cat.indexes) {
      if (!ix.live() || ix.idxType == 'V' || ix.relationName.substr(0, 64) != name) continue;
      // SQL_INDEX_UNIQUE keeps only type U; SQL_INDEX_ALL keeps U and D, where D is reported with
      // NON_UNIQUE 1.
      if (unique == SQL_INDEX_UNIQUE ? ix.idxType != 'U' : (ix.idxType != 'U' && ix.idxType != 'D')) continue;
      // One row is written per key, not per index: a unique index with keys at positions 1 and 2
      // gives two rows with the same INDEX_NAME, NON_UNIQUE 0 and SEQ_IN_INDEX 1 and 2.
      for (const SysKey& k : cat.keys) {
        if (!k.live() || !SameName(k.indexName, ix.name)) continue;
        s->rows.push_back({Cell::Null(), Cell::Null(), Cell::Text(ix.relationName),
                           Cell::Int(ix.idxType == 'U' ? 0 : 1), Cell::Null(), Cell::Text(ix.name),
                           Cell::Int(SQL_INDEX_OTHER), Cell::Int(k.keyPos), Cell::Text(k.fieldName.substr(0, 32)),
                           Cell::Text(std::string(1, k.sortOrder)), Cell::Null(), Cell::Null()});
      }
    }
    return SQL_SUCCESS;
  });
}

}  // extern "C"
