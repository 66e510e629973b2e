// Script evaluation over a document's fields.
#include "kernel/actions/tqkscript.h"

#include <cstring>
#include <vector>

#include "kernel/actions/tqkactionmessages.h"

namespace {

// A field that was NULL before a script ran. The host reads a NULL as the
// buffer's leftover contents and writes a value back; when the script left
// the value alone the buffer is unchanged and the field is NULL again.
struct NullField {
  tagTQFieldInfo* field;
  std::vector<char> before;
};

std::vector<char> Snapshot(const tagTQFieldInfo& f) {
  if (!f.value || f.bufferLength <= 0) return {};
  const char* p = static_cast<const char*>(f.value);
  return std::vector<char>(p, p + f.bufferLength);
}

}  // namespace

CTQKScript::~CTQKScript() {
  if (m_engine) m_host.DestroyScriptEngine();
}

bool CTQKScript::TakesPart(const tagTQFieldInfo& field, TQInOut role) {
  if (field.name.find_first_of("+-*/(){}\\^'") != std::string::npos) return false;
  if (field.incrPosition != 0) return false;
  return role == TQ_INOUT_SEARCH || field.inOut == TQ_INOUT_SEARCH || field.inOut == role;
}

TQLong CTQKScript::ExecuteScript(TQKFieldArray& fields, const std::string& script, TQInOut role, int asCondition,
                                 int& holds) {
  m_error.ClearError();
  unsigned failure = 0;
  if (m_host.CreateScriptEngine() == 0) m_engine = 1;
  if (!m_engine || m_host.StartScriptSession() != 0) failure = TQKA_MSG_ENGINE_INIT;

  std::vector<tagTQFieldInfo*> taking;
  std::vector<NullField> nulls;
  if (!failure) {
    for (tagTQFieldInfo* f : fields) {
      if (!f || !TakesPart(*f, role)) continue;
      if (m_host.SetScriptVariable(f, 1) != 0) {
        failure = TQKA_MSG_VARIABLE_INIT;
        break;
      }
      taking.push_back(f);
      if (f->indicator && *f->indicator == TQ_NULL_DATA) nulls.push_back({f, Snapshot(*f)});
    }
  }
  if (!failure && m_host.EvaluateScript(script.c_str(), asCondition, holds) != 0) failure = TQKA_MSG_EVALUATION;
  if (!failure && !asCondition) {
    for (tagTQFieldInfo* f : taking) {
      if (m_host.GetScriptVariable(f) != 0) {
        failure = TQKA_MSG_VARIABLE_RETRIEVAL;
        break;
      }
    }
    for (NullField& n : nulls)
      if (Snapshot(*n.field) == n.before) *n.field->indicator = TQ_NULL_DATA;
  }
  if (m_engine) m_host.EndScriptSession();
  if (failure) {
    m_error.SetError(m_host.GetNativeErrorText(), TQK_LEVEL_ACTION);
    m_error.SetError(TQKActionText(failure), TQK_LEVEL_ACTION);
  }
  if (m_engine) {
    m_host.DestroyScriptEngine();
    m_engine = 0;
  }
  return failure ? -1 : 0;
}

const std::string& CTQKScript::GetNativeErrorText() {
  m_result = m_error.GetText();
  return m_result;
}
