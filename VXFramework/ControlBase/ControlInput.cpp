// The base behaviour of two of LControl's hooks that derived controls fill in: choosing a
// window rectangle and reacting to a font change.
#include "VXFramework/ControlBase/Control.h"

namespace VX {

LONG LControl::AdjustWindowRect(RectT<LONG>&) {
    return 0;
}

void LControl::OnFontChanged() {}

} // namespace VX
