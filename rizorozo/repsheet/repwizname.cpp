// The wizard's Name page: the new job's name; Finish inserts the job.
#include "rizorozo/repsheet/repwizname.h"

#include "rizorozo/repsheet/repids.h"

namespace riz {

CRepWizName::CRepWizName() : CRepPage(IDD_REP_WIZ_NAME, "Replication Name") {}

}  // namespace riz
