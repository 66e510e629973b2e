// INSERT ... VALUES: the row's columns and values (execute_insert.h). The
// document itself is written by InsertRow (insert_row.cpp), apart from the
// evaluator, whose row source is not the document layer's.
#include "notesodbc/engine/execute_insert.h"

#include <new>
#include <vector>

#include "notesodbc/driver/driver.h"
#include "notesodbc/engine/engine_error.h"
#include "notesodbc/engine/evaluate.h"
#include "notesodbc/engine/optimizer.h"
#include "notesodbc/engine/type_rules.h"
#include "notesodbc/engine/values.h"

namespace tqnsql {

namespace {

// Turns the parsed column list and value list of an INSERT into field records for one row and
// hands them to InsertRow. RunInsertValues is the entry: InsertTarget resolves the table and
// builds the fields, then each value is evaluated, checked if it came from a parameter, and stored
// by IntoColumn. Fields and values are paired by index, so the listed columns must stay at the
// front of the field list in statement order. Failures come either as an error posted directly
// with -1 or as a PhaseFailure, which RunInsertValues turns into the same form.
constexpr unsigned kMsgValueMismatch = 61506;  // "Value must match column data type"
constexpr unsigned kMsgColumnNotFound = 61631;  // "S0022: Column not found - %s"

// The rows of an INSERT ... VALUES hold no columns: only parameters are read.
class ValuesRowSource : public RowSource {
 public:
  explicit ValuesRowSource(StmtRecord* s) : s_(s) {}
  const FieldInfo& Column(const ParseTree&, NodeId) override { RaisePhaseFailure(kMsgCodeGen); }
  const std::string* Parameter(const ParseTree& tree, NodeId marker, int16_t* sqlType) override {
    return ParameterNumbered(MarkerNumber(tree, marker), sqlType);
  }
  EvalValue Aggregate(const ParseTree&, NodeId) override { RaisePhaseFailure(kMsgCodeGen); }
  int SubqueryPredicate(const ParseTree&, NodeId) override { RaisePhaseFailure(kMsgCodeGen); }

  // Null means either no record with this number or a record holding NULL; sqlType tells them
  // apart only as far as it is 0 when no record matched.
  const std::string* ParameterNumbered(int number, int16_t* sqlType) {
    for (auto& p : s_->paramStore) {
      if (p->number != number) continue;
      if (sqlType) *sqlType = p->sqlType;
      return p->valueText ? &p->valueStore : nullptr;
    }
    if (sqlType) *sqlType = 0;
    return nullptr;
  }

 private:
  StmtRecord* s_;
};

std::vector<NodeId> Kids(const ParseTree& t, NodeId n) {
  std::vector<NodeId> out;
  for (NodeId k = t.at(n).kidCount ? t.at(n).first : kNone; k != kNone; k = t.at(k).next) out.push_back(k);
  return out;
}

std::string PoolText(const ParseTree& t, PoolId id) {
  const std::string* s = id == kNone ? nullptr : t.pool.Get(id);
  return s ? *s : std::string();
}

}  // namespace

// hasValue starts false, so a field that never reaches IntoColumn stays distinguishable from one
// explicitly given NULL.
FieldInfo ToFieldInfo(const SysField& f) {
  FieldInfo i;
  i.fieldName = f.fieldName;
  i.tableName = f.relName;
  i.title = f.label;
  i.dataType = f.type;
  i.length = f.len;
  i.scale = f.scale;
  i.itemName = f.itemName;
  i.defaultValue = f.defaultVal;
  i.translation = f.translation;
  i.validation = f.validation;
  i.computed = f.computed;
  i.multiValue = f.multiValue;
  i.notesKind = f.notesKind;
  i.sharedField = f.isSharedRef;
  i.hasValue = false;
  return i;
}

// The column's type decides the stored form. For a numeric column the text "12.5" is parsed to
// 12.5, and text that does not parse raises a mismatch. A number for a text column is rendered
// with the column's scale, while a number for a date or time column is refused.
void IntoColumn(const EvalValue& v, FieldInfo& f) {
  f.hasValue = true;
  if (v.null) {
    f.value.SetNull();
    return;
  }
  if (IsNumericType(f.dataType)) {
    double d = 0;
    if (v.numeric()) d = v.number;
    else if (!ParseFloatText(v.text.c_str(), &d)) RaisePhaseFailure(kMsgValueMismatch);
    f.value.SetNumber(d);
    return;
  }
  if (v.numeric()) {
    if (IsDateTimeType(f.dataType)) RaisePhaseFailure(kMsgValueMismatch);
    std::string text;
    Evaluator::AsText(v, f.scale, &text);
    f.value.SetText(text);
    return;
  }
  f.value.SetText(v.text);
}

// Stricter than IntoColumn, which would parse any numeric-looking text: here the bound type itself
// must be comparable with the column's type.
void CheckParameterType(const EvalValue& v, const FieldInfo& f) {
  if (v.type == 0 || v.null) return;  // NULL, of whatever type it was bound as, fits every column
  TypeOperand column, value;
  column.type = f.dataType;
  column.column = true;
  value.type = v.type;
  if (ComparisonType(column, value) == 0) RaisePhaseFailure(kMsgValueMismatch);
}

namespace {

// Returning -1 lets callers post and fail in one return statement.
int Post(StmtRecord* s, unsigned id, const std::string& argument = {}) {
  PostTo(s->errors, 1, id, argument);
  return -1;
}

}  // namespace

// The outputs are written only on success. With listed columns A and B, and an unlisted C that has
// a default, the fields come out as A, B, C, with C still lacking a value.
int InsertTarget(StmtRecord* s, std::string* tableOut, std::vector<FieldInfo>* fieldsOut) {
  ParseTree& t = s->tree;
  NodeId columns = NodeKid(t, s->rootNode, 2);
  if (columns == kNone) return Post(s, kMsgCodeGen);
  std::vector<NodeId> cols = Kids(t, columns);
  if (cols.empty()) return Post(s, kMsgCodeGen);

  // The target form, named by the columns' qualifier (a synonym resolved).
  std::string table = PoolText(t, QualifierOf(t, cols[0]));
  int rel = -1;
  if (table.empty() || CatFindRelation(s->dbc, table, &rel) != 1) return Post(s, 61627, table);
  const Catalog& cat = s->dbc->catalog;
  // From here on the catalog's own name is used, since the fields are filed under it and not under
  // a synonym.
  table = cat.relations[size_t(rel)].name;

  // The listed columns in the statement's order, then the form's other
  // columns whose default or validation formula must still see the note.
  std::vector<FieldInfo> fields;
  for (NodeId c : cols) {
    std::string name = PoolText(t, ColumnNameOf(t, c));
    int f = cat.FindField(table, name);
    if (f < 0) return Post(s, kMsgColumnNotFound, name);
    fields.push_back(ToFieldInfo(cat.fields[size_t(f)]));
  }
  for (const SysField& f : cat.fields) {
    if (!f.live() || f.isSharedDef || f.isSystem || f.computed || !SameRelationName(f.relName, table)) continue;
    if (f.defaultVal.empty() && f.validation.empty()) continue;
    bool listed = false;
    // Only the first cols.size() entries are compared; the loop above pushed exactly one per
    // listed column, so the index is in range.
    for (size_t i = 0; i < cols.size(); ++i) listed = listed || SameName(fields[i].fieldName, f.fieldName);
    if (!listed) fields.push_back(ToFieldInfo(f));
  }
  *tableOut = table;
  *fieldsOut = std::move(fields);
  return 0;
}

namespace {

int Run(StmtRecord* s) {
  ParseTree& t = s->tree;
  NodeId root = s->rootNode;
  NodeId columns = NodeKid(t, root, 2);
  NodeId values = NodeLastKid(t, root);
  if (columns == kNone || values == kNone || t.at(values).kind != NK_INSERT_ITEMS) return Post(s, kMsgCodeGen);
  std::vector<NodeId> cols = Kids(t, columns), items = Kids(t, values);
  // Equal counts are what make items[i] and fields[i] valid for every i in the loop below.
  if (cols.empty() || cols.size() != items.size()) return Post(s, kMsgCodeGen);
  std::string table;
  std::vector<FieldInfo> fields;
  if (InsertTarget(s, &table, &fields) != 0) return -1;

  ValuesRowSource rows(s);
  EvalLimits limits;
  limits.maxVarcharLen = s->dbc->limits.maxVarcharLen;
  limits.maxLongVarcharLen = s->dbc->limits.maxLongVarcharLen;
  Evaluator eval(t, rows, s->isam, limits);
  for (size_t i = 0; i < cols.size(); ++i) {
    NodeId item = items[i];
    NodeId inner = t.at(item).kind == NK_SCALAR_EXP ? NodeKid(t, item, 1) : item;
    EvalValue v;
    bool parameter = inner != kNone && t.at(inner).kind == NK_QUESTION_MARK;
    // A negative level carries the parameter number: level -2 with three markers reads parameter
    // 2, but with one marker the item is evaluated as an ordinary expression.
    if (inner != kNone && t.at(inner).kind == NK_NULL && t.at(inner).level < 0 &&
        -int(t.at(inner).level) <= int(s->paramMarkers)) {
      // A NULL that stands for a parameter takes that parameter's value.
      int16_t type = 0;
      const std::string* text = rows.ParameterNumbered(-int(t.at(inner).level), &type);
      // The 0 for a numeric type is a placeholder that the next statement overwrites with the
      // parsed text. A text value with type 0 gets type 1, because CheckParameterType skips type
      // 0.
      v = !text ? EvalValue::Null(type)
          : IsNumericType(type) ? EvalValue::Number(0, type) : EvalValue::Text(*text, type ? type : 1);
      if (text && IsNumericType(type) && !ParseFloatText(text->c_str(), &v.number)) RaisePhaseFailure(kMsgAssignment);
      parameter = true;
    } else {
      v = eval.Value(item);
    }
    // Must precede IntoColumn, which may convert the value and so hide a type mismatch.
    if (parameter && s->paramMarkers > 0) CheckParameterType(v, fields[i]);
    IntoColumn(v, fields[i]);
  }

  return InsertRow(s, table, fields);
}

}  // namespace

bool IsInsertSelect(const StmtRecord* s) {
  // The root is tested before NodeLastKid walks the tree, so a statement without a parsed tree
  // simply answers false.
  if (s->rootNode == 0xFFFF || !s->tree.valid(s->rootNode)) return false;
  NodeId last = NodeLastKid(s->tree, s->rootNode);
  return last != kNone && s->tree.at(last).kind == NK_SELECT_EXP;
}

// Errors Run has already posted come back as a plain -1 without an exception, so they are not
// posted again here.
int RunInsertValues(StmtRecord* s) {
  try {
    return Run(s);
  } catch (const PhaseFailure& f) {
    return Post(s, f.messageId, f.argument);
  } catch (const std::bad_alloc&) {
    return Post(s, 61441);
  }
}

}  // namespace tqnsql
