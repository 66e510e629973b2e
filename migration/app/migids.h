// Resource ids of the migration tools program: commands, dialogs, controls
// and the string table entries the wizards show.
#pragma once

namespace migtools {

// Commands of the Tools menu.
inline constexpr int ID_TOOLS_FORMCONVERSION = 32771;
inline constexpr int ID_TOOLS_SINGLEMAILBOX = 32772;
inline constexpr int ID_TOOLS_DBANALYSIS = 32773;
inline constexpr int ID_TOOLS_ENTERPRISEMAILBOX = 32774;

// Dialogs.
inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDD_PROGRESS = 135;
inline constexpr int IDD_MAILCONVERT_NOTESDB = 137;
inline constexpr int IDD_MAILCONVERT_EXCHANGE = 138;
inline constexpr int IDD_MAILCONVERT_BULK = 139;
inline constexpr int IDD_BULK_MAPPING = 141;
inline constexpr int IDD_BULK_PROGRESS = 143;

// Controls.
inline constexpr int IDC_SERVER = 1000;
inline constexpr int IDC_MAILFILE = 1001;
inline constexpr int IDC_BROWSE = 1002;
inline constexpr int IDC_NOTES_LIST = 1003;
inline constexpr int IDC_PROFILE = 1009;
inline constexpr int IDC_PROGRESS = 1010;
inline constexpr int IDC_STEPTEXT = 1011;
inline constexpr int IDC_MAILBOX_PROGRESS = 1013;
inline constexpr int IDC_PASSWORD = 1016;
inline constexpr int IDC_EXSERVER = 1017;
inline constexpr int IDC_MAILBOX = 1018;  // page 138's edit; dialog 141's Exchange list
inline constexpr int IDC_MAPPED_LIST = 1026;
inline constexpr int IDC_REMOVE = 1027;
inline constexpr int IDC_GUESS = 1028;
inline constexpr int IDC_CLEARALL = 1029;
inline constexpr int IDC_OVERALL_PROGRESS = 1041;
inline constexpr int IDC_OVERALL_TEXT = 1042;
inline constexpr int IDC_MAILBOX_TEXT = 1043;

// Strings.
inline constexpr int IDS_NO_MAILBOX = 61210;
inline constexpr int IDS_NO_EXSERVER = 61211;
inline constexpr int IDS_NO_MAILFILE = 61212;
inline constexpr int IDR_MAINFRAME = 128;
inline constexpr int AFX_IDS_APP_TITLE = 57344;

// The private information store of a server, behind its canonical name.
inline constexpr const char* kPrivateMdb = "/CN=Microsoft Private MDB";

}  // namespace migtools
