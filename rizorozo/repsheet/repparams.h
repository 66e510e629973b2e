// The Parameters page: the operations replicated and the job's options.
#pragma once
#include "rizorozo/repsheet/reppage.h"

namespace riz {

class CRepParams : public CRepPage {
  Q_OBJECT
 public:
  CRepParams();
};

}  // namespace riz
