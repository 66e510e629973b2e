// The Discussion page: how response hierarchies (discussion threads) are carried.
#pragma once
#include "rizorozo/repsheet/reppage.h"

namespace riz {

class CRepDiscussion : public CRepPage {
  Q_OBJECT
 public:
  CRepDiscussion();
};

}  // namespace riz
