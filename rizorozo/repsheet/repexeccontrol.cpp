// The Execution Control page: what runs before and after the job and on failure.
#include "rizorozo/repsheet/repexeccontrol.h"

#include "rizorozo/repsheet/repids.h"

namespace riz {

CRepExecControl::CRepExecControl() : CRepPage(IDD_REP_EXEC_CONTROL, "Execution Control", "Execution Control") {}

}  // namespace riz
