// One step of an active wait: tells the processor that the thread spins, so that the loop leaves
// the core's resources to its sibling and ends without a mis-speculation penalty.
#pragma once

namespace plat {

inline void SpinPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace plat
