// The messages of the Timestamp, Column Mapping, Parameters and
// Discussion pages: string ids of the program's table and the texts the
// pages show as they stand.
#pragma once

namespace riz::repmsg {

inline constexpr int kNoSourceConnection = 61270;
inline constexpr int kNoTargetConnection = 61274;
inline constexpr int kNoColumnMapping = 61254;
inline constexpr int kNoOperation = 61262;
inline constexpr int kSourceTimestampNeedsTarget = 61341;
inline constexpr int kTargetTimestampNeedsSource = 61342;

inline constexpr const char* kSelectParentJob = "You must select a Parent Discussion Replication Name first.";
inline constexpr const char* kParentTableNotFound = "Table definition for <%s> in link <%s> not found or defined";
inline constexpr const char* kNeedReferenceKeys =
    "You need to define mappings for the child reference key columns\nin the \"Discussion Thread/Response\" tab";
inline constexpr const char* kNeedLookupKeys =
    "You need to define mappings for the Lookup Key Columns in the \"Discussion Thread/Response\" tab";

// Puts the ids above into the program's string table (once).
void RegisterStrings();

}  // namespace riz::repmsg
