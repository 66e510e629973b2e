// The Schedule page: when the job runs.
#pragma once
#include "rizorozo/repsheet/reppage.h"

namespace riz {

class CRepSchedule : public CRepPage {
  Q_OBJECT
 public:
  CRepSchedule();
};

}  // namespace riz
