// The Column Mapping page: the job's column pairs and key columns.
#include "rizorozo/repsheet/repmapping.h"

#include "rizorozo/repsheet/repids.h"

namespace riz {

CRepMapping::CRepMapping() : CRepPage(IDD_REP_MAPPING, "Column Mapping", "Column Mapping") {}

}  // namespace riz
