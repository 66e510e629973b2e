// The replication sheet's texts: string ids of the program's table and the
// plain texts its pages show, as the program's resources give them
// (misspellings included).
#pragma once

namespace riz {

inline constexpr int IDS_REP_SRC_CONN_EXPLAIN = 61291;
inline constexpr int IDS_REP_TGT_CONN_EXPLAIN = 61294;
inline constexpr int IDS_REP_SRC_TABLE_EXPLAIN = 61232;
inline constexpr int IDS_REP_TGT_TABLE_EXPLAIN_NEW = 61235;
inline constexpr int IDS_REP_TGT_TABLE_EXPLAIN = 61234;
inline constexpr int IDS_REP_SRC_TABLE_GROUP = 61236;
inline constexpr int IDS_REP_TGT_TABLE_GROUP = 61237;
inline constexpr int IDS_REP_SAP_TABLE_EXPLAIN = 61347;
inline constexpr int IDS_REP_SAP_TABLE_GROUP = 61348;
inline constexpr int IDS_REP_NO_CONNECTION = 61255;
inline constexpr int IDS_REP_NO_TABLE = 61256;
inline constexpr int IDS_REP_NO_SOURCE = 61270;
inline constexpr int IDS_REP_NO_TARGET = 61274;
inline constexpr int IDS_REP_NO_MAPPING = 61254;
inline constexpr int IDS_REP_NO_EVENTS = 61262;
inline constexpr int IDS_REP_LINK_MISSING = 61326;
inline constexpr int IDS_REP_HISTORY_LOCKED = 61328;
inline constexpr int IDS_REP_BAD_NAME = 61317;
inline constexpr int IDS_REP_SOURCE_READ_ONLY = 61349;
inline constexpr int IDS_REP_TARGET_READ_ONLY = 61350;

inline constexpr const char* kRepJobBeingRun =
    "You cannot edit the properties for this job since it is currently being executed by Veltrane Server";
inline constexpr const char* kRepNoDefinition = "Error: Selected Replication does not have definition";
inline constexpr const char* kRepCannotOpenSide = "Unable to open Connection name: %s";
inline constexpr const char* kRepCannotOpenLink = "Could not open connection to %s";
inline constexpr const char* kRepClearHistoryFirst = "You need to clear replication History before changing properties";

// Adds the sheet's texts to the program's string table (once).
void RegisterRepSheetStrings();

}  // namespace riz
