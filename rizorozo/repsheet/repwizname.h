// The wizard's Name page: the new job's name; Finish inserts the job.
#pragma once
#include "rizorozo/repsheet/reppage.h"

namespace riz {

class CRepWizName : public CRepPage {
  Q_OBJECT
 public:
  CRepWizName();
};

}  // namespace riz
