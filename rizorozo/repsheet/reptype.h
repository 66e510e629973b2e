// The wizard's Type page: one way or two way.
#pragma once
#include "rizorozo/repsheet/reppage.h"

namespace riz {

class CRepType : public CRepPage {
  Q_OBJECT
 public:
  CRepType();
};

}  // namespace riz
