// The General page: the job's name, comments and replication type.
#pragma once
#include "rizorozo/repsheet/reppage.h"

namespace riz {

class CRepProp : public CRepPage {
  Q_OBJECT
 public:
  CRepProp();
};

}  // namespace riz
