// The Column Mapping page: the job's column pairs and key columns.
#pragma once
#include "rizorozo/repsheet/reppage.h"

namespace riz {

class CRepMapping : public CRepPage {
  Q_OBJECT
 public:
  CRepMapping();
};

}  // namespace riz
