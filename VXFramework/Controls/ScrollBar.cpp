#include "VXFramework/Controls/ScrollBar.h"

namespace VX {

LScrollbar::LScrollbar(const RCPtr<LControl>& parent, const Text& name) : LControl(parent, name) {}

LScrollbar::~LScrollbar() = default;

void LScrollbar::UpdateThumbPlacement() {}

} // namespace VX
