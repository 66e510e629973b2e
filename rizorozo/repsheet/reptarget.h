// The Target page: the connection and table the job writes.
#pragma once
#include "rizorozo/repsheet/repside.h"

namespace riz {

class CRepTarget : public CRepSidePage {
  Q_OBJECT
 public:
  CRepTarget();
  bool SaveToReplica() override;
};

}  // namespace riz
