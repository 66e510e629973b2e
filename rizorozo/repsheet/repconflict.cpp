// The Conflicts page: how a two-way job settles conflicting changes.
#include "rizorozo/repsheet/repconflict.h"

#include "rizorozo/repsheet/repids.h"

namespace riz {

CRepConflict::CRepConflict() : CRepPage(IDD_REP_CONFLICT, "Replication Conflicts", "Replication Conflicts") {}

}  // namespace riz
