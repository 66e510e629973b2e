// The sheets of this build: the replication, import/export, action and
// data-transformation sheets; a kind not built yet would say so plainly.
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

SheetResult NotAvailable(QWidget* parent, const char* editor) {
  tqui::ShowMessage(std::string("The ") + editor + " editor is not available in this build.",
                    tqui::MB_OK | tqui::MB_ICONINFORMATION, parent);
  return SheetResult{tqui::IDCANCEL, {}, false};
}

SheetResult Open(SheetKind kind, QWidget* parent, const SheetRequest& request, const char* editor,
                 SheetResult (*builtIn)(QWidget*, const SheetRequest&) = nullptr) {
  auto it = Openers().find(kind);
  if (it != Openers().end() && it->second) return it->second(parent, request);
  if (builtIn) return builtIn(parent, request);
  return NotAvailable(parent, editor);
}

}  // namespace

void SetSheetOpener(SheetKind kind, SheetOpener opener) { Openers()[kind] = std::move(opener); }

SheetResult OpenReplicationSheet(QWidget* parent, const SheetRequest& request) {
  auto it = Openers().find(SheetKind::Replication);
  if (it != Openers().end() && it->second) return it->second(parent, request);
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
SheetResult OpenImportExportSheet(QWidget* parent, const SheetRequest& request) {
  return Open(SheetKind::ImportExport, parent, request, "Import/Export", ShowImportExportSheet);
}
SheetResult OpenActionSheet(QWidget* parent, const SheetRequest& request) {
  return Open(SheetKind::Action, parent, request, "Action", ShowActionSheet);
}
SheetResult OpenTransformationSheet(QWidget* parent, const SheetRequest& request) {
  return Open(SheetKind::Transformation, parent, request, "Data Transformation", ShowTransformationSheet);
}

}  // namespace riz
