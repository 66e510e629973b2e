// Search conditions and search fields to restrictions of the contents table.
// Every restriction also limits the table to the class of its table. A name
// that cannot be resolved fails the whole restriction, so nothing executes
// on a guess (a test of a missing property would match every message).
#include <cmath>
#include <cstring>
#include <ctime>

#include "drivers/exchange/mapidil/exaccessdef.h"
#include "drivers/exchange/mapidil/exdatabase.h"
#include "drivers/exchange/mapidil/exdatetime.h"
#include "drivers/exchange/mapidil/exmapierror.h"
#include "drivers/exchange/mapidil/extable.h"
#include "foundation/ctqparser/tqnode.h"
#include "foundation/ctqutils/tqresult.h"

using namespace tqmapix;
using tqexchange::MapiErrorName;

namespace tqexchange {

namespace {
// Builds MAPI restriction trees from an access definition's search conditions and applies them to
// its contents table. RestrictRow walks the expression tree if there is one and otherwise joins
// the search fields by equality, while ThreadRestrictRow does the latter for the thread search
// fields. Both put a message class test in child 0 and keep the finished tree in a member that the
// next call frees. In a comparison, ProcessTree hands one SPropValue to ProcessLeaf twice: the
// left call stores the column's tag, the right call reads the type from it and fills in the value.
// A position counter, shared by the whole walk, pairs comparisons with search fields.
void FreeContents(SRestriction* r) {
  if (!r) return;
  switch (r->rt) {
    case RES_AND:
    case RES_OR:
      for (ULONG k = 0; k < r->res.resAnd.cRes; ++k) FreeContents(&r->res.resAnd.lpRes[k]);
      delete[] r->res.resAnd.lpRes;
      r->res.resAnd.lpRes = nullptr;
      break;
    case RES_NOT:
      FreeContents(r->res.resNot.lpRes);
      delete[] r->res.resNot.lpRes;  // every node comes from NewNodes (new[])
      r->res.resNot.lpRes = nullptr;
      break;
    case RES_PROPERTY:
      if (r->res.resProperty.lpProp) MAPIFreeBuffer(r->res.resProperty.lpProp);
      r->res.resProperty.lpProp = nullptr;
      break;
    default:
      break;
  }
}
}  // namespace

// FreeContents releases what hangs below a node, child arrays included, so only the root array is
// left to delete here. Null is accepted because the callers pass members that may hold no tree.
void FreeRestriction(SRestriction* root) {
  if (!root) return;
  FreeContents(root);
  delete[] root;  // NewNodes(1)
}

}  // namespace tqexchange

namespace {

// The zero fill is what lets a half-built tree be freed: a node not yet filled in has null
// pointers and a child count of 0, so FreeContents finds nothing under it.
SRestriction* NewNodes(ULONG n) {
  auto* nodes = new SRestriction[n];
  std::memset(nodes, 0, sizeof(SRestriction) * n);
  return nodes;
}

void MakeExist(SRestriction* target, ULONG tag) {
  target->rt = RES_EXIST;
  target->res.resExist = {0, tag, 0};
}

// A missing property stands for NULL here, so "is null" becomes NOT over EXIST. The inner node is
// a separate NewNodes array, which FreeContents deletes with its parent.
void MakeNotExist(SRestriction* target, ULONG tag) {
  target->rt = RES_NOT;
  target->res.resNot.ulReserved = 0;
  target->res.resNot.lpRes = NewNodes(1);
  MakeExist(target->res.resNot.lpRes, tag);
}

// Returns null when the allocation fails. The buffer comes from MAPI rather than new because
// CopyText chains text to it and FreeContents releases it with MAPIFreeBuffer.
SPropValue* NewValue() {
  void* buffer = nullptr;
  if (FAILED(MAPIAllocateBuffer(sizeof(SPropValue), &buffer))) return nullptr;
  std::memset(buffer, 0, sizeof(SPropValue));
  return static_cast<SPropValue*>(buffer);
}

// The value must come from NewValue: MAPIAllocateMore ties the text to that buffer, so one
// MAPIFreeBuffer on the value releases both. The extra byte carries the terminating zero.
bool CopyText(SPropValue* v, const std::string& text) {
  void* out = nullptr;
  if (FAILED(MAPIAllocateMore(static_cast<ULONG>(text.size() + 1), v, &out))) return false;
  std::memcpy(out, text.c_str(), text.size() + 1);
  v->Value.lpszA = static_cast<char*>(out);
  return true;
}

// The value of a date-time escape such as {ts '1998-01-02 10:00:00'}.
std::string EscapeValue(const std::string& escape) {
  std::size_t a = escape.find('\'');
  std::size_t b = escape.rfind('\'');
  // The text lies between the first and last quote. In {ts '1998-01-02 10:00:00'} these are at 4
  // and 24, so 19 characters are taken from index 5. With no quote, or just one, the input comes
  // back unchanged.
  if (a == std::string::npos || b <= a) return escape;
  return escape.substr(a + 1, b - a - 1);
}

}  // namespace

// On success the target node owns the value and frees it with the tree. On failure the value is
// released here and the target stays zeroed, so the caller can free the whole tree without a
// double release.
TQLong CTQAccessDefEx::ClassRestriction(const std::string& cls, SRestriction* target) {
  SPropValue* v = NewValue();
  if (!v || !CopyText(v, cls)) {
    if (v) MAPIFreeBuffer(v);
    Fail(1, TQ_FAILURE, "Out of Memory");
    return TQ_FAILURE;
  }
  v->ulPropTag = PR_MESSAGE_CLASS;
  target->rt = RES_PROPERTY;
  target->res.resProperty = {RELOP_EQ, PR_MESSAGE_CLASS, v};
  return TQ_SUCCESS;
}

// Makes one "property equals value" node from a search field. The field is given the resolved tag
// before conversion, and keeps it afterwards.
TQLong CTQAccessDefEx::SearchFieldMember(tqexchange::ExField* field, ULONG tag, SRestriction* target) {
  SPropValue* v = NewValue();
  if (!v) {
    Fail(1, TQ_FAILURE, "Out of Memory");
    return TQ_FAILURE;
  }
  v->ulPropTag = tag;
  field->ConvertSQL2Native();
  field->SetPropertyTag(tag);
  TQLong rc = field->ConvertSQL2MAPI(v, nullptr, 0, false);
  // The conversion reports a null value this way. Equality with null becomes a test that the
  // property is absent, which needs a tag but no value, so the buffer is released.
  if (rc == TQ_NO_MORE_ROWS) {
    MAPIFreeBuffer(v);
    MakeNotExist(target, tag);
    return TQ_SUCCESS;
  }
  if (rc == TQ_FAILURE) {
    MAPIFreeBuffer(v);
    Fail(1, TQ_FAILURE, "Restrict Row - value of field <" + field->GetName() + "> " + field->GetNativeErrorText());
    return TQ_FAILURE;
  }
  // Set again after the conversion so that the value and the restriction node carry the same tag.
  v->ulPropTag = tag;
  target->rt = RES_PROPERTY;
  target->res.resProperty = {RELOP_EQ, tag, v};
  return TQ_SUCCESS;
}

TQLong CTQAccessDefEx::RestrictRow() {
  tqexchange::FreeRestriction(m_restriction);
  // Cleared at once, so that a failure further down leaves null in the member and the next call
  // does not free the old tree twice.
  m_restriction = nullptr;
  auto* table = dynamic_cast<CTQTableEx*>(GetAssociatedTable());
  const std::string cls = table ? table->GetNativeTableName() : "";
  SRestriction* root = NewNodes(1);
  TQLong rc = TQ_SUCCESS;
  if (CTQNode* tree = GetExpressionTree()) {
    root->rt = RES_AND;
    // The count is 2 before either child is filled. If the class test fails, the second child is
    // still zeroed and the tree can be freed from the root.
    root->res.resAnd = {2, NewNodes(2)};
    rc = ClassRestriction(cls, &root->res.resAnd.lpRes[0]);
    unsigned position = 0;
    if (rc != TQ_FAILURE) rc = ProcessTree(tree, &root->res.resAnd.lpRes[1], position);
  } else {
    const int k = GetSearchFieldSize();
    root->rt = k > 0 ? RES_AND : RES_OR;
    // One node more than there are fields: three fields give four nodes, with the class test in
    // node 0 and field i in node i + 1. With no field, the node is an OR over the class test
    // alone, which selects the same rows as that test.
    root->res.resAnd = {static_cast<ULONG>(k + 1), NewNodes(static_cast<ULONG>(k + 1))};
    rc = ClassRestriction(cls, &root->res.resAnd.lpRes[0]);
    for (int i = 0; i < k && rc != TQ_FAILURE; ++i) {
      tqexchange::ExField* f = SearchFieldAt(i);
      if (!f) {
        Fail(1, TQ_FAILURE, "Restrict Row - no search field");
        rc = TQ_FAILURE;
        break;
      }
      f->ConvertSQL2Native();
      HRESULT hr = S_OK;
      ULONG tag = ResolveTag(f->GetName(), static_cast<ULONG>(f->Info().nativeType), false, &hr);
      if (FAILED(hr)) {
        Fail(hr, TQ_FAILURE, "Restrict Row Resolving property ID- " + tqexchange::LastErrorOf(GetFolder(), hr) +
                                 MapiErrorName(hr) + " <" + f->GetName() + ">");
        rc = TQ_FAILURE;
        break;
      }
      rc = SearchFieldMember(f, tag, &root->res.resAnd.lpRes[i + 1]);
    }
  }
  if (rc == TQ_FAILURE) {
    tqexchange::FreeRestriction(root);
    return TQ_FAILURE;
  }
  // The member takes the tree before Restrict is called, so when Restrict fails the tree stays
  // owned and is freed by the next call. A missing contents table is reported through the same
  // error path.
  m_restriction = root;
  HRESULT hr = m_contents ? m_contents->Restrict(root, 0) : MAPI_E_INVALID_OBJECT;
  if (FAILED(hr)) {
    Fail(hr, TQ_FAILURE, tqexchange::LastErrorOf(m_contents, hr) + "Restricting - " + MapiErrorName(hr));
    return TQ_FAILURE;
  }
  return TQ_SUCCESS;
}

// Like the search field branch of RestrictRow, except that having no field is an error instead of
// a restriction by class alone.
TQLong CTQAccessDefEx::ThreadRestrictRow() {
  tqexchange::FreeRestriction(m_threadRestriction);
  m_threadRestriction = nullptr;
  const int k = GetThreadSearchSize();
  if (k == 0) {
    Fail(1, TQ_FAILURE, "Error: Restriction for Thread search is NULL\n");
    return TQ_FAILURE;
  }
  // The message class comes from the table that owns the first thread search field; the associated
  // table is used when that field is missing or its parent is not a CTQTableEx.
  CTQField* first = GetFieldFromThreadSearch(0);
  auto* owner = first ? dynamic_cast<CTQTableEx*>(first->GetParent()) : nullptr;
  if (!owner) owner = dynamic_cast<CTQTableEx*>(GetAssociatedTable());
  SRestriction* root = NewNodes(1);
  root->rt = RES_AND;
  root->res.resAnd = {static_cast<ULONG>(k + 1), NewNodes(static_cast<ULONG>(k + 1))};
  TQLong rc = ClassRestriction(owner ? owner->GetNativeTableName() : "", &root->res.resAnd.lpRes[0]);
  for (int i = 0; i < k && rc != TQ_FAILURE; ++i) {
    tqexchange::ExField* f = ThreadFieldAt(i);
    if (!f) {
      rc = TQ_FAILURE;
      break;
    }
    f->ConvertSQL2Native();
    HRESULT hr = S_OK;
    ULONG tag = ResolveTag(f->GetName(), static_cast<ULONG>(f->Info().nativeType), false, &hr);
    if (FAILED(hr)) {
      Fail(hr, TQ_FAILURE, "Thread Restrict - resolve property - " + tqexchange::LastErrorOf(GetFolder(), hr) +
                               MapiErrorName(hr));
      rc = TQ_FAILURE;
      break;
    }
    rc = SearchFieldMember(f, tag, &root->res.resAnd.lpRes[i + 1]);
  }
  if (rc == TQ_FAILURE) {
    tqexchange::FreeRestriction(root);
    return TQ_FAILURE;
  }
  m_threadRestriction = root;
  HRESULT hr = m_contents->Restrict(root, 0);
  if (FAILED(hr)) {
    Fail(hr, TQ_FAILURE, "ThreadRestrict - restricting -" + tqexchange::MapiErrorText(m_contents, hr));
    return TQ_FAILURE;
  }
  return TQ_SUCCESS;
}

// Fills target from one operator node and recurses for AND and OR. On failure it may leave target
// partly built: finished children are already linked into the tree, and RestrictRow frees
// everything from the root.
TQLong CTQAccessDefEx::ProcessTree(const CTQNode* node, SRestriction* target, unsigned& position) {
  if (!node) return TQ_FAILURE;
  if (node->GetNodeType() != TQNODE_OPERATOR) {
    Fail(1, TQ_FAILURE, "Unsupported predicate condition");
    return TQ_FAILURE;
  }
  const TQLong op = node->GetOperator();
  if (op == TQOP_AND || op == TQOP_OR) {
    target->rt = op == TQOP_AND ? RES_AND : RES_OR;
    target->res.resAnd = {2, NewNodes(2)};
    // The left side must be walked first because position advances as values are consumed. In "A =
    // ? AND B > ?" A and its parameter use search field 0, then B and its parameter use field 1.
    TQLong left = ProcessTree(node->GetLeft(), &target->res.resAnd.lpRes[0], position);
    if (left == TQ_FAILURE) return TQ_FAILURE;
    TQLong right = ProcessTree(node->GetRight(), &target->res.resAnd.lpRes[1], position);
    if (right == TQ_FAILURE) return TQ_FAILURE;
    return left | right;
  }
  ULONG relop = 0;
  const char* context = "";
  switch (op) {
    case TQOP_IS:
    case TQOP_IS_NOT: {
      // A local value is enough here, since a left leaf stores just the tag and allocates nothing.
      // The right operand is not read: IS becomes "absent" and IS NOT becomes "present".
      SPropValue column{};
      TQLong rc = ProcessLeaf(node->GetLeft(), &column, position, false, true);
      if (rc != TQ_SUCCESS) return rc == TQ_FAILURE ? rc : TQ_FAILURE;
      if (op == TQOP_IS)
        MakeNotExist(target, column.ulPropTag);
      else
        MakeExist(target, column.ulPropTag);
      return TQ_SUCCESS;
    }
    case TQOP_LIKE: relop = RELOP_RE, context = "Process restrict LK - "; break;
    case TQOP_EQ: relop = RELOP_EQ, context = "Process restrict EQ - "; break;
    case TQOP_LT: relop = RELOP_LT, context = "Process restrict LT - "; break;
    case TQOP_GT: relop = RELOP_GT, context = "Process restrict GT - "; break;
    case TQOP_LE: relop = RELOP_LE, context = "Process restrict LE - "; break;
    case TQOP_GE: relop = RELOP_GE, context = "Process restrict GTE - "; break;
    case TQOP_NE: relop = RELOP_NE, context = "Process restrict NE - "; break;
    default:
      Fail(0, TQ_FAILURE, "Usupported operator [" + node->GetOperatorString() + "]");
      return TQ_FAILURE;
  }
  SPropValue* value = NewValue();
  if (!value) {
    Fail(1, TQ_FAILURE, std::string(context) + "Out of Memory");
    return TQ_FAILURE;
  }
  // The left leaf has to run before the right one, which takes the type to convert to from the tag
  // stored here.
  TQLong left = ProcessLeaf(node->GetLeft(), value, position, false, true);
  if (left != TQ_SUCCESS) {
    MAPIFreeBuffer(value);
    return TQ_FAILURE;
  }
  // Saved because the right leaf may change the type part of the tag. If the column has tag
  // 0x80010000, whose type is unspecified, a string literal turns the value's tag into 0x8001001E
  // and the test below adopts it. A column of known type keeps its own tag.
  ULONG tag = value->ulPropTag;
  TQLong right = ProcessLeaf(node->GetRight(), value, position, true, true);
  // A column of no known type takes the type of what it is compared with.
  if (PROP_TYPE(tag) == PT_UNSPECIFIED) tag = value->ulPropTag;
  // A null parameter has no value to compare with, so the node becomes an existence test:
  // "present" for NE, "absent" for the other operators except LIKE, which fails below. Those nodes
  // hold a tag only, so the value is released.
  if (right == TQ_NO_MORE_ROWS && op != TQOP_LIKE) {
    MAPIFreeBuffer(value);
    if (op == TQOP_NE)
      MakeExist(target, tag);
    else
      MakeNotExist(target, tag);
    return TQ_SUCCESS;
  }
  if (right == TQ_FAILURE || right == TQ_NO_MORE_ROWS) {
    MAPIFreeBuffer(value);
    return TQ_FAILURE;
  }
  // Puts back the tag settled above, whatever the right leaf left in the value, so that the value
  // and the node agree.
  value->ulPropTag = tag;
  target->rt = RES_PROPERTY;
  target->res.resProperty = {relop, tag, value};
  return right;
}

// With right false it resolves a column and returns early with its tag in value, leaving position
// alone. With right true it converts a literal, parameter or current date to the type of that tag.
TQLong CTQAccessDefEx::ProcessLeaf(const CTQNode* node, SPropValue* value, unsigned& position, bool right,
                                   bool advance) {
  if (!node) return TQ_FAILURE;
  const unsigned searchCount = static_cast<unsigned>(GetSearchFieldSize());
  auto refuse = [&](const char* text) {
    Fail(0, TQ_FAILURE, text);
    return TQ_FAILURE;
  };
  const TQLong kind = node->GetNodeType();
  if (!right) {
    switch (kind) {
      case TQNODE_COLUMN: break;
      case TQNODE_PARAMETER: return refuse("Parameters are not supported on the left side");
      case TQNODE_STRING: return refuse("String literal are not supported on the left side");
      case TQNODE_NUMBER: return refuse("Float value is not supported on the left side");
      case TQNODE_INTEGER: return refuse("Long value is not supported on the left side");
      case TQNODE_DATETIME: return TQ_FAILURE;
      case TQNODE_CURDATE: return refuse("Date Time function not supported on the left side of Expression");
      case TQNODE_CURTIME:
      case TQNODE_TIMESTAMPDIFF: return refuse("Time or TimestampDiff function not supported");
      default: return refuse("Unsupported expression");
    }
    tqexchange::ExField* paired = nullptr;
    std::string name = node->GetText();
    // While search fields remain, the column must have the same name as the field at position, or
    // the predicate fails. This catches a field list that is out of step with the expression. Past
    // the last field the column is resolved by name alone.
    if (position < searchCount) {
      paired = SearchFieldAt(static_cast<int>(position));
      if (!paired) return TQ_FAILURE;
      paired->ConvertSQL2Native();
      if (paired->GetName() != name) return TQ_FAILURE;
    }
    ULONG type = paired ? static_cast<ULONG>(paired->Info().nativeType) : 0;
    tagTQFieldInfo listed;
    // A nonzero native type found in the field list takes precedence over that of the paired
    // search field. If neither gives one, ResolveTag is called with type 0.
    if (FindField(name, listed) == TQ_SUCCESS || listed.nativeType != 0)
      if (listed.nativeType != 0) type = static_cast<ULONG>(listed.nativeType);
    HRESULT hr = S_OK;
    ULONG tag = ResolveTag(name, type, false, &hr);
    if (FAILED(hr)) {
      Fail(hr, TQ_FAILURE, tqexchange::LastErrorOf(GetFolder(), hr) + "Process Leaf - resolve property ID " +
                               MapiErrorName(hr) + " <" + name + ">");
      return TQ_FAILURE;
    }
    value->ulPropTag = tag;
    return TQ_SUCCESS;
  }
  ULONG type = PROP_TYPE(value->ulPropTag);
  auto unsupported = [&](const std::string& text) {
    Fail(-1, TQ_FAILURE, " Unsupported data type conversion in predicate for field <" + (text.empty() ? "<none>" : text) +
                             ">");
    return TQ_FAILURE;
  };
  TQLong rc = TQ_FAILURE;
  switch (kind) {
    case TQNODE_PARAMETER: {
      if (position >= searchCount) return refuse("Invalid Number of search field for Expression");
      tqexchange::ExField* f = SearchFieldAt(static_cast<int>(position));
      if (!f) return TQ_FAILURE;
      f->ConvertSQL2Native();
      // The value takes the type of the property it is compared with.
      ULONG keep = f->GetPropertyTag();
      TQLong keepType = f->Info().nativeType;
      // The field is lent the column's tag and type for this one conversion, and both are restored
      // before the result is examined, so failure and null leave the field unchanged too. With an
      // unspecified column type, the field's own native type is used.
      f->SetPropertyTag(value->ulPropTag);
      if (type != PT_UNSPECIFIED) f->Info().nativeType = static_cast<TQLong>(type);
      rc = f->ConvertSQL2MAPI(value, nullptr, 0, false);
      f->SetPropertyTag(keep);
      f->Info().nativeType = keepType;
      // Null is passed up as its own status because its meaning depends on the operator, which
      // ProcessTree knows. The text set here is what remains for LIKE.
      if (rc == TQ_NO_MORE_ROWS) {
        SetNativeErrorCode(0);
        SetDILErrorCode(TQ_NO_MORE_ROWS);
        SetNativeErrorText(" NULL Not supported in Sub clause.");
      } else if (rc == TQ_FAILURE) {
        Fail(1, TQ_FAILURE, "Process Leaf - value of search field <" + f->GetName() + "> " + f->GetNativeErrorText());
      }
      break;
    }
    case TQNODE_STRING: {
      const std::string& text = node->GetText();
      if (type == PT_STRING8 || type == PT_UNSPECIFIED) {
        if (!CopyText(value, text)) return refuse("Out of Memory");
        // Gives an untyped column the type of the literal, which ProcessTree then copies into its
        // own tag.
        value->ulPropTag = CHANGE_PROP_TYPE(value->ulPropTag, PT_STRING8);
        rc = TQ_SUCCESS;
      } else if (type == PT_UNICODE || type == PT_SYSTIME || type == PT_BINARY) {
        return unsupported(text);
      } else if (type == PT_I2 || type == PT_BOOLEAN) {
        // The text is not checked for being a number: atol stops at the first character that does
        // not fit, so "12abc" gives 12 and "abc" gives 0.
        value->Value.i = static_cast<std::int16_t>(std::atol(text.c_str())), rc = TQ_SUCCESS;
      } else if (type == PT_LONG) {
        value->Value.l = static_cast<LONG>(std::atol(text.c_str())), rc = TQ_SUCCESS;
      } else if (type == PT_R4) {
        value->Value.flt = static_cast<float>(std::atof(text.c_str())), rc = TQ_SUCCESS;
      } else if (type == PT_DOUBLE) {
        value->Value.dbl = std::atof(text.c_str()), rc = TQ_SUCCESS;
      } else if (type == PT_CURRENCY) {
        // PT_CURRENCY counts ten-thousandths, so "12.5" is stored as 125000. Further digits are
        // cut off, not rounded: "1.23456" gives 12345.
        value->Value.cur.int64 = static_cast<std::int64_t>(std::trunc(std::atof(text.c_str()) * 10000)), rc = TQ_SUCCESS;
      } else {
        return TQ_FAILURE;
      }
      break;
    }
    case TQNODE_NUMBER:
    case TQNODE_INTEGER: {
      const bool integer = kind == TQNODE_INTEGER;
      const double d = integer ? static_cast<double>(node->GetLong()) : node->GetDouble();
      // Integral types take the number cut toward zero, so 2.9 becomes 2 and -2.9 becomes -2.
      // PT_R4 and PT_DOUBLE take d with its fraction.
      const std::int64_t whole = integer ? node->GetLong() : static_cast<std::int64_t>(std::trunc(d));
      switch (type) {
        case PT_I2: case PT_BOOLEAN: value->Value.i = static_cast<std::int16_t>(whole); break;
        case PT_LONG: value->Value.l = static_cast<LONG>(whole); break;
        case PT_R4: value->Value.flt = static_cast<float>(d); break;
        case PT_DOUBLE: value->Value.dbl = d; break;
        case PT_CURRENCY: value->Value.cur.int64 = whole * 10000; break;
        case PT_STRING8: case PT_UNICODE: case PT_SYSTIME: case PT_BINARY:
          return unsupported(integer ? std::to_string(node->GetLong()) : std::to_string(d));
        default: return TQ_FAILURE;
      }
      rc = TQ_SUCCESS;
      break;
    }
    case TQNODE_DATETIME: {
      std::string text = EscapeValue(node->GetText());
      if (type == PT_STRING8) {
        if (!CopyText(value, text)) {
          Fail(0, 0, "Out of Memory");
          return TQ_FAILURE;
        }
        rc = TQ_SUCCESS;
      } else if (type == PT_SYSTIME) {
        // Literals are local times, as parameter values are.
        FILETIME local{}, utc{};
        // The two helpers report success in opposite ways: the first returns 0, the second true.
        // The second runs only when the text was parsed.
        if (tqexchange::DateTimeTextToFileTime(text, &local) != 0 || !tqexchange::LocalToFileTime(local, &utc)) {
          Fail(0, TQ_FAILURE, "Invalid date-time literal <" + text + ">");
          return TQ_FAILURE;
        }
        value->Value.ft = utc;
        rc = TQ_SUCCESS;
      } else if (type == PT_UNSPECIFIED) {
        return TQ_FAILURE;
      } else {
        return unsupported(text);
      }
      break;
    }
    case TQNODE_CURDATE: {
      // Today at midnight local time, as a stored (UTC) time.
      std::time_t now = std::time(nullptr);
      std::tm tm{};
      localtime_r(&now, &tm);
      tqexchange::SystemTime st;
      // localtime_r counts years from 1900 and months from 0, so January 1998 arrives as 98 and 0
      // and has to be shifted to 1998 and 1.
      st.year = tm.tm_year + 1900, st.month = tm.tm_mon + 1, st.day = tm.tm_mday;
      FILETIME local{}, utc{};
      if (!tqexchange::SystemTimeToFileTime(st, &local) || !tqexchange::LocalToFileTime(local, &utc))
        return refuse("Invalid current date");
      value->Value.ft = utc;
      if (type == PT_UNSPECIFIED) value->ulPropTag = CHANGE_PROP_TYPE(value->ulPropTag, PT_SYSTIME);
      rc = 1;
      break;
    }
    case TQNODE_COLUMN: return refuse("Only support left hand column reference");
    case TQNODE_CURTIME:
    case TQNODE_TIMESTAMPDIFF: return refuse("Time or TimestampDiff function not supported");
    default: return refuse("Unsupported expression");
  }
  // A null parameter has used up its search field as much as a real value has, so both move
  // position on. A literal advances it as well. The bound keeps position from passing searchCount.
  if ((rc == TQ_SUCCESS || rc == TQ_NO_MORE_ROWS) && advance && position < searchCount) ++position;
  return rc;
}
