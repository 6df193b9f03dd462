// The buffer-size panel on a skin of its own: the powers-of-two list in the combo box, the linear
// list on the slider with its step buttons, sizes from the device shown without being sent, the
// list's closed forms against the plain stepping they stand for (random ranges and the whole
// 32-bit range), and ranges that must be refused.
#include "UI/Common/BufferSizePanel.h"

#include "VXFramework/Controls/Button.h"
#include "VXFramework/Controls/ComboBox.h"
#include "VXFramework/Controls/ListBox.h"
#include "VXFramework/Controls/Slider.h"
#include "VXFramework/ObjectBase/Holder.h"
#include "tests/support/ButtonSkin.h"
#include "tests/support/ControlHarness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace VX {
namespace {

using test::ControlHarness;
using test::NotificationRecorder;
using Text = StringT<WCHAR, char>;

// Writes one control with a skin entry of the same name. The text in "inside" goes between that
// entry and the closing tag, which is how parts are nested. Nothing is escaped, so "place" must be
// finished attributes and "inside" finished markup.
std::string Part(const char* name, const char* cls, const char* place,
                 const char* lookList = "Narrow", const std::string& inside = {}) {
    return std::string("<SubControl Name=\"") + name + "\" Class=\"" + cls + "\" " + place +
           "><Skin Name=\"" + name + "\" LookList=\"" + lookList + "\"/>" + inside +
           "</SubControl>\n";
}

// "panel" holds the seven parts: the combo box at (10, 10), the captions, the value label, the
// minus and plus buttons at (10, 70) and (40, 70), and the slider at (70, 70), 220 x 20, whose
// track runs 200 pixels. "bare" is a panel without parts.
std::string PanelSkin() {
    // The skin is put together from the inside out, since Part takes its children as finished
    // text: first the item, then the list box around it, and later the combo box around both.
    const std::string list = Part(
        "listBox", "Framework.ListBox",
        R"(TabStop="1" ClipToParent="False" XSizeAbs="100" YSizeAbs="20")", "Narrow",
        Part("templateItem", "Framework.ListBoxItem",
             R"(TabStop="-1" XSizeToControl="Client" XSizeRel="1" XSizeAbs="0" YSizeAbs="20")"));
    // The end marker stands at 200 because the slider is 220 wide and the thumb 20, which leaves
    // 200 pixels of travel.
    const std::string markers =
        Part("thumbStart", "Framework.Button", R"(XSizeAbs="20" YSizeAbs="20")", "Button") +
        Part("thumbEnd", "Framework.Button", R"(XPositionAbs="200" XSizeAbs="20" YSizeAbs="20")",
             "Button");
    const std::string parts =
        Part("comboBoxBuffer", "Framework.ComboBox",
             R"(TabStop="1" XPositionAbs="10" YPositionAbs="10" XSizeAbs="100" YSizeAbs="20")",
             "Narrow", list) +
        Part("labelBufferSize", "Framework.Label",
             R"(XPositionAbs="120" YPositionAbs="10" XSizeAbs="100" YSizeAbs="20")") +
        Part("labelBufferSizePow2", "Framework.Label",
             R"(XPositionAbs="120" YPositionAbs="40" XSizeAbs="100" YSizeAbs="20")") +
        Part("labelValue", "Framework.Label",
             R"(XPositionAbs="230" YPositionAbs="40" XSizeAbs="60" YSizeAbs="20")") +
        Part("buttonDec", "Framework.Button",
             R"(XPositionAbs="10" YPositionAbs="70" XSizeAbs="20" YSizeAbs="20")", "Button") +
        Part("buttonInc", "Framework.Button",
             R"(XPositionAbs="40" YPositionAbs="70" XSizeAbs="20" YSizeAbs="20")", "Button") +
        Part("slider", "Framework.Slider",
             R"(XPositionAbs="70" YPositionAbs="70" XSizeAbs="220" YSizeAbs="20")", "Button",
             markers);
    // "bare" starts at 150, below the 120 that "panel" takes up, so clicks meant for one cannot
    // land on the other.
    return test::ButtonSkin("<SubControl Name=\"root\" Class=\"Test.Control\"><Skin Name=\"root\" "
                            "LookList=\"Narrow\"/>" +
                            Part("panel", "ControlPanel.Panel.BufferSize",
                                 R"(XSizeAbs="300" YSizeAbs="120")", "Narrow", parts) +
                            Part("bare", "ControlPanel.Panel.BufferSize",
                                 R"(YPositionAbs="150" XSizeAbs="300" YSizeAbs="50")") +
                            "</SubControl>");
}

// An empty list passes a count of 0, for which data() may be null. The refused ranges below
// include that case.
Variant List(std::initializer_list<Variant> elements) {
    std::vector<Variant> items(elements);
    Variant list;
    list.SetElements(items.data(), static_cast<ULONG>(items.size()));
    return list;
}

Variant Int(std::int32_t value) {
    Variant v;
    v.SetInt(value);
    return v;
}

// The bounds travel as signed 32-bit values, so a maximum of 4294967295 goes in as -1 and the
// panel has to read it back as unsigned. The granularity stays signed, because there -1 asks for
// doubling.
Variant Range(ULONG minimum, ULONG maximum, LONG granularity) {
    return List({Int(static_cast<std::int32_t>(minimum)), Int(static_cast<std::int32_t>(maximum)),
                 Int(granularity)});
}

// The harness with the panel class registered before the root is made.
struct Rig {
    Rig() : harness(PanelSkin(), u"") {
        harness.factory->RegisterControlCreateFunction(u"ControlPanel.Panel.BufferSize",
                                                       ControlCreator<LBufferSizePanel>);
        harness.window->CreateRootControl(u"root");
        // The lookups need the finished tree, so they follow CreateRootControl. A part that is
        // missing or of another class leaves its pointer null.
        panel = RCPtr<LBufferSizePanel>::DynamicCast(harness.Find("panel"));
        bare = RCPtr<LBufferSizePanel>::DynamicCast(harness.Find("bare"));
        combo = RCPtr<LComboBox>::DynamicCast(harness.Find("panel/comboBoxBuffer"));
        slider = RCPtr<LSlider>::DynamicCast(harness.Find("panel/slider"));
        // Requests are recorded from "panel" alone; sizes set on "bare" do not show up in Sent().
        recorder->Listen(harness.Find("panel"), {u"NID_BUFFER_SIZE_CHANGE"});
    }

    // The sizes sent so far, taken out of the record.
    std::vector<LONG> Sent() {
        // A parameter that holds no LONG is listed as -12345, so a wrong kind of notification
        // fails a comparison instead of being passed over.
        std::vector<LONG> sizes;
        for (const RCPtr<LRefCountedObject>& parameter : recorder->parameters) {
            auto* holder = dynamic_cast<LHolder<LONG>*>(parameter.Get());
            sizes.push_back(holder ? holder->GetValue() : -12345);
        }
        // Emptying the record makes each call cover the time since the last one. An empty result
        // therefore says that nothing was sent since the previous check, not since the start of
        // the test.
        recorder->events.clear();
        recorder->parameters.clear();
        return sizes;
    }

    // The part must exist: the pointer that Find returns is used without a check.
    Text Shown(const char* part) const {
        return harness.Find(std::string("panel/") + part)->GetText();
    }
    bool Visible(const char* part) const {
        return harness.Find(std::string("panel/") + part)->IsVisible(false);
    }
    std::vector<std::string> ComboItems() const {
        std::vector<std::string> items;
        for (LONG i = 0; i < static_cast<LONG>(combo->GetListBox()->GetItemCount()); ++i)
            items.push_back(combo->GetItemData(i)->ToString().ToNarrow().c_str());
        return items;
    }
    // A click on a step button: pressed and released at once.
    void Click(const char* button) {
        // Of the button's rectangle just the origin is kept. Five pixels further in lies well
        // inside a button of 20 by 20.
        const PointT<double> at = harness.Find(std::string("panel/") + button)->GetRectInRoot();
        harness.Press(static_cast<LONG>(at.x) + 5, static_cast<LONG>(at.y) + 5);
        harness.Release(static_cast<LONG>(at.x) + 5, static_cast<LONG>(at.y) + 5);
    }
    PointT<double> ThumbCentre() const {
        // The thumb is 20 by 20, so 10 each way from its corner is the centre.
        const PointT<double> at = slider->GetThumb()->GetRectInRoot();
        return {at.x + 10, at.y + 10};
    }

    // Members are destroyed from the last to the first, so the recorder and the control references
    // go before the harness that owns the window.
    ControlHarness harness;
    RCPtr<LBufferSizePanel> panel;
    RCPtr<LBufferSizePanel> bare;
    RCPtr<LComboBox> combo;
    RCPtr<LSlider> slider;
    RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
};

// The two groups are opposites and together make up the seven parts, so a part left visible from
// the other kind of list is caught. Note the captions: labelBufferSizePow2 shows with the linear
// parts and labelBufferSize with the combo box.
void ExpectLinearParts(Rig& rig, bool linear) {
    for (const char* part :
         {"slider", "buttonInc", "buttonDec", "labelValue", "labelBufferSizePow2"})
        EXPECT_EQ(rig.Visible(part), linear) << part;
    for (const char* part : {"comboBoxBuffer", "labelBufferSize"})
        EXPECT_EQ(rig.Visible(part), !linear) << part;
}

TEST(BufferSizePanelTest, StartsWithTheOneEntryListInThePowersOfTwoParts) {
    Rig rig;
    ASSERT_TRUE(rig.panel && rig.combo && rig.slider);
    EXPECT_FALSE(rig.panel->IsLinear());
    // Before the device names a range, the panel works on [0, 0], which is a list with the single
    // entry 0 and so counts as not linear.
    EXPECT_EQ(rig.ComboItems(), std::vector<std::string>{"0"});
    EXPECT_EQ(rig.combo->GetSelectedIndex(), 0);
    EXPECT_EQ(rig.Shown("labelValue"), Text(u"0"));
    ExpectLinearParts(rig, false);
    for (const char* button : {"buttonInc", "buttonDec"}) {
        auto* step = dynamic_cast<LButton*>(rig.harness.Find(std::string("panel/") + button).Get());
        EXPECT_TRUE(step->GetAutoRepeat());
        EXPECT_DOUBLE_EQ(step->repeatInterval, 0.25);
        EXPECT_DOUBLE_EQ(step->repeatDelay, 0.3);
    }
    EXPECT_TRUE(rig.slider->IsQuadratic());
    EXPECT_TRUE(rig.slider->sendFinalValueAtDragEnd);
    EXPECT_TRUE(rig.Sent().empty());
}

TEST(BufferSizePanelTest, PowersOfTwoListsFillTheComboBoxAndAChoiceIsSentOnce) {
    Rig rig;
    // 100 doubles to 200, 400 and 800; the next step, 1600, would pass the maximum, so the maximum
    // 1000 itself closes the list although it is no doubling of 100.
    EXPECT_EQ(rig.panel->SetBufferSizeRange(Range(100, 1000, -1)), S_OK);
    EXPECT_EQ(rig.ComboItems(), (std::vector<std::string>{"100", "200", "400", "800", "1000"}));
    EXPECT_EQ(rig.panel->SetBufferSizeRange(Range(64, 4096, -1)), S_OK);
    EXPECT_EQ(rig.ComboItems(),
              (std::vector<std::string>{"64", "128", "256", "512", "1024", "2048", "4096"}));
    ExpectLinearParts(rig, false);
    EXPECT_TRUE(rig.Sent().empty());
    // The user's choice of 512: one request, whatever the panel's controls echo meanwhile.
    rig.combo->SetSelectedIndex(3);
    EXPECT_EQ(rig.Sent(), std::vector<LONG>{512});
    EXPECT_EQ(rig.panel->GetCurrentIndex(), 3u);
    // The answer 1 means that the range or size is what the panel already has; S_OK means that
    // something changed.
    EXPECT_EQ(rig.panel->SetBufferSizeRange(Range(64, 4096, -1)), 1);
    // The device's own size moves the selection and sends nothing.
    EXPECT_EQ(rig.panel->SetBufferSize(2048), S_OK);
    EXPECT_EQ(rig.combo->GetSelectedIndex(), 5);
    EXPECT_EQ(rig.panel->SetBufferSize(2048), 1);
    EXPECT_TRUE(rig.Sent().empty());
}

// A new powers-of-two range renames the combo box's items in place; naming the selected item
// makes the combo box select the last item of that text, which may be a later one still holding
// the old list's text. The device's range is shown, nothing is sent.
TEST(BufferSizePanelTest, ANewRangeFromTheDeviceSendsNothing) {
    // The old size is carried over to the first new entry that is not smaller. 64 lies below the
    // new minimum and becomes 128; 256 is also in the new list and stays; 96 from the linear list
    // lies between 64 and 128 and becomes 128.
    const struct {
        Variant before;
        ULONG size;
        Variant after;
        const char* shown;
    } cases[] = {
        {Range(64, 4096, -1), 64, Range(128, 8192, -1), "128"},
        {Range(64, 4096, -1), 256, Range(32, 1024, -1), "256"},
        {Range(64, 4096, 32), 96, Range(64, 4096, -1), "128"},
        {Range(100, 1000, -1), 200, Range(200, 200, 0), "200"},
    };
    for (const auto& c : cases) {
        Rig rig;
        ASSERT_EQ(rig.panel->SetBufferSizeRange(c.before), S_OK);
        rig.panel->SetBufferSize(c.size);
        // Drops whatever the preparation recorded, so the check below covers the new range alone.
        rig.Sent();
        EXPECT_EQ(rig.panel->SetBufferSizeRange(c.after), S_OK);
        EXPECT_EQ(rig.Shown("labelValue"), Text(c.shown)) << c.shown;
        EXPECT_EQ(rig.combo->GetText(), Text(c.shown)) << c.shown;
        EXPECT_TRUE(rig.Sent().empty()) << c.shown;
    }
}

TEST(BufferSizePanelTest, LinearListsStepWithTheButtonsAndShowDeviceSizesWithoutSending) {
    Rig rig;
    EXPECT_EQ(rig.panel->SetBufferSize(256), 1); // [0, 0]: one entry, already selected
    ASSERT_EQ(rig.panel->SetBufferSizeRange(Range(64, 4096, -1)), S_OK);
    ASSERT_EQ(rig.panel->SetBufferSize(256), S_OK);
    // The selection moves to the first new entry at least the old size.
    ASSERT_EQ(rig.panel->SetBufferSizeRange(Range(64, 4096, 32)), S_OK);
    ExpectLinearParts(rig, true);
    EXPECT_EQ(rig.slider->GetRangeMin(), 0);
    // (4096 - 64) / 32 is 126, the last index, so the list has 127 entries and one page is 1/127
    // of the track.
    EXPECT_EQ(rig.slider->GetRangeMax(), 126);
    EXPECT_DOUBLE_EQ(rig.slider->pageStep, 1.0 / 127);
    // 256 is entry (256 - 64) / 32 = 6.
    EXPECT_EQ(rig.panel->GetCurrentIndex(), 6u);
    // The slider is quadratic, so its raw value is not the index divided by 126 and has to be
    // converted before it can be compared.
    EXPECT_DOUBLE_EQ(rig.slider->ValueFromNormalized(rig.slider->GetValue()), 6);
    EXPECT_EQ(rig.Shown("labelValue"), Text(u"256"));
    EXPECT_TRUE(rig.Sent().empty());

    rig.Click("buttonInc");
    EXPECT_EQ(rig.Sent(), std::vector<LONG>{288});
    EXPECT_EQ(rig.Shown("labelValue"), Text(u"288"));
    rig.Click("buttonDec");
    EXPECT_EQ(rig.Sent(), std::vector<LONG>{256});

    // A size between two entries shows the next larger one; nothing is sent.
    EXPECT_EQ(rig.panel->SetBufferSize(300), S_OK);
    EXPECT_EQ(rig.Shown("labelValue"), Text(u"320"));
    EXPECT_EQ(rig.panel->GetCurrentIndex(), 8u);
    // The size now selected is 320, not the 300 asked for, so naming 320 changes nothing.
    EXPECT_EQ(rig.panel->SetBufferSize(320), 1);
    EXPECT_TRUE(rig.Sent().empty());

    // Held plus: a step at the press, the next after 0.3 s, then one every 0.25 s.
    const PointT<double> plus = rig.harness.Find("panel/buttonInc")->GetRectInRoot();
    const LONG x = static_cast<LONG>(plus.x) + 5;
    const LONG y = static_cast<LONG>(plus.y) + 5;
    rig.harness.Press(x, y);
    // The entry at index k holds the count after (k + 1) * 50 ms, since the count is taken after
    // the step.
    std::vector<size_t> countAt;
    for (ULONG t = 0; t < 1000; t += 50) {
        rig.harness.Step(50);
        countAt.push_back(rig.recorder->events.size());
    }
    rig.harness.Release(x, y);
    EXPECT_EQ(countAt[4], 1u) << "before 0.3 s";      // 250 ms
    EXPECT_EQ(countAt[5], 2u) << "at 0.3 s";          // 300 ms
    EXPECT_EQ(countAt[9], 2u) << "before 0.55 s";     // 500 ms
    EXPECT_EQ(countAt[10], 3u) << "at 0.55 s";        // 550 ms
    EXPECT_EQ(countAt[19], 4u) << "at 0.8 s, to 1 s"; // 1000 ms
    // From 320 the press itself gives 352, and the three repeats at 0.3, 0.55 and 0.8 s give 384,
    // 416 and 448.
    EXPECT_EQ(rig.Sent(), (std::vector<LONG>{352, 384, 416, 448}));
}

TEST(BufferSizePanelTest, TheEndsOfTheListChangeNothingAndSendNothing) {
    Rig rig;
    ASSERT_EQ(rig.panel->SetBufferSizeRange(Range(64, 4096, 32)), S_OK);
    EXPECT_EQ(rig.panel->GetCurrentIndex(), 0u);
    rig.Click("buttonDec");
    EXPECT_EQ(rig.panel->GetCurrentIndex(), 0u);
    // A size above the maximum is accepted and selects the last entry, here 126, which shows 4096
    // and not 5000.
    EXPECT_EQ(rig.panel->SetBufferSize(5000), S_OK);
    EXPECT_EQ(rig.panel->GetCurrentIndex(), 126u);
    EXPECT_EQ(rig.Shown("labelValue"), Text(u"4096"));
    rig.Click("buttonInc");
    EXPECT_EQ(rig.panel->GetCurrentIndex(), 126u);
    EXPECT_TRUE(rig.Sent().empty());
}

TEST(BufferSizePanelTest, ADragSendsOnlyTheFinalEntryAndAPageStepSendsOnce) {
    Rig rig;
    ASSERT_EQ(rig.panel->SetBufferSizeRange(Range(64, 4096, 32)), S_OK);
    const PointT<double> start = rig.ThumbCentre();
    const LONG y = static_cast<LONG>(start.y);
    rig.harness.Press(static_cast<LONG>(start.x), y);
    std::vector<std::u16string> labels;
    // Thirty moves of 4 pixels take the thumb 120 pixels along its 200 pixels of travel, still
    // short of the end.
    for (LONG dx = 4; dx <= 120; dx += 4) {
        rig.harness.Move(static_cast<LONG>(start.x) + dx, y, 1);
        labels.push_back(rig.Shown("labelValue").c_str());
    }
    EXPECT_TRUE(rig.recorder->events.empty()) << "nothing sent while the thumb moves";
    EXPECT_NE(labels.front(), labels.back()) << "the value label follows the thumb";
    rig.harness.Release(static_cast<LONG>(start.x) + 120, y);
    // The final size is taken from the panel and not computed here, because the slider is
    // quadratic. What is fixed is that it is above the minimum, that it is sent once, and that the
    // label shows the same number.
    const ULONG final = rig.panel->IndexToSize(rig.panel->GetCurrentIndex());
    EXPECT_GT(final, 64u);
    EXPECT_EQ(rig.Sent(), std::vector<LONG>{static_cast<LONG>(final)});
    EXPECT_EQ(rig.Shown("labelValue"), Text(std::to_string(final).c_str()));
    EXPECT_FALSE(rig.slider->IsDragging());

    // A click on the track pages by one entry's share of the track: between two entries, it
    // lands on one and sends its size once.
    const ULONG before = rig.panel->GetCurrentIndex();
    const PointT<double> track = rig.slider->GetRectInRoot();
    // 215 is to the right of the thumb, whose left edge was dragged about 120 pixels, so the click
    // pages upwards, by one entry.
    rig.harness.Press(static_cast<LONG>(track.x) + 215, static_cast<LONG>(track.y) + 5);
    rig.harness.Release(static_cast<LONG>(track.x) + 215, static_cast<LONG>(track.y) + 5);
    EXPECT_EQ(rig.panel->GetCurrentIndex(), before + 1);
    EXPECT_EQ(rig.Sent(), std::vector<LONG>{static_cast<LONG>(rig.panel->IndexToSize(before + 1))});
}

// The list as the device's range defines it, by stepping from the minimum.
struct SteppedList {
    ULONG minimum, maximum;
    LONG granularity;

    // The sum is kept in 64 bits: 0x80000000 doubled is 0x100000000, which is then held to the
    // maximum, whereas in 32 bits it would become 0 and the stepping would start over.
    std::uint64_t Next(std::uint64_t s) const {
        s = granularity == -1 ? s * 2 : s + static_cast<std::uint64_t>(granularity);
        return s < maximum ? s : maximum;
    }
    // The loop ends when the maximum is reached, so a step has to make the size larger. Doubling
    // from 0 or a granularity of 0 below the maximum would run for ever; the caller has to keep
    // such ranges out.
    std::vector<ULONG> Entries() const {
        std::vector<ULONG> sizes{minimum};
        for (std::uint64_t s = minimum; s < maximum;) {
            s = Next(s);
            sizes.push_back(static_cast<ULONG>(s));
        }
        return sizes;
    }
    // An index past the end stops at the maximum, which is how the panel is expected to answer
    // too.
    ULONG IndexToSize(std::uint64_t i) const {
        std::uint64_t s = minimum;
        for (; i > 0 && s < maximum; --i)
            s = Next(s);
        return static_cast<ULONG>(s);
    }
    // Counts the steps to the first entry that is not below the size. In [64, 4096] by 32, size
    // 300 needs 8 steps and lands on 320; a size above the maximum gives the last index, and a
    // one-size list gives 0.
    ULONG SizeToIndex(std::uint64_t size) const {
        if (minimum >= maximum)
            return 0;
        ULONG steps = 0;
        for (std::uint64_t s = minimum; s < size && s < maximum; ++steps)
            s = Next(s);
        return steps;
    }
};

TEST(BufferSizePanelTest, TheClosedFormsGiveTheSteppedListOnRandomRanges) {
    Rig rig;
    ASSERT_TRUE(rig.bare);
    // The seed is fixed, so the generator yields the same sequence in each run and a failing round
    // can be repeated.
    std::mt19937 random(47);
    for (int round = 0; round < 400; ++round) {
        const bool doubling = round % 2 == 0;
        // Magnitudes from a few samples to the whole 32-bit range.
        const ULONG top = round % 3 == 0 ? 0xFFFFFFFFu : (round % 3 == 1 ? 70000u : 300u);
        // Doubling starts at 1 or more, because a doubling range from 0 is refused unless it is a
        // single size.
        ULONG a = std::uniform_int_distribution<ULONG>(doubling ? 1 : 0, top)(random);
        ULONG b = std::uniform_int_distribution<ULONG>(doubling ? 1 : 0, top)(random);
        if (a > b)
            std::swap(a, b);
        // Some rounds use a one-size range. As 17 is odd, they fall on doubling rounds and on
        // linear ones in turn.
        if (round % 17 == 0)
            b = a;
        // A granularity that keeps the stepped list below 100000 entries.
        const ULONG least = static_cast<ULONG>((static_cast<std::uint64_t>(b) - a) / 100000 + 1);
        // The upper bound goes a little past the width of the range, so some lists hold just the
        // minimum and the maximum. It is capped to fit a LONG, and the outer max keeps it from
        // dropping below "least" where b - a + 7 wraps in 32 bits.
        const LONG granularity =
            doubling ? -1
                     : static_cast<LONG>(std::uniform_int_distribution<ULONG>(
                           least,
                           std::max<ULONG>(least, std::min<ULONG>(b - a + 7, 0x7FFFFFFF)))(random));
        const SteppedList list{a, b, granularity};
        SCOPED_TRACE(testing::Message() << "[" << a << ", " << b << ", " << granularity << "]");
        // Both S_OK and 1 pass, since a random range may equal the one the panel already has.
        ASSERT_EQ(rig.bare->SetBufferSizeRange(Range(a, b, granularity)) >= 0, true);
        const std::vector<ULONG> entries = list.Entries();
        ASSERT_EQ(rig.bare->EntryCount(), entries.size());
        const std::uint64_t n = entries.size();
        // With a single entry n - 2 wraps round to a huge 64-bit number, which the test against 2
        // to the power of 32 skips. n and n + 5 lie past the end and have to give the maximum.
        for (std::uint64_t i : {std::uint64_t{0}, std::uint64_t{1}, n / 2, n - 2, n - 1, n, n + 5,
                                std::uint64_t{0xFFFFFFFFu}})
            if (i < 0x100000000ull) {
                EXPECT_EQ(rig.bare->IndexToSize(i), list.IndexToSize(i)) << "index " << i;
            }
        // a + 1 is computed in 64 bits so that it cannot wrap to 0, and b - 1 becomes huge when b
        // is 0. The loop below skips what does not fit in 32 bits.
        std::vector<std::uint64_t> sizes{0, 0xFFFFFFFFu, a, b, std::uint64_t{a} + 1, b - 1ull};
        for (int k = 0; k < 12; ++k) {
            const std::uint64_t i = std::uniform_int_distribution<std::uint64_t>(0, n - 1)(random);
            // The sizes right beside an entry are where rounding goes wrong: one less than entry i
            // still belongs to i when the gap is wider than one, and one more belongs to the entry
            // after it.
            for (std::int64_t d : {-1, 0, 1})
                sizes.push_back(
                    static_cast<std::uint64_t>(static_cast<std::int64_t>(entries[i]) + d));
        }
        for (std::uint64_t size : sizes)
            if (size <= 0xFFFFFFFFu) {
                EXPECT_EQ(rig.bare->SizeToIndex(size), list.SizeToIndex(size)) << "size " << size;
            }
    }
}

TEST(BufferSizePanelTest, TheWholeThirtyTwoBitRangeConvertsAtOnce) {
    Rig rig;
    ASSERT_EQ(rig.panel->SetBufferSizeRange(Range(0, 4294967295u, 1)), S_OK);
    EXPECT_TRUE(rig.panel->IsLinear());
    // The count is 2 to the power of 32, one more than 32 bits can hold, so it has to be a wider
    // number, although the last index still fits. With minimum 0 and step 1, index and size are
    // equal.
    EXPECT_EQ(rig.panel->EntryCount(), 0x100000000ull);
    EXPECT_EQ(rig.slider->GetRangeMax(), 4294967295.0);
    EXPECT_EQ(rig.panel->IndexToSize(0xFFFFFFFFu), 0xFFFFFFFFu);
    EXPECT_EQ(rig.panel->IndexToSize(0x80000000u), 0x80000000u);
    EXPECT_EQ(rig.panel->SizeToIndex(0xFFFFFFFFu), 0xFFFFFFFFu);
    EXPECT_EQ(rig.panel->SizeToIndex(0x7FFFFFFFu), 0x7FFFFFFFu);
    // The largest size shows unsigned; plus at the end stays; minus sends the size below it
    // (as a 32-bit value).
    EXPECT_EQ(rig.panel->SetBufferSize(0xFFFFFFFFu), S_OK);
    EXPECT_EQ(rig.Shown("labelValue"), Text(u"4294967295"));
    rig.Click("buttonInc");
    EXPECT_EQ(rig.panel->GetCurrentIndex(), 0xFFFFFFFFu);
    EXPECT_TRUE(rig.Sent().empty());
    rig.Click("buttonDec");
    EXPECT_EQ(rig.Shown("labelValue"), Text(u"4294967294"));
    // 0xFFFFFFFE sent as a signed 32-bit value is -2, so the receiver has to read it as unsigned.
    EXPECT_EQ(rig.Sent(), std::vector<LONG>{static_cast<LONG>(0xFFFFFFFEu)});
    // Doubling to the top of the range: 33 entries, the last the maximum.
    ASSERT_EQ(rig.panel->SetBufferSizeRange(Range(1, 4294967295u, -1)), S_OK);
    // The powers from 1 to 2147483648 are 32 entries at indexes 0 to 31. The next doubling passes
    // the maximum, which becomes entry 32.
    EXPECT_EQ(rig.panel->EntryCount(), 33u);
    EXPECT_EQ(rig.ComboItems().back(), "4294967295");
    EXPECT_EQ(rig.ComboItems()[31], "2147483648");
}

TEST(BufferSizePanelTest, RangesThatCannotBeListedAreRefusedAndChangeNothing) {
    Rig rig;
    // The panel first gets a linear range and a size away from its ends, so that a refused range
    // which changed the kind of list, the bounds or the selection would show.
    ASSERT_EQ(rig.panel->SetBufferSizeRange(Range(64, 4096, 32)), S_OK);
    ASSERT_EQ(rig.panel->SetBufferSize(512), S_OK);
    Variant text;
    text.SetString("64");
    Variant empty;
    Variant bytes;
    bytes.SetBytes("\x40\0\0\0\0", 5);
    // Elements have to be integers: the text "64" is refused and not converted. The number of
    // elements has to be exactly three.
    const std::vector<std::pair<const char*, Variant>> refused = {
        {"maximum below minimum", Range(4096, 64, 32)},
        {"granularity -2", Range(64, 4096, -2)},
        {"granularity 0", Range(64, 4096, 0)},
        {"doubling from 0", Range(0, 4096, -1)},
        {"two elements", List({Int(64), Int(4096)})},
        {"four elements", List({Int(64), Int(4096), Int(32), Int(1)})},
        {"empty list", List({})},
        {"not a list", Int(64)},
        {"bytes", bytes},
        {"nothing", empty},
        {"a text element", List({text, Int(4096), Int(32)})},
        {"an empty element", List({Int(64), empty, Int(32)})},
        {"a nested list", List({Int(64), Int(4096), Range(1, 2, 3)})},
    };
    // The refused ranges go to the same panel one after another, and the state from before the
    // loop is expected after each.
    for (const auto& [name, range] : refused) {
        EXPECT_EQ(rig.panel->SetBufferSizeRange(range), E_INVALIDARG) << name;
        EXPECT_TRUE(rig.panel->IsLinear()) << name;
        EXPECT_EQ(rig.panel->GetMinimum(), 64u) << name;
        EXPECT_EQ(rig.panel->GetMaximum(), 4096u) << name;
        EXPECT_EQ(rig.panel->GetStep(), 32) << name;
        EXPECT_EQ(rig.Shown("labelValue"), Text(u"512")) << name;
    }
    // Granularity 0 on a one-size range lists that size; so does any range with min = max.
    EXPECT_EQ(rig.panel->SetBufferSizeRange(Range(256, 256, 0)), S_OK);
    EXPECT_FALSE(rig.panel->IsLinear());
    EXPECT_EQ(rig.ComboItems(), std::vector<std::string>{"256"});
    EXPECT_EQ(rig.panel->SetBufferSizeRange(Range(256, 256, 0)), 1);
    EXPECT_EQ(rig.panel->SetBufferSizeRange(Range(128, 128, 32)), S_OK);
    EXPECT_EQ(rig.ComboItems(), std::vector<std::string>{"128"});
    ExpectLinearParts(rig, false);
    // The record was not emptied in this test, so this covers the refused ranges as well as the
    // accepted ones.
    EXPECT_TRUE(rig.Sent().empty());
}

TEST(BufferSizePanelTest, APanelWithoutItsPartsStillTakesRangesAndSizes) {
    Rig rig;
    ASSERT_TRUE(rig.bare);
    // The range and the selection are kept by the panel itself and not read back from its
    // controls, so the same index comes out as in the panel with its parts: 300 goes up to 320,
    // entry 8.
    EXPECT_EQ(rig.bare->SetBufferSizeRange(Range(64, 4096, 32)), S_OK);
    EXPECT_EQ(rig.bare->SetBufferSize(300), S_OK);
    EXPECT_EQ(rig.bare->GetCurrentIndex(), 8u);
    EXPECT_EQ(rig.bare->SetBufferSizeRange(Range(64, 4096, -1)), S_OK);
    // The selected size is 320, not the 300 asked for, and the first power-of-two entry that is
    // not smaller is 512.
    EXPECT_EQ(rig.bare->IndexToSize(rig.bare->GetCurrentIndex()), 512u);
}

} // namespace
} // namespace VX
