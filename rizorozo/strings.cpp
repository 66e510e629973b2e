// The design program's texts, as its resources give them (misspellings
// included), and the prompt and tool tip of each command ("prompt\ntip").
#include "rizorozo/strings.h"

#include "platform/ui/stringtable.h"
#include "platform/ui/uiids.h"
#include "rizorozo/rizorozoids.h"

namespace riz {

// Fills the running program's string table with one batch of id and text pairs, on the first call
// only. Messages and commands share that table: a message is one plain text, while a command's
// text holds two parts split at the line feed, so "Read the System Catalog again\nRefresh" gives
// the status-bar prompt before it and the tool tip "Refresh" after it. The call has to come before
// code that shows a text by id alone, as SubmitJobTo does through ShowMessage. Ids qualified with
// tqui are declared by the platform, the others by this program.
void RegisterStrings() {
  // A function-local static keeps its value between calls, so the guard lasts as long as the
  // process and no caller has to keep track of whether the table was filled. It remembers the
  // call, not the table's content: entries removed from the table later would not come back
  // through another call.
  static bool done = false;
  // Leaving here keeps the entries of the first call as they are, so code that needs the texts can
  // simply call this first.
  if (done) return;
  // Set before Add rather than after it, so a call that came back here while the table is being
  // filled would return at once instead of adding the entries a second time.
  done = true;
  // Adjacent literals are joined with nothing between them, so the blank that ends a piece is
  // needed: "for Data " and "Transformation." give "for Data Transformation.", and without it the
  // words would run together. The action sheet's tests compare whole messages, "You did not enter
  // a name for this object" among them, so a changed wording has to be changed there too. The %s
  // in the text of IDS_OPTIONS_NOT_SAVED is a slot that the code showing the message has to fill.
  tqui::AppStrings().Add({
      {tqui::AFX_IDS_APP_TITLE, "Rizorozo"},
      {tqui::AFX_IDS_IDLEMESSAGE, "Ready"},
      {IDS_DID_YOU_KNOW, "Did you know..."},
      {IDS_NO_TIPS_FILE, "Tips file does not exist in the prescribed directory"},
      {IDS_TIPS_TROUBLE, "Trouble reading the tips file"},
      {IDS_REPLICATION_WIZARD, "Replication Wizard"},
      {IDS_REPLICATION_SHEET, "Replication Property Sheet"},
      {IDS_CONNECTION_EXISTS,
       "Another Connection with this name already exists. Please enter a unique name for Connection."},
      {IDS_ACTION_EXISTS, "Another Action with this name already exists. Please enter a unique name for Action."},
      {IDS_REPLICATION_EXISTS,
       "Another Replication with this name already exists. Please enter a unique name for Replication."},
      {IDS_TRANSFORMATION_EXISTS,
       "Another Data Transformation with this name already exists. Please enter a unique name for Data "
       "Transformation."},
      {IDS_IMPORT_EXPORT_EXISTS,
       "Another Import/Export job with this name already exists. Please  enter a unique name for this Import/Export "
       "job."},
      {IDS_NO_NAME, "You did not enter a name for this object"},
      {IDS_CATALOG_UNREADABLE,
       "Unable to read System Catalog information. Make sure that settings in Options dialog box point to a valid "
       "location where Rizorozo can save system information"},
      {IDS_CANNOT_START, "Unable to start Veltrane Rizorozo"},
      {IDS_NO_SERVER_NAME, "You did not specify a Veltrane Server machine name to execute this job"},
      {IDS_SERVER_UNREACHABLE,
       "Unable to connect to selected server. Make sure the server is accessible over the network and it is started"},
      {IDS_SUBMIT_FAILED,
       "Could not submit the selected task to Veltrane Server. Make sure the server is accessible over network and is "
       "started"},
      {IDS_SUBMITTED, "The task has been submitted to Veltrane Server"},
      {IDS_CONNECT_FAILED_SAVE,
       "Error encountered while connecting to the specified data source. Do you want to continue saving the "
       "Connection anyway?"},
      {IDS_NO_DATASOURCE, "You did not select an ODBC Data Source for Connection"},
      {IDS_NO_SERVER, "You did not enter a Server name for Connection"},
      {IDS_NO_DATABASE, "You did not enter a Database Name or Path for Connection"},
      {IDS_NO_FOLDER, "You did not enter a Folder Name or Path for Connection"},
      {IDS_HISTORY_CLEARED, "Replication History has been successfully cleared"},
      {IDS_HISTORY_NOT_CLEARED, "Unable to Clear Replication History"},
      {IDS_IMPORT_WIZARD, "Import Wizard"},
      {IDS_EXPORT_WIZARD, "Export Wizard"},
      {IDS_ACTION_NOT_DISABLED, "Unable to Disable the selected Action"},
      {IDS_TRANSFORMATION_NOT_DISABLED, "Unable to Disable the selected Data Transformation"},
      {IDS_ACTION_NOT_ENABLED, "Unable to Enable the selected Action"},
      {IDS_TRANSFORMATION_NOT_ENABLED, "Unable to Enable the selected Data Transformation"},
      {IDS_ACTION_ENABLED, "Selected Action is now Enabled"},
      {IDS_TRANSFORMATION_ENABLED, "Selected Data Transformation is now Enabled"},
      {IDS_ACTION_DISABLED, "Selected Action is now Disabled"},
      {IDS_TRANSFORMATION_DISABLED, "Selected Data Transformation is now Disabled"},
      {IDS_READING_CATALOG, "Reading System Catalog Information ..."},
      {IDS_NO_TYPE_SELECTED, "Select a Database Type for the System Catalog"},
      {IDS_OPTIONS_NOT_SAVED, "The System Catalog settings could not be saved: %s"},
      {IDS_NO_CONNECTION_TYPE, "Select a Database Type for this Connection"},
      // Command prompts and tool tips.
      {ID_FILE_PROPERTIES, "Show the properties of the selected object\nProperties"},
      {tqui::ID_APP_EXIT, "Quit the application\nExit"},
      {tqui::ID_EDIT_CUT, "Cut the selection and put it on the Clipboard\nCut"},
      {tqui::ID_EDIT_COPY, "Copy the selected object under a new name\nCopy"},
      {tqui::ID_EDIT_PASTE, "Insert Clipboard contents\nPaste"},
      {ID_EDIT_DELETE, "Delete the selected object\nDelete"},
      {ID_EDIT_CLEAR_HISTORY, "Clear the replication history of the selected replication\nClear Replication History"},
      {ID_EDIT_SUBMIT_JOB, "Submit the selected job to a Veltrane Server\nSubmit Job"},
      {ID_VIEW_REFRESH, "Read the System Catalog again\nRefresh"},
      {tqui::ID_VIEW_TOOLBAR, "Show or hide the toolbar\nToggle ToolBar"},
      {tqui::ID_VIEW_STATUS_BAR, "Show or hide the status bar\nToggle StatusBar"},
      {ID_VIEW_EXPAND_ALL, "Expand every folder of the tree\nExpand All"},
      {ID_VIEW_COLLAPSE_ALL, "Collapse every folder of the tree\nCollapse All"},
      {ID_VIEW_OPTIONS, "Set where the System Catalog is kept\nOptions"},
      {ID_CREATE_REPLICATION, "Create a new Replication\nReplication"},
      {ID_CREATE_IMPORT_EXPORT, "Create a new Import/Export job\nImport/Export"},
      {ID_CREATE_CONNECTION, "Create a new Connection\nConnection"},
      {ID_CREATE_ACTION, "Create a new Action\nAction"},
      {ID_CREATE_TRANSFORMATION, "Create a new Data Transformation\nData Transformation"},
      {tqui::ID_HELP_FINDER, "List Help topics\nHelp Topics"},
      {tqui::ID_HELP_USING, "Display instructions about how to use help\nHelp"},
      {ID_WEB_HOME_PAGE, "Open the Tormex home page\nHome Page"},
      {ID_WEB_FTP_SITE, "Open the Tormex FTP site\nFTP Site"},
      {ID_WEB_SUPPORT, "Open the Tormex technical support page\nTechnical Support"},
      {tqui::ID_APP_ABOUT, "Display program information, version number and copyright\nAbout"},
      {ID_TIP_OF_THE_DAY, "Display a tip\nTip of the Day"},
      {tqui::ID_WINDOW_NEW, "Open another window for the active document\nNew Window"},
      {tqui::ID_WINDOW_CASCADE, "Arrange windows so they overlap\nCascade Windows"},
      {tqui::ID_WINDOW_TILE_HORZ, "Arrange windows as non-overlapping tiles\nTile Windows"},
      {tqui::ID_WINDOW_ARRANGE, "Arrange icons at the bottom of the window\nArrange Icons"},
  });
}

}  // namespace riz
