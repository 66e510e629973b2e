// The Timestamp page: the source and target timestamp columns.
#pragma once
#include "rizorozo/repsheet/reppage.h"

namespace riz {

class CRepTimestamp : public CRepPage {
  Q_OBJECT
 public:
  CRepTimestamp();
  // Reads the timestamp column lists again (after the sides reconnect).
  void ReloadLists();
};

}  // namespace riz
