/*
 * Asks the control's own table first and the application's second; a missing table or application
 * object counts as an ID not found and yields empty text.
 */
#include "UI/Common/ScreenText.h"

#include "VXFramework/Application/FrameworkApp.h"

namespace VX {

LControl::Text GetScreenText(const LControl& control, const LControl::Text& id) {
    LControl::Text text;
    if (RCPtr<LStringTable> own = control.GetPropertyTable(); own && own->GetString(id, text))
        return text;
    if (LFrameworkApp* app = GetFrameworkApp())
        if (const RCPtr<LStringTable>& shared = app->GetApplicationStringTable())
            shared->GetString(id, text);
    return text;
}

} // namespace VX
