// The abstract access definition: field lists, condition parsing, record set ownership.
#include "foundation/dilcore/tqaccessdef.h"

#include "foundation/ctqutils/tqresult.h"
#include "foundation/dilcore/tqdatabase.h"
#include "foundation/dilcore/tqrecordset.h"
#include "foundation/dilcore/tqtable.h"

CTQAccessDef::CTQAccessDef(TQAccessDefType type, CTQTable* table, TQAccessType access, const char* sql)
    : m_defType(type), m_sql(sql ? sql : ""), m_accessType(access), m_table(table) {
  m_database = table ? dynamic_cast<CTQDatabase*>(table->GetParent()) : nullptr;
  SetParent(m_database);
}

CTQAccessDef::~CTQAccessDef() {
  delete m_recordSet;
  // The fields belong to whoever built this definition; the parser frees the tree.
}

void CTQAccessDef::SetOpenRecordSet(CTQRecordSet* rs) {
  if (m_recordSet != rs) delete m_recordSet;
  m_recordSet = rs;
}

TQLong CTQAccessDef::ExecuteSQL(CTQRecordSet*& rs) {
  TQLong rc = ExecuteSQL();
  if (rc != TQ_SUCCESS) return rc;
  return OpenRecordSet(rs);
}

TQLong CTQAccessDef::AttachFile(TQAttachArray&) { return TQ_NOT_SUPPORTED; }
TQLong CTQAccessDef::FindThread() { return TQ_NOT_SUPPORTED; }
TQLong CTQAccessDef::BeginRowArray(unsigned) { return TQ_NOT_SUPPORTED; }
TQLong CTQAccessDef::CreateThread() { return TQ_NOT_SUPPORTED; }

TQLong CTQAccessDef::PassPredicate(const std::string& text) {
  m_predicateState = kPredicateStored;
  m_predicate = text;
  m_parser.yyreset();  // a new condition never keeps the old tree
  if (text.empty()) return TQ_SUCCESS;
  return BuildPredicateTree();
}

TQLong CTQAccessDef::PassNativePredicate(const std::string& text) {
  m_nativePredicate = text;
  return TQ_SUCCESS;
}

TQLong CTQAccessDef::BuildPredicateTree() {
  int rc = m_parser.Parse(m_scanner, m_predicate);
  m_predicateState = rc == 0 ? kPredicateParsed : kPredicateSyntaxError;
  return rc;
}

CTQNode* CTQAccessDef::GetExpressionTree() const {
  return m_predicateState == kPredicateParsed ? m_parser.GetCTQRootNode() : nullptr;
}

void CTQAccessDef::TraverseTree() const {
  // A debugging hook: the walk without a stream writes nothing.
  if (m_predicateState != kPredicateStored) TreeWalk(nullptr, GetExpressionTree());
}
