// The General page: the job's name, comments and replication type.
#include "rizorozo/repsheet/repgeneral.h"

#include "rizorozo/repsheet/repids.h"

namespace riz {

CRepProp::CRepProp() : CRepPage(IDD_REP_GENERAL, "General", "General") {}

}  // namespace riz
