// The Target page: the connection and table the job writes.
#include "rizorozo/repsheet/reptarget.h"

#include "rizorozo/repsheet/repids.h"

namespace riz {

CRepTarget::CRepTarget() : CRepPage(IDD_REP_TARGET, "Target", "Target") {}

}  // namespace riz
