// The replication sheet's entries of the program's string table.
#include "rizorozo/repsheet/repstrings.h"

#include "platform/ui/stringtable.h"

namespace riz {

// Puts the message and explanation texts of the replication sheet into the program's string table,
// where the pages look them up by id. It has to run before a page asks for one of these ids, as
// OnInitDialog of the side pages does for its explanations. Further calls return at once, so more
// than one caller may ask for the registration. The plain texts of the header are used directly
// and do not depend on it.
void RegisterRepSheetStrings() {
  static bool done = false;
  if (done) return;
  // Set before the entries are added, so the texts are handed over once in the life of the
  // program.
  done = true;
  // Each id of the header has one entry here; a new id needs its own. The %s in
  // IDS_REP_LINK_MISSING is filled in by the caller: for a link named Sales the message ends in
  // "does not exist - Sales". Keep the placeholder when changing the text.
  tqui::AppStrings().Add({
      {IDS_REP_SRC_CONN_EXPLAIN,
       "Select a connection as the Source of replication. Click on Create New button to create a new Connection"},
      {IDS_REP_TGT_CONN_EXPLAIN,
       "Select a Data Connection as the Target of replication. Click on Create New button to create a new "
       "Connection"},
      {IDS_REP_SRC_TABLE_EXPLAIN, "Select a Table/View/Form/Message Class  to be used as the Source of data transfer"},
      {IDS_REP_TGT_TABLE_EXPLAIN_NEW,
       "Enter or select a Table/Form/Message Class for the Data Connection to be used as the Target of the data "
       "transfer"},
      {IDS_REP_TGT_TABLE_EXPLAIN, "Select a Table/Form/Message Class to be used as the Target of data transfer"},
      {IDS_REP_SRC_TABLE_GROUP, "Table/View/Form/Message Class"},
      {IDS_REP_TGT_TABLE_GROUP, "Table/View/Form/Message Class"},
      {IDS_REP_SAP_TABLE_EXPLAIN,
       "Select a Business Object, RFC Function or SAP R/3 Table for this job. In case of RFC Function and Table, "
       "use the syntax as shown in the list below"},
      {IDS_REP_SAP_TABLE_GROUP, "SAP R/3 Business Object/RFC Function/Table"},
      {IDS_REP_NO_CONNECTION, "You did not select a Connection"},
      {IDS_REP_NO_TABLE, "You did not entered or selected a table, form or message class name"},
      {IDS_REP_NO_SOURCE,
       "There is no connection to Source data source. Make sure information specified in corresponding page is "
       "correct and the data source is accessible"},
      {IDS_REP_NO_TARGET,
       "There is no connection to the Target data source. Make sure information specified in corresponding page "
       "is correct and the data source is accessible"},
      {IDS_REP_NO_MAPPING, "You did not specify Column Mapping between Source and Target columns"},
      {IDS_REP_NO_EVENTS, "You must select one of Insert, Update or Delete operation for replication"},
      {IDS_REP_LINK_MISSING, "Connection object does not exist - %s"},
      {IDS_REP_HISTORY_LOCKED,
       "You may not be able to change all the properties of this timestamp-based replication since this job has "
       "been executed at least once by the Server. If you want to change the remaining properties, you need to "
       "clear the replication history."},
      {IDS_REP_BAD_NAME,
       "Replication and Import/Export names can only use the letters A-Z, the digits 0-9, spaces, or underscore"},
      {IDS_REP_SOURCE_READ_ONLY, "Selected Source object is Read Only"},
      {IDS_REP_TARGET_READ_ONLY, "Selected Target object is Read Only"},
  });
}

}  // namespace riz
