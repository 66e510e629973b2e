// The wizard's Type page: one way or two way.
#include "rizorozo/repsheet/reptype.h"

#include "rizorozo/repsheet/repids.h"

namespace riz {

CRepType::CRepType() : CRepPage(IDD_REP_TYPE, "New Replication") {}

}  // namespace riz
