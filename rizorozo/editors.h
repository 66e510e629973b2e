// The seam to the property sheets of replications, import/export jobs,
// actions and data transformations: one function per kind of sheet, which
// the object tree calls to open a sheet and learn how it ended (tests may
// stand in for a sheet with SetSheetOpener).
#pragma once
#include <functional>
#include <string>

class QWidget;

namespace riz {

enum class SheetKind { Replication, ImportExport, Action, Transformation };

struct SheetRequest {
  std::string name;     // the object to edit; empty for a new one
  std::string caption;  // the sheet's caption
  bool wizard = false;  // wizard mode (the property sheet's wizard flag set)
  int direction = 0;    // import/export: 1 import, 2 export
  bool transpose = false;  // data transformation: the transpose of the named mapping
};

struct SheetResult {
  int result = 0;               // IDOK, ID_WIZFINISH or IDCANCEL
  std::string savedName;        // the name the sheet saved the object under
  bool connectionCreated = false;  // a connection was created from inside the sheet
};

SheetResult OpenReplicationSheet(QWidget* parent, const SheetRequest& request);
SheetResult OpenImportExportSheet(QWidget* parent, const SheetRequest& request);
SheetResult OpenActionSheet(QWidget* parent, const SheetRequest& request);
SheetResult OpenTransformationSheet(QWidget* parent, const SheetRequest& request);

using SheetOpener = std::function<SheetResult(QWidget*, const SheetRequest&)>;
// Replaces the sheet of a kind (null: the built-in one).
void SetSheetOpener(SheetKind kind, SheetOpener opener);

}  // namespace riz
