// The import/export sheet's entries of the program's string table.
#include "platform/ui/stringtable.h"
#include "rizorozo/impexp/impexpids.h"

namespace riz {

// Adds six import/export hint texts to the program's shared string table, keyed by their IDS_IE
// ids. A static flag guards the body: the first call fills the table, and a later call returns at
// once without adding the entries again. The flag has no lock, so calls must not overlap on two
// threads before it is set.
void RegisterImportExportStrings() {
  static bool done = false;
  if (done) return;
  done = true;
  tqui::AppStrings().Add({
      {IDS_IE_SRC_CONN_HINT,
       "Select a Connection as the Source of Import/Export. Click on Create New button to create a new Connection"},
      {IDS_IE_EXPORT_TGT_CONN_HINT,
       "Select a Connection as the Target of Import/Export. Click on Create New button to create a new Connection"},
      {IDS_IE_IMPORT_TGT_CONN_HINT,
       "Select a Data Connection as the Target of Import/Export. Click on Create New button to create a new "
       "Connection"},
      {IDS_IE_SRC_TABLE_HINT, "Select a Table, View, Form or Message Class to be used as the Source of Import/Export"},
      {IDS_IE_EXPORT_TGT_TABLE_HINT, "Select a Table, Form or Message Class to be used as the Target of Import/Export"},
      {IDS_IE_IMPORT_TGT_TABLE_HINT,
       "Enter or select a Table, Form or Message Class for the Data Connection to be used as the Target of "
       "Import/Export"},
  });
}

}  // namespace riz
