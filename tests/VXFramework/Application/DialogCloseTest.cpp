// Closing windows: a dialog's cancelable close, the close command of a window other than the
// main window, and the idle pass that delivers the window's notifications and then runs a
// requested close, also when that close lets go of the window.
#include "VXFramework/Controls/Dialog.h"

#include "tests/support/ControlHarness.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace VX {
namespace {

using test::ControlHarness;
using test::HeadlessWindowServices;
using test::NotificationRecorder;
using test::RecordingControl;
using test::SkinDocument;

const std::string kSkin = SkinDocument(R"(
<SubControl Name="root" Class="Test.Recording"/>
<SubControl Name="dialog" Class="Test.Dialog">
  <SubControl Name="inner" Class="Test.Dialog"/>
</SubControl>)");

// What happened, in order, to every dialog and listener of a test.
std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}

class RecordingDialog : public LDialog {
public:
    RecordingDialog(const RCPtr<LControl>& parent, const Text& name) : LDialog(parent, name) {}

protected:
    ~RecordingDialog() override {
        Log().push_back(std::string(GetName().ToNarrow().c_str()) + " destroyed");
    }
    void OnClosed() override {
        Log().push_back(std::string(GetName().ToNarrow().c_str()) + " OnClosed " +
                        std::to_string(GetDialogResult()));
    }
};

// Logs each notification with whether the window's close was requested by then; vetoes the
// closing while `veto` is set.
class ClosingListener : public NotificationRecorder {
public:
    static RCPtr<ClosingListener> Create(LRootWindow* window) {
        return RCPtr<ClosingListener>(new ClosingListener(window));
    }
    HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor>& sender,
                                const RCPtr<LNotification>& notification) override {
        NotificationRecorder::ReceiveNotification(sender, notification);
        Log().push_back(events.back() + (window->IsCloseRequested() ? " (close requested)" : ""));
        if (RCPtr<LCancelArgs> args = RCPtr<LCancelArgs>::DynamicCast(notification->GetParameter()))
            args->cancel = veto;
        return S_OK;
    }

    bool veto = false;

private:
    explicit ClosingListener(LRootWindow* window) : window(window) {}
    ~ClosingListener() override = default;

    LRootWindow* window;
};

// Window services whose Close runs a step of the test's.
class HookedServices : public HeadlessWindowServices {
public:
    HRESULT Close(LONG result) override {
        HeadlessWindowServices::Close(result);
        if (onClose)
            onClose();
        return S_OK;
    }
    std::function<void()> onClose;
};

// A second window, after the harness's main window, whose root control is the skin's "dialog".
class DialogCloseTest : public ::testing::Test {
protected:
    DialogCloseTest() {
        Log().clear();
        harness.factory->RegisterControlCreateFunction(u"Test.Dialog",
                                                       ControlCreator<RecordingDialog>);
        window = LRootWindow::Create(harness.renderer, &services);
        harness.app->AddRootWindow(window);
        window->CreateRootControl(u"dialog");
        dialog = RCPtr<LDialog>::DynamicCast(window->GetRootControl());
        inner = RCPtr<LDialog>::DynamicCast(dialog ? dialog->FindChild(u"inner") : nullptr);
        listener = ClosingListener::Create(window.Get());
        listener->Listen(dialog, {u"NID_DIALOG_CLOSING", u"NID_DIALOG_CLOSED"});
        listener->Listen(inner, {u"NID_DIALOG_CLOSING", u"NID_DIALOG_CLOSED"});
    }
    ~DialogCloseTest() override {
        listener = nullptr;
        inner = nullptr;
        dialog = nullptr;
        harness.app->RemoveRootWindow(window);
        window = nullptr;
    }

    ControlHarness harness{kSkin};
    HookedServices services;
    RCPtr<LRootWindow> window;
    RCPtr<LDialog> dialog;
    RCPtr<LDialog> inner;
    RCPtr<ClosingListener> listener;
};

TEST_F(DialogCloseTest, AnUnvetoedCloseRequestsTheWindowsCloseAnnouncesItAndClosesAtIdle) {
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(inner);
    EXPECT_EQ(dialog->Close(7), S_OK);
    EXPECT_EQ(Log(), (std::vector<std::string>{"dialog NID_DIALOG_CLOSING",
                                               "dialog NID_DIALOG_CLOSED (close requested)",
                                               "dialog OnClosed 7"}));
    ASSERT_EQ(listener->parameters.size(), 2u);
    RCPtr<LCancelArgs> args = RCPtr<LCancelArgs>::DynamicCast(listener->parameters[0]);
    ASSERT_TRUE(args);
    EXPECT_FALSE(args->cancel);
    EXPECT_FALSE(listener->parameters[1]) << "NID_DIALOG_CLOSED carries nothing";
    EXPECT_EQ(dialog->GetDialogResult(), 7);

    EXPECT_TRUE(services.closes.empty()) << "the close waits for the idle pass";
    EXPECT_FALSE(window->DoIdleWork(true));
    EXPECT_EQ(services.closes, std::vector<LONG>{7});
    EXPECT_FALSE(window->IsCloseRequested());
    window->DoIdleWork(false);
    EXPECT_EQ(services.closes, std::vector<LONG>{7}) << "one close per request";

    // A dialog inside the tree closes the window of its top-most parent.
    Log().clear();
    EXPECT_EQ(inner->Close(3), S_OK);
    EXPECT_EQ(Log(), (std::vector<std::string>{"inner NID_DIALOG_CLOSING",
                                               "inner NID_DIALOG_CLOSED (close requested)",
                                               "inner OnClosed 3"}));
    window->DoIdleWork(false);
    EXPECT_EQ(services.closes, (std::vector<LONG>{7, 3}));
}

TEST_F(DialogCloseTest, AVetoKeepsTheDialogOpenAndSendsNoClosed) {
    ASSERT_TRUE(dialog);
    listener->veto = true;
    EXPECT_EQ(dialog->Close(5), S_FALSE);
    EXPECT_EQ(Log(), std::vector<std::string>{"dialog NID_DIALOG_CLOSING"});
    EXPECT_EQ(dialog->GetDialogResult(), 5) << "the result is stored before the question";
    EXPECT_FALSE(window->IsCloseRequested());
    window->DoIdleWork(true);
    EXPECT_TRUE(services.closes.empty());

    // The close command goes through the same question, with result 2.
    window->OnCloseCommand();
    EXPECT_EQ(dialog->GetDialogResult(), 2);
    window->DoIdleWork(false);
    EXPECT_TRUE(services.closes.empty());
    listener->veto = false;
    window->OnCloseCommand();
    window->DoIdleWork(false);
    EXPECT_EQ(services.closes, std::vector<LONG>{2});
    EXPECT_EQ(Log().back(), "dialog OnClosed 2");
}

TEST_F(DialogCloseTest, TheCloseCommandOfAPlainWindowClosesItWithResultZero) {
    harness.window->OnCloseCommand();
    EXPECT_TRUE(harness.window->IsCloseRequested());
    EXPECT_TRUE(harness.services.closes.empty());
    harness.window->DoIdleWork(false);
    EXPECT_EQ(harness.services.closes, std::vector<LONG>{0});
    EXPECT_TRUE(services.closes.empty()) << "the other window stays open";

    // A later request replaces the result of one not yet run.
    EXPECT_EQ(harness.window->RequestClose(4), S_OK);
    EXPECT_EQ(harness.window->RequestClose(9), S_OK);
    harness.window->DoIdleWork(false);
    EXPECT_EQ(harness.services.closes, (std::vector<LONG>{0, 9}));

    // Without services nothing can close.
    RCPtr<LRootWindow> unattached = LRootWindow::Create(harness.renderer, nullptr);
    EXPECT_EQ(unattached->RequestClose(1), E_FAIL);
    unattached->OnCloseCommand();
    EXPECT_FALSE(unattached->IsCloseRequested());
    EXPECT_FALSE(unattached->DoIdleWork(true));
}

TEST_F(DialogCloseTest, TheIdlePassDeliversThenSendsIdleThenCloses) {
    RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    RCPtr<LNotificationDistributor> distributor(window.Get());
    recorder->RegisterForNotification(distributor, u"NID_TEST_WORK", 0);
    recorder->RegisterForNotification(distributor, u"NID_IDLE", 0);
    services.onClose = [&] { recorder->events.push_back("close"); };

    ASSERT_EQ(window->PostNamedNotification(u"NID_TEST_WORK", nullptr), S_OK);
    EXPECT_EQ(window->RequestClose(6), S_OK);
    EXPECT_FALSE(window->DoIdleWork(true));
    EXPECT_EQ(recorder->events,
              (std::vector<std::string>{"? NID_TEST_WORK", "? NID_IDLE", "close"}));

    // Without the idle flag no NID_IDLE, and no close without a request.
    recorder->events.clear();
    window->PostNamedNotification(u"NID_TEST_WORK", nullptr);
    window->PostNamedNotification(u"NID_TEST_WORK", nullptr);
    EXPECT_FALSE(window->DoIdleWork(false));
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"? NID_TEST_WORK", "? NID_TEST_WORK"}));
    EXPECT_EQ(services.closes, std::vector<LONG>{6});
}

TEST_F(DialogCloseTest, ACloseThatLetsGoOfTheWindowFinishesBeforeTheWindowGoes) {
    // As a modeless OS window does: its Close drops the application's and its own reference.
    RCPtr<LRootWindow> held = window;
    LRootWindow* raw = window.Get();
    std::vector<std::string> logInClose;
    bool aliveInClose = false;
    services.onClose = [&] {
        harness.app->RemoveRootWindow(held);
        window = nullptr;
        held = nullptr;
        aliveInClose = raw->GetRootControl() && raw->GetServices() == &services;
        logInClose = Log();
    };
    listener = nullptr;
    dialog = nullptr;
    inner = nullptr;
    raw->RequestClose(1);
    raw->DoIdleWork(false);
    EXPECT_TRUE(aliveInClose);
    EXPECT_TRUE(logInClose.empty()) << "nothing destroyed inside the close";
    EXPECT_EQ(services.closes, std::vector<LONG>{1});
    // Then the window went, and its tree with it.
    EXPECT_EQ(Log(), (std::vector<std::string>{"inner destroyed", "dialog destroyed"}));
}

} // namespace
} // namespace VX
