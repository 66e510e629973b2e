// The Source page: the connection and table the job reads.
#pragma once
#include "rizorozo/repsheet/reppage.h"

namespace riz {

class CRepSource : public CRepPage {
  Q_OBJECT
 public:
  CRepSource();
};

}  // namespace riz
