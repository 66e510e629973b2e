// The Parameters page: the operations replicated and the job's options.
#include "rizorozo/repsheet/repparams.h"

#include "rizorozo/repsheet/repids.h"

namespace riz {

CRepParams::CRepParams() : CRepPage(IDD_REP_PARAMS, "Parameters", "Parameters") {}

}  // namespace riz
