// The Timestamp page: the source and target timestamp columns.
#include "rizorozo/repsheet/reptimestamp.h"

#include "rizorozo/repsheet/repids.h"

namespace riz {

CRepTimestamp::CRepTimestamp() : CRepPage(IDD_REP_TIMESTAMP, "Timestamp Specification", "Timestamp") {}

void CRepTimestamp::ReloadLists() {}

}  // namespace riz
