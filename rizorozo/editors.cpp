// The sheets of this build: the action and data-transformation sheets;
// each kind not built yet says so plainly.
#include "rizorozo/editors.h"

#include <map>

#include "platform/ui/uiservices.h"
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
  return Open(SheetKind::Replication, parent, request, "Replication");
}
SheetResult OpenImportExportSheet(QWidget* parent, const SheetRequest& request) {
  return Open(SheetKind::ImportExport, parent, request, "Import/Export");
}
SheetResult OpenActionSheet(QWidget* parent, const SheetRequest& request) {
  return Open(SheetKind::Action, parent, request, "Action", ShowActionSheet);
}
SheetResult OpenTransformationSheet(QWidget* parent, const SheetRequest& request) {
  return Open(SheetKind::Transformation, parent, request, "Data Transformation", ShowTransformationSheet);
}

}  // namespace riz
