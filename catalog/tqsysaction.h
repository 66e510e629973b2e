// CTQSysAction: one action definition (script, SQL, stored procedure, mail,
// file attachment fired by a job's writes), a row of "SysAction".
#pragma once
#include <string>

#include "catalog/tqsyscatobject.h"

// Kinds of work (ActionType bits) and firing events (ActionEvent bits).
inline constexpr short TQ_ACTION_SCRIPT = 1;
inline constexpr short TQ_ACTION_PROCEDURE = 2;
inline constexpr short TQ_ACTION_MAIL = 4;
inline constexpr short TQ_ACTION_ATTACH = 8;
inline constexpr short TQ_ACTION_SQL = 0x20;
inline constexpr short TQ_EVENT_INSERT = 1;
inline constexpr short TQ_EVENT_UPDATE = 2;
inline constexpr short TQ_EVENT_DELETE = 4;

class CTQSysAction : public CTQSysCatObject {
 public:
  CTQSysAction() = default;
  CTQSysAction(const CTQSysAction&) = default;
  const CTQSysAction& operator=(const CTQSysAction&);

  TQLong Insert(CTQSysCats* cats) override;
  TQLong Update(CTQSysCats* cats) override;
  TQLong Delete(CTQSysCats* cats) override;
  TQLong DeleteAll(CTQSysCats* cats);

  void DescribeColumns(CTQSysColumns& out) override;
  std::string GetKey() const override { return ActionName; }

  std::string ActionName;
  std::string ActivityName;
  std::string RelationName;
  std::string SearchCondition;
  short ActionEvent = 0;
  short ActionType = 0;
  std::string ActionScript;
  std::string ActionSQL;
  std::string MailTo;
  std::string Mailcc;
  std::string Mailbcc;
  std::string MailSubject;
  std::string MailBody;
  std::string FileAttachPath;
  std::string FileAttachName;
  std::string StorProcLink;
  std::string StorProcName;
  std::string StorProcInCols;
  std::string StorProcInParams;
  std::string StorProcOutCols;
  std::string TQComments;
  TQLong Enabled = 1;
};
