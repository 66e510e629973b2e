// The Notifications page: who is mailed when the job ends.
#include "rizorozo/repsheet/repnotifications.h"

#include "rizorozo/repsheet/repids.h"

namespace riz {

CRepNotifications::CRepNotifications() : CRepPage(IDD_REP_NOTIFICATIONS, "Notifications", "Notifications") {}

}  // namespace riz
