// The Discussion page: how response hierarchies (discussion threads) are carried.
#include "rizorozo/repsheet/repdiscussion.h"

#include "rizorozo/repsheet/repids.h"

namespace riz {

CRepDiscussion::CRepDiscussion() : CRepPage(IDD_REP_DISCUSSION, "Discussion Parameters", "Discussion Parameters") {}

}  // namespace riz
