// The Execution Control page: what runs before and after the job and on failure.
#pragma once
#include "rizorozo/repsheet/reppage.h"

namespace riz {

class CRepExecControl : public CRepPage {
  Q_OBJECT
 public:
  CRepExecControl();
};

}  // namespace riz
