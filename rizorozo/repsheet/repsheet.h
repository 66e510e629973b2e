// The replication sheet: edits one replication job (its catalog record and
// its three dependant collections: column mappings, timestamp columns and
// discussion key columns) as a wizard or as a property sheet. While shown
// it keeps both sides of the job connected so its pages can list
// connections, tables and columns; nothing reaches the catalog before OK
// or Finish, the pages work on the sheet's own copy.
#pragma once
#include <QString>
#include <string>

#include "platform/ui/propertysheet.h"

class CTQClassFactory;
class CTQCollection;
class CTQDatabase;
class CTQSession;
class CTQSysReplica;
class CTQTable;
class QPainter;
class QWidget;

namespace riz {

class CRepProp;
class CRepSource;
class CRepTarget;
class CRepType;
class CRepMapping;
class CRepParams;
class CRepDiscussion;
class CRepTimestamp;
class CRepConflict;
class CRepExecControl;
class CRepSchedule;
class CRepNotifications;
class CRepWizName;

class CRepPropSheet : public tqui::PropertySheet {
  Q_OBJECT
 public:
  // wizard: build the wizard's pages (Type and Name, no General); the
  // caller still switches the sheet into wizard mode before DoModal.
  CRepPropSheet(const QString& caption, bool wizard, QWidget* parent = nullptr, int selectPage = 0);
  ~CRepPropSheet() override;

  // Loads an existing job before DoModal: 0 when it may not be edited now
  // (the caller shows no sheet), 1 to go on.
  int LoadReplica(const std::string& name);

  void ConnectSides();
  void ReleaseSides();
  void ReconnectSides();
  void SetLinksAdded() { m_bLinksAdded = 1; }

  // Discussion key columns of one field class.
  void GetThreadCols(int fieldClass, CTQCollection* into);
  void RemoveThreadCols(int fieldClass);
  void SetThreadCols(int fieldClass, CTQCollection* fields, const std::string& parentReplica,
                     const std::string& relationName);

  // Paints a page's title: 18 points, x at 31.25 % of the sheet's width.
  static void DrawPageTitle(QPainter& painter, const QWidget& page, const QString& title);

  // OK in property-sheet mode.
  bool OnCommand(int id) override;

  bool IsWizardSheet() const { return m_bWizard; }

  // The rules a new job's name must pass (empty, characters, taken by a
  // job of the catalog): 0 when it passes, else the message id.
  static int CheckNewJobName(const std::string& name);
  // OK's and Finish's last steps: the record's run marks reset, then the
  // job inserted (a new one) or updated; the catalog's result.
  long WriteJob();
  // The class factory the sides are created through.
  static CTQClassFactory* Factory();
  // Connects one side (source or target) as ConnectSides does.
  void ConnectSide(bool target);
  // Closes and releases one side; its pointers become null.
  static void ReleaseSide(CTQSession*& session, CTQDatabase*& database, CTQTable*& table);

  // The pages (owned by the sheet's widget tree); a page absent in this
  // mode is null.
  CRepProp* m_pageGeneral = nullptr;
  CRepSource* m_pageSource = nullptr;
  CRepTarget* m_pageTarget = nullptr;
  CRepType* m_pageType = nullptr;
  CRepMapping* m_pageMapping = nullptr;
  CRepParams* m_pageParams = nullptr;
  CRepDiscussion* m_pageDiscussion = nullptr;
  CRepTimestamp* m_pageTimestamp = nullptr;
  CRepConflict* m_pageConflict = nullptr;
  CRepExecControl* m_pageExecControl = nullptr;
  CRepSchedule* m_pageSchedule = nullptr;
  CRepNotifications* m_pageNotifications = nullptr;
  CRepWizName* m_pageWizName = nullptr;

  // The two sides: null when not connected.
  CTQSession* m_pSrcSession = nullptr;
  CTQDatabase* m_pSrcDatabase = nullptr;
  CTQTable* m_pSrcTable = nullptr;
  CTQSession* m_pTgtSession = nullptr;
  CTQDatabase* m_pTgtDatabase = nullptr;
  CTQTable* m_pTgtTable = nullptr;

  // The working record and its dependants, owned by the sheet.
  CTQSysReplica* m_pReplica = nullptr;
  CTQCollection* m_pFields = nullptr;
  CTQCollection* m_pIncrCols = nullptr;
  CTQCollection* m_pThreadCols = nullptr;

  std::string m_strReplicaName;
  int m_bHistoryLocked = 0;
  int m_bResponseHierarchy = 0;
  int m_bLinksAdded = 0;

 private:
  bool m_bWizard;
};

}  // namespace riz
