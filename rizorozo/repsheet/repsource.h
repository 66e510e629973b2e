// The Source page: the connection and table the job reads.
#pragma once
#include "rizorozo/repsheet/repside.h"

namespace riz {

class CRepSource : public CRepSidePage {
  Q_OBJECT
 public:
  CRepSource();
  bool SaveToReplica() override;
};

}  // namespace riz
