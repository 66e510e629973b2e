// Numbers and texts of the import/export sheet: page templates, help
// topics, control ids (tests and the screenshot program find controls by
// them) and the string ids of its messages.
#pragma once

namespace riz {

// Page templates; a page's help topic is 65536 plus its template.
inline constexpr int IDD_IMPEXP_GENERAL = 1081;
inline constexpr int IDD_IMPEXP_SOURCE = 176;
inline constexpr int IDD_IMPEXP_TARGET = 177;
inline constexpr int IDD_IMPEXP_NAME = 178;
inline constexpr int IDD_IMPEXP_MAPPING = 186;
inline constexpr int IDD_IMPEXP_PARAMS = 188;

// General page.
inline constexpr int IDC_IE_NAME = 2401;
inline constexpr int IDC_IE_COMMENTS = 2402;
inline constexpr int IDC_IE_LAST_RUN = 2403;
// Source and Target pages (the same ids on both).
inline constexpr int IDC_IE_CONN_HINT = 2411;
inline constexpr int IDC_IE_CONNECTION = 2412;
inline constexpr int IDC_IE_PROPERTIES = 2413;
inline constexpr int IDC_IE_NEW_CONNECTION = 2414;
inline constexpr int IDC_IE_TABLE_GROUP = 2415;
inline constexpr int IDC_IE_TABLE_HINT = 2416;
inline constexpr int IDC_IE_TABLE = 2417;
// Column Mapping page.
inline constexpr int IDC_IE_DEFINE_MAPPING = 2421;
// Parameters page.
inline constexpr int IDC_IE_FILTER = 2431;
inline constexpr int IDC_IE_FILTER_BROWSE = 2432;
inline constexpr int IDC_IE_DELETE_INSERT = 2433;
inline constexpr int IDC_IE_INSERT_ONLY = 2434;
inline constexpr int IDC_IE_UPDATE_KEYS = 2435;
inline constexpr int IDC_IE_MATCH_GROUP = 2436;
inline constexpr int IDC_IE_MATCH_FIRST = 2437;
inline constexpr int IDC_IE_MATCH_ALL = 2438;
// Name page (wizard).
inline constexpr int IDC_IE_WIZ_NAME = 2441;
inline constexpr int IDC_IE_WIZ_COMMENTS = 2442;

// Messages of the sheet's own (the shared ones are the replication sheet's).
inline constexpr int IDS_IE_SRC_CONN_HINT = 61295;
inline constexpr int IDS_IE_EXPORT_TGT_CONN_HINT = 61296;
inline constexpr int IDS_IE_IMPORT_TGT_CONN_HINT = 61297;
inline constexpr int IDS_IE_SRC_TABLE_HINT = 61299;
inline constexpr int IDS_IE_EXPORT_TGT_TABLE_HINT = 61301;
inline constexpr int IDS_IE_IMPORT_TGT_TABLE_HINT = 61302;

inline constexpr const char* kIeCannotOpenConnection = "Could not open Connection named: %s";
inline constexpr const char* kIeNoDefinition = "Error: Selected Import/Export does not have definition";
inline constexpr const char* kIeConnectionMissing = "Connection object does not exist - %s";

// Adds the sheet's texts to the program's string table (once).
void RegisterImportExportStrings();

}  // namespace riz
