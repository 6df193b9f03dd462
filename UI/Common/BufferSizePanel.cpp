/*
 * Turns the device's buffer-size range into a numbered list of sizes and keeps a combo box, or a
 * slider with step buttons, on the chosen entry. Device sizes become indices through SizeToIndex,
 * user choices become sizes through IndexToSize, and StepTo records the index and moves the
 * controls. The linear flag selects both the formula and the controls in use. The notifyChanges
 * flag separates the two directions: it is off while device values are shown, and the handlers
 * send a size only while it is on. Initialize has to run first, since it finds the controls and
 * subscribes to them.
 */
#include "UI/Common/BufferSizePanel.h"

#include "VXFramework/ControlBase/ControlFactory.h"
#include "VXFramework/Controls/Button.h"
#include "VXFramework/Controls/ComboBox.h"
#include "VXFramework/Controls/Label.h"
#include "VXFramework/Controls/Slider.h"
#include "VXFramework/ObjectBase/Holder.h"
#include "VXFramework/Utilities/Storage/NumberFormat.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace VX {
namespace {

constexpr const char* kInitialize = "VX::LBufferSizePanel::Initialize";
constexpr const char* kSource = "UI\\Common\\BufferSizePanel";

// The part of that name as class T; a missing part (or one of another class) throws the
// panel's runtime error with the part's name and line.
template <class T>
RCPtr<T> FindPart(const LControl& panel, const char16_t* name, int line) {
    RCPtr<T> part = RCPtr<T>::DynamicCast(panel.FindChild(name));
    if (!part)
        ThrowException<std::runtime_error>(
            {kInitialize, kSource, line},
            "Null Pointer : LBufferSizePanel couldn't find " +
                std::string(StringT<WCHAR, char>(name).ToNarrow().c_str()));
    return part;
}

// A step button repeats while held: after 0.3 s, then every 0.25 s.
RCPtr<LButton> StepButton(RCPtr<LButton> button) {
    button->SetAutoRepeat(true);
    button->repeatInterval = 0.25;
    button->repeatDelay = 0.3;
    return button;
}

void ThrowIfRefused(HRESULT result, int line) {
    ThrowIfFailed(result, {kInitialize, kSource, line});
}

// The smallest k with 2^k >= quotient, for a quotient of at least 1.
std::uint64_t DoublingsToReach(std::uint64_t quotient) {
    // Taking 1 off first makes exact powers come out right: 8 gives bit_width(7) = 3, 5 gives
    // bit_width(4) = 3, and 1 gives 0. A quotient of 0 would wrap round to 64.
    return static_cast<std::uint64_t>(std::bit_width(quotient - 1));
}

// Adds the remainder's 1 after dividing, so no sum can overflow: 136 over 32 is 4 + 1 = 5. The
// divisor must not be 0.
std::uint64_t CeilDivide(std::uint64_t a, std::uint64_t b) {
    return a / b + (a % b != 0);
}

// An element read as a 32-bit unsigned size: a 64-bit value that fits is taken as it is, any
// other number as the 32-bit reading (so the 32-bit -1 is 4294967295).
ULONG SizeOf(const Variant& element) {
    const std::int64_t wide = element.GetInt64();
    if (wide >= 0 && wide <= std::numeric_limits<ULONG>::max())
        return static_cast<ULONG>(wide);
    return static_cast<ULONG>(element.GetInt());
}

// Clears a panel's notifyChanges for the life of the scope (what its controls report meanwhile
// comes from the device, not from the user) and sets it at the end.
class Quiet {
public:
    explicit Quiet(bool& notifyChanges) : flag(notifyChanges) { flag = false; }
    // Sets true rather than the earlier value, so these scopes must not be nested: the end of the
    // inner one would let the outer one's remaining changes be sent.
    ~Quiet() { flag = true; }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

private:
    bool& flag;
};

// Tests a span of type codes, so it depends on the order of the VariantType values between Bool
// and Double.
bool IsNumber(const Variant& element) {
    const std::int32_t type = element.GetType();
    return type >= VariantType::Bool && type <= VariantType::Double;
}

} // namespace

LBufferSizePanel::LBufferSizePanel(const RCPtr<LControl>& parent, const Text& name)
    : LPanel(parent, name) {}

LBufferSizePanel::~LBufferSizePanel() {
    // As the first member declared, the handler would otherwise be released last; this drops the
    // panel's reference to it before those to the controls.
    bufferHandler = nullptr;
}

HRESULT LBufferSizePanel::Initialize() {
    HRESULT result = LPanel::Initialize();
    if (SUCCEEDED(result)) {
        bufferHandler = LNotificationHandler<LBufferSizePanel>::Create(this);
        if (!bufferHandler) {
            result = E_FAIL;
        } else {
            JoinHandlerChain(bufferHandler);
            // The look-ups come before any registration, so one missing part leaves the later
            // fields null and no handler subscribed. That is why the other methods test a part
            // before using it.
            try {
                bufferCombo = FindPart<LComboBox>(*this, u"comboBoxBuffer", 41);
                valueLabel = FindPart<LLabel>(*this, u"labelValue", 44);
                linearCaption = FindPart<LLabel>(*this, u"labelBufferSize", 47);
                pow2Caption = FindPart<LLabel>(*this, u"labelBufferSizePow2", 50);
                plusButton = StepButton(FindPart<LButton>(*this, u"buttonInc", 53));
                minusButton = StepButton(FindPart<LButton>(*this, u"buttonDec", 58));
                slider = FindPart<LSlider>(*this, u"slider", 63);
                // OnSliderValueChange sends nothing during a drag, so the size picked by dragging
                // depends on the value reported when the drag ends.
                slider->applyPendingAtDragEnd = true;
                slider->sendFinalValueAtDragEnd = true;
                slider->SetQuadratic(true);
                using Callback = LNotificationHandler<LBufferSizePanel>::Callback;
                // Both step buttons share one handler, which tells them apart by the sender.
                const struct {
                    Callback callback;
                    LNotificationDistributor* sender;
                    const char16_t* id;
                    int line;
                } registrations[] = {
                    {&LBufferSizePanel::OnComboSelection, bufferCombo.Get(),
                     u"NID_SELECTION_CHANGE", 67},
                    {&LBufferSizePanel::OnStepButton, plusButton.Get(), u"NID_BUTTON_AUTOREPEAT",
                     68},
                    {&LBufferSizePanel::OnStepButton, minusButton.Get(), u"NID_BUTTON_AUTOREPEAT",
                     69},
                    {&LBufferSizePanel::OnSliderValueChange, slider.Get(), u"NID_VALUE_CHANGE", 70},
                };
                for (const auto& entry : registrations)
                    ThrowIfRefused(bufferHandler->AddHandler(
                                       entry.callback,
                                       RCPtr<LNotificationDistributor>(entry.sender), entry.id, 0),
                                   entry.line);
            } catch (const std::runtime_error&) {
            }
        }
    }
    // Runs whether or not the parts were found, so the index and size methods have a valid range
    // from here on. The Quiet scope inside ApplyFromDevice is also what first turns notifyChanges
    // on, as the field starts out false.
    linear = false;
    step = 0;
    minimum = maximum = 0;
    RebuildList(1);
    ApplyFromDevice(SizeToIndex(IndexToSize(0)));
    return result;
}

HRESULT LBufferSizePanel::OnCreated() {
    LPanel::OnCreated();
    ShowModeParts();
    return S_OK;
}

// From 64 to 200 in steps of 32 there are 1 + 5 = 6 entries: 64, 96, 128, 160, 192 and 200.
// Doubling from 64 to 1000 the quotient rounds up to 16, which takes 4 doublings, so there are 5
// entries: 64, 128, 256, 512 and 1000. SetBufferSizeRange keeps both divisors above 0 whenever the
// minimum is below the maximum.
std::uint64_t LBufferSizePanel::EntryCount() const {
    if (minimum >= maximum)
        return 1;
    if (linear)
        return 1 + CeilDivide(maximum - minimum, static_cast<std::uint64_t>(step));
    return 1 + DoublingsToReach(CeilDivide(maximum, minimum));
}

ULONG LBufferSizePanel::IndexToSize(std::uint64_t index) const {
    if (minimum >= maximum)
        return minimum;
    // The last entry is cut to the maximum: index 5 of 64 to 200 by 32 gives 200, not 224. It also
    // keeps the shift below under 32 places.
    if (index >= EntryCount() - 1)
        return maximum;
    // Below the last entry the size lies below the maximum, so neither form overflows.
    if (linear)
        return static_cast<ULONG>(minimum + index * static_cast<std::uint64_t>(step));
    return static_cast<ULONG>(static_cast<std::uint64_t>(minimum) << index);
}

// Rounds up to the next entry. In the list 64 to 200 by 32, size 100 gives 36 / 32 rounded up,
// index 2, which is 128. Doubling from 64, size 300 gives a quotient of 5 and index 3, which is
// 512.
ULONG LBufferSizePanel::SizeToIndex(std::uint64_t size) const {
    if (minimum >= maximum || size <= minimum)
        return 0;
    // A list has at most 2^32 entries, so its last index still fits 32 bits.
    if (size >= maximum)
        return static_cast<ULONG>(EntryCount() - 1);
    if (linear)
        return static_cast<ULONG>(CeilDivide(size - minimum, static_cast<std::uint64_t>(step)));
    return static_cast<ULONG>(DoublingsToReach(CeilDivide(size, minimum)));
}

HRESULT LBufferSizePanel::SetBufferSizeRange(const Variant& range) {
    // Kept as a size, taken before the range changes, because the same index means another size in
    // the new list. If 256 was selected and the new list is 100 to 1000 by 50, the selection
    // becomes index 4, size 300.
    const ULONG saved = IndexToSize(currentIndex);
    std::size_t bytes = 0;
    range.GetData(bytes);
    if (range.GetType() != VariantType::List || bytes < 5 || range.GetElementCount() != 3)
        return E_INVALIDARG;
    Variant elements[3];
    for (ULONG index = 0; index < 3; ++index)
        if (range.GetElement(index, elements[index]) != 0 || !IsNumber(elements[index]))
            return E_INVALIDARG;
    // Nothing is assigned to the panel until all the checks below have passed, so a refused range
    // leaves the old list in use.
    const ULONG newMinimum = SizeOf(elements[0]);
    const ULONG newMaximum = SizeOf(elements[1]);
    const LONG granularity = elements[2].GetInt();
    if (granularity < -1 || newMaximum < newMinimum)
        return E_INVALIDARG;
    // A list that never reaches its maximum: no growth, or doubling from 0.
    if (newMinimum < newMaximum && (granularity == 0 || (granularity == -1 && newMinimum == 0)))
        return E_INVALIDARG;
    // Doubling mode stores step 0, so a granularity of -1 has to be recognised through the linear
    // flag and not by comparing steps.
    if (newMinimum == minimum && newMaximum == maximum &&
        ((granularity == -1 && !linear) || granularity == step))
        return 1;
    minimum = newMinimum;
    maximum = newMaximum;
    linear = granularity != -1;
    step = linear ? granularity : 0;
    const std::uint64_t count = EntryCount();
    // A single size is shown in the combo box whatever the granularity, so the slider is not given
    // a range of zero width.
    if (count == 1) {
        linear = false;
        step = 0;
    }
    {
        // Renaming the combo box's items can move its selection.
        const Quiet quiet(notifyChanges);
        RebuildList(count);
    }
    // Called after the scope above has closed, since ApplyFromDevice opens a Quiet of its own.
    ApplyFromDevice(SizeToIndex(saved));
    return S_OK;
}

HRESULT LBufferSizePanel::SetBufferSize(ULONG size) {
    // Indices are compared, not sizes: in a list of 64 to 200 by 32, sizes 100 and 128 both mean
    // index 2, so going from one to the other changes nothing.
    const ULONG index = SizeToIndex(size);
    if (index == currentIndex)
        return 1;
    ApplyFromDevice(index);
    return S_OK;
}

void LBufferSizePanel::ApplyFromDevice(std::uint64_t index) {
    const Quiet quiet(notifyChanges);
    StepTo(index);
}

void LBufferSizePanel::ShowModeParts() {
    // Holds a reference to the panel while calls to its controls run other code that might release
    // it. The later methods with the same line do so for the same reason.
    RCPtr<LControl> self(this);
    const RCPtr<LControl> powersOfTwoParts[] = {bufferCombo, linearCaption};
    // Going by use, pow2Caption appears with the slider and linearCaption with the combo box.
    const RCPtr<LControl> linearParts[] = {slider, plusButton, minusButton, valueLabel,
                                           pow2Caption};
    for (const RCPtr<LControl>& part : powersOfTwoParts)
        if (part)
            part->SetVisible(!linear);
    for (const RCPtr<LControl>& part : linearParts)
        if (part)
            part->SetVisible(linear);
}

HRESULT LBufferSizePanel::RebuildList(std::uint64_t count) {
    RCPtr<LControl> self(this);
    ShowModeParts();
    // Only a doubling list is written out as items. A linear one can be far too long for that, so
    // the slider just gets the span of its indices and each whole position stands for one entry.
    if (!linear) {
        if (bufferCombo) {
            const LONG items = static_cast<LONG>(count);
            bufferCombo->SetItemCount(items);
            for (LONG item = 0; item < items; ++item)
                bufferCombo->SetItemData(item,
                                         LControlFactory::MakeStringable(UIntToFixedPointString(
                                             IndexToSize(static_cast<std::uint64_t>(item)), 0)));
        }
    } else if (slider) {
        slider->pageStep = 1.0 / static_cast<double>(count);
        slider->SetRange(0, static_cast<double>(count - 1), 0);
    }
    return S_OK;
}

HRESULT LBufferSizePanel::SelectIndex(std::uint64_t index) {
    RCPtr<LControl> self(this);
    index = std::min(index, EntryCount() - 1);
    // In linear mode a changed value brings OnSliderValueChange back into StepTo. That ends by
    // itself, because the second call sets the value the slider already has.
    if (slider)
        slider->SetValue(slider->NormalizedFromValue(static_cast<double>(index)));
    if (valueLabel)
        valueLabel->SetText(UIntToFixedPointString(IndexToSize(index), 0));
    // The combo box lists the entries only in powers-of-two mode (at most 33 of them).
    if (bufferCombo && !linear && (!slider || !slider->IsDragging()))
        bufferCombo->SetSelectedIndex(static_cast<LONG>(index));
    return S_OK;
}

HRESULT LBufferSizePanel::StepTo(std::uint64_t index) {
    // The trip through the size limits the index to the list: with the six entries of 64 to 200 by
    // 32, index 9 gives 200 and so index 5. It is stored before the controls move, so their
    // handlers find the new index.
    currentIndex = SizeToIndex(IndexToSize(index));
    return SelectIndex(index);
}

HRESULT LBufferSizePanel::SendBufferSizeChange(ULONG size) {
    RCPtr<LHolder<LONG>> holder = LHolder<LONG>::Create();
    // The holder is signed, so a size above 2147483647 travels as a negative number with the same
    // 32 bits.
    holder->SetValue(static_cast<LONG>(size));
    return LNotificationDistributor::SendNotification(
        CreateNotification(u"NID_BUFFER_SIZE_CHANGE", holder));
}

HRESULT LBufferSizePanel::OnComboSelection(const RCPtr<LNotificationDistributor>& sender,
                                           const RCPtr<LNotification>&) {
    // In linear mode the hidden combo box holds no entries of the list; a cleared selection
    // names none.
    if (!bufferCombo || sender.Get() != static_cast<LNotificationDistributor*>(bufferCombo.Get()) ||
        linear)
        return 1;
    const LONG index = bufferCombo->GetSelectedIndex();
    if (index < 0)
        return 1;
    RCPtr<LControl> self(this);
    // The panel moves before the size is sent, so a listener that calls SetBufferSize with that
    // same size finds the index unchanged and the exchange stops there.
    StepTo(static_cast<std::uint64_t>(index));
    if (notifyChanges)
        SendBufferSizeChange(IndexToSize(static_cast<std::uint64_t>(index)));
    return 1;
}

HRESULT LBufferSizePanel::OnStepButton(const RCPtr<LNotificationDistributor>& sender,
                                       const RCPtr<LNotification>&) {
    if (!linear)
        return 1;
    RCPtr<LControl> self(this);
    // Nothing is sent from here: StepTo moves the slider, whose own notification reaches
    // OnSliderValueChange and sends the size. Adding 1 in 64 bits cannot wrap, and past the last
    // entry StepTo stays on it.
    if (plusButton && sender.Get() == static_cast<LNotificationDistributor*>(plusButton.Get()))
        StepTo(static_cast<std::uint64_t>(currentIndex) + 1);
    else if (minusButton &&
             sender.Get() == static_cast<LNotificationDistributor*>(minusButton.Get()) &&
             currentIndex != 0)
        StepTo(currentIndex - 1);
    return 1;
}

HRESULT LBufferSizePanel::OnSliderValueChange(const RCPtr<LNotificationDistributor>& sender,
                                              const RCPtr<LNotification>& notification) {
    if (!slider || sender.Get() != static_cast<LNotificationDistributor*>(slider.Get()) ||
        !linear || !notification)
        return 1;
    auto* param = dynamic_cast<LValueParam*>(notification->GetParameter().Get());
    if (!param)
        return 1;
    RCPtr<LControl> self(this);
    // The slider's range is in indices, so rounding picks the nearest entry: 2.4 gives 2 and 2.5
    // gives 3.
    const double rounded = std::round(param->scaled);
    const std::uint64_t last = EntryCount() - 1;
    // Written as "not above 0" so that NaN also ends at entry 0. The upper limit is tested before
    // the cast, which keeps the conversion within range.
    const std::uint64_t index =
        !(rounded > 0)
            ? 0
            : (rounded >= static_cast<double>(last) ? last : static_cast<std::uint64_t>(rounded));
    // Compared after the move to avoid sending twice. A value of 2.4 is moved to 2, the nested
    // call for 2 sends the size, and this outer call sees the change and leaves.
    const double before = slider->GetValue();
    StepTo(index);
    // A value between two entries was moved onto the entry: that move's own notification has
    // sent the size.
    if (slider->GetValue() != before)
        return 1;
    // During a drag the index and the label follow the slider, but the size is held back until the
    // drag is over.
    if (!slider->IsDragging() && notifyChanges)
        SendBufferSizeChange(IndexToSize(index));
    return 1;
}

} // namespace VX
