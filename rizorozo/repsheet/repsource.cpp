// The Source page: the connection and table the job reads.
#include "rizorozo/repsheet/repsource.h"

#include "rizorozo/repsheet/repids.h"

namespace riz {

CRepSource::CRepSource() : CRepPage(IDD_REP_SOURCE, "Source", "Source") {}

}  // namespace riz
