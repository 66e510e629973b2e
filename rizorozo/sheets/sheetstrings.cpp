// The texts of the action and data-transformation sheets, as the program's
// resources give them (misspellings included).
#include "platform/ui/stringtable.h"
#include "rizorozo/sheets/sheetids.h"

namespace riz {

// Fills the application's string table with the messages the action sheet shows when a field is
// missing or a script fails to evaluate. Each entry ties an id from sheetids.h to its text, so the
// code that reports a problem names only the id. A flag local to the function makes the first call
// do the work and turns later calls into no-ops, so more than one start-up path may call it. The
// texts are in the table only once that first call has been made.
void RegisterSheetStrings() {
  static bool done = false;
  if (done) return;
  done = true;
  // Adjacent literals join into one text, so the blank that ends the first half of
  // IDS_ACT_NO_COLUMNS is needed: "able to " and "connect" would otherwise run together.
  tqui::AppStrings().Add({
      {IDS_ACT_NO_TO, "You did not enter recipients To field for Mail"},
      {IDS_ACT_NO_SQL, "You did not enter the SQL Query for Action"},
      {IDS_ACT_NO_SCRIPT, "You did not enter VB Script for Action"},
      {IDS_ACT_NO_EVENT, "You did not select any event (Insert/Update/Delete) for Action"},
      {IDS_ACT_NO_KIND, "You did not select any type of Action to be triggered (e.g. Send Mail)"},
      {IDS_ACT_NO_ATTACH_PATH, "You did not enter path of file to be attached by Action"},
      {IDS_ACT_MAIL_PARAMS, "You did not specify parameters for Send Mail option"},
      {IDS_ACT_SCRIPT_PARAMS, "You did not specify parameters for VB Script option"},
      {IDS_ACT_SQL_PARAMS, "You did not specify parameters for SQL Query option"},
      {IDS_ACT_PROC_PARAMS, "You did not specify parameters for Stored Procedure option"},
      {IDS_ACT_ATTACH_PARAMS, "You did not specify parameters for File Attachment option"},
      {IDS_ACT_NO_CONTEXT, "You did not specify Replication or Import/Export context for this Action"},
      {IDS_ACT_SCRIPT_ERROR, "Error encountered during VB Script evaluation"},
      {IDS_ACT_NO_COLUMNS,
       "Query Builder is unable to get column information for the selected table or form. Make sure you are able to "
       "connect to the corresponding data source"},
      {IDS_ACT_NO_PROC_NAME, "You did not specify name of Stored Procedure to execute"},
      {IDS_ACT_NO_PROC_LINK, "You did not specify Connection name for Stored Procedure option"},
      {IDS_ACT_MAIL_TO_ERROR, "Error encountered during VB Script evaulation for Mail To field"},
      {IDS_ACT_MAIL_CC_ERROR, "Error encountered during VB Script evaulation for Mail Cc field"},
      {IDS_ACT_MAIL_SUBJECT_ERROR, "Error encountered during VB Script evaulation for Mail Subject field"},
      {IDS_ACT_MAIL_BODY_ERROR, "Error encountered during VB Script evaulation for Mail Body field"},
  });
}

}  // namespace riz
