/*
 * Fetches the running application's clock afresh on every call, caching nothing.
 */
#include "VXFramework/Controls/ValueControlTiming.h"

#include "VXFramework/Application/FrameworkApp.h"

namespace VX {

double ApplicationTime() {
    LFrameworkApp* app = GetFrameworkApp();
    return app ? app->GetTime() : 0;
}

} // namespace VX
