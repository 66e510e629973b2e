// The server console's resource numbers: document templates, menus, command
// ids, dialogs and controls, and its string table (texts kept as the
// program's resources give them).
#pragma once

namespace hostconsole {

// Document templates, each with the menu of the same number.
inline constexpr int IDR_MAINFRAME = 128;
// The main frame looks up the template of this number to find the servers view, which every
// activity window needs for its selected server.
inline constexpr int IDR_SERVERS = 129;
inline constexpr int IDR_CURRENT_ACTIVITY = 130;
inline constexpr int IDR_PENDING_JOBS = 131;
inline constexpr int IDR_ACTIVITY_HISTORY = 132;
// One template for two kinds of window: the details of a current task and those of a pending or
// finished one.
inline constexpr int IDR_ACTIVITY_DETAILS = 133;

// Commands.
inline constexpr int ID_SERVICE_START = 32772;
inline constexpr int ID_SERVICE_STOP = 32773;
inline constexpr int ID_SERVICE_PAUSE = 32774;
inline constexpr int ID_SERVICE_SUSPEND = 32775;
inline constexpr int ID_SERVICE_RESUME = 32776;
inline constexpr int ID_SERVER_PROPERTIES = 32777;
inline constexpr int ID_CURRENT_ACTIVITY = 32778;
inline constexpr int ID_ACTIVITY_HISTORY = 32779;
inline constexpr int ID_CURRENT_JOB_QUEUE = 32780;
// Carried by the Register item of the main frame's own menu. The child windows' menus and the
// toolbar carry ID_REGISTER instead.
inline constexpr int ID_REGISTER_NOHANDLER = 32790;
inline constexpr int ID_VIEW_SERVERS = 32791;
// Opens the same window as ID_CURRENT_ACTIVITY; only the menu of the main frame offers it.
inline constexpr int ID_SERVER_ACTIVITY = 32792;
inline constexpr int ID_REGISTER = 32795;
inline constexpr int ID_REFRESH = 32798;
inline constexpr int ID_TASK_DELETE = 32802;
inline constexpr int ID_PENDING_JOBS = 32804;
inline constexpr int ID_ACTIVITY_DETAILS = 32807;
// Takes the place of ID_ACTIVITY_DETAILS in the menus of the servers and details windows, where
// there is no list row to open. Its update handler keeps the item disabled.
inline constexpr int ID_ACTIVITY_DETAILS_OFF = 32810;
// Prompts and message texts share one table, keyed by number. A new command must therefore skip
// 32813, just above, which IDS_REGISTRY_UNREADABLE holds.
inline constexpr int ID_SUBMIT_TASK = 32811;
inline constexpr int ID_UNREGISTER = 32818;
inline constexpr int ID_PING_CONNECTION = 32819;
inline constexpr int ID_WEB_HOME = 32822;
inline constexpr int ID_WEB_FTP = 32823;
inline constexpr int ID_WEB_MAIL_1 = 32824;
inline constexpr int ID_WEB_MAIL_2 = 32825;
inline constexpr int ID_WEB_SUPPORT = 32826;
// The Delete item of the current activity menu sends this; the other child menus send
// ID_TASK_DELETE under the same text.
inline constexpr int ID_TASK_KILL = 32827;

// Dialogs and their controls.
inline constexpr int IDD_ABOUTBOX = 100;
// Dialog numbers may equal template numbers, as 130 does here, because the two are used apart. The
// help topic is 0x10000 plus the dialog number, 65666 for this one.
inline constexpr int IDD_REGISTER_SERVER = 130;
inline constexpr int IDC_MACHINE_NAME = 1001;
inline constexpr int IDC_SERVER_NAME = 1002;
inline constexpr int IDD_SUBMIT_TASK = 135;
inline constexpr int IDC_TASK_LIST = 1006;
inline constexpr int IDD_PING_CONNECTION = 146;
inline constexpr int IDC_CONNECTION_LIST = 1019;
inline constexpr int IDD_PROP_SYSCAT = 143;
inline constexpr int IDD_PROP_LOG = 144;
inline constexpr int IDD_PROP_GENERAL = 145;
inline constexpr int IDC_GEN_SERVER = 1011;
inline constexpr int IDC_GEN_THREADS = 1008;
inline constexpr int IDC_GEN_POLL = 1009;
inline constexpr int IDC_GEN_COUNTERS = 1012;
inline constexpr int IDC_BROWSE = 1013;

// Strings.
inline constexpr int IDS_REGISTRY_UNREADABLE = 32813;
inline constexpr int IDS_NO_CONFIG_QUERY = 61546;
inline constexpr int IDS_NO_CONFIG_SAVE = 61547;
inline constexpr int IDS_NO_CONNECT = 61548;
inline constexpr int IDS_RESTART_ASK = 61549;
inline constexpr int IDS_UNREGISTER_FAILED = 61550;
inline constexpr int IDS_UNREGISTER_ASK = 61551;
inline constexpr int IDS_PING_FAILED = 61553;
inline constexpr int IDS_PING_OK = 61554;
inline constexpr int IDS_STOP95_FAILED = 61555;
inline constexpr int IDS_STARTUP_FAILED = 61556;
// The limits 2 and 10 are written into the text itself, so a change of the range must change the
// string too.
inline constexpr int IDS_THREADS_RANGE = 61560;
inline constexpr int IDS_POLL_RANGE = 61561;
inline constexpr int IDS_REGISTRY_ACCESS = 61562;
inline constexpr int IDS_HOST_UNKNOWN = 61563;
inline constexpr int IDS_REGISTER_FAILED = 61564;

// Texts shown without a string id.
inline constexpr const char* kRootText = "Veltrane Servers";
inline constexpr const char* kEnterMachineText = "Please enter machine name where the Veltrane server is located.";
inline constexpr const char* kEnterTaskText = "Please enter the task that you want to submit.";
inline constexpr const char* kKillAskText =
    "You have chosen to terminate a task in progress. This may result in loss of data and may leave the system in "
    "an inconsistent state. Do you want to continue with this operation?";

// Fills the program's string table (texts, command prompts and tips).
void LoadConsoleStrings();

}  // namespace hostconsole
