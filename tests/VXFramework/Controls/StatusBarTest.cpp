// The status bar: posted texts of one idle period show only the last, a direct text after a
// posted one wins, a skin without "label1", the bar going with the last outside reference, and a
// worker thread posting while the UI thread runs idle passes.
#include "VXFramework/Controls/StatusBar.h"
#include "tests/support/ControlHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace VX {
namespace {

using test::ControlHarness;
using test::SkinDocument;

// A status bar that counts the living ones.
class CountedStatusBar : public LStatusBar {
public:
    CountedStatusBar(const RCPtr<LControl>& parent, const Text& name) : LStatusBar(parent, name) {
        ++Live();
    }
    static int& Live() {
        static int live = 0;
        return live;
    }

protected:
    ~CountedStatusBar() override { --Live(); }
};

// "status" with its label (default text "Ready"); the top-level "plain" without one and
// "counted" (a counting bar) are made by the tests.
const std::string kSkin = SkinDocument(
    R"(
<SubControl Name="root" Class="Test.Control">
  <Skin Name="root" LookList="Narrow"/>
  <SubControl Name="status" Class="Framework.StatusBar" YPositionAbs="280" XSizeAbs="400"
              YSizeAbs="20">
    <SubControl Name="label1" Class="Framework.Label" XSizeAbs="400" YSizeAbs="20">
      <Skin Name="label1" LookList="Plain"/>
    </SubControl>
  </SubControl>
</SubControl>
<SubControl Name="plain" Class="Framework.StatusBar" XSizeAbs="400" YSizeAbs="20"/>
<SubControl Name="counted" Class="Test.CountedStatusBar" XSizeAbs="400" YSizeAbs="20">
  <SubControl Name="label1" Class="Framework.Label" XSizeAbs="400" YSizeAbs="20"/>
</SubControl>)");

const std::string kStrings =
    test::StringDocument({{"Framework.StatusBar|label1", {{"LABEL", "Ready"}}}});

struct StatusFixture {
    StatusFixture()
        : harness(kSkin, u"root", kStrings),
          bar(dynamic_cast<LStatusBar*>(harness.Find("status").Get())) {}
    std::string Shown() const {
        return harness.Find("status/label1")->GetText().ToNarrow().c_str();
    }
    RCPtr<LControl> Make(const char16_t* name) {
        return harness.factory->CreateControl(harness.factory->FindTopLevelDescriptor(name),
                                              harness.Root());
    }

    ControlHarness harness;
    LStatusBar* bar;
};

TEST(StatusBarTest, OfTheTextsPostedBetweenIdlePassesOnlyTheLastShows) {
    StatusFixture fixture;
    ASSERT_NE(fixture.bar, nullptr);
    EXPECT_TRUE(fixture.bar->IsNotFocusable(false));
    for (const char16_t* text : {u"A", u"B", u"C"})
        EXPECT_EQ(fixture.bar->PostText(text), S_OK);
    EXPECT_EQ(fixture.Shown(), "Ready");
    fixture.harness.Idle();
    EXPECT_EQ(fixture.Shown(), "C");
    // A direct text delivers the pending one first, then replaces it; the window repaints.
    fixture.harness.services.invalidations.clear();
    fixture.bar->PostText(u"A");
    EXPECT_EQ(fixture.bar->SetText(u"B"), S_OK);
    EXPECT_EQ(fixture.Shown(), "B");
    EXPECT_FALSE(fixture.harness.services.invalidations.empty());
    fixture.harness.Idle();
    EXPECT_EQ(fixture.Shown(), "B");
}

TEST(StatusBarTest, TheLabelsDefaultTextAndABarWithoutLabel) {
    StatusFixture fixture;
    EXPECT_EQ(fixture.bar->GetLabelText(), u"Ready");
    RCPtr<LControl> plain = fixture.Make(u"plain");
    auto* bar = dynamic_cast<LStatusBar*>(plain.Get());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->PostText(u"A"), S_OK);
    fixture.harness.Idle();
    EXPECT_EQ(bar->SetText(u"B"), S_OK);
    EXPECT_TRUE(bar->GetLabelText().IsEmpty());
    plain->Close();
}

TEST(StatusBarTest, TheBarGoesWithTheLastOutsideReference) {
    {
        StatusFixture fixture;
        fixture.harness.factory->RegisterControlCreateFunction(u"Test.CountedStatusBar",
                                                               ControlCreator<CountedStatusBar>);
        RCPtr<LControl> counted = fixture.Make(u"counted");
        ASSERT_EQ(CountedStatusBar::Live(), 1);
        dynamic_cast<LStatusBar*>(counted.Get())->PostText(u"pending");
        // Out of the window, then the last outside reference goes: the queue's link to the
        // bar itself does not keep it.
        fixture.harness.Root()->RemoveChild(counted);
        fixture.harness.Idle();
        EXPECT_FALSE(counted->GetParent());
        counted = nullptr;
        EXPECT_EQ(CountedStatusBar::Live(), 0);
        // And one still in the window goes with it.
        counted = fixture.Make(u"counted");
        counted = nullptr;
        EXPECT_EQ(CountedStatusBar::Live(), 1);
    }
    EXPECT_EQ(CountedStatusBar::Live(), 0);
}

TEST(StatusBarTest, AWorkerPostsWhileTheUIThreadRunsIdlePasses) {
    StatusFixture fixture;
    constexpr int kTexts = 2000;
    RCPtr<LControl> held(fixture.bar);
    std::atomic<bool> done{false};
    std::thread worker([bar = fixture.bar, &done] {
        for (int i = 1; i <= kTexts; ++i)
            bar->PostText(StringT<WCHAR, char>(std::to_string(i).c_str()));
        done = true;
    });
    // Idle passes until the worker is done and its last text shows.
    std::string last = std::to_string(kTexts);
    int passes = 0;
    while (!done || fixture.Shown() != last) {
        fixture.harness.Idle();
        ++passes;
    }
    worker.join();
    EXPECT_EQ(fixture.Shown(), last);
    EXPECT_GT(passes, 0);
}

} // namespace
} // namespace VX
