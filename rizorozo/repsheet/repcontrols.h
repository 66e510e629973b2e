// Control ids of the replication sheet's pages built here (General, Type,
// Name, Source, Target, Schedule, Execution Control, Notifications,
// Conflicts): tests and the screenshot program find the controls by them.
#pragma once

namespace riz {

// General page.
inline constexpr int IDC_GEN_NAME = 1101;
// Each page has its own run of numbers, the first ending in 1: General 1101 to 1107, Type 1111 to
// 1115, Name 1121 and 1122. No value occurs twice in this list, and a new id has to keep it so.
inline constexpr int IDC_GEN_COMMENTS = 1102;
inline constexpr int IDC_GEN_ONE_WAY = 1103;
inline constexpr int IDC_GEN_TWO_WAY = 1104;
inline constexpr int IDC_GEN_FROM = 1105;
inline constexpr int IDC_GEN_TO = 1106;
inline constexpr int IDC_GEN_LAST_RUN = 1107;

// Type page (wizard).
inline constexpr int IDC_TYPE_ONE_WAY = 1111;
// The one-way and two-way choice is on the General page too, under 1103 and 1104, so the two pairs
// can be told apart in a search.
inline constexpr int IDC_TYPE_TWO_WAY = 1112;
inline constexpr int IDC_TYPE_DESCRIPTION = 1113;
inline constexpr int IDC_TYPE_FROM = 1114;
inline constexpr int IDC_TYPE_TO = 1115;

// Name page (wizard).
inline constexpr int IDC_WIZNAME_NAME = 1121;
inline constexpr int IDC_WIZNAME_COMMENTS = 1122;

// Source and Target pages (the same ids on both).
inline constexpr int IDC_SIDE_EXPLANATION = 1131;
// Because both pages carry these ids, a search has to start from the page that is meant; from the
// whole sheet the id alone does not say which side was found.
inline constexpr int IDC_SIDE_CONNECTION = 1132;
inline constexpr int IDC_SIDE_PROPERTIES = 1133;
inline constexpr int IDC_SIDE_NEW_CONNECTION = 1134;
inline constexpr int IDC_SIDE_TABLE_GROUP = 1135;
inline constexpr int IDC_SIDE_TABLE_EXPLANATION = 1136;
inline constexpr int IDC_SIDE_TABLE = 1137;

// Schedule page.
inline constexpr int IDC_SCHED_NEVER = 1141;
inline constexpr int IDC_SCHED_DAILY = 1142;
inline constexpr int IDC_SCHED_WEEKLY = 1143;
inline constexpr int IDC_SCHED_MONTHLY = 1144;
inline constexpr int IDC_SCHED_EXECUTE_AT = 1145;
inline constexpr int IDC_SCHED_EXEC_TIME = 1146;
inline constexpr int IDC_SCHED_ON = 1147;
inline constexpr int IDC_SCHED_DAY = 1148;
inline constexpr int IDC_SCHED_DAY_SPIN = 1149;
// This page needs more than one run of ten: its named ids go on through 1160, and the weekday
// boxes follow directly.
inline constexpr int IDC_SCHED_DAY_OF_MONTH = 1150;
inline constexpr int IDC_SCHED_REPEAT_EVERY = 1151;
inline constexpr int IDC_SCHED_REPEAT = 1152;
inline constexpr int IDC_SCHED_MINS = 1153;
inline constexpr int IDC_SCHED_BETWEEN = 1154;
inline constexpr int IDC_SCHED_START = 1155;
inline constexpr int IDC_SCHED_START_AMPM = 1156;
inline constexpr int IDC_SCHED_AND = 1157;
inline constexpr int IDC_SCHED_END = 1158;
inline constexpr int IDC_SCHED_END_AMPM = 1159;
inline constexpr int IDC_SCHED_DAYS_GROUP = 1160;
// A weekday's id is this value plus its distance from Monday: Thursday is 1161 + 3 = 1164, Sunday
// 1161 + 6 = 1167. The values 1162 to 1167 have no names of their own, so they must not be given
// to other controls.
inline constexpr int IDC_SCHED_MON = 1161;  // Mon .. Sun: 1161 .. 1167

// Execution Control page.
inline constexpr int IDC_EXEC_SERVER = 1171;
inline constexpr int IDC_EXEC_NEXT_JOB = 1172;
inline constexpr int IDC_EXEC_ALWAYS = 1173;
inline constexpr int IDC_EXEC_ON_SUCCESS = 1174;
inline constexpr int IDC_EXEC_ON_ERROR = 1175;
inline constexpr int IDC_EXEC_MAX_ERRORS = 1176;
inline constexpr int IDC_EXEC_RETRIES = 1177;
inline constexpr int IDC_EXEC_VERBOSE = 1178;

// Notifications page.
inline constexpr int IDC_NOTIFY_COMPLETION = 1181;
inline constexpr int IDC_NOTIFY_ERROR = 1182;
inline constexpr int IDC_NOTIFY_RECIPIENTS = 1183;
inline constexpr int IDC_NOTIFY_ADDRESS_BOOK = 1184;

// Conflicts page.
inline constexpr int IDC_CONFL_OVERWRITE = 1191;
inline constexpr int IDC_CONFL_PER_DOC = 1192;
// Box, recipients edit and address book button have consecutive ids, here 1192 to 1194 and for the
// administrator mail 1195 to 1197.
inline constexpr int IDC_CONFL_PER_DOC_RECP = 1193;
inline constexpr int IDC_CONFL_PER_DOC_BOOK = 1194;
inline constexpr int IDC_CONFL_ADMIN = 1195;
inline constexpr int IDC_CONFL_ADMIN_RECP = 1196;
inline constexpr int IDC_CONFL_ADMIN_BOOK = 1197;

}  // namespace riz
