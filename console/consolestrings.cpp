// The console's string table: message texts, command prompts and tool tips.
#include "console/consoleids.h"
#include "platform/ui/stringtable.h"
#include "platform/ui/uiids.h"

namespace hostconsole {

// Fills the application's one string table, in which message texts and command texts are found by
// number. InitInstance calls it before it builds templates, menus and the toolbar, so that later
// lookups by id find their text. Messages are whole texts, shown for example when ShowMessage is
// given IDS_NO_CONNECT. Command entries hold two parts with a line feed between them: the longer
// prompt first, then the short tool tip. Both kinds share one range of keys, so a number can stand
// for a message or for a command but not for both.
void LoadConsoleStrings() {
  // A reference to the shared table, not a copy: the entries have to land in the table that the
  // rest of the program reads.
  tqui::StringTable& t = tqui::AppStrings();
  // In a command entry the first line feed divides prompt from tip: ID_REFRESH gives "Refresh the
  // active view" and "Refresh View", and a new command needs both parts in that order. In a
  // message such as IDS_STARTUP_FAILED the line feeds are plain line breaks. The key 128 is
  // written as a number but equals IDR_MAINFRAME, so it must change together with that constant.
  // Commands without an entry here, ID_UNREGISTER for one, get no prompt or tip from this table.
  t.Add({
      {128, "Host Console"},
      {tqui::AFX_IDS_APP_TITLE, "Host Console"},
      {tqui::AFX_IDS_IDLEMESSAGE, "Ready"},
      {IDS_REGISTRY_UNREADABLE, "Unable to read registry for Veltrane Server. Please reinstall the software."},
      {IDS_NO_CONFIG_QUERY,
       "Unable to query configuration information for selected server. You must have to server started in order to "
       "change its configuration."},
      {IDS_NO_CONFIG_SAVE,
       "Unable to save configuration information for selected server. Make sure the server is started and accessible "
       "over network."},
      {IDS_NO_CONNECT,
       "Unable to connect to selected server. Make sure the server is accessible over the network and it is started"},
      {IDS_RESTART_ASK,
       "Your changes to configuration will take effect when Veltrane Server is started again. Do you want to shutdown "
       "and restart the server now?"},
      {IDS_UNREGISTER_FAILED, "Unable to un-register Server.  Check your access control to the registry."},
      {IDS_UNREGISTER_ASK,
       "If you un-register a server, you will not be able to perform administrative tasks on it using Host Console. "
       "Press Yes to continue un-registration, No to cancel."},
      {IDS_PING_FAILED, "Ping on selected Connection returned error"},
      {IDS_PING_OK, "Ping on selected Connection was successful"},
      {IDS_STOP95_FAILED, "Unable to stop Veltrane Server for Windows 95 through remote operation."},
      {IDS_STARTUP_FAILED,
       "Veltrane Server startup failed. \nIn case of Windows NT, Examine the Event Log. Navigation to Event Log : Start "
       "-> Programs -> Administrative Tools -> Event Viewer -> Log -> Application.\nIn case of Windows 95, examine "
       "\"TQEvent.Log\" file in the Veltrane program  directory."},
      {IDS_THREADS_RANGE, "Maximum thread should be set between 2 and 10"},
      {IDS_POLL_RANGE, "Schedule interval wake up time should be greater than 30 seconds."},
      {IDS_REGISTRY_ACCESS,
       "Veltrane Server is unable to access the registry. Please make sure that the Windows NT Login specified in the "
       "service Startup parameter has sufficient access rights to open/read/write the registry."},
      {IDS_HOST_UNKNOWN,
       "Unable to locate the specified computer on the network. Make sure the computer is started and is accessible "
       "on the network."},
      {IDS_REGISTER_FAILED, "Unable to register Server. Check your access control to the registry."},
      {ID_SERVER_PROPERTIES, "Configure the selected Server\nProperties"},
      {ID_CURRENT_ACTIVITY, "View the Current Activity on selected server\nView Current Activity"},
      {ID_ACTIVITY_HISTORY, "View the Activity History on selected server\nView Activity History"},
      {ID_REGISTER, "Register a new Server to manage\nRegister"},
      {ID_REFRESH, "Refresh the active view\nRefresh View"},
      {ID_PENDING_JOBS, "View the Pending Jobs on selected server\nView Pending Jobs"},
      {ID_SUBMIT_TASK, "Submit a Task to selected Server\nSubmit Task"},
      {tqui::ID_APP_ABOUT, "Display program information, version number and copyright\nAbout"},
      {tqui::ID_APP_EXIT, "Quit the application\nExit"},
      {tqui::ID_FILE_PRINT, "Print the active document\nPrint"},
      {tqui::ID_VIEW_TOOLBAR, "Show or hide the toolbar\nToggle ToolBar"},
      {tqui::ID_VIEW_STATUS_BAR, "Show or hide the status bar\nToggle StatusBar"},
      {tqui::ID_WINDOW_CASCADE, "Arrange windows so they overlap\nCascade Windows"},
      {tqui::ID_WINDOW_TILE_HORZ, "Arrange windows as non-overlapping tiles\nTile Windows"},
      {tqui::ID_WINDOW_ARRANGE, "Arrange icons at the bottom of the window\nArrange Icons"},
      {tqui::ID_HELP_FINDER, "List Help topics\nHelp Topics"},
      {tqui::ID_HELP_USING, "Display instructions about how to use help\nHelp"},
  });
}

}  // namespace hostconsole
