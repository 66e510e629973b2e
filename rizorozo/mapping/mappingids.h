// The column-mapping dialogs' numbers: template ids (the names the scripted
// UI services know the dialogs by), control ids and help topics. They keep
// the values of the program's resources.
#pragma once

namespace riz {

inline constexpr int IDD_COLUMN_MAPPING = 145;
inline constexpr int IDD_ADD_MAPPING = 161;
inline constexpr int IDD_FIELDS_KEYWORDS = 190;
inline constexpr int IDD_SELECT_COLUMN = 1080;

// Define Column Mapping.
inline constexpr int IDC_MAP_SOURCE_LIST = 1064;
inline constexpr int IDC_MAP_TARGET_LIST = 1063;
inline constexpr int IDC_MAP_GRID = 1065;
inline constexpr int IDC_MAP_SOURCE_LABEL = 1182;
inline constexpr int IDC_MAP_TARGET_LABEL = 1183;
inline constexpr int IDC_MAP_ADD = 1023;
inline constexpr int IDC_MAP_ADD_TRANSFORM = 1027;
inline constexpr int IDC_MAP_REMOVE = 1024;
inline constexpr int IDC_MAP_CLEAR_ALL = 1098;
inline constexpr int IDC_MAP_MATCH = 1099;
inline constexpr int IDC_MAP_SHOW_ALL_SOURCE = 1017;
inline constexpr int IDC_MAP_SHOW_ALL_TARGET = 1018;

// Mapping -- Add With Data Transformation.
inline constexpr int IDC_ADDMAP_INPUT_LABEL = 1103;
inline constexpr int IDC_ADDMAP_OUTPUT_LABEL = 1104;
inline constexpr int IDC_ADDMAP_INPUT = 1147;
inline constexpr int IDC_ADDMAP_OUTPUT = 1146;
inline constexpr int IDC_ADDMAP_INPUT_PROPERTIES = 1017;
inline constexpr int IDC_ADDMAP_OUTPUT_PROPERTIES = 1018;
inline constexpr int IDC_ADDMAP_CREATE_NEW = 1106;

// Fields & Keywords and Select Column.
inline constexpr int IDC_FK_FIELDS = 1066;
inline constexpr int IDC_FK_KEYWORDS = 1067;
inline constexpr int IDC_PICK_LIST = 1019;

inline constexpr unsigned long kColumnMappingHelpTopic = 65681;
inline constexpr unsigned long kAddMappingHelpTopic = 65697;

// Purposes of Define Column Mapping.
inline constexpr int kMapJobColumns = 1;
inline constexpr int kMapParentKeys = 2;       // and 3
inline constexpr int kMapReferenceKeys = 4;    // and 5
inline constexpr int kMapParentLookup = 6;     // and 7

}  // namespace riz
