// The fixed texts of the control-panel screens, read by string ID: a screen's own property table
// first, and where that table does not hold the ID, the application-wide string table (the
// shipped tables keep the screens' texts there).
#pragma once

#include "VXFramework/ControlBase/Control.h"

namespace VX {

// The text of the ID in the control's property table, else in the application's string table;
// empty when neither holds it.
LControl::Text GetScreenText(const LControl& control, const LControl::Text& id);

} // namespace VX
