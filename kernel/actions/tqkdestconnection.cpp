// Stored-procedure calls of actions on their destination link.
#include "kernel/actions/tqkdestconnection.h"

#include "foundation/ctqutils/tqresult.h"
#include "foundation/dilcore/tqtable.h"
#include "foundation/tqserverutil/tqvalue.h"
#include "kernel/actions/tqkactionmessages.h"

namespace {

// Opens one ODBC session and database in the constructor and runs stored procedures over them,
// with parameter values computed by scripts. ExecuteProcedure fetches a call from the cache or has
// PrepareCall build it, evaluates each input column into that call's buffers, and only then
// prepares and executes the statement. Buffers, fields and access definitions stay in the map
// between executions and point at one another, so their addresses must hold until the destructor
// lets go of the calls, then the database, then the session.
std::vector<std::string> Elements(const std::string& list) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  std::string element;
  while (GetNextElement(list, pos, element, ';')) out.push_back(element);
  return out;
}

// The match is exact and case-sensitive, the first record of that name wins, and null entries are
// skipped. PrepareCall takes a null result to mean that the element is a literal or an expression.
const tagTQFieldInfo* FieldNamed(const TQKFieldArray& fields, const std::string& name) {
  for (const tagTQFieldInfo* f : fields)
    if (f && f->name == name) return f;
  return nullptr;
}

}  // namespace

CTQKDestConnection::CTQKDestConnection(TQODBCType odbcType, const std::string& dataSource, const std::string& server,
                                       const std::string& database, const std::string& login,
                                       const std::string& password) {
  m_factory.CreateTQSession(TQ_CONN_ODBC, "CTQKAction", login.c_str(), password.c_str(), m_session);
  if (!m_session) {
    m_connectText = "No data interface driver serves ODBC connections";
    return;
  }
  const std::string where = "The destination data source \"" + dataSource + "\" cannot be opened";
  if (m_session->Open() != 0) {
    m_connectText = m_session->GetNativeErrorText() + "\r\n" + where;
    return;
  }
  // Set only after Open succeeded: the destructor closes what was opened, but still releases an
  // object whose Open failed.
  m_sessionOpen = true;
  m_factory.CreateTQDatabase(m_session, odbcType, server.c_str(), dataSource.c_str(), database.c_str(), m_database);
  if (!m_database) {
    m_connectText = "No data interface database can be made for \"" + dataSource + "\"";
    return;
  }
  if (m_database->Open() != 0) {
    m_connectText = m_database->GetNativeErrorText() + "\r\n" + where;
    return;
  }
  m_databaseOpen = true;
}

CTQKDestConnection::~CTQKDestConnection() {
  for (auto& [key, call] : m_calls) {
    if (call->def) {
      call->def->CloseRecordSet();
      m_factory.ReleaseTQAccessDef(call->def);
    }
  }
  // The fields and buffers go only now, after the access definitions that were handed raw pointers
  // to those fields have been released.
  m_calls.clear();
  if (m_database) {
    if (m_databaseOpen) m_database->Close();
    m_factory.ReleaseTQDatabase(m_database);
  }
  if (m_session) {
    if (m_sessionOpen) m_session->Close();
    m_factory.ReleaseTQSession(m_session);
  }
}

CTQKDestConnection::Call* CTQKDestConnection::PrepareCall(TQKFieldArray& fields, const std::string& procedure,
                                                          const std::string& inColumns) {
  // The separator keeps the two parts apart; without it, procedure "ab" with column "c" and
  // procedure "a" with column "bc" would share one key.
  std::string key = procedure + '\x1f' + inColumns;
  if (auto it = m_calls.find(key); it != m_calls.end()) return it->second.get();

  auto call = std::make_unique<Call>();
  TQLong rc = m_database->GetTableDef(procedure.c_str(), call->table);
  // When the lookup yields no definition, one is created under the procedure's own name, since the
  // access definition below needs a table to stand on.
  if (rc == TQ_END_OF_COLLECTION || rc == TQ_NAME_NOT_FOUND || rc == TQ_NO_MORE_ROWS || !call->table)
    m_database->CreateTableDef(procedure.c_str(), procedure.c_str(), call->table);
  if (call->table)
    m_factory.CreateTQAccessDef(call->table, TQ_ACCESSDEF_PROCEDURE, TQ_ACCESS_PROCEDURE, nullptr, call->def);
  // Nothing has been put in the map yet, so the next execution tries the whole preparation again.
  if (!call->def) {
    m_error.SetError(TQKA_NO_ACCESS_PLAN, TQK_LEVEL_ACTION);
    return nullptr;
  }
  std::vector<std::string> elements = Elements(inColumns);
  for (std::size_t n = 0; n < elements.size(); ++n) {
    // Held by pointer so that the addresses of info and indicator survive when the parameters
    // vector grows.
    auto p = std::make_unique<Parameter>();
    p->buffer.assign(kParameterCapacity + 1, '\0');
    tagTQFieldInfo& info = p->info;
    info.name = info.alias = "Field" + std::to_string(n);
    info.value = p->buffer.data();
    info.bufferLength = static_cast<TQLong>(p->buffer.size());
    info.indicator = &p->indicator;
    info.length = info.precision = 254;
    info.inOut = TQ_INOUT_SEARCH;
    info.nativeType = 0;
    info.cType = info.sqlType = 1;
    // An element that names a field takes over that field's types. Otherwise an element without a
    // double quote gets type 8, and one with a quote keeps the character type 1 set above: Price *
    // 2 becomes 8, "abc" stays 1.
    if (const tagTQFieldInfo* f = FieldNamed(fields, elements[n])) {
      info.cType = f->cType;
      info.sqlType = f->sqlType;
    } else if (elements[n].find('"') == std::string::npos) {
      info.cType = info.sqlType = 8;
    }
    // The field shares the parameter's buffers: the script fills them.
    tagTQFieldInfo shared = info;
    call->fields.push_back(std::make_unique<CTQField>(call->table, shared));
    call->def->AddToFields(call->fields.back().get());
    call->parameters.push_back(std::move(p));
  }
  // Taken before the move; the Call itself stays where it is on the heap when the map becomes its
  // owner.
  Call* result = call.get();
  m_calls.emplace(std::move(key), std::move(call));
  return result;
}

TQLong CTQKDestConnection::ExecuteProcedure(TQKFieldArray& fields, const std::string& procedure,
                                            const std::string& inParams, const std::string& inColumns,
                                            const std::string& outColumns) {
  m_error.ClearError();
  if (!m_connectText.empty()) m_error.SetError(m_connectText, TQK_LEVEL_ACTION);
  if (!m_databaseOpen) {
    m_error.SetError(TQKA_NO_DESTINATION, TQK_LEVEL_ACTION);
    return -1;
  }
  Call* call = PrepareCall(fields, procedure, inColumns);
  if (!call) return -1;

  // Takes the parameter records pushed below off the caller's array again on every return,
  // including the early one after a failed script.
  TQKFieldAppend scope(fields);
  std::vector<std::string> elements = Elements(inColumns);
  for (std::size_t n = 0; n < elements.size() && n < call->parameters.size(); ++n) {
    Parameter& p = *call->parameters[n];
    // Calls are reused, so the indicator may still hold what the previous execution left in it.
    p.indicator = TQ_NTS;
    fields.push_back(&p.info);
    int holds = 0;
    // For the input columns Id;"x" the scripts are Field0 = Id and Field1 = "x". ExecuteScript
    // writes the assigned variable back into the buffer the parameter shares with its field.
    std::string script = p.info.name + " = " + elements[n];
    if (m_script.ExecuteScript(fields, script, TQ_INOUT_SEARCH, 0, holds) != 0) {
      m_error.SetError(m_script.GetNativeErrorText(), TQK_LEVEL_ACTION);
      return -1;
    }
  }
  TQLong rc = call->def->PrepareSQL();
  if (TQSucceeded(rc)) rc = call->def->ExecuteSQL();
  TQLong result = 0;
  if (!TQSucceeded(rc)) {
    m_error.SetError(call->def->GetNativeErrorText(), TQK_LEVEL_ACTION);
    m_error.SetError(TQKActionText(TQKA_MSG_PROCEDURE, {procedure}), TQK_LEVEL_ACTION);
    result = -1;
  }
  // Also reached after a failure, because the access definition stays cached for the next
  // execution.
  call->def->CloseRecordSet();
  return result;
}

const std::string& CTQKDestConnection::GetNativeErrorText() {
  // Kept in a member so that the returned reference outlives this call; the next call overwrites
  // it.
  m_result = m_error.GetText();
  return m_result;
}
