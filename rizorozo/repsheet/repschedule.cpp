// The Schedule page: when the job runs.
#include "rizorozo/repsheet/repschedule.h"

#include "rizorozo/repsheet/repids.h"

namespace riz {

CRepSchedule::CRepSchedule() : CRepPage(IDD_REP_SCHEDULE, "Schedule", "Schedule") {}

}  // namespace riz
