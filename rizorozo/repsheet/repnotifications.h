// The Notifications page: who is mailed when the job ends.
#pragma once
#include "rizorozo/repsheet/reppage.h"

namespace riz {

class CRepNotifications : public CRepPage {
  Q_OBJECT
 public:
  CRepNotifications();
};

}  // namespace riz
