// Control ids of the Timestamp, Column Mapping, Parameters and Discussion
// pages (what tests and the UI services address them by).
#pragma once

namespace riz {

// Timestamp.
inline constexpr int IDC_TS_SOURCE_LIST = 1301;
inline constexpr int IDC_TS_SOURCE_ADD = 1302;
inline constexpr int IDC_TS_SOURCE_REMOVE = 1303;
inline constexpr int IDC_TS_SOURCE_UP = 1304;
inline constexpr int IDC_TS_SOURCE_DOWN = 1305;
// The target controls repeat the source ones ten higher: Add is 1302 for the source and 1312 for
// the target.
inline constexpr int IDC_TS_TARGET_LIST = 1311;
inline constexpr int IDC_TS_TARGET_ADD = 1312;
inline constexpr int IDC_TS_TARGET_REMOVE = 1313;
inline constexpr int IDC_TS_TARGET_UP = 1314;
inline constexpr int IDC_TS_TARGET_DOWN = 1315;
// This lies outside both runs of list ids, so the offset of ten does not apply to it.
inline constexpr int IDC_TS_COMPOSITE = 1320;

// Column Mapping.
inline constexpr int IDC_MAPPAGE_DEFINE = 1330;

// Parameters.
inline constexpr int IDC_PAR_INSERTS = 1341;
inline constexpr int IDC_PAR_UPDATES = 1342;
inline constexpr int IDC_PAR_DELETES = 1343;
// Here each side's filter and build ids are neighbours, 1344 and 1345 for the source, so the
// target pair lies two higher, not ten.
inline constexpr int IDC_PAR_SOURCE_FILTER = 1344;
inline constexpr int IDC_PAR_SOURCE_BUILD = 1345;
inline constexpr int IDC_PAR_TARGET_FILTER = 1346;
inline constexpr int IDC_PAR_TARGET_BUILD = 1347;
inline constexpr int IDC_PAR_FIRST_MATCH = 1348;
inline constexpr int IDC_PAR_ALL_MATCHES = 1349;
inline constexpr int IDC_PAR_RESPONSE_HIERARCHY = 1350;
inline constexpr int IDC_PAR_NO_KEY_LOOKUP = 1351;

// Discussion.
inline constexpr int IDC_DISC_CHILD = 1361;
// From here the ids go in source and target pairs, the source even and the target one higher, as
// in 1362 and 1363.
inline constexpr int IDC_DISC_SOURCE_REFERENCE = 1362;
inline constexpr int IDC_DISC_TARGET_REFERENCE = 1363;
inline constexpr int IDC_DISC_SOURCE_PARENT = 1364;
inline constexpr int IDC_DISC_TARGET_PARENT = 1365;
inline constexpr int IDC_DISC_SOURCE_LOOKUP = 1366;
inline constexpr int IDC_DISC_TARGET_LOOKUP = 1367;

// These are help topics, not control ids; the mapping page passes this one to SetHelpTopic in its
// constructor.
inline constexpr unsigned long kMappingPageHelpTopic = 65696;
inline constexpr unsigned long kParamsPageHelpTopic = 65687;
inline constexpr unsigned long kDiscussionPageHelpTopic = 66618;

}  // namespace riz
