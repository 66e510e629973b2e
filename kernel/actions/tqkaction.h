// CTQKAction: carries out the catalog's actions around each document the
// kernel writes. Before the write it runs scripts and the stored procedures
// that return values; after the write it attaches files, sends mails and
// calls the remaining stored procedures. An action runs when it is enabled,
// belongs to the job and relation, fires on the operation and its search
// condition holds for the document.
#pragma once
#include <map>
#include <memory>
#include <set>
#include <string>

#include "catalog/tqsyscats.h"
#include "foundation/dilcore/tqaccessdef.h"
#include "foundation/dilcore/tqrecordset.h"
#include "kernel/actions/tqkdestconnection.h"
#include "kernel/actions/tqkfields.h"
#include "kernel/actions/tqkscript.h"
#include "kernel/errors/tqkerror.h"
#include "kernel/errors/tqkoperation.h"

class CSendMail;
class CTQSysAction;


class CTQKAction {
 public:
  CTQKAction();
  CTQKAction(const CTQKAction&) = delete;
  CTQKAction& operator=(const CTQKAction&) = delete;
  ~CTQKAction();

  // 0 when every selected action succeeded (or none was selected), -1 when
  // any failed or the call was refused. A -1 before the write keeps the
  // kernel from writing the document.
  TQLong ExecuteBefore(CTQSysCats* cats, short operation, const std::string& activity, const std::string& relation,
                       TQKFieldArray& fields);
  TQLong ExecuteAfter(CTQSysCats* cats, short operation, const std::string& activity, const std::string& relation,
                      TQKFieldArray& fields, CTQAccessDef* written, CTQRecordSet* recordSet);

  // Each part is a script expression over the fields (a plain text must be
  // given as a literal, see TQKScriptLiteral). 0 sent, -1 failed.
  TQLong ActionSendMail(TQKFieldArray& fields, const std::string& to, const std::string& cc,
                        const std::string& bcc, const std::string& subject, const std::string& body);
  // The texts of the last call, one per line.
  const std::string& GetNativeErrorText();

  // A sender over another messaging library (tests, other transports); the
  // object takes it over. Without one, the first mail makes a sender on the
  // default profile.
  void UseMailSender(std::unique_ptr<CSendMail> sender);

 protected:
  TQLong ActionSearchConditionOK(TQKFieldArray& fields, const std::string& condition, int& holds);
  TQLong ActionFileAttachment(TQKFieldArray& fields, const std::string& nameExpression,
                              const std::string& pathExpression, CTQAccessDef* written, CTQRecordSet* recordSet,
                              short operation);

 private:
  enum class Moment { Before, After };
  TQLong Execute(Moment moment, CTQSysCats* cats, short operation, const std::string& activity,
                 const std::string& relation, TQKFieldArray& fields, CTQAccessDef* written, CTQRecordSet* recordSet);
  void Announce(const CTQSysAction& action);
  // The destination connection of the action's link, made on first use;
  // null when the catalog has no link of that name.
  CTQKDestConnection* Destination(CTQSysCats* cats, const std::string& linkName);
  // The mail of an action: its texts join those of the call.
  TQLong SendMailParts(TQKFieldArray& fields, const std::string& to, const std::string& cc, const std::string& bcc,
                       const std::string& subject, const std::string& body);
  bool RunProcedure(CTQSysCats* cats, const CTQSysAction& action, TQKFieldArray& fields);
  // Evaluates "name = expression" into the record; false with the texts recorded.
  bool Evaluate(TQKFieldArray& fields, TQKTempField& record, const std::string& expression);

  std::map<std::string, std::unique_ptr<CTQKDestConnection>> m_destinations;
  std::unique_ptr<CSendMail> m_mail;
  CTQKScript m_script;
  CTQKError m_error;
  std::string m_result;
  std::set<std::string> m_announced;
};
