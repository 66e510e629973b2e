// Action definitions.
#include "catalog/tqsysaction.h"

#include "catalog/tqsysentity.h"

// Copies, describes and stores action definitions. DescribeColumns binds each stored column to a
// member of the object, and Insert, Update and Delete hand the object to the tqsysentity functions
// together with the table name. ActionName is the key: Update and Delete pass it as the key
// column, and GetKey returns it for the collection. A new stored member has to be added both to
// this member-by-member copy and to the column list.
const CTQSysAction& CTQSysAction::operator=(const CTQSysAction& other) {
  CTQSysCatObject::operator=(other);
  ActionName = other.ActionName;
  ActivityName = other.ActivityName;
  RelationName = other.RelationName;
  SearchCondition = other.SearchCondition;
  ActionEvent = other.ActionEvent;
  ActionType = other.ActionType;
  ActionScript = other.ActionScript;
  ActionSQL = other.ActionSQL;
  MailTo = other.MailTo;
  Mailcc = other.Mailcc;
  Mailbcc = other.Mailbcc;
  MailSubject = other.MailSubject;
  MailBody = other.MailBody;
  FileAttachPath = other.FileAttachPath;
  FileAttachName = other.FileAttachName;
  StorProcLink = other.StorProcLink;
  StorProcName = other.StorProcName;
  StorProcInCols = other.StorProcInCols;
  StorProcInParams = other.StorProcInParams;
  StorProcOutCols = other.StorProcOutCols;
  TQComments = other.TQComments;
  Enabled = other.Enabled;
  return *this;
}

// Replaces the contents of out. The entries point at this object's members, so they must not be
// used after the object is gone.
void CTQSysAction::DescribeColumns(CTQSysColumns& out) {
  out = {SysText("ActionName", ActionName),
         SysText("ActivityName", ActivityName),
         SysText("RelationName", RelationName),
         SysLongText("ActionScript", ActionScript, 10240),
         SysLongText("ActionSQL", ActionSQL),
         SysLongText("SearchCondition", SearchCondition),
         SysShort("ActionType", ActionType),
         SysShort("ActionEvent", ActionEvent),
         SysLongText("MailTo", MailTo),
         SysLongText("Mailcc", Mailcc),
         SysLongText("Mailbcc", Mailbcc),
         SysLongText("MailSubject", MailSubject),
         SysLongText("MailBody", MailBody),
         SysLongText("FileAttachPath", FileAttachPath),
         SysLongText("FileAttachName", FileAttachName),
         SysText("StorProcLink", StorProcLink),
         SysText("StorProcName", StorProcName),
         SysLongText("StorProcInCols", StorProcInCols),
         SysLongText("StorProcInParams", StorProcInParams),
         SysLongText("StorProcOutCols", StorProcOutCols),
         SysText("TQComments", TQComments, 1024),
         SysInt("Enabled", Enabled)};
}

// The collection is picked here, so cats is tested first: reading m_actions through a null pointer
// would fail before tqsysentity::Insert is even called.
TQLong CTQSysAction::Insert(CTQSysCats* cats) {
  return tqsysentity::Insert(cats, *this, kSysActionTable, cats ? cats->m_actions : nullptr);
}

// Unlike Insert and Delete, passes no collection on. ActionName names the row to change, so the
// object must carry it.
TQLong CTQSysAction::Update(CTQSysCats* cats) {
  return tqsysentity::Update(cats, *this, kSysActionTable, {"ActionName"});
}

TQLong CTQSysAction::Delete(CTQSysCats* cats) {
  return tqsysentity::Delete(cats, *this, kSysActionTable, {"ActionName"}, cats ? cats->m_actions : nullptr);
}

TQLong CTQSysAction::DeleteAll(CTQSysCats* cats) {
  return tqsysentity::DeleteAll(cats, kSysActionTable, cats ? cats->m_actions : nullptr);
}
