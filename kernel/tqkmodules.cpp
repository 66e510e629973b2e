// Actions and transformations around each document the passes write. The
// module's failure is a
// non-critical error of the run while the job's limit allows.
#include "kernel/tqkmodules.h"

#include "foundation/ctqutils/tqresult.h"
#include "kernel/actions/tqkaction.h"
#include "kernel/mapping/tqkmapping.h"
#include "kernel/tqkjob.h"

// Runs a document's field list through the action and mapping modules and turns their answers into
// job outcomes. RunActions and RunTransformations go through the TQKModules methods, which make
// the module if needed, run it and copy out its text. The job then logs that text and counts a
// result of -1 as an error. Modules stay in Impl once made, so later calls reuse them.
struct TQKModules::Impl {
  std::unique_ptr<CTQKAction> action;
  std::unique_ptr<CTQKMapping> inbound;
  std::unique_ptr<CTQKMapping> outbound;

  CTQKAction& Action() {
    if (!action) action = std::make_unique<CTQKAction>();
    return *action;
  }
};

TQKModules::TQKModules() : m_impl(std::make_unique<Impl>()) {}
// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
TQKModules::~TQKModules() = default;

bool TQKModules::HasActionModule() const { return m_impl->action != nullptr; }

TQLong TQKModules::ExecuteBefore(CTQSysCats* cats, short operation, const std::string& job,
                                 const std::string& relation, std::vector<tagTQFieldInfo*>& fields,
                                 std::string& text) {
  TQLong rc = m_impl->Action().ExecuteBefore(cats, operation, job, relation, fields);
  text = m_impl->action->GetNativeErrorText();
  return rc;
}

TQLong TQKModules::ExecuteAfter(CTQSysCats* cats, short operation, const std::string& job,
                                const std::string& relation, std::vector<tagTQFieldInfo*>& fields, CTQAccessDef* def,
                                CTQRecordSet* rs, std::string& text) {
  TQLong rc = m_impl->Action().ExecuteAfter(cats, operation, job, relation, fields, def, rs);
  text = m_impl->action->GetNativeErrorText();
  return rc;
}

TQLong TQKModules::SendMail(std::vector<tagTQFieldInfo*>& fields, const std::string& to, const std::string& subject,
                            const std::string& body, std::string& text) {
  TQLong rc = m_impl->Action().ActionSendMail(fields, to, "", "", subject, body);
  text = m_impl->action->GetNativeErrorText();
  return rc;
}

TQLong TQKModules::Transform(CTQSysCats* cats, short direction, const std::string& job,
                             std::vector<tagTQFieldInfo*>& fields, std::string& text) {
  std::unique_ptr<CTQKMapping>& module = direction != 0 ? m_impl->inbound : m_impl->outbound;
  if (!module) module = std::make_unique<CTQKMapping>();
  TQLong rc = module->Execute(cats, direction != 0 ? TQK_MAPPING_IN : TQK_MAPPING_OUT, job, job, fields);
  text = module->GetNativeErrorText();
  return rc;
}

TQLong CTQKJob::RunActions(CTQAccessDef* def, CTQRecordSet* rs, int relationChoice, short operation, int moment) {
  std::unique_ptr<TQKFieldList> list;
  // The list gets copies of the field descriptions, which still point at def's value buffers
  // without owning them.
  BuildFieldList(def, list, operation == 1 ? 2 : 1);
  // Relabels the copies alone; def's own fields keep their role.
  if (operation == 1) SetFieldListRole(*list, TQ_INOUT_IN);
  std::string relation = relationChoice == 1 ? m_targetTable : relationChoice == 2 ? m_sourceRelation : "";
  // Must be asked before the call below, which makes the module and so turns the answer to true.
  if (!m_modules->HasActionModule()) Raise(50, TQK_LEVEL_INFO);
  std::string text;
  TQLong rc = moment == 1 ? m_modules->ExecuteBefore(m_cats, operation, m_jobName, relation, list->fields, text)
                          : m_modules->ExecuteAfter(m_cats, operation, m_jobName, relation, list->fields, def, rs,
                                                    text);
  // Results other than -1 go back unchanged. CountError compares the count before adding to it:
  // from 0 with a limit of 2, two errors give TQK_COUNTED and the third TQK_CRITICAL.
  if (rc == -1) {
    RaiseText(text, TQK_LEVEL_ACTION);
    return CountError();
  }
  RaiseText(text, TQK_LEVEL_INFO);
  return rc;
}

// Works on the caller's list instead of building one. A failure is logged as a warning, yet counts
// against the same limit as a failed action.
TQLong CTQKJob::RunTransformations(TQKFieldList& list, short direction) {
  std::string text;
  TQLong rc = m_modules->Transform(m_cats, direction, m_jobName, list.fields, text);
  if (rc == -1) {
    RaiseText(text, TQK_LEVEL_WARNING);
    return CountError();
  }
  RaiseText(text, TQK_LEVEL_INFO);
  return rc;
}
