// The control test kit: a skin text becomes a living control tree on a window host without any
// window. ControlHarness loads the skin (and string tables) into a factory with the test classes
// registered, creates the application object (TestFrameworkApp), a window host on
// HeadlessWindowServices and its root control, and runs idle periods as the application's idle
// handler does. RecordingControl ("Test.Recording") logs its lifecycle hooks; "Test.Control" is
// the plain base control. NotificationRecorder logs the notifications controls send.
#pragma once

#include "VXFramework/Application/RootWindow.h"
#include "VXFramework/ControlBase/Control.h"
#include "VXFramework/ControlBase/ControlFactory.h"
#include "tests/support/HeadlessWindowServices.h"
#include "tests/support/RecordingRenderer.h"
#include "tests/support/TestFrameworkApp.h"

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace VX::test {

// A skin document: the test application "TestApp" with the look lists "Plain" (a look whose client
// area is inset by 2 on each side, with a text box of the whole client area) and "Narrow" (client
// area the whole control, text box its left 80 %), and the top-level skin "Test" (DejaVu Sans, 10
// points) holding the given SubControl elements. Text is measured by a RecordingRenderer.
std::string SkinDocument(const std::string& subControls);

// A string-table document in English (locale 9) from tables of (key, text) entries.
struct TableText {
    std::string id;
    std::vector<std::pair<std::string, std::string>> entries;
};
std::string StringDocument(const std::vector<TableText>& tables);

class RecordingControl : public LControl {
public:
    RecordingControl(const RCPtr<LControl>& parent, const Text& name);

    // Every control's lifecycle hooks in call order: "<name> <hook>".
    static std::vector<std::string>& Log();
    // How many recording controls exist now.
    static LONG& LiveCount();

    HRESULT ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor) override;
    HRESULT CreateChildren(const RCPtr<LControlDescriptor>& descriptor) override;
    HRESULT Initialize() override;
    HRESULT OnCreated() override;
    HRESULT OnCaptureLost() override;
    bool CanReleaseFocus() override { return releasesFocus; }
    HRESULT OnChildLayoutChanged(const RCPtr<LControl>& child) override;
    HRESULT OnLayoutTarget(LONG width, LONG height) override;
    // Logged in DrawLog with the renderer's state; DrawContent then runs onDrawContent.
    HRESULT DrawContent(const ConstRCPtr<LRenderer>& renderer) override;
    HRESULT DrawOverlay(const ConstRCPtr<LRenderer>& renderer) override;

    // Every recording control's DrawContent and DrawOverlay in call order.
    struct DrawCall {
        std::string name;
        std::string hook;
        PointT<double> origin;
        RectT<double> clip;
        float alpha;
    };
    static std::vector<DrawCall>& DrawLog();
    // The names of the controls whose DrawContent ran, in order; with origins, each followed by
    // the origin in force as " x,y".
    static std::vector<std::string> ContentDrawn(bool withOrigins = false);

    // The class handler this class joins to the chain: its entries answer `classResult`.
    HRESULT OnClassNotification(const RCPtr<LNotificationDistributor>& sender,
                                const RCPtr<LNotification>& notification);
    // Registered on LControl's own handler: records "base <name>" and answers 1.
    HRESULT OnBaseNotification(const RCPtr<LNotificationDistributor>& sender,
                               const RCPtr<LNotification>& notification);
    const RCPtr<LNotificationHandler<RecordingControl>>& GetClassHandler() const {
        return classHandler;
    }

    // Access to state the input code sets, for tests that stand in for it.
    void SetCaptured(bool value) { captured = value; }
    bool IsCaptured() const { return captured; }
    void SetFocusBoundary(bool value) { focusBoundary = value; }
    void SetMouseOver(bool value) { mouseOver = value; }
    void SetOpacity(float value) { opacity = value; }

    std::function<void()> onDrawContent;

    bool releasesFocus = true;
    HRESULT classResult = 0;
    ULONG layoutTargets = 0;
    ULONG childLayoutChanges = 0;

protected:
    ~RecordingControl() override;

private:
    void Record(const std::string& hook);

    RCPtr<LNotificationHandler<RecordingControl>> classHandler;
};

// A control that takes every dropped control and logs its drop hooks in Log():
// "<hook> <dragged name>" for enter, over, drop and leave.
class DropZone : public LControl {
public:
    DropZone(const RCPtr<LControl>& parent, const Text& name) : LControl(parent, name) {}
    bool AcceptsDrop(const RCPtr<LControl>&) override { return true; }
    void OnDragEnter(const RCPtr<LControl>& dragged) override { Record("enter", dragged); }
    void OnDragOver(const RCPtr<LControl>& dragged, const PointT<LONG>&) override {
        Record("over", dragged);
    }
    void OnDragLeave(const RCPtr<LControl>& dragged) override { Record("leave", dragged); }
    HRESULT OnDrop(const RCPtr<LControl>& dragged) override {
        Record("drop", dragged);
        return S_OK;
    }
    static std::vector<std::string>& Log();

protected:
    ~DropZone() override = default;

private:
    void Record(const char* hook, const RCPtr<LControl>& dragged);
};

// Records "<sender name> <notification name>" for what the controls it listens to send.
class NotificationRecorder : public LNotificationClient {
public:
    static RCPtr<NotificationRecorder> Create() {
        return RCPtr<NotificationRecorder>(new NotificationRecorder);
    }
    void Listen(const RCPtr<LControl>& control, std::initializer_list<const char16_t*> names);
    HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor>& sender,
                                const RCPtr<LNotification>& notification) override;

    std::vector<std::string> events;
    std::vector<RCPtr<LRefCountedObject>> parameters;

protected:
    NotificationRecorder() = default;
    ~NotificationRecorder() override;
};

// The clipboard service's part that turns edit requests into edit commands, standing in for the
// application's: the four requests ("NID_EDIT_DELETE_REQ" 0, "..._CUT_REQ" 1, "..._COPY_REQ" 2,
// "..._PASTE_REQ" 3) heard from a distributor become PerformEdit on the edit target of the active
// window's focused control, when that target takes edit commands and can perform this one.
class EditRequestForwarder : public LNotificationClient {
public:
    static RCPtr<EditRequestForwarder> Create() {
        return RCPtr<EditRequestForwarder>(new EditRequestForwarder);
    }
    void Listen(const RCPtr<LNotificationDistributor>& source);
    HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor>& sender,
                                const RCPtr<LNotification>& notification) override;

    // The commands performed.
    std::vector<LONG> performed;

protected:
    EditRequestForwarder() = default;
    ~EditRequestForwarder() override;
};

class ControlHarness {
public:
    // The root control is the skin's top-level control `root`; `strings` is a string-table
    // document (StringDocument) or empty.
    explicit ControlHarness(const std::string& skin, const char16_t* root = u"root",
                            const std::string& strings = {});
    ~ControlHarness();
    ControlHarness(const ControlHarness&) = delete;
    ControlHarness& operator=(const ControlHarness&) = delete;

    const RCPtr<LControl>& Root() const { return window->GetRootControl(); }
    // A control by its names from the root, separated by "/"; null when one is missing.
    RCPtr<LControl> Find(const std::string& path) const;
    // One idle period of the notification centers and the window's queue.
    void Idle();
    // How many clients the window's NID_IDLE has (controls with idle work registered).
    ULONG IdleRegistrations() const;
    // Loads another skin document, makes it the current skin and applies it to the root.
    HRESULT Reskin(const std::string& skin);
    // The pointer moves to the window point and the hover follows it (the window's hit test
    // with its hover update); the control found there.
    RCPtr<LControl> MovePointer(LONG x, LONG y);
    // One paint as the window runs it: the window's dirty rectangles taken, a frame started on
    // the recording context, the window's Paint, the frame finished (also when a draw throws).
    // The rectangles painted.
    std::vector<RectT<LONG>> Paint();

    // Input through the window's entry points, as the OS window delivers it. A press or release
    // at another point than the pointer's first moves the pointer there (a move event); a press
    // adds its button to the held buttons before the event, a release takes it away.
    void Move(LONG x, LONG y, ULONG modifiers = 0);
    void Press(LONG x, LONG y, LONG button = 1, ULONG modifiers = 0);
    void Release(LONG x, LONG y, LONG button = 1, ULONG modifiers = 0);
    void DoubleClick(LONG x, LONG y, LONG button = 1, ULONG modifiers = 0);
    // code 0 vertical negative, 1 vertical positive, 2 horizontal negative, 3 positive.
    void Wheel(LONG x, LONG y, LONG code, ULONG modifiers = 0);
    // A key from the keyboard: the virtual key pressed (or released) with the modifier bits.
    void KeyDown(ULONG virtualKey, ULONG modifiers = 0, bool repeat = false);
    void KeyUp(ULONG virtualKey, ULONG modifiers = 0);
    // Both clocks move on by the milliseconds, then one idle period runs.
    void Step(ULONG milliseconds);

    // A move event first when the pointer is elsewhere.
    void MoveIfElsewhere(LONG x, LONG y, ULONG modifiers);
    // A button event of the kind OnMouseButton takes (0 down, 1 up, 2 double click), with the
    // held buttons updated before it.
    void Button(LONG kind, LONG x, LONG y, LONG button, ULONG modifiers);

    HeadlessWindowServices services;
    RCPtr<LControlFactory> factory;
    RCPtr<TestFrameworkApp> app;
    // The application's renderer: fixed text metrics (SetAdvance).
    RCPtr<RecordingRenderer> renderer;
    RCPtr<LRootWindow> window;
    // The window's render target (the client size when the harness was made).
    RCPtr<LRenderContextInfo> context;
};

} // namespace VX::test
