// Selecting the actions of a write and running their before and after parts.
#include "kernel/actions/tqkaction.h"

#include "catalog/tqsysaction.h"
#include "catalog/tqsyslink.h"
#include "kernel/actions/tqkactionmessages.h"
#include "kernel/mail/sendmail.h"

namespace {

// An unknown operation gives 0, which matches no event mask, so no action is selected and the call
// succeeds without doing anything.
short EventBit(short operation) {
  switch (operation) {
    case tqk::TQ_OP_INSERT: return TQ_EVENT_INSERT;
    case tqk::TQ_OP_UPDATE: return TQ_EVENT_UPDATE;
    case tqk::TQ_OP_DELETE: return TQ_EVENT_DELETE;
    default: return 0;
  }
}

}  // namespace

CTQKAction::CTQKAction() = default;
// Defined here and not in the header, where CSendMail is only declared: destroying m_mail needs
// the complete type.
CTQKAction::~CTQKAction() = default;

void CTQKAction::UseMailSender(std::unique_ptr<CSendMail> sender) { m_mail = std::move(sender); }

// The returned reference is to m_result, so its content changes with the next call. Copy the text
// to keep it longer.
const std::string& CTQKAction::GetNativeErrorText() {
  m_result = m_error.GetText();
  return m_result;
}

// Execute clears m_error for each call but leaves m_announced alone, so an action's name is
// announced the first time it is applied and not again for later documents.
void CTQKAction::Announce(const CTQSysAction& action) {
  if (!m_announced.insert(action.ActionName).second) return;
  m_error.SetError(TQKActionText(TQKA_MSG_APPLYING, {action.ActionName}), TQK_LEVEL_INFO);
}

TQLong CTQKAction::ExecuteBefore(CTQSysCats* cats, short operation, const std::string& activity,
                                 const std::string& relation, TQKFieldArray& fields) {
  return Execute(Moment::Before, cats, operation, activity, relation, fields, nullptr, nullptr);
}

TQLong CTQKAction::ExecuteAfter(CTQSysCats* cats, short operation, const std::string& activity,
                                const std::string& relation, TQKFieldArray& fields, CTQAccessDef* written,
                                CTQRecordSet* recordSet) {
  return Execute(Moment::After, cats, operation, activity, relation, fields, written, recordSet);
}

// An empty condition holds. A condition that is merely false still returns 0 with holds at 0; -1
// is kept for a script that could not be evaluated.
TQLong CTQKAction::ActionSearchConditionOK(TQKFieldArray& fields, const std::string& condition, int& holds) {
  holds = 1;
  if (condition.empty()) return 0;
  if (m_script.ExecuteScript(fields, condition, TQ_INOUT_SEARCH, 1, holds) == -1) {
    m_error.SetError(m_script.GetNativeErrorText(), TQK_LEVEL_ACTION);
    m_error.SetError(TQKActionText(TQKA_MSG_CONDITION_SYNTAX), TQK_LEVEL_ACTION);
    return -1;
  }
  return 0;
}

// Connections are cached by link name alone, so a link's settings are read at first use and later
// changes to them are not picked up. A missing link is not cached and is looked up again next
// time. The map owns the connection; callers must not delete the pointer.
CTQKDestConnection* CTQKAction::Destination(CTQSysCats* cats, const std::string& linkName) {
  if (auto it = m_destinations.find(linkName); it != m_destinations.end()) return it->second.get();
  CTQSysLink* link = cats && cats->m_links ? cats->m_links->Find<CTQSysLink>(linkName.c_str()) : nullptr;
  if (!link) return nullptr;
  auto connection = std::make_unique<CTQKDestConnection>(static_cast<TQODBCType>(link->ODBCType),
                                                         link->DataSourceName, link->ServerName, link->DatabaseName,
                                                         link->LoginName, link->LoginPassword);
  // Taken before the move, which leaves connection null.
  CTQKDestConnection* result = connection.get();
  m_destinations.emplace(linkName, std::move(connection));
  return result;
}

// Records only the cause of a failure; Execute adds the line that names the action.
bool CTQKAction::RunProcedure(CTQSysCats* cats, const CTQSysAction& action, TQKFieldArray& fields) {
  CTQKDestConnection* destination = Destination(cats, action.StorProcLink);
  if (!destination) {
    m_error.SetError(TQKA_NO_DESTINATION, TQK_LEVEL_ACTION);
    return false;
  }
  if (destination->ExecuteProcedure(fields, action.StorProcName, action.StorProcInParams, action.StorProcInCols,
                                    action.StorProcOutCols) == -1) {
    m_error.SetError(destination->GetNativeErrorText(), TQK_LEVEL_ACTION);
    return false;
  }
  return true;
}

TQLong CTQKAction::Execute(Moment moment, CTQSysCats* cats, short operation, const std::string& activity,
                           const std::string& relation, TQKFieldArray& fields, CTQAccessDef* written,
                           CTQRecordSet* recordSet) {
  m_error.ClearError();
  if (!cats || fields.empty()) {
    m_error.SetError(moment == Moment::Before ? TQKA_INTERNAL_BEFORE : TQKA_INTERNAL_AFTER, TQK_LEVEL_ACTION);
    return -1;
  }
  short bit = EventBit(operation);
  if (!cats->m_actions || cats->m_actions->GetCount() == 0) return 0;

  // The selection is taken first: a script may not change which actions run.
  std::vector<CTQSysAction*> selected;
  POSITION pos = cats->m_actions->GetStartObjectPosition();
  CTQObject* obj = nullptr;
  // Objects of another type are passed over by the cast, and the loop ends at the last position or
  // at the first read that does not return 0.
  while (pos && cats->m_actions->GetNextObject(pos, obj) == 0) {
    auto* a = dynamic_cast<CTQSysAction*>(obj);
    // ActionEvent is a mask, so an action with both the insert and update bits is selected for
    // either operation.
    if (a && a->ActivityName == activity && a->RelationName == relation && a->Enabled != 0 &&
        (a->ActionEvent & bit) != 0)
      selected.push_back(a);
  }

  // Once set to -1 this stays so, while the loop goes on: one failed action does not keep the
  // later ones from running.
  TQLong result = 0;
  for (CTQSysAction* a : selected) {
    const CTQSysAction& action = *a;
    bool failed = false;
    int holds = 1;
    // The condition is tested anew in the before and the after call. If a field it uses changes in
    // between, an action can run one part and skip the other.
    if (ActionSearchConditionOK(fields, action.SearchCondition, holds) == -1) {
      failed = true;
      holds = 0;
    }
    if (!failed && holds) {
      bool procedure = (action.ActionType & TQ_ACTION_PROCEDURE) != 0;
      if (moment == Moment::Before) {
        // The type is a mask too, so one action may have several parts. The script comes first, so
        // the procedure's parameters are evaluated on the fields as the script left them.
        if (action.ActionType & TQ_ACTION_SCRIPT) {
          Announce(action);
          int ignored = 0;
          if (m_script.ExecuteScript(fields, action.ActionScript, TQ_INOUT_IN, 0, ignored) == -1) {
            m_error.SetError(m_script.GetNativeErrorText(), TQK_LEVEL_ACTION);
            failed = true;
          }
        }
        if (procedure) {
          Announce(action);
          // The link is looked up even when the procedure itself runs after the write. A missing
          // link thus fails here, while the document can still be held back.
          CTQKDestConnection* destination = Destination(cats, action.StorProcLink);
          if (!destination) {
            m_error.SetError(TQKA_NO_DESTINATION, TQK_LEVEL_ACTION);
            failed = true;
          } else if (!action.StorProcOutCols.empty() && !RunProcedure(cats, action, fields)) {
            failed = true;
          }
        }
      } else {
        // The parts below run independently: a failed attachment does not stop the mail or the
        // procedure, and any one failure marks the action as failed.
        Announce(action);
        if ((action.ActionType & TQ_ACTION_ATTACH) &&
            ActionFileAttachment(fields, action.FileAttachName, action.FileAttachPath, written, recordSet,
                                 operation) == -1)
          failed = true;
        if ((action.ActionType & TQ_ACTION_MAIL) &&
            SendMailParts(fields, action.MailTo, action.Mailcc, action.Mailbcc, action.MailSubject,
                           action.MailBody) == -1)
          failed = true;
        // This is the opposite of the output-column test in the before branch, so a procedure runs
        // in one of the two calls and never in both.
        if (procedure && action.StorProcOutCols.empty() && !RunProcedure(cats, action, fields)) failed = true;
      }
    }
    if (failed) {
      // Added after the detailed texts, so a report reads cause first and action name second.
      m_error.SetError(TQKActionText(TQKA_MSG_ACTION_ERROR, {action.ActionName}), TQK_LEVEL_ACTION);
      result = -1;
    }
  }
  return result;
}
