// The import/export sheet: edits one import/export job (its catalog row and
// its column mappings) as a wizard (a new job) or as a property sheet (an
// existing one). Its own pages edit the sides, the mapping and the load
// options; the replication sheet's Execution Control, Schedule and
// Notifications pages are borrowed and find this sheet's record through
// their job-record hook. Nothing reaches the catalog before Finish or OK.
#pragma once
#include <QString>
#include <string>

#include "platform/ui/propertysheet.h"

class CTQClassFactory;
class CTQCollection;
class CTQDatabase;
class CTQSession;
class CTQSysLink;
class CTQSysReplica;
class CTQTable;
class QPainter;
class QWidget;

namespace riz {

struct SheetRequest;
struct SheetResult;
class CImportExportGeneral;
class CImportExportSource;
class CImportExportTarget;
class CImportExportMapping;
class CImportExportParams;
class CImportExportName;
class CRepExecControl;
class CRepSchedule;
class CRepNotifications;

class CImportExportPropSheet : public tqui::PropertySheet {
  Q_OBJECT
 public:
  // direction: 1 import, 2 export (0 when an existing job is loaded);
  // wizard: the wizard's pages (Name, no General). The caller switches the
  // sheet into wizard mode before DoModal.
  CImportExportPropSheet(const QString& caption, short direction, bool wizard, QWidget* parent = nullptr,
                         int selectPage = 0);
  ~CImportExportPropSheet() override;

  // Loads an existing job: false when the catalog no longer holds it after
  // the re-read (the message was shown; the caller shows no sheet).
  bool LoadJob(const std::string& name);

  // OK of the property sheet: every page stored, then the job written.
  bool OnCommand(int id) override;

  // Paints a page's heading: 18 points, x at 25/78 of the sheet's width.
  static void DrawPageTitle(QPainter& painter, const QWidget& page, const QString& title);

  // Opens a connection into one side (the previous one released first),
  // with the messages of a failure; true when the database is open.
  bool OpenSide(const CTQSysLink& link, bool target, QWidget* messageParent);
  void ReleaseSide(bool target);
  static CTQClassFactory* Factory();

  // Empties the columns only replications use and marks the row an
  // import/export job, as every save does.
  void ResetReplicationValues();

  bool IsWizardSheet() const { return m_bWizard; }

  // The pages; a page absent in this mode is null.
  CImportExportGeneral* m_pageGeneral = nullptr;
  CImportExportSource* m_pageSource = nullptr;
  CImportExportTarget* m_pageTarget = nullptr;
  CImportExportMapping* m_pageMapping = nullptr;
  CImportExportParams* m_pageParams = nullptr;
  CRepExecControl* m_pageExecControl = nullptr;
  CRepSchedule* m_pageSchedule = nullptr;
  CRepNotifications* m_pageNotifications = nullptr;
  CImportExportName* m_pageName = nullptr;

  std::string m_strJobName;
  short m_nDirection = 0;
  CTQSession* m_pSrcSession = nullptr;
  CTQDatabase* m_pSrcDatabase = nullptr;
  CTQTable* m_pSrcTable = nullptr;
  CTQSession* m_pTgtSession = nullptr;
  CTQDatabase* m_pTgtDatabase = nullptr;
  CTQTable* m_pTgtTable = nullptr;
  CTQSysReplica* m_pJob = nullptr;
  CTQCollection* m_pFields = nullptr;
  int m_bConnectionCreated = 0;

 private:
  bool m_bWizard;
};

// Opens the sheet for the object tree: loads an existing job, runs the
// sheet and answers how it ended and under which name a new job was saved.
SheetResult ShowImportExportSheet(QWidget* parent, const SheetRequest& request);

}  // namespace riz
