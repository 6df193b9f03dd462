// Hot-key tables: loading, binding, matching and handling keys; the application's table, the
// window's (reloaded with each root control) and a control's own ("LHK." properties).
#include "VXFramework/Notification/NotificationCenter.h"
#include "VXFramework/System/HotKeys.h"
#include "VXFramework/System/KeyNames.h"
#include "tests/support/ControlHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace VX {
namespace {

using test::ControlHarness;
using test::NotificationRecorder;
using test::SkinDocument;
using test::StringDocument;
using Text = StringT<WCHAR, char>;

// Records what a hot-key table hands its listener: "<command>", with "(sender)" or "(parameter)"
// added when either is not null.
class LRecordingReceiver : public LNotificationReceiver {
public:
    static RCPtr<LRecordingReceiver> Create() {
        return RCPtr<LRecordingReceiver>(new LRecordingReceiver);
    }
    HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor>& sender,
                                const RCPtr<LNotification>& notification) override {
        // The notification carries an ID, which is turned back into the command's name so that the
        // tests can compare plain strings.
        std::string event = GetNotificationName(notification->GetID()).ToNarrow().c_str();
        if (sender)
            event += " (sender)";
        if (notification->GetParameter())
            event += " (parameter)";
        events.push_back(event);
        return S_OK;
    }
    // This receiver keeps no subscriptions, so there is nothing to remove.
    HRESULT Unsubscribe(const RCPtr<LNotificationDistributor>&, const WCHAR*) override {
        return E_FAIL;
    }

    std::vector<std::string> events;
};

// A key with no sided modifiers and no repeat mark, for tests that give the code itself.
KeyCode Key(ULONG code) {
    return KeyCode{code, 0, false};
}

// The order is kept, because the tests also check that keys come back in the order they were
// bound.
std::vector<ULONG> Codes(const Array<KeyCode>& keys) {
    std::vector<ULONG> codes;
    for (ULONG i = 0; i < keys.GetCount(); ++i)
        codes.push_back(keys.GetAt(i).code);
    return codes;
}

std::string Narrow(const Text& text) {
    return text.ToNarrow().c_str();
}

TEST(HotKeyTest, KeyCodesMatchExactlyUnlessBothAreCharacters) {
    // A code holds a character in its low 16 bits or a virtual key in the 8 bits above them, with
    // flags in the top byte. 0x21740000 is virtual key 0x74 with the pressed bit 0x20 and the Ctrl
    // bit 0x01. The same number 0x74 in the low bits is the character 't', which is why 0x20740000
    // and 0x00000074 do not match.
    struct Case {
        ULONG a;
        ULONG b;
        bool match;
    } cases[] = {
        // Characters ignore Ctrl and Shift, not Alt, Cmd or the pressed bit.
        {0x41, 0x41, true},
        {0x41, 0x01000041, true},
        {0x41, 0x02000041, true},
        {0x03000041, 0x41, true},
        {0x41, 0x04000041, false},
        {0x41, 0x08000041, false},
        {0x41, 0x20000041, false},
        {0x41, 0x61, false},
        // A virtual key or the no-key bit on either side: exact.
        {0x21740000, 0x21740000, true},
        {0x21740000, 0x20740000, false},
        {0x21740000, 0x01740000, false},
        {0x20740000, 0x00000074, false},
        {0x80000000, 0x80000000, true},
        {0x80000000, 0x81000000, false},
        {0x80000041, 0x41, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LGlobalHotKeyManager::KeyCodesMatch(c.a, c.b), c.match)
            << std::hex << c.a << " " << c.b;
        // The answer must not depend on which side is the typed key and which the bound one.
        EXPECT_EQ(LGlobalHotKeyManager::KeyCodesMatch(c.b, c.a), c.match)
            << std::hex << c.b << " " << c.a;
    }
}

TEST(HotKeyTest, LoadingBindsPrefixedEntriesToTheirLastNamePart) {
    RCPtr<LGlobalHotKeyManager> keys = LGlobalHotKeyManager::Create(nullptr);
    EXPECT_EQ(keys->LoadHotKeys(nullptr, u"GHK"), E_INVALIDARG);
    // The prefix is compared with its case and must be followed by a dot, so GHKX.Skipped,
    // ghk.Lower and the bare GHK are left out. GHK.a.b binds the command b. "GHK." has an empty
    // last part, an empty key text gives no key, and 70000 does not fit the 16 bits of a
    // character; none of the three is bound.
    RCPtr<LStringTable> table = LStringTable::Create({
        // The same key text twice: the entry loaded first (in key order) keeps it.
        {u"GHK.Copy", u"Ctrl+VKEY_C"},
        {u"GHK.Duplicate", u"Ctrl+VKEY_C"},
        {u"GHKX.Skipped", u"VKEY_F1"},
        {u"ghk.Lower", u"VKEY_F2"},
        {u"GHK", u"VKEY_F3"},
        {u"GHK.a.b", u"VKEY_F4"},
        {u"GHK.", u"VKEY_F6"},
        {u"GHK.NoKey", u""},
        {u"GHK.TooLarge", u"[70000]"},
        // Two entries for one command: its keys in the order loaded.
        {u"GHK.m.Save", u"Ctrl+VKEY_S"},
        {u"GHK.n.Save", u"VKEY_F12"},
        {u"GHK.Character", u"Ctrl+z"},
        {u"LHK.Local", u"VKEY_F9"},
    });
    // Entries that cannot be bound are passed over and do not make the load fail.
    EXPECT_EQ(keys->LoadHotKeys(table, u"GHK"), S_OK);

    EXPECT_EQ(Codes(keys->GetHotKeys(u"Copy")), (std::vector<ULONG>{0x21430000}));
    // S is 0x53 and F12 is 0x7B. Both have the pressed bit, and only the first has Ctrl, so the
    // codes are 0x21530000 and 0x207B0000. GHK.m.Save sorts before GHK.n.Save, which fixes their
    // order.
    EXPECT_EQ(Codes(keys->GetHotKeys(u"Save")), (std::vector<ULONG>{0x21530000, 0x207B0000}));
    EXPECT_EQ(Codes(keys->GetHotKeys(u"b")), (std::vector<ULONG>{0x20730000}));
    // Ctrl is not kept for a character key: Ctrl+z is bound as plain 'z', 0x7A.
    EXPECT_EQ(Codes(keys->GetHotKeys(u"Character")), (std::vector<ULONG>{0x7A}));
    for (const char16_t* command : {u"Duplicate", u"Skipped", u"Lower", u"GHK", u"a.b", u"a",
                                    u"NoKey", u"TooLarge", u"Local", u""})
        EXPECT_FALSE(keys->HasHotKey(command)) << Narrow(command);
    // Checked from the side of the key as well: F6 and F3 must not be bound to an empty or odd
    // command. FindCommand gives an empty text when nothing matches.
    EXPECT_EQ(Narrow(keys->FindCommand(ParseKeyCode(u"VKEY_F6"))), "");
    EXPECT_EQ(Narrow(keys->FindCommand(ParseKeyCode(u"VKEY_F3"))), "");

    // Loading more keeps what is bound.
    EXPECT_EQ(keys->LoadHotKeys(table, u"LHK"), S_OK);
    EXPECT_TRUE(keys->HasHotKey(u"Copy"));
    EXPECT_TRUE(keys->HasHotKey(u"Local"));
    keys->RemoveAllHotKeys();
    EXPECT_TRUE(keys->IsEmpty());
    EXPECT_FALSE(keys->HasHotKey(u"Copy"));
}

TEST(HotKeyTest, BindingAndFindingKeys) {
    RCPtr<LGlobalHotKeyManager> keys = LGlobalHotKeyManager::Create(nullptr);
    EXPECT_EQ(keys->AddHotKey(Key(0x41), u""), E_INVALIDARG);
    EXPECT_EQ(keys->AddHotKey(Key(0x41), u"Letter"), S_OK);
    EXPECT_EQ(keys->AddHotKey(ParseKeyCode(u"Ctrl+VKEY_F5"), u"Refresh"), S_OK);
    // A key that matches a binding is refused, for its own command too.
    EXPECT_EQ(keys->AddHotKey(Key(0x03000041), u"Other"), E_INVALIDARG);
    EXPECT_EQ(keys->AddHotKey(Key(0x41), u"Letter"), E_INVALIDARG);
    EXPECT_FALSE(keys->HasHotKey(u"Other"));

    // An empty command stands for no match. The sided modifiers and the repeat mark are kept
    // beside the code and do not take part in the comparison, so an auto-repeated left Ctrl+F5
    // still finds Refresh. A key-up lacks the pressed bit and therefore differs from the bound
    // 0x21740000.
    struct Case {
        KeyCode typed;
        const char* command;
    } cases[] = {
        // 'A' with or without Ctrl and Shift, not with Alt, not 'a'.
        {KeyCode::FromCharacter(u'A', 0), "Letter"},
        {KeyCode::FromCharacter(u'A', Modifiers::kCtrl), "Letter"},
        {KeyCode::FromCharacter(u'A', Modifiers::kShift | Modifiers::kLeftShift), "Letter"},
        {KeyCode::FromCharacter(u'A', Modifiers::kCtrl | Modifiers::kShift), "Letter"},
        {KeyCode::FromCharacter(u'A', Modifiers::kAlt), ""},
        {KeyCode::FromCharacter(u'a', 0), ""},
        // Ctrl+F5 down and auto-repeated, with sided modifiers: found; without Ctrl, or its
        // key-up: not.
        {KeyCode::FromVirtualKey(0x74, true, false, Modifiers::kCtrl), "Refresh"},
        {KeyCode::FromVirtualKey(0x74, true, true, Modifiers::kCtrl | Modifiers::kLeftCtrl),
         "Refresh"},
        {KeyCode::FromVirtualKey(0x74, true, false, 0), ""},
        {KeyCode::FromVirtualKey(0x74, false, true, Modifiers::kCtrl), ""},
        {KeyCode::FromVirtualKey(0x74, true, false, Modifiers::kCtrl | Modifiers::kShift), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Narrow(keys->FindCommand(c.typed)), c.command) << std::hex << c.typed.code;
        const WCHAR* id = keys->FindCommandID(c.typed);
        // This compares pointers, not characters: an ID is the pointer that GetNotificationID
        // gives for the name. Without a match it is null.
        EXPECT_EQ(id, c.command[0] ? GetNotificationID(Text(c.command).c_str()) : nullptr);
    }

    EXPECT_EQ(keys->GetFirstHotKey(u"Refresh").code, 0x21740000u);
    // An unknown command and an empty one are answered alike, with the no-key code and an empty
    // list, so a caller has to compare with kNoKey rather than with 0.
    for (const char16_t* command : {u"Unbound", u""}) {
        KeyCode none = keys->GetFirstHotKey(command);
        EXPECT_EQ(none.code, KeyCode::kNoKey);
        EXPECT_EQ(none.sidedModifiers, 0u);
        EXPECT_FALSE(none.repeat);
        EXPECT_EQ(keys->GetHotKeys(command).GetCount(), 0u);
    }
}

TEST(HotKeyTest, HandledKeysGoToTheListenerAsTheirCommand) {
    RCPtr<LRecordingReceiver> listener = LRecordingReceiver::Create();
    RCPtr<LGlobalHotKeyManager> keys = LGlobalHotKeyManager::Create(listener);
    keys->AddHotKey(ParseKeyCode(u"Ctrl+VKEY_F5"), u"Refresh");
    // 1 means that the key is not bound and is still free for others; the listener hears nothing
    // of it.
    EXPECT_EQ(keys->HandleKey(ParseKeyCode(u"VKEY_F5")), 1);
    EXPECT_TRUE(listener->events.empty());
    EXPECT_EQ(keys->HandleKey(ParseKeyCode(u"Ctrl+VKEY_F5")), S_OK);
    // The event is there at once, without an idle pass, and the bare name shows that the table
    // passes neither a sender nor a parameter.
    EXPECT_EQ(listener->events, (std::vector<std::string>{"Refresh"}));

    // Without a listener a bound key is handled all the same.
    RCPtr<LGlobalHotKeyManager> silent = LGlobalHotKeyManager::Create(nullptr);
    silent->AddHotKey(Key(0x7A), u"Undo");
    // 0x0100007A is Ctrl with 'z', which matches the bound character, while 0x0400007A carries Alt
    // and does not.
    EXPECT_EQ(silent->HandleKey(Key(0x0100007A)), S_OK);
    EXPECT_EQ(silent->HandleKey(Key(0x0400007A)), 1);
}

TEST(HotKeyTest, TheApplicationsCommandsArriveThroughItsCenterAtIdle) {
    ControlHarness harness(SkinDocument(R"(<SubControl Name="root" Class="Test.Control"/>)"));
    const RCPtr<LGlobalHotKeyManager>& keys = harness.app->GetHotKeyManager();
    ASSERT_TRUE(keys);
    keys->AddHotKey(ParseKeyCode(u"Ctrl+VKEY_Q"), u"Quit");
    RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    // The subscription is made at the application's center and not at the table, since the table
    // hands its commands to the center.
    recorder->RegisterForNotification(
        RCPtr<LNotificationDistributor>(GetApplicationNotificationCenter().Get()), u"Quit", 0);
    EXPECT_EQ(keys->HandleKey(ParseKeyCode(u"Ctrl+VKEY_Q")), S_OK);
    // HandleKey has already reported the key as handled, but the command is only queued; the idle
    // pass below delivers it. Code that acts on a command must not expect it to have run when
    // HandleKey returns.
    EXPECT_TRUE(recorder->events.empty());
    harness.Idle();
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"? Quit"}));
    recorder->UnregisterAll();
}

// Three controls at the top level can each become the root. Under the first, "a" has hot keys of
// its own and "plain" has strings but no hot keys; "bare" has no strings at all.
const std::string kWindowSkin = SkinDocument(R"(
<SubControl Name="root" Class="Test.Control">
  <SubControl Name="a" Class="Test.Control"/>
  <SubControl Name="plain" Class="Test.Control"/>
</SubControl>
<SubControl Name="other" Class="Test.Control"/>
<SubControl Name="bare" Class="Test.Control"/>)");

// Strings of a root control are filed under the application and the control's name, those of a
// child under its class and name. The entries mix both prefixes on purpose, so that each table can
// be shown to leave out what belongs to the other.
const std::string kWindowStrings = StringDocument({
    {"TestApp|root",
     {{"GHK.Save", "Ctrl+VKEY_S"}, {"GHK.Help", "VKEY_F1"}, {"LHK.RootLocal", "VKEY_F2"}}},
    {"TestApp|other", {{"GHK.Print", "Ctrl+VKEY_P"}, {"GHKX.Help", "VKEY_F1"}}},
    {"Test.Control|a", {{"LHK.Apply", "Ctrl+VKEY_A"}, {"LHK.Shown", "z"}, {"GHK.Global", "x"}}},
    {"Test.Control|plain", {{"LABEL", "No keys"}}},
});

TEST(HotKeyTest, ANewRootControlEmptiesTheWindowsTableAndLoadsOnlyItsOwnEntries) {
    ControlHarness harness(kWindowSkin, u"root", kWindowStrings);
    // A reference to the window's own pointer, so the checks after each change of root control see
    // the table as it then is.
    const RCPtr<LGlobalHotKeyManager>& keys = harness.window->GetHotKeys();
    ASSERT_TRUE(keys);
    EXPECT_TRUE(keys->HasHotKey(u"Save"));
    EXPECT_TRUE(keys->HasHotKey(u"Help"));
    // RootLocal has the control prefix, and Global belongs to a child; the window takes entries
    // with its own prefix from the root control alone.
    EXPECT_FALSE(keys->HasHotKey(u"RootLocal"));
    EXPECT_FALSE(keys->HasHotKey(u"Global"));

    // A window's commands are posted to its own queue.
    RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    recorder->RegisterForNotification(RCPtr<LNotificationDistributor>(harness.window.Get()),
                                      u"Save", 0);
    EXPECT_EQ(keys->HandleKey(ParseKeyCode(u"Ctrl+VKEY_S")), S_OK);
    EXPECT_TRUE(recorder->events.empty());
    harness.Idle();
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"? Save"}));

    EXPECT_EQ(harness.window->CreateRootControl(u"other"), S_OK);
    // P is 0x50, with the pressed and Ctrl bits on top. The entry GHKX.Help in the same section is
    // left out, which is why Help is gone below even though its name appears there.
    EXPECT_EQ(Codes(keys->GetHotKeys(u"Print")), (std::vector<ULONG>{0x21500000}));
    EXPECT_FALSE(keys->HasHotKey(u"Save"));
    EXPECT_FALSE(keys->HasHotKey(u"Help"));
    // The old key is no longer handled, so a command of the former root control cannot be
    // triggered by accident.
    EXPECT_EQ(keys->HandleKey(ParseKeyCode(u"Ctrl+VKEY_S")), 1);

    // A root control without properties leaves the table empty, as does no root control.
    EXPECT_EQ(harness.window->CreateRootControl(u"bare"), S_OK);
    EXPECT_TRUE(keys->IsEmpty());
    EXPECT_EQ(harness.window->CreateRootControl(u"root"), S_OK);
    EXPECT_TRUE(keys->HasHotKey(u"Save"));
    // Taking the root control away must empty the table too, or keys would go on producing
    // commands for a control that is no longer shown.
    EXPECT_EQ(harness.window->SetRootControl(nullptr), S_OK);
    EXPECT_TRUE(keys->IsEmpty());
    recorder->UnregisterAll();
}

// The lookup of the client's flags succeeds only when the sender has a subscription for it, so the
// result code is the answer; the flags themselves are not used.
bool SubscribedToSiblingKeys(const RCPtr<LControl>& control, const RCPtr<LControl>& sender) {
    ULONG flags = 0;
    return SUCCEEDED(sender->GetClientFlags(RCPtr<LNotificationClient>(control.Get()),
                                            u"NID_SIBLING_KEY", flags));
}

// A null sender asks for the control's handler of its own notifications. The callback stays null
// when there is none, so the comparison is then false.
bool HandlesOwnSiblingKeys(const RCPtr<LControl>& control) {
    LNotificationHandler<LControl>::Callback callback = nullptr;
    ULONG flags = 0;
    control->GetHandler()->GetHandler(nullptr, u"NID_SIBLING_KEY", callback, flags);
    return callback == &LControl::OnSiblingKey;
}

TEST(HotKeyTest, AControlsOwnKeysAndItsSiblingKeySubscriptions) {
    ControlHarness harness(kWindowSkin, u"root", kWindowStrings);
    RCPtr<LControl> root = harness.Root();
    RCPtr<LControl> a = harness.Find("a");
    RCPtr<LControl> plain = harness.Find("plain");

    EXPECT_TRUE(a->HasHotKey(u"Apply"));
    EXPECT_TRUE(a->HasHotKey(u"Shown"));
    EXPECT_FALSE(a->HasHotKey(u"Global"));
    // A is 0x41 with the pressed and Ctrl bits, giving 0x21410000. Shown is bound to a character
    // and keeps the bare code 0x7A, without a pressed bit.
    EXPECT_EQ(a->GetFirstHotKey(u"Apply").code, 0x21410000u);
    EXPECT_EQ(a->GetFirstHotKey(u"Shown").code, 0x7Au);
    EXPECT_EQ(a->GetFirstHotKey(u"Global").code, KeyCode::kNoKey);
    // The text for display leaves out the VKEY_ prefix and the pressed bit, so it differs from the
    // text the key was loaded from.
    EXPECT_EQ(Narrow(KeyCodeToText(a->GetFirstHotKey(u"Apply"))), "Ctrl+A");
    EXPECT_TRUE(root->HasHotKey(u"RootLocal"));
    // Save stands in the same section as RootLocal but has the window's prefix, so it goes to the
    // window's table and not to the control's.
    EXPECT_FALSE(root->HasHotKey(u"Save"));
    EXPECT_FALSE(plain->HasHotKey(u"Apply"));

    // A child with keys listens to its parent's sibling keys and to its own; one without keys,
    // and a root (no parent), does not.
    EXPECT_TRUE(SubscribedToSiblingKeys(a, root));
    EXPECT_TRUE(HandlesOwnSiblingKeys(a));
    EXPECT_FALSE(SubscribedToSiblingKeys(plain, root));
    EXPECT_FALSE(HandlesOwnSiblingKeys(plain));
    // The root control does have a key of its own, RootLocal, so it is the missing parent and not
    // an empty table that leaves it without the handler.
    EXPECT_FALSE(HandlesOwnSiblingKeys(root));
}

} // namespace
} // namespace VX
