// The tab control: the first button in tab order selected at creation, clicks selecting by name,
// every selection sent with its page, labels among the buttons, buttons and pages in different
// orders, unknown names, missing holders and a skin applied again.
#include "VXFramework/Controls/TabControl.h"
#include "VXFramework/Controls/Button.h"
#include "tests/support/ButtonSkin.h"

#include <gtest/gtest.h>

namespace VX {
namespace {

using test::ButtonSkin;
using test::ControlHarness;
using test::NotificationRecorder;

// A button 60 x 20 at x in the button holder.
std::string TabButton(const std::string& name, int x, int tabStop) {
    return "<SubControl Name=\"" + name + "\" Class=\"Framework.Button\" TabStop=\"" +
           std::to_string(tabStop) + "\" XPositionAbs=\"" + std::to_string(x) +
           "\" XSizeAbs=\"60\" YSizeAbs=\"20\"><Skin Name=\"" + name +
           "\" LookList=\"Button\"/></SubControl>";
}

std::string Page(const std::string& name) {
    return "<SubControl Name=\"" + name +
           "\" Class=\"Test.Control\" XSizeAbs=\"400\" YSizeAbs=\"200\"><Skin Name=\"" + name +
           "\" LookList=\"Narrow\"/></SubControl>";
}

// "tabs" filling the 400 x 300 root: the button holder along the top (y 0 to 20), the page
// holder below it; either holder's element is left out when its content is null.
std::string TabSkin(const char* buttons, const char* pages) {
    std::string skin = R"(
<SubControl Name="root" Class="Test.Control" XSizeAbs="400" YSizeAbs="300">
  <Skin Name="root" LookList="Narrow"/>
  <SubControl Name="tabs" Class="Framework.TabControl" XSizeAbs="400" YSizeAbs="300">
    <Skin Name="tabs" LookList="Narrow"/>)";
    if (buttons)
        skin += R"(<SubControl Name="buttonHolder" Class="Framework.Panel" XSizeAbs="400"
            YSizeAbs="20"><Skin Name="buttonHolder" LookList="Narrow"/>)" +
                std::string(buttons) + "</SubControl>";
    if (pages)
        skin += R"(<SubControl Name="pageHolder" Class="Framework.Panel" YPositionAbs="30"
            XSizeAbs="400" YSizeAbs="200"><Skin Name="pageHolder" LookList="Narrow"/>)" +
                std::string(pages) + "</SubControl>";
    return ButtonSkin(skin + "</SubControl></SubControl>");
}

// Buttons one, two, three and the label "note" (tab stops 2, 1, 3, 4; x 0, 60, 120, 180) over
// the pages one, two, three.
const std::string kButtons =
    TabButton("one", 0, 2) + TabButton("two", 60, 1) + TabButton("three", 120, 3) + R"(
    <SubControl Name="note" Class="Framework.Label" TabStop="4" XPositionAbs="180" XSizeAbs="60"
                YSizeAbs="20"><Skin Name="note" LookList="Narrow"/>
      <CreateParamList><CreateParam ID="INITIAL_VALUE">0.5</CreateParam></CreateParamList>
    </SubControl>)";
const std::string kPages = Page("one") + Page("two") + Page("three");
const std::string kSkin = TabSkin(kButtons.c_str(), kPages.c_str());

struct Tabs {
    explicit Tabs(const std::string& skin = kSkin) : harness(skin) {
        tabs = dynamic_cast<LTabControl*>(harness.Find("tabs").Get());
        recorder->Listen(harness.Find("tabs"), {u"NID_TAB_SELECTED"});
    }
    // The buttons' values and the pages shown, in insertion order: "one=1 two=0 ..." and the
    // visible pages' names.
    std::string Values() {
        std::string out;
        for (const char* name : {"one", "two", "three"})
            if (RCPtr<LControl> button = harness.Find(std::string("tabs/buttonHolder/") + name))
                out += std::string(out.empty() ? "" : " ") + name + "=" +
                       (button->GetValue() == 1.0   ? "1"
                        : button->GetValue() == 0.0 ? "0"
                                                    : "?");
        return out;
    }
    std::string Shown() {
        std::string out;
        RCPtr<LControl> pages = harness.Find("tabs/pageHolder");
        for (ULONG i = 0; pages && i < pages->GetChildren().GetCount(); ++i)
            if (pages->GetChildren().GetAt(i)->IsVisible(false))
                out += (out.empty() ? "" : " ") +
                       std::string(pages->GetChildren().GetAt(i)->GetName().ToNarrow().c_str());
        return out;
    }
    RCPtr<LControl> Page(const char* name) {
        return harness.Find(std::string("tabs/pageHolder/") + name);
    }
    void Click(LONG x) {
        harness.Press(x, 10);
        harness.Release(x, 10);
    }

    ControlHarness harness;
    LTabControl* tabs = nullptr;
    RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
};

TEST(TabControlTest, ClicksSelectByNameAndEverySelectionIsSent) {
    Tabs t;
    ASSERT_NE(t.tabs, nullptr);
    // The first button in tab order: "two" (tab stop 1, inserted second).
    EXPECT_EQ(t.tabs->GetSelectedName(), u"two");
    EXPECT_EQ(t.tabs->GetSelectedIndex(), 1);
    EXPECT_EQ(t.Values(), "one=0 two=1 three=0");
    EXPECT_EQ(t.Shown(), "two");
    EXPECT_EQ(t.tabs->GetTabCount(), 3);
    EXPECT_EQ(t.tabs->GetSelectedPage(), t.Page("two"));
    EXPECT_EQ(t.tabs->GetPageByName(u"three"), t.Page("three"));
    EXPECT_EQ(t.tabs->GetPage(0), t.Page("one"));
    EXPECT_FALSE(t.tabs->GetPage(3));
    EXPECT_FALSE(t.tabs->GetPage(-1));
    EXPECT_FALSE(t.tabs->GetPageByName(u"TWO"));

    t.Click(130);
    EXPECT_EQ(t.Values(), "one=0 two=0 three=1");
    EXPECT_EQ(t.Shown(), "three");
    // The selected tab clicked again is selected and sent again.
    t.Click(130);
    EXPECT_EQ(t.Shown(), "three");
    EXPECT_EQ(t.recorder->events,
              (std::vector<std::string>{"tabs NID_TAB_SELECTED", "tabs NID_TAB_SELECTED"}));
    ASSERT_EQ(t.recorder->parameters.size(), 2u);
    EXPECT_EQ(t.recorder->parameters[0].Get(), t.Page("three").Get());
    EXPECT_EQ(t.recorder->parameters[1].Get(), t.Page("three").Get());

    // By index in tab order: 0 the label (not focusable, so first), 1 "two", 2 "one", 3 "three".
    EXPECT_EQ(t.tabs->SelectTabByIndex(2), S_OK);
    EXPECT_EQ(t.tabs->GetSelectedName(), u"one");
    EXPECT_EQ(t.Shown(), "one");
    for (LONG bad : {-1, 4, 100})
        EXPECT_EQ(t.tabs->SelectTabByIndex(bad), E_FAIL) << bad;
    EXPECT_EQ(t.tabs->GetSelectedName(), u"one");
}

TEST(TabControlTest, ALabelAmongTheButtonsIsNoTabAndNeverSubscribedOrSet) {
    Tabs t;
    RCPtr<LControl> note = t.harness.Find("tabs/buttonHolder/note");
    ASSERT_TRUE(note);
    t.Click(190);
    EXPECT_TRUE(t.recorder->events.empty());
    EXPECT_EQ(t.tabs->GetSelectedName(), u"two");
    EXPECT_EQ(note->GetValue(), 0.5);
    // Index 0 in tab order is the label (not focusable): its name is selected, which no button
    // and no page has.
    EXPECT_EQ(t.tabs->SelectTabByIndex(0), S_OK);
    EXPECT_EQ(t.tabs->GetSelectedName(), u"note");
    // A tab is a button: the label's name names none.
    EXPECT_EQ(t.tabs->GetSelectedIndex(), -1);
    EXPECT_EQ(t.tabs->IndexOfTab(u"note"), -1);
    EXPECT_EQ(t.tabs->IndexOfTab(u"three"), 2);
    EXPECT_EQ(note->GetValue(), 0.5);
    EXPECT_EQ(t.Values(), "one=0 two=0 three=0");
    EXPECT_EQ(t.Shown(), "");
    EXPECT_FALSE(t.tabs->GetSelectedPage());
    EXPECT_FALSE(t.tabs->GetPageByName(u"note"));
}

TEST(TabControlTest, AnUnknownNameHidesEveryPageAndSendsNoPage) {
    Tabs t;
    EXPECT_EQ(t.tabs->SelectTab(u"missing"), S_OK);
    EXPECT_EQ(t.tabs->GetSelectedName(), u"missing");
    EXPECT_EQ(t.tabs->GetSelectedIndex(), -1);
    EXPECT_EQ(t.Values(), "one=0 two=0 three=0");
    EXPECT_EQ(t.Shown(), "");
    ASSERT_EQ(t.recorder->events, (std::vector<std::string>{"tabs NID_TAB_SELECTED"}));
    EXPECT_FALSE(t.recorder->parameters[0]);
    // Names compare exactly.
    EXPECT_EQ(t.tabs->SelectTab(u"One"), S_OK);
    EXPECT_EQ(t.Shown(), "");
}

TEST(TabControlTest, PagesFollowTheNameAndTheSelectedPageTheButtonsPosition) {
    // Buttons a, b, c over the pages c, a, b.
    const std::string buttons =
        TabButton("a", 0, 1) + TabButton("b", 60, 2) + TabButton("c", 120, 3);
    const std::string pages = Page("c") + Page("a") + Page("b");
    Tabs t(TabSkin(buttons.c_str(), pages.c_str()));
    EXPECT_EQ(t.Shown(), "a");
    t.Click(70);
    EXPECT_EQ(t.Shown(), "b");
    EXPECT_EQ(t.tabs->GetSelectedIndex(), 1);
    // The page at the button's position, not the one shown.
    EXPECT_EQ(t.tabs->GetSelectedPage(), t.Page("a"));
    EXPECT_EQ(t.tabs->GetPageByName(u"c"), t.Page("b"));
    ASSERT_EQ(t.recorder->parameters.size(), 1u);
    EXPECT_EQ(t.recorder->parameters[0].Get(), t.Page("a").Get());
}

// The creator's steps by hand, so that Initialize's result can be read.
HRESULT InitializeResult(ControlHarness& harness, RCPtr<LTabControl>& tabs) {
    RCPtr<LControlDescriptor> descriptor = harness.factory->FindTopLevelDescriptor(u"late");
    tabs = RCPtr<LTabControl>(new LTabControl(harness.Root(), descriptor->name));
    tabs->ApplyDescriptor(descriptor);
    tabs->CreateChildren(descriptor);
    return tabs->Initialize();
}

// The skin's "tabs" again as the top-level "late", made by the test.
std::string WithLate(const std::string& skin) {
    std::string late = skin.substr(skin.find("<SubControl Name=\"tabs\""));
    late = late.substr(0, late.rfind("</SubControl>"));
    late.replace(late.find("Name=\"tabs\""), 11, "Name=\"late\"");
    std::string document = skin;
    document.insert(document.find("</SubControl>", document.rfind("</SubControl></SubControl>")) +
                        std::string("</SubControl></SubControl>").size(),
                    late);
    return document;
}

TEST(TabControlTest, MissingOrEmptyHoldersFailTheCreation) {
    const std::string pages = Page("one");
    const std::string button = TabButton("one", 0, 1);
    struct Case {
        const char* what;
        const char* buttons;
        const char* pages;
        bool buttonSet;
        HRESULT selectTab;
    } cases[] = {
        {"empty button holder", "", pages.c_str(), false, S_OK},
        {"no button holder", nullptr, pages.c_str(), false, E_FAIL},
        {"no page holder", button.c_str(), nullptr, true, E_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ControlHarness harness(WithLate(TabSkin(c.buttons, c.pages)));
        RCPtr<LTabControl> tabs;
        EXPECT_EQ(InitializeResult(harness, tabs), E_FAIL);
        EXPECT_EQ(tabs->GetTabCount(), c.pages ? 1 : 0);
        EXPECT_EQ(tabs->GetSelectedIndex(), -1);
        EXPECT_EQ(tabs->GetSelectedName(), u"");
        // Without a page holder the buttons have changed already.
        if (c.buttonSet) {
            EXPECT_EQ(tabs->FindChild(u"buttonHolder")->FindChild(u"one")->GetValue(), 1.0);
        }
        EXPECT_EQ(tabs->SelectTab(u"one"), c.selectTab);
        tabs->Close();
    }
    ControlHarness harness(WithLate(kSkin));
    RCPtr<LTabControl> tabs;
    EXPECT_EQ(InitializeResult(harness, tabs), S_OK);
    tabs->Close();
}

TEST(TabControlTest, ASkinAppliedAgainKeepsTheSelection) {
    Tabs t;
    t.Click(10);
    ASSERT_EQ(t.Shown(), "one");
    EXPECT_EQ(t.harness.Reskin(kSkin), S_OK);
    EXPECT_EQ(t.tabs->GetSelectedName(), u"one");
    EXPECT_EQ(t.Values(), "one=1 two=0 three=0");
    EXPECT_EQ(t.Shown(), "one");
    // The clicks still select.
    t.Click(130);
    EXPECT_EQ(t.Shown(), "three");
}

} // namespace
} // namespace VX
