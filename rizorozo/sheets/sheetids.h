// Numbers of the action and data-transformation sheets: page templates, help
// topics, control ids and the string ids of their messages.
#pragma once

namespace riz {

// Action pages and the value dialog.
inline constexpr int IDD_ACTION_SENDMAIL = 156;
inline constexpr int IDD_ACTION_EXECSQL = 157;
inline constexpr int IDD_ACTION_STOREDPROC = 158;
// Through HelpTopicOf, 165 becomes topic 65536 + 165 = 65701. Changing a template number therefore
// moves its help topic too, and two pages sharing a number would share a topic.
inline constexpr int IDD_ACTION_GENERAL = 165;
inline constexpr int IDD_ACTION_EXECSCRIPT = 166;
inline constexpr int IDD_ACTION_FILEATTACH = 179;
// The picture code registers its handler for the value dialog under this number written as text,
// "193", while the two sheets are registered under a title.
inline constexpr int IDD_STOREDPROC_VALUE = 193;
// Data-transformation pages.
inline constexpr int IDD_DATATRANS_SCRIPT = 172;
inline constexpr int IDD_DATATRANS_TABLE = 173;
inline constexpr int IDD_DATATRANS_GENERAL = 174;
// A page's help topic is 65536 plus its template.
inline constexpr unsigned long HelpTopicOf(int templateId) { return 65536ul + static_cast<unsigned long>(templateId); }

// Controls of the action pages.
inline constexpr int IDC_ACT_NAME = 2001;
inline constexpr int IDC_ACT_COMMENTS = 2002;
inline constexpr int IDC_ACT_CONTEXT = 2003;
// Insert, update and delete are separate check boxes, so one action can answer several events.
inline constexpr int IDC_ACT_INSERT = 2004;
inline constexpr int IDC_ACT_UPDATE = 2005;
inline constexpr int IDC_ACT_DELETE = 2006;
inline constexpr int IDC_ACT_TABLE = 2007;
inline constexpr int IDC_ACT_CONDITION = 2008;
inline constexpr int IDC_ACT_CONDITION_BROWSE = 2009;
// The five kind boxes follow the order of kinds_ in CActionGeneral: mail, script, SQL, procedure,
// attachment. CheckKinds goes through the kinds in the same order, so the first one refused
// decides which message appears.
inline constexpr int IDC_ACT_DO_MAIL = 2010;
inline constexpr int IDC_ACT_DO_SCRIPT = 2011;
inline constexpr int IDC_ACT_DO_SQL = 2012;
inline constexpr int IDC_ACT_DO_PROC = 2013;
inline constexpr int IDC_ACT_DO_ATTACH = 2014;
inline constexpr int IDC_MAIL_TO = 2020;
inline constexpr int IDC_MAIL_TO_BROWSE = 2021;
inline constexpr int IDC_MAIL_CC = 2022;
inline constexpr int IDC_MAIL_SUBJECT = 2023;
inline constexpr int IDC_MAIL_BODY = 2024;
inline constexpr int IDC_MAIL_ADD_COLUMN = 2025;
inline constexpr int IDC_SCRIPT_TEXT = 2030;
inline constexpr int IDC_SCRIPT_ADD_COLUMN = 2031;
inline constexpr int IDC_SCRIPT_CHECK = 2032;
// Belongs to the SQL page, which the action sheet builds but does not add as a tab.
inline constexpr int IDC_SQL_TEXT = 2035;
inline constexpr int IDC_PROC_LINK = 2040;
inline constexpr int IDC_PROC_NAME = 2041;
inline constexpr int IDC_PROC_ARGS = 2042;
inline constexpr int IDC_PROC_ADD_COLUMN = 2043;
inline constexpr int IDC_PROC_ADD_VALUE = 2044;
inline constexpr int IDC_PROC_REMOVE = 2045;
inline constexpr int IDC_PROC_UP = 2046;
inline constexpr int IDC_PROC_DOWN = 2047;
// The picture code finds this edit by a Qt object name that is the number in decimal, "2048", so
// the dialog's edit has to carry that name to be filled.
inline constexpr int IDC_VALUE_TEXT = 2048;
inline constexpr int IDC_ATTACH_PATH = 2050;
inline constexpr int IDC_ATTACH_BROWSE = 2051;
inline constexpr int IDC_ATTACH_NAME = 2052;
// Controls of the data-transformation pages.
inline constexpr int IDC_DT_NAME = 2060;
inline constexpr int IDC_DT_COMMENTS = 2061;
inline constexpr int IDC_DT_KIND_SCRIPT = 2062;
inline constexpr int IDC_DT_KIND_TABLE = 2063;
inline constexpr int IDC_DT_SCRIPT = 2064;
inline constexpr int IDC_DT_CONNECTION = 2065;
inline constexpr int IDC_DT_TABLE_NAME = 2066;
inline constexpr int IDC_DT_ADD_COLUMN = 2067;
inline constexpr int IDC_DT_GRID = 2068;
inline constexpr int IDC_DT_APPEND_ROW = 2069;
inline constexpr int IDC_DT_DELETE_ROW = 2070;

// Messages of the action sheet.
inline constexpr int IDS_ACT_NO_TO = 61241;
inline constexpr int IDS_ACT_NO_SQL = 61242;
inline constexpr int IDS_ACT_NO_SCRIPT = 61243;
inline constexpr int IDS_ACT_NO_EVENT = 61244;
inline constexpr int IDS_ACT_NO_KIND = 61245;
inline constexpr int IDS_ACT_NO_ATTACH_PATH = 61246;
// This and the next four texts are shown by CheckKinds when a ticked kind lacks its parameters.
// For a new action that means its page has no window yet; for an existing one, that the kind's key
// field is empty, such as MailTo for mail.
inline constexpr int IDS_ACT_MAIL_PARAMS = 61247;
inline constexpr int IDS_ACT_SCRIPT_PARAMS = 61248;
inline constexpr int IDS_ACT_SQL_PARAMS = 61249;
inline constexpr int IDS_ACT_PROC_PARAMS = 61250;
inline constexpr int IDS_ACT_ATTACH_PARAMS = 61251;
inline constexpr int IDS_ACT_NO_CONTEXT = 61263;
// Shown as a second box, after the parser's own error text, when the action's script does not
// parse.
inline constexpr int IDS_ACT_SCRIPT_ERROR = 61266;
inline constexpr int IDS_ACT_NO_COLUMNS = 61275;
inline constexpr int IDS_ACT_NO_PROC_NAME = 61310;
inline constexpr int IDS_ACT_NO_PROC_LINK = 61311;
// The four mail texts are tested as the right side of an assignment, such as MailTo = followed by
// the field. Each has its own message so the user knows which field to correct; empty fields are
// not tested.
inline constexpr int IDS_ACT_MAIL_TO_ERROR = 61312;
inline constexpr int IDS_ACT_MAIL_CC_ERROR = 61313;
// The values are not consecutive (61313 is followed by 61315), so a message number must be taken
// from its constant, not worked out from a neighbour.
inline constexpr int IDS_ACT_MAIL_SUBJECT_ERROR = 61315;
inline constexpr int IDS_ACT_MAIL_BODY_ERROR = 61316;

// Registers the sheets' texts in the program's string table (once).
void RegisterSheetStrings();

}  // namespace riz
