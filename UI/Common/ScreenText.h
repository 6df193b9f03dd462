// The fixed texts of the control-panel screens, read by string ID: a screen's own property table
// first, and where that table does not hold the ID, the application-wide string table. The
// screens ask for their texts (the clock sources' names such as "Internal", the sample-rate
// message) as property texts of the control, but the shipped string tables keep them only in the
// application-wide table, where a property lookup alone finds nothing and would leave the items
// and the message empty; the fall-back keeps both working, and a screen's own table still wins.
#pragma once

#include "VXFramework/ControlBase/Control.h"

namespace VX {

// The text of the ID in the control's property table, else in the application's string table;
// empty when neither holds it.
LControl::Text GetScreenText(const LControl& control, const LControl::Text& id);

} // namespace VX
