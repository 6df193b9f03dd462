// The virtual key of an X key: a table from keysyms (the key's unshifted one) to the layer's
// virtual keys, with the keys that Windows reports as extended.
#pragma once

#include "platform/user32/UserTypes.h"

#include <X11/X.h>

namespace plat::x11 {

struct VirtualKey {
    UINT vk;       // 0 for a key the table does not know
    bool extended; // the key's scan code carries the extended bit
};

// `keysym` is the key's keysym at level 1 (unshifted); keypad keys give their level-2 keysym
// (digits) when Num Lock is on, which the caller passes as `numLockKeysym`.
VirtualKey VirtualKeyOf(KeySym keysym, KeySym numLockKeysym, bool numLock);

} // namespace plat::x11
