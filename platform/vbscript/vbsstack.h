// A check of the thread's remaining stack, so that deeply nested or deeply
// recursive scripts end with "Out of stack space" instead of a crash.
#pragma once

namespace tqvbs {

// True when less than a safety reserve of the calling thread's stack is left.
bool StackIsLow();

}  // namespace tqvbs
