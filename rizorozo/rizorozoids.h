// The design program's numbers: command ids of its menus, toolbar and
// context menus, dialog and control ids, string ids and the item kinds of
// the object tree. They keep the values of the program's resources, which
// its help topics and stored settings are written in.
#pragma once

namespace riz {

// Item data of the object tree: low 16 bits the kind, high 16 bits 1 for a
// root or folder.
enum RizorozoObjectKind : unsigned {
  // The view relies on the order of these values: kinds below kKindConnection are roots and take
  // no object items, and CopySelected accepts the range from kKindConnection to kKindImportExport.
  // A new kind has to fit both tests.
  kKindJobsRoot = 1,
  kKindComponentsRoot = 2,
  kKindConnection = 3,
  kKindAction = 4,
  // Replications and import/export jobs sit in the same catalog collection; the view tells them
  // apart by SysCatType and gives them separate kinds.
  kKindReplication = 5,
  kKindTransformation = 6,
  kKindImportExport = 7,
};
// Combined with a kind by OR. The Replications folder holds 0x10000 | 5 = 0x10005, while a single
// replication below it holds plain 5.
inline constexpr unsigned kFolderFlag = 0x10000;
// Drops the folder flag, so a folder and the objects in it give the same kind: 0x10005 and 5 both
// become 5. Use IsFolderOrRoot to tell them apart.
inline unsigned KindOf(unsigned data) { return data & 0xFFFF; }
// The high half must be exactly 1: 0x10005 >> 16 is 1, 5 >> 16 is 0. Further flags in the high
// bits would make this test fail for folders.
inline bool IsFolderOrRoot(unsigned data) { return (data >> 16) == 1; }

// Menus and the toolbar.
inline constexpr int IDR_MAINFRAME = 128;
inline constexpr int IDR_RIZORTYPE = 129;

// Commands of the menus, toolbar and the tree's context menus.
inline constexpr int ID_CREATE_REPLICATION = 102;
// The view runs the same action for this command, ID_POPUP_OPEN and ID_FILE_PROPERTIES.
inline constexpr int ID_POPUP_PROPERTIES = 103;
inline constexpr int ID_TIP_OF_THE_DAY = 107;
inline constexpr int ID_TIP_OF_THE_DAY_CHILD = 108;
inline constexpr int ID_FILE_PROPERTIES = 32779;
inline constexpr int ID_CREATE_CONNECTION = 32782;
inline constexpr int ID_CREATE_ACTION = 32783;
inline constexpr int ID_CREATE_TRANSFORMATION = 32784;
inline constexpr int ID_POPUP_OPEN = 32785;
inline constexpr int ID_POPUP_DELETE = 32786;
inline constexpr int ID_CREATE_IMPORT_EXPORT = 32788;
inline constexpr int ID_VIEW_REFRESH = 32790;
// A separate number from ID_POPUP_DELETE, though the view binds both to the same action; a change
// to one binding usually belongs to the other too.
inline constexpr int ID_EDIT_DELETE = 32791;
inline constexpr int ID_VIEW_EXPAND_ALL = 32792;
inline constexpr int ID_VIEW_COLLAPSE_ALL = 32793;
inline constexpr int ID_EDIT_CLEAR_HISTORY = 32794;
inline constexpr int ID_EDIT_SUBMIT_JOB = 32795;
inline constexpr int ID_VIEW_OPTIONS = 32796;
inline constexpr int ID_WEB_HOME_PAGE = 32798;
inline constexpr int ID_WEB_MAIL_VENDOR = 32799;
inline constexpr int ID_WEB_FTP_SITE = 32800;
inline constexpr int ID_WEB_MAIL_SERVER_PAGE = 32801;
inline constexpr int ID_POPUP_TRANSPOSE = 32802;
inline constexpr int ID_POPUP_ENABLE = 32803;
inline constexpr int ID_POPUP_DISABLE = 32804;
inline constexpr int ID_HELP_PRODUCT_GUIDE = 32805;
inline constexpr int ID_WEB_SUPPORT = 32810;

// The links view's context menu.
inline constexpr int ID_LINKS_OPEN = 101;
// 102 and 103 are also ID_CREATE_REPLICATION and ID_POPUP_PROPERTIES, so these numbers have a
// clear meaning just within the window that handles them. One handler table cannot hold both sets.
inline constexpr int ID_LINKS_DELETE = 102;
inline constexpr int ID_LINKS_PROPERTIES = 103;

// Dialogs.
inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDD_TIP_OF_THE_DAY = 106;
inline constexpr int IDD_NEW_REPLICATION = 159;
inline constexpr int IDD_NEW_COPY = 184;
inline constexpr int IDD_CATALOG_OPTIONS = 185;
inline constexpr int IDD_SUBMIT_JOB = 189;
inline constexpr int IDD_CONNECTION = 138;
inline constexpr int IDD_NEW_IMPORT_EXPORT = 1078;

// Controls of the Options dialog.
inline constexpr int IDC_OPT_TYPE = 1014;
inline constexpr int IDC_OPT_BROWSE = 1017;
inline constexpr int IDC_OPT_SESSION = 1166;
inline constexpr int IDC_OPT_ROOT = 1167;
inline constexpr int IDC_OPT_PATH = 1168;
inline constexpr int IDC_OPT_DATASOURCE = 1207;
// The labels here do not follow their fields by a fixed step: path is 1168 with label 1208,
// session 1166 with label 1210.
inline constexpr int IDC_OPT_PATH_LABEL = 1208;
inline constexpr int IDC_OPT_ROOT_LABEL = 1209;
inline constexpr int IDC_OPT_SESSION_LABEL = 1210;
inline constexpr int IDC_OPT_DATASOURCE_LABEL = 1211;

// Controls of the connection dialog.
inline constexpr int IDC_CONN_NAME = 1020;
inline constexpr int IDC_CONN_COMMENTS = 1021;
inline constexpr int IDC_CONN_TYPE = 1022;
inline constexpr int IDC_CONN_DATASOURCE = 1023;
// In this dialog a label has the number after its field, for example 1023 and 1024 for the data
// source or 1034 and 1035 for the password.
inline constexpr int IDC_CONN_DATASOURCE_LABEL = 1024;
inline constexpr int IDC_CONN_SESSION = 1025;
inline constexpr int IDC_CONN_SESSION_LABEL = 1026;
inline constexpr int IDC_CONN_SERVER = 1027;
inline constexpr int IDC_CONN_SERVER_LABEL = 1028;
inline constexpr int IDC_CONN_DATABASE = 1029;
inline constexpr int IDC_CONN_DATABASE_LABEL = 1030;
inline constexpr int IDC_CONN_BROWSE = 1031;
inline constexpr int IDC_CONN_LOGIN = 1032;
inline constexpr int IDC_CONN_LOGIN_LABEL = 1033;
inline constexpr int IDC_CONN_PASSWORD = 1034;
inline constexpr int IDC_CONN_PASSWORD_LABEL = 1035;
inline constexpr int IDC_CONN_LOGIN_GROUP = 1036;
inline constexpr int IDC_CONN_MANAGE_ODBC = 1037;

// Controls of the small dialogs.
inline constexpr int IDC_TIP_FRAME = 1000;
inline constexpr int IDC_TIP_STARTUP = 1001;
inline constexpr int IDC_TIP_NEXT = 1002;
inline constexpr int IDC_TIP_TEXT = 1004;
inline constexpr int IDC_NEWREPL_LIST = 1088;
inline constexpr int IDC_NEWCOPY_LABEL = 1160;
inline constexpr int IDC_NEWCOPY_NAME = 1161;
inline constexpr int IDC_SUBMIT_SERVER = 1184;
inline constexpr int IDC_NEWIMPEXP_LIST = 1185;

// Strings.
inline constexpr int IDS_DID_YOU_KNOW = 109;
inline constexpr int IDS_NO_TIPS_FILE = 110;
inline constexpr int IDS_TIPS_TROUBLE = 111;
inline constexpr int IDS_REPLICATION_WIZARD = 61216;
inline constexpr int IDS_REPLICATION_SHEET = 61218;
// The five "exists" texts run in the order of the object kinds, 61224 plus the kind: connection 3
// gives 61227, import/export 7 gives 61231. The view still picks them by name.
inline constexpr int IDS_CONNECTION_EXISTS = 61227;
inline constexpr int IDS_ACTION_EXISTS = 61228;
inline constexpr int IDS_REPLICATION_EXISTS = 61229;
inline constexpr int IDS_TRANSFORMATION_EXISTS = 61230;
inline constexpr int IDS_IMPORT_EXPORT_EXISTS = 61231;
inline constexpr int IDS_NO_NAME = 61238;
inline constexpr int IDS_CATALOG_UNREADABLE = 61267;
inline constexpr int IDS_CANNOT_START = 61268;
inline constexpr int IDS_NO_SERVER_NAME = 61269;
inline constexpr int IDS_SERVER_UNREACHABLE = 61271;
inline constexpr int IDS_SUBMIT_FAILED = 61272;
inline constexpr int IDS_SUBMITTED = 61273;
inline constexpr int IDS_CONNECT_FAILED_SAVE = 61276;
inline constexpr int IDS_NO_DATASOURCE = 61277;
inline constexpr int IDS_NO_SERVER = 61278;
inline constexpr int IDS_NO_DATABASE = 61279;
inline constexpr int IDS_NO_FOLDER = 61280;
inline constexpr int IDS_HISTORY_CLEARED = 61281;
inline constexpr int IDS_HISTORY_NOT_CLEARED = 61282;
inline constexpr int IDS_IMPORT_WIZARD = 61289;
inline constexpr int IDS_EXPORT_WIZARD = 61290;
// For these eight texts the transformation's number is the action's plus 1. SetSelectedEnabled
// chooses among them by kind, by direction and by whether the write succeeded.
inline constexpr int IDS_ACTION_NOT_DISABLED = 61318;
inline constexpr int IDS_TRANSFORMATION_NOT_DISABLED = 61319;
inline constexpr int IDS_ACTION_NOT_ENABLED = 61320;
inline constexpr int IDS_TRANSFORMATION_NOT_ENABLED = 61321;
inline constexpr int IDS_ACTION_ENABLED = 61322;
inline constexpr int IDS_TRANSFORMATION_ENABLED = 61323;
inline constexpr int IDS_ACTION_DISABLED = 61324;
inline constexpr int IDS_TRANSFORMATION_DISABLED = 61325;
inline constexpr int IDS_READING_CATALOG = 61327;
// Texts of this build that the resources do not number.
inline constexpr int IDS_NO_TYPE_SELECTED = 61340;
// These numbers lie above 61327, the highest of the numbered resources listed here, so they do not
// collide with them.
inline constexpr int IDS_OPTIONS_NOT_SAVED = 61341;
inline constexpr int IDS_NO_CONNECTION_TYPE = 61342;

// Help topics: 65536 plus the dialog's resource number.
inline constexpr unsigned long kHelpTopicBase = 0x10000;
// 65536 + 138, where 138 is IDD_CONNECTION.
inline constexpr unsigned long kConnectionHelpTopic = 65674;

}  // namespace riz
