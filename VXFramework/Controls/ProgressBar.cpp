/*
 * Shows a value between 0 and 1 as the width of an overlay, a percentage text and an estimate of
 * the seconds left. Initialize finds the child controls and texts; after that OnValueChanged does
 * the work and hands the seconds to ShowTimeRemaining. SetEstimateTimeRemaining records the value
 * and time from which the rate is reckoned, so no estimate appears before it is switched on.
 */
#include "VXFramework/Controls/ProgressBar.h"

#include "VXFramework/Application/FrameworkApp.h"
#include "VXFramework/Utilities/Geometry/Conversions.h"
#include "VXFramework/Utilities/Storage/NumberFormat.h"

#include <cstdint>
#include <limits>
#include <string>

namespace VX {

namespace {

// Without an application the clock stands at 0, so no time seems to pass and OnValueChanged gives
// no estimate.
double Now() {
    LFrameworkApp* app = GetFrameworkApp();
    return app ? app->GetTime() : 0;
}

// Appends "<count> <unit> ", the unit singular for exactly 1.
void AppendCount(std::u16string& text, LONG count, const LControl::Text& singular,
                 const LControl::Text& plural) {
    AppendDecimal(text, count);
    text += u' ';
    text += (count == 1 ? singular : plural).c_str();
    text += u' ';
}

} // namespace

LProgressBar::LProgressBar(const RCPtr<LControl>& parent, const Text& name)
    : LControl(parent, name) {}

LProgressBar::~LProgressBar() {
    progressHandler = nullptr;
}

HRESULT LProgressBar::Initialize() {
    HRESULT result = LControl::Initialize();
    progressHandler = LNotificationHandler<LProgressBar>::Create(this);
    if (progressHandler)
        JoinHandlerChain(progressHandler);
    activeOverlay = FindChild(u"activeOverlay");
    percentCompleteLabel = FindChild(u"percentCompleteLabel");
    timeRemainingLabel = FindChild(u"timeRemainingLabel");
    if (timeRemainingLabel)
        timeRemainingLabel->SetVisible(false);
    LFrameworkApp* app = GetFrameworkApp();
    if (RCPtr<LStringTable> strings = app ? app->GetFrameworkStringTable() : nullptr) {
        const std::pair<const char16_t*, Text*> texts[] = {
            {u"HOURS_SINGULAR", &hoursSingular},
            {u"HOURS_PLURAL", &hoursPlural},
            {u"MINUTES_SINGULAR", &minutesSingular},
            {u"MINUTES_PLURAL", &minutesPlural},
            {u"SECONDS_SINGULAR", &secondsSingular},
            {u"SECONDS_PLURAL", &secondsPlural},
            {u"REMAINING", &remaining},
        };
        for (const auto& [id, text] : texts)
            strings->GetString(id, *text);
    }
    SetValue(0);
    SetRange(0, 100, 0);
    return result;
}

HRESULT LProgressBar::OnCreated() {
    SetNotFocusable(true);
    OnValueChanged();
    return S_OK;
}

void LProgressBar::OnValueChanged() {
    RCPtr<LControl> self(this);
    double percent = value * 100;
    if (RCPtr<LControl> overlay = activeOverlay) {
        // A bar 250 wide at value 0.333 gives 83.25, rounded to 83. A width that rounds to 0 hides
        // the overlay instead of sizing it, and an unchanged size is not placed again.
        double width = RoundToWhole(rect.width * percent / 100);
        if (width > 0 && overlay->GetLayout()) {
            overlay->SetVisible(true);
            LPositionSpec position;
            LSizeSpec size;
            overlay->GetLayout()->GetAxis(0, position, size);
            const LSizeSpec placed{LSizeSpec::kSelf, {}, 0, width};
            if (!(size == placed))
                overlay->SetAxisPlacement(0, position, placed);
        } else {
            overlay->SetVisible(false);
        }
    }
    if (RCPtr<LControl> label = percentCompleteLabel)
        label->SetText(DoubleToString(percent, 0));
    if (!estimating)
        return;
    double now = Now();
    double v = value;
    // Only a rise since the last sample and since the start, over time that passed, gives a
    // rate; the seconds are held to what a 32-bit count can say.
    if (v - lastSampleValue > 0 && now - lastSampleTime > 0 && v - estimateStartValue > 0 &&
        now - estimateStartTime > 0) {
        // The last sample moves on at most about once a second and only decides whether the value
        // is still rising. The rate itself is the average since the start.
        if (now - lastSampleTime > 1) {
            lastSampleValue = v;
            lastSampleTime = now;
        }
        // From 0.2 at 10 s to 0.5 at 40 s the rate is 0.01 a second, so the remaining 0.5 takes 50
        // s.
        double seconds =
            RoundToWhole((1 - v) / ((v - estimateStartValue) / (now - estimateStartTime)));
        constexpr double kMost = std::numeric_limits<int32_t>::max();
        // The limit is applied before the cast, because converting a double that does not fit the
        // integer type is undefined.
        ShowTimeRemaining(static_cast<LONG>(seconds < kMost ? seconds : kMost));
    }
    if (v >= 1)
        estimating = false;
}

void LProgressBar::SetEstimateTimeRemaining(bool on) {
    // Switching on twice keeps the first starting point; to restart the estimate, switch it off in
    // between.
    if (on == estimating)
        return;
    estimating = on;
    if (on) {
        estimateStartTime = lastSampleTime = Now();
        estimateStartValue = lastSampleValue = value;
    }
}

void LProgressBar::ShowTimeRemaining(LONG seconds) {
    RCPtr<LControl> label = timeRemainingLabel;
    if (!label)
        return;
    RCPtr<LControl> self(this);
    label->SetVisible(true);
    std::u16string text;
    text.reserve(64);
    if (seconds == 0) {
        AppendCount(text, 0, secondsPlural, secondsPlural);
    } else {
        // 3725 seconds give 1, 2 and 5. Minutes are written whenever hours are, even as 0, so 3605
        // reads as 1 hour, 0 minutes and 5 seconds, while 45 shows seconds alone.
        LONG hours = seconds / 3600;
        LONG minutes = seconds % 3600 / 60;
        LONG secs = seconds % 3600 % 60;
        if (hours > 0)
            AppendCount(text, hours, hoursSingular, hoursPlural);
        if (minutes > 0 || hours > 0)
            AppendCount(text, minutes, minutesSingular, minutesPlural);
        AppendCount(text, secs, secondsSingular, secondsPlural);
    }
    text += remaining.c_str();
    label->SetText(Text(text.c_str()));
}

} // namespace VX
