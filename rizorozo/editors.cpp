// The sheets the object tree opens: the replication, import/export, action
// and data-transformation sheets, or a test's stand-in for one.
#include "rizorozo/editors.h"

#include <map>

#include "platform/ui/uiservices.h"
#include "rizorozo/impexp/impexpsheet.h"
#include "rizorozo/repsheet/repsheet.h"
#include "rizorozo/sheets/actionsheet.h"
#include "rizorozo/sheets/transsheet.h"

namespace riz {

namespace {

std::map<SheetKind, SheetOpener>& Openers() {
  static std::map<SheetKind, SheetOpener> openers;
  return openers;
}

// The replication sheet, as the tree opens it.
SheetResult ShowReplicationSheet(QWidget* parent, const SheetRequest& request) {
  CRepPropSheet sheet(QString::fromStdString(request.caption), request.wizard, parent);
  // An existing job that may not be edited now (being run, or gone since
  // the tree showed it) shows no sheet.
  if (!request.name.empty() && sheet.LoadReplica(request.name) == 0) return SheetResult{tqui::IDCANCEL, {}, false};
  if (request.wizard) sheet.SetWizardMode();
  SheetResult result;
  result.result = sheet.DoModal();
  if (request.name.empty()) result.savedName = sheet.m_strReplicaName;
  result.connectionCreated = sheet.m_bLinksAdded != 0;
  return result;
}

// A test's stand-in when one is set, else the program's own sheet.
SheetResult Open(SheetKind kind, QWidget* parent, const SheetRequest& request,
                 SheetResult (*builtIn)(QWidget*, const SheetRequest&)) {
  auto it = Openers().find(kind);
  if (it != Openers().end() && it->second) return it->second(parent, request);
  return builtIn(parent, request);
}

}  // namespace

void SetSheetOpener(SheetKind kind, SheetOpener opener) { Openers()[kind] = std::move(opener); }

SheetResult OpenReplicationSheet(QWidget* parent, const SheetRequest& request) {
  return Open(SheetKind::Replication, parent, request, ShowReplicationSheet);
}
SheetResult OpenImportExportSheet(QWidget* parent, const SheetRequest& request) {
  return Open(SheetKind::ImportExport, parent, request, ShowImportExportSheet);
}
SheetResult OpenActionSheet(QWidget* parent, const SheetRequest& request) {
  return Open(SheetKind::Action, parent, request, ShowActionSheet);
}
SheetResult OpenTransformationSheet(QWidget* parent, const SheetRequest& request) {
  return Open(SheetKind::Transformation, parent, request, ShowTransformationSheet);
}

}  // namespace riz
