/*
 * Carries the driver's standard properties in both directions between a set of child controls and
 * the main control. Initialize looks up the child controls and registers three handlers; since the
 * look-up can end early, later code tests the pointers before using them. A received value enters
 * through SetParamValueLocal, which picks the control by the distance of its ID from the panel's
 * first ID, while a choice in a control reaches a handler and leaves through Publish. The two
 * "known" flags hold back values that arrive before the range or list they depend on, and
 * updatingCombo mutes the combo box while its items are rewritten.
 */
#include "UI/Common/DriverStandardPropertiesPanel.h"

#include "DeviceControl/GeneratedCode/Engine/Inc/RootModuleEngine.h"
#include "UI/Application.h"
#include "UI/Common/BufferSizePanel.h"
#include "UI/Common/MainControl.h"
#include "UI/Common/SampleRatePanel.h"
#include "UI/Common/ScreenText.h"
#include "VXFramework/ControlBase/ControlFactory.h"
#include "VXFramework/Controls/ComboBox.h"
#include "VXFramework/Controls/Label.h"
#include "VXFramework/Controls/ListBox.h"
#include "VXFramework/ObjectBase/Holder.h"
#include "VXFramework/Utilities/Storage/NumberFormat.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace VX {

namespace {

constexpr const char* kSource = "UI\\Common\\DriverStandardPropertiesPanel";

constexpr ThrowSite InitializeSite(int line) {
    return {"VX::LDriverStandardPropertiesPanel::Initialize", kSource, line};
}

// The array bound of 5 accepts only literals of four characters plus the terminator. The shifts
// work on unsigned values, so a high first byte cannot overflow a signed type. "spdf" gives
// 0x73706466.
constexpr std::int32_t FourCC(const char (&code)[5]) {
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(code[0]) << 24 | static_cast<std::uint32_t>(code[1]) << 16 |
        static_cast<std::uint32_t>(code[2]) << 8 | static_cast<std::uint32_t>(code[3]));
}

struct ClockSourceName {
    std::int32_t typeCode;
    const char16_t* stringId;
};

// Different codes may share a string ID, as "spdf" and "spdo" do, so two combo box items can carry
// the same text. That is why a source is identified by its index and type code and not by its
// text.
constexpr ClockSourceName kClockSources[] = {
    {0, u"CLOCK_SOURCE_INTERNAL"},           {FourCC("spdf"), u"CLOCK_SOURCE_SPDIF"},
    {FourCC("spdo"), u"CLOCK_SOURCE_SPDIF"}, {FourCC("virt"), u"CLOCK_SOURCE_WORDCLOCK"},
    {FourCC("adto"), u"CLOCK_SOURCE_ADAT"},  {FourCC("adt9"), u"CLOCK_SOURCE_ADAT"},
    {FourCC("asbu"), u"CLOCK_SOURCE_AES"},
};

// Null stands for an unknown code; UpdateClockSourceList turns it into E_FAIL.
const char16_t* ClockSourceStringId(std::int32_t typeCode) {
    for (const ClockSourceName& source : kClockSources)
        if (source.typeCode == typeCode)
            return source.stringId;
    return nullptr;
}

// The engine's latencies (-244): input then output, two int32 in 8 bytes.
constexpr std::int32_t kLatenciesParamID = -244;
// The clock status, from the device's first ID.
constexpr std::int32_t kClockStatusDeviceOffset = 8;
// The panel's first ID, from the device's.
constexpr std::int32_t kPanelDeviceOffset = 2;

enum ClockStatus : LONG { kExternalClockAbsent = 0, kClockNormal = 1, kRateMismatch = 2 };

// The parts held as labels, in look-up order after the sub-panels, with their lines.
struct LabelPart {
    const char16_t* name;
    int line;
    // A pointer to member lets one loop in Initialize fill a different label field for each table
    // row.
    RCPtr<LLabel> LDriverStandardPropertiesPanel::*field;
};

// The temporary returned by MakeStringable lives until the end of the full expression, so the
// object is still held while the returned pointer is built from it.
RCPtr<LRefCountedObject> ItemText(const LControl::Text& text) {
    return RCPtr<LRefCountedObject>(LControlFactory::MakeStringable(text).Get());
}

// The value a sub-panel's change notification holds; null when it does not come from that
// sub-panel or holds no T.
template <class T>
const T* HeldValue(LControl* from, const RCPtr<LNotificationDistributor>& sender,
                   const RCPtr<LNotification>& notification) {
    // The cast also rejects a holder of another type: a LHolder<double> gives null when T is LONG.
    // A notification without a parameter ends the same way, because a dynamic_cast of null is
    // null.
    auto* held = dynamic_cast<LHolder<T>*>(notification->GetParameter().Get());
    if (!from || !held || sender.Get() != static_cast<LNotificationDistributor*>(from))
        return nullptr;
    // The pointer leads into the notification's own parameter, so it may be used only while the
    // notification is alive. The handlers copy the value into a Variant before they return.
    return &held->GetValue();
}

// Sets a flag for the life of the scope.
class ScopedFlag {
public:
    // The earlier value is read before the body sets the flag, and it is this value that the
    // destructor puts back. A scope nested in another therefore does not clear the flag too early.
    explicit ScopedFlag(bool& flag) : flag(flag), before(flag) { flag = true; }
    ~ScopedFlag() { flag = before; }
    // A copy would restore the flag a second time, at the end of its own life.
    ScopedFlag(const ScopedFlag&) = delete;
    ScopedFlag& operator=(const ScopedFlag&) = delete;

private:
    bool& flag;
    bool before;
};

// The element's int32 reading; 0 when the element is missing or malformed.
std::int32_t ElementInt(const Variant& list, ULONG index) {
    Variant element;
    list.GetElement(index, element);
    return element.GetInt();
}

} // namespace

// Part look-up: a missing part throws the "couldn't find" runtime error with its line.
template <class T>
static void FindPart(const LControl& owner, const char16_t* name, int line, RCPtr<T>& out) {
    // A child that has the right name but is not a T fails the cast and counts as missing, just
    // like an absent one.
    out = RCPtr<T>::DynamicCast(owner.FindChild(name));
    if (!out)
        ThrowException<std::runtime_error>(
            InitializeSite(line),
            std::string("Null Pointer : LDriverStandardPropertiesPanel couldn't find ") +
                LControl::Text(name).ToNarrow().c_str());
}

LDriverStandardPropertiesPanel::LDriverStandardPropertiesPanel(const RCPtr<LControl>& parent,
                                                               const Text& name)
    : LPanel(parent, name) {}

LDriverStandardPropertiesPanel::~LDriverStandardPropertiesPanel() = default;

HRESULT LDriverStandardPropertiesPanel::Initialize() {
    // The table sits inside the member function because it takes the addresses of private fields,
    // which the helpers at the top of the namespace may not name.
    static constexpr LabelPart kLabels[] = {
        {u"labelBufferInfo", 50, &LDriverStandardPropertiesPanel::bufferInfoLabel},
        {u"labelClockExternalAbsent", 53,
         &LDriverStandardPropertiesPanel::clockExternalAbsentLabel},
        {u"labelClockRateMismatch", 56, &LDriverStandardPropertiesPanel::clockRateMismatchLabel},
        {u"labelInputLatencyLabel", 59, &LDriverStandardPropertiesPanel::inputLatencyCaption},
        {u"labelInputLatency", 62, &LDriverStandardPropertiesPanel::inputLatencyLabel},
        {u"labelOutputLatencyLabel", 65, &LDriverStandardPropertiesPanel::outputLatencyCaption},
        {u"labelOutputLatency", 68, &LDriverStandardPropertiesPanel::outputLatencyLabel},
        {u"labelRoundTripLatencyLabel", 71,
         &LDriverStandardPropertiesPanel::roundTripLatencyCaption},
        {u"labelRoundTripLatency", 74, &LDriverStandardPropertiesPanel::roundTripLatencyLabel},
    };
    HRESULT result = LPanel::Initialize();
    if (SUCCEEDED(result)) {
        handler = LNotificationHandler<LDriverStandardPropertiesPanel>::Create(this);
        if (!handler)
            result = E_FAIL;
    }
    if (SUCCEEDED(result)) {
        JoinHandlerChain(handler);
        // The first missing part leaves this block at once: the later parts stay null, no handler
        // is registered, and result keeps its success value. If panelSampleRate is missing, for
        // example, the combo box and the buffer-size panel are set but the nine labels are not.
        try {
            FindPart(*this, u"comboBoxClockSource", 41, clockSourceCombo);
            FindPart(*this, u"panelBufferSize", 44, bufferSizePanel);
            FindPart(*this, u"panelSampleRate", 47, sampleRatePanel);
            for (const LabelPart& label : kLabels)
                FindPart(*this, label.name, label.line, this->*label.field);
            // This point is reached only when each look-up has succeeded, so the three senders
            // passed to AddHandler are not null.
            ThrowIfFailed(
                handler->AddHandler(&LDriverStandardPropertiesPanel::OnBufferSizeChange,
                                    RCPtr<LNotificationDistributor>(bufferSizePanel.Get()),
                                    u"NID_BUFFER_SIZE_CHANGE", 0),
                InitializeSite(77));
            ThrowIfFailed(
                handler->AddHandler(&LDriverStandardPropertiesPanel::OnSampleRateChange,
                                    RCPtr<LNotificationDistributor>(sampleRatePanel.Get()),
                                    u"NID_SAMPLE_RATE_CHANGE", 0),
                InitializeSite(78));
            ThrowIfFailed(
                handler->AddHandler(&LDriverStandardPropertiesPanel::OnClockSourceSelection,
                                    RCPtr<LNotificationDistributor>(clockSourceCombo.Get()),
                                    u"NID_SELECTION_CHANGE", 0),
                InitializeSite(79));
        } catch (const std::runtime_error&) {
        }
    }
    // Runs after a failed base initialization or an incomplete look-up too; labels that were not
    // found are skipped. UpdateLatencyLabels changes only texts, so it does not undo the hiding.
    HideLatencyLabels();
    return result;
}

HRESULT LDriverStandardPropertiesPanel::OnCreated() {
    Variant status;
    if (RCPtr<LRootModuleEngine> engine = LApplication::GetRootModuleEngine()) {
        ParamDescriptor descriptor;
        // Here the ID is counted from the device's first ID, not the panel's: panel offset 2 plus
        // kClockStatus 6 gives 8.
        descriptor.id = engine->GetFirstParamID() + kClockStatusDeviceOffset;
        // A failed read is reset to an empty Variant, so that whatever the call left in it is not
        // shown as a status.
        if (engine->GetParamValue(descriptor, status) < 0)
            status = Variant();
    }
    // No status yet (no device, no client library): neither clock warning shows until one comes.
    if (status.GetType() == VariantType::Empty)
        HideClockStatus();
    else
        ShowClockStatus(status.GetInt());
    if (bufferInfoLabel)
        bufferInfoLabel->SetVisible(true);
    return S_OK;
}

int LDriverStandardPropertiesPanel::SetParamValueLocal(const ParamDescriptor& descriptor,
                                                       const Variant& value, bool) {
    // The subtraction is done in 64 bits so that an ID far from the first one cannot wrap round
    // into the valid offsets. With a first ID of 2, ID 6 gives offset 4, the clock-source index.
    const std::int64_t offset =
        static_cast<std::int64_t>(descriptor.id) - LParameterizedModule::GetFirstParamID();
    switch (offset) {
    case kBufferSize:
        // Until a range has been accepted the size is only remembered, and a later size replaces
        // an earlier one.
        if (!bufferRangeKnown)
            pendingBufferSize = value.GetInt();
        else if (bufferSizePanel)
            bufferSizePanel->SetBufferSize(static_cast<ULONG>(value.GetInt()));
        // A new buffer size has the latencies read again, even when the size itself is still held
        // back, but not before the sample-rate panel has a rate other than 0.
        if (sampleRatePanel && sampleRatePanel->GetSampleRate() != 0.0)
            UpdateLatencyLabels();
        break;
    case kBufferSizeRange:
        // A range the sub-panel refuses leaves bufferRangeKnown false, so the held size waits for
        // the next one. The flag is set after the held size is applied, and later ranges do not
        // apply that size again. A pending size of 0, the initial value, means nothing is held.
        if (bufferSizePanel && SUCCEEDED(bufferSizePanel->SetBufferSizeRange(value))) {
            if (!bufferRangeKnown && pendingBufferSize > 0)
                bufferSizePanel->SetBufferSize(static_cast<ULONG>(pendingBufferSize));
            bufferRangeKnown = true;
        }
        break;
    case kSampleRate: {
        const double rate = value.GetDouble();
        if (sampleRatePanel)
            sampleRatePanel->SetSampleRate(rate);
        UpdateLatencyLabels();
        RCPtr<LHolder<double>> holder = LHolder<double>::Create();
        holder->SetValue(rate);
        // This announces the rate now in force to the listeners of this panel. It is a different
        // name from "NID_SAMPLE_RATE_CHANGE", with which the sub-panel asks for a new rate.
        LNotificationDistributor::SendNotification(
            CreateNotification(u"NID_SAMPLE_RATE_CHANGED", RCPtr<LRefCountedObject>(holder.Get())));
        break;
    }
    case kAvailableRates:
        ApplyAvailableRates(value);
        break;
    case kClockSourceIndex:
        if (clockListKnown)
            SelectClockSource(value.GetInt());
        else
            pendingClockSource = value.GetInt();
        break;
    case kClockSourceList:
        // A list with an unknown code leaves clockListKnown as it was: if no earlier list
        // succeeded, indexes go on being held. The quiet flag set inside UpdateClockSourceList has
        // ended by now, so selecting the held index can produce a request. A pending index of -1
        // means none was received.
        if (SUCCEEDED(UpdateClockSourceList(value))) {
            if (!clockListKnown && pendingClockSource >= 0 &&
                static_cast<ULONG>(pendingClockSource) < ClockSourceItemCount())
                SelectClockSource(pendingClockSource);
            clockListKnown = true;
        }
        break;
    case kClockStatus:
        ShowClockStatus(value.GetInt());
        break;
    default:
        // IDs below the panel's first one land here as well, since their offset is negative.
        ThrowException<std::logic_error>(
            {"VX::LDriverStandardPropertiesPanel::SetParamValueLocal", kSource, 320});
    }
    return 0;
}

void LDriverStandardPropertiesPanel::ApplyAvailableRates(const Variant& list) {
    const ULONG count = list.GetElementCount();
    // The first two elements are indexes, so a list of two or fewer holds no rate and the rates
    // set before stay in place.
    if (count <= 2 || !sampleRatePanel)
        return;
    std::vector<double> rates;
    rates.reserve(count - 2);
    Variant element;
    for (ULONG i = 2; i < count; ++i) {
        list.GetElement(i, element);
        rates.push_back(element.GetDouble());
    }
    const std::int32_t selected = ElementInt(list, 0);
    const std::int32_t locked = ElementInt(list, 1);
    // The unsigned comparison rejects -1 and indexes past the end in one test. For [1, -1, 44100,
    // 48000, 96000] the locked index becomes 4294967295, which is not below 3, so index 1 (48000)
    // is passed with true. With 0 as the second element, index 0 (44100) is passed with false.
    if (static_cast<std::uint32_t>(locked) < rates.size())
        sampleRatePanel->SetAvailableRates(rates, static_cast<ULONG>(locked), false);
    else
        sampleRatePanel->SetAvailableRates(rates, static_cast<ULONG>(selected), true);
}

LONG LDriverStandardPropertiesPanel::UpdateClockSourceList(const Variant& list) {
    const ULONG count = list.GetElementCount();
    // Read before the items are touched, because resizing and renaming them can move the
    // selection.
    const LONG selected = clockSourceCombo ? clockSourceCombo->GetSelectedIndex() : -1;
    const ScopedFlag quiet(updatingCombo);
    if (clockSourceCombo)
        clockSourceCombo->SetItemCount(static_cast<LONG>(count));
    // Position i in this vector has to match item i of the combo box, as SelectClockSource uses
    // one index for both.
    clockSourceTypes.clear();
    LONG result = S_OK;
    Variant entry;
    // The loop goes on after a failure in order to blank the remaining items. For the codes 0,
    // "spdf", an unknown one and "adto", the first two items get names and type codes, the last
    // two get empty texts, and the result is E_FAIL.
    for (ULONG i = 0; i < count; ++i) {
        const char16_t* stringId = nullptr;
        std::int32_t typeCode = 0;
        if (SUCCEEDED(result)) {
            list.GetElement(i, entry);
            // Only the first element of each entry is used; it is the type code.
            typeCode = ElementInt(entry, 0);
            stringId = ClockSourceStringId(typeCode);
            if (!stringId)
                result = E_FAIL;
        }
        // Items after an unknown code stay empty, also where an earlier list had named them.
        if (clockSourceCombo)
            clockSourceCombo->SetItemData(
                static_cast<LONG>(i), ItemText(stringId ? GetScreenText(*this, stringId) : Text()));
        if (stringId)
            clockSourceTypes.push_back(typeCode);
    }
    // Setting the selected item's text makes the combo box select the last item of that text,
    // which may be another one: the device's index stays selected.
    if (clockSourceCombo && selected >= 0 && static_cast<ULONG>(selected) < count &&
        clockSourceCombo->GetSelectedIndex() != selected)
        clockSourceCombo->SetSelectedIndex(selected);
    return result;
}

void LDriverStandardPropertiesPanel::EnableSampleRatePanel(std::int32_t typeCode) {
    if (sampleRatePanel)
        sampleRatePanel->SetEnabled(typeCode == 0 && attached);
}

ULONG LDriverStandardPropertiesPanel::ClockSourceItemCount() const {
    // A missing combo box or list box counts as no items, which makes each index out of range for
    // the callers.
    return clockSourceCombo && clockSourceCombo->GetListBox()
               ? clockSourceCombo->GetListBox()->GetItemCount()
               : 0;
}

void LDriverStandardPropertiesPanel::SelectClockSource(LONG index) {
    // A negative index becomes a very large unsigned number, so the range test below rejects it
    // too.
    const ULONG position = static_cast<ULONG>(index);
    // An item after an unknown code has no type code: it is not a source to switch to.
    if (position >= ClockSourceItemCount() || position >= clockSourceTypes.size())
        return;
    const std::int32_t typeCode = clockSourceTypes[position];
    // The combo box cannot be null here: without one the item count is 0 and the function has
    // already returned.
    clockSourceCombo->SetSelectedIndex(index);
    if (sampleRatePanel)
        sampleRatePanel->SetExternalClock(typeCode != 0);
    EnableSampleRatePanel(typeCode);
}

void LDriverStandardPropertiesPanel::SetDeviceAttached(bool value) {
    // Stored first because EnableSampleRatePanel and UpdateLatencyLabels read the member, not the
    // argument.
    attached = value;
    const LONG selected = clockSourceCombo ? clockSourceCombo->GetSelectedIndex() : -1;
    if (clockListKnown && selected >= 0 && static_cast<ULONG>(selected) < clockSourceTypes.size())
        EnableSampleRatePanel(clockSourceTypes[selected]);
    else if (sampleRatePanel)
        // No source known to follow: the rate is choosable exactly while the hardware is there.
        sampleRatePanel->SetEnabled(attached);
    if (clockSourceCombo)
        clockSourceCombo->SetEnabled(attached);
    UpdateLatencyLabels();
}

void LDriverStandardPropertiesPanel::ShowClockStatus(LONG status) {
    // A status outside the three known values leaves both labels as they are. The normal status
    // hides both, and the two warnings are never switched on together.
    if (status != kExternalClockAbsent && status != kClockNormal && status != kRateMismatch)
        return;
    if (clockExternalAbsentLabel)
        clockExternalAbsentLabel->SetVisible(status == kExternalClockAbsent);
    if (clockRateMismatchLabel)
        clockRateMismatchLabel->SetVisible(status == kRateMismatch);
}

void LDriverStandardPropertiesPanel::HideClockStatus() {
    if (clockExternalAbsentLabel)
        clockExternalAbsentLabel->SetVisible(false);
    if (clockRateMismatchLabel)
        clockRateMismatchLabel->SetVisible(false);
}

void LDriverStandardPropertiesPanel::UpdateLatencyLabels() {
    // The zeros stay in place when the device is detached, the engine is absent, the read fails or
    // the data has another form.
    std::int32_t latencies[2] = {0, 0};
    if (attached)
        if (RCPtr<LRootModuleEngine> engine = LApplication::GetRootModuleEngine()) {
            ParamDescriptor descriptor;
            descriptor.id = kLatenciesParamID;
            Variant value;
            std::size_t size = 0;
            if (engine->GetParamValue(descriptor, value) >= 0 &&
                value.GetType() == VariantType::Bytes) {
                const void* data = value.GetData(size);
                // The size has to be exactly 8 bytes, so a shorter or longer block is ignored as a
                // whole. Copying the bytes avoids assuming that the block is aligned for int32.
                if (data && size == sizeof(latencies))
                    std::memcpy(latencies, data, sizeof(latencies));
            }
        }
    // Converted before adding, so the sum of two large int32 values cannot overflow. Latencies of
    // 64 and 96 give a round trip of 160.
    const double input = latencies[0];
    const double output = latencies[1];
    if (inputLatencyLabel)
        inputLatencyLabel->SetText(DoubleToString(input, 0));
    if (outputLatencyLabel)
        outputLatencyLabel->SetText(DoubleToString(output, 0));
    if (roundTripLatencyLabel)
        roundTripLatencyLabel->SetText(DoubleToString(input + output, 0));
}

void LDriverStandardPropertiesPanel::HideLatencyLabels() {
    for (const RCPtr<LLabel>& label :
         {inputLatencyCaption, inputLatencyLabel, outputLatencyCaption, outputLatencyLabel,
          roundTripLatencyCaption, roundTripLatencyLabel})
        if (label)
            label->SetVisible(false);
}

void LDriverStandardPropertiesPanel::Publish(LONG offset, const Variant& value) {
    auto* main = dynamic_cast<LMainControl*>(GetRootControl().Get());
    if (!main)
        return;
    ParamDescriptor descriptor;
    // Rebuilds the full ID from the main control's first ID: the clock-source index, offset 4,
    // lies 6 above it. For the same parameter to be meant in both directions, the panel's own
    // first ID must be 2 above the main control's.
    descriptor.id = main->GetFirstParamID() + kPanelDeviceOffset + offset;
    main->PublishParamValue(descriptor, value);
}

HRESULT
LDriverStandardPropertiesPanel::OnBufferSizeChange(const RCPtr<LNotificationDistributor>& sender,
                                                   const RCPtr<LNotification>& notification) {
    if (const LONG* size = HeldValue<LONG>(bufferSizePanel.Get(), sender, notification)) {
        Variant value;
        value.SetInt(*size);
        Publish(kBufferSize, value);
    }
    // The result is 1 whether or not a request was sent.
    return 1;
}

HRESULT
LDriverStandardPropertiesPanel::OnSampleRateChange(const RCPtr<LNotificationDistributor>& sender,
                                                   const RCPtr<LNotification>& notification) {
    if (const double* rate = HeldValue<double>(sampleRatePanel.Get(), sender, notification)) {
        Variant value;
        value.SetDouble(*rate);
        Publish(kSampleRate, value);
    }
    return 1;
}

HRESULT LDriverStandardPropertiesPanel::OnClockSourceSelection(
    const RCPtr<LNotificationDistributor>& sender, const RCPtr<LNotification>&) {
    // Selection changes caused by rewriting the items are dropped here; without this test a new
    // list could ask the device for another clock source.
    if (clockSourceCombo && sender.Get() == clockSourceCombo.Get() && !updatingCombo) {
        Variant value;
        // The index is read from the combo box, not from the notification, and is sent as it is;
        // the type code is not part of the request.
        value.SetInt(clockSourceCombo->GetSelectedIndex());
        Publish(kClockSourceIndex, value);
    }
    return 1;
}

} // namespace VX
