// The kernel's operation codes, shared by the passes, the catalog look-ups
// and the action module.
#pragma once

namespace tqk {

enum TQ_OPERATION : short {
  TQ_OP_DELETE = 1,
  TQ_OP_UPDATE = 2,
  TQ_OP_INSERT = 4,
};

}  // namespace tqk
