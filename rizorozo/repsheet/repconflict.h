// The Conflicts page: how a two-way job settles conflicting changes.
#pragma once
#include "rizorozo/repsheet/reppage.h"

namespace riz {

class CRepConflict : public CRepPage {
  Q_OBJECT
 public:
  CRepConflict();
};

}  // namespace riz
