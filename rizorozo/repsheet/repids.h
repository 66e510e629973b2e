// The replication sheet's numbers: the dialog template id of each page
// (what a wizard page returns from OnWizardNext or OnWizardBack to jump to
// another page) and its help topic.
#pragma once

namespace riz {

inline constexpr int IDD_REP_GENERAL = 2101;
inline constexpr int IDD_REP_SOURCE = 2102;
inline constexpr int IDD_REP_TARGET = 2103;
inline constexpr int IDD_REP_TYPE = 2104;
inline constexpr int IDD_REP_MAPPING = 2105;
inline constexpr int IDD_REP_PARAMS = 2106;
inline constexpr int IDD_REP_DISCUSSION = 2107;
inline constexpr int IDD_REP_TIMESTAMP = 2108;
inline constexpr int IDD_REP_CONFLICT = 2109;
inline constexpr int IDD_REP_EXEC_CONTROL = 2110;
inline constexpr int IDD_REP_SCHEDULE = 2111;
inline constexpr int IDD_REP_NOTIFICATIONS = 2112;
inline constexpr int IDD_REP_WIZ_NAME = 2113;

}  // namespace riz
