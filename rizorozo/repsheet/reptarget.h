// The Target page: the connection and table the job writes.
#pragma once
#include "rizorozo/repsheet/reppage.h"

namespace riz {

class CRepTarget : public CRepPage {
  Q_OBJECT
 public:
  CRepTarget();
};

}  // namespace riz
