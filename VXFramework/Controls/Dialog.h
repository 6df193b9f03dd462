// LDialog: the root control of a dialog window. Closing is cancelable: "NID_DIALOG_CLOSING"
// carries an LCancelArgs that any subscriber may veto; unvetoed, the dialog's window closes at
// its next idle pass with the dialog result, "NID_DIALOG_CLOSED" is sent and OnClosed runs.
#pragma once

#include "VXFramework/Application/Version.h"
#include "VXFramework/Controls/Panel.h"

namespace VX {

class LDialog : public LPanel {
public:
    LDialog(const RCPtr<LControl>& parent, const Text& name);

    using LControl::Close;
    // Stores the result and asks the subscribers (SendClosing). Unvetoed: the window that hosts
    // the dialog's tree is asked to close with the result, then "NID_DIALOG_CLOSED" is sent and
    // OnClosed runs; 0. Vetoed: nothing else happens; S_FALSE.
    HRESULT Close(LONG result);
    // Sends "NID_DIALOG_CLOSING" with new arguments (cancel false) through the dialog's own
    // distributor, every subscriber on this thread before it returns; the arguments.
    RCPtr<LCancelArgs> SendClosing();

    LONG GetDialogResult() const { return dialogResult; }

protected:
    ~LDialog() override;
    // After the close has been requested and announced.
    virtual void OnClosed() {}

private:
    LONG dialogResult = 0;
};

} // namespace VX
