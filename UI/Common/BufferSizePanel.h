// LBufferSizePanel: the preferred ASIO buffer size, chosen from the sizes the device allows.
//
// The device describes its sizes by a range [minimum, maximum, granularity]. Granularity -1 makes
// a powers-of-two list (the sizes double from the minimum), shown as the combo box
// "comboBoxBuffer"; any granularity of 1 or more makes a linear list (the sizes grow by the
// granularity), shown as the slider "slider" with the step buttons "buttonDec" and "buttonInc"
// and the value label "labelValue". Either way the last entry is exactly the maximum.
//
// The list is never stored: IndexToSize, SizeToIndex and EntryCount answer from the range in
// closed form, in 64-bit arithmetic, so a list of 2^32 entries costs no more than one of seven.
//
// A choice of the user is sent synchronously as "NID_BUFFER_SIZE_CHANGE" (an LHolder<LONG> with
// the size) from the panel's own distributor; sizes and ranges that come from the device
// (SetBufferSize, SetBufferSizeRange) are shown without being sent back. UI thread only.
#pragma once

#include "VXFramework/Controls/Panel.h"
#include "VXFramework/Utilities/Storage/Variant.h"

#include <cstdint>

namespace VX {

class LButton;
class LComboBox;
class LLabel;
class LSlider;

class LBufferSizePanel : public LPanel {
public:
    LBufferSizePanel(const RCPtr<LControl>& parent, const Text& name);

    // Finds the parts and subscribes to them (a missing part ends the look-ups quietly; a
    // refused subscription throws Exception<FailedResultException>), then shows the one-entry
    // list [0, 0]. The base result, or E_FAIL without a handler.
    HRESULT Initialize() override;
    // The parts of the current mode shown, the others hidden; 0.
    HRESULT OnCreated() override;

    // A range from the device: a list of three values [minimum, maximum, granularity]. 0 when
    // applied (the selection moves to the first new entry at least the old size), 1 when
    // unchanged; E_INVALIDARG, nothing changed, for anything but a list of three, a granularity
    // below -1, a maximum below the minimum, or a list that would never reach its maximum
    // (granularity 0, or doubling from 0).
    HRESULT SetBufferSizeRange(const Variant& range);
    // A size from the device: its entry (the next larger one between two) selected; 0 when the
    // selection moved, 1 when the entry was already selected. Nothing is sent.
    HRESULT SetBufferSize(ULONG size);

    // The size of entry i (the maximum for any index past the last).
    ULONG IndexToSize(std::uint64_t index) const;
    // The index of the first entry at least the size (the last entry above the maximum).
    ULONG SizeToIndex(std::uint64_t size) const;
    // The number of entries: 1 when minimum >= maximum, up to 2^32 for a linear list.
    std::uint64_t EntryCount() const;

    // The controls show entry i (clamped to the list); 0.
    HRESULT SelectIndex(std::uint64_t index);
    // currentIndex and the controls move to entry i; 0.
    HRESULT StepTo(std::uint64_t index);
    // The parts of the current mode shown and filled for n entries; 0.
    HRESULT RebuildList(std::uint64_t count);
    // "NID_BUFFER_SIZE_CHANGE" with the size; the result of the send.
    HRESULT SendBufferSizeChange(ULONG size);

    // Handlers, each 1: the combo box's selection (powers-of-two mode), a step button's repeat
    // (linear mode), the slider's value (linear mode).
    HRESULT OnComboSelection(const RCPtr<LNotificationDistributor>& sender,
                             const RCPtr<LNotification>& notification);
    HRESULT OnStepButton(const RCPtr<LNotificationDistributor>& sender,
                         const RCPtr<LNotification>& notification);
    HRESULT OnSliderValueChange(const RCPtr<LNotificationDistributor>& sender,
                                const RCPtr<LNotification>& notification);

    ULONG GetCurrentIndex() const { return currentIndex; }
    bool IsLinear() const { return linear; }
    LONG GetStep() const { return step; }
    ULONG GetMinimum() const { return minimum; }
    ULONG GetMaximum() const { return maximum; }

protected:
    ~LBufferSizePanel() override;

private:
    // The visibility of the parts for the current mode.
    void ShowModeParts();
    // currentIndex := the index of entry i's size, then the controls show entry i, with the
    // panel's own notifications of the controls not sending sizes.
    void ApplyFromDevice(std::uint64_t index);

    RCPtr<LNotificationHandler<LBufferSizePanel>> bufferHandler;
    ULONG currentIndex = 0;
    bool linear = false;
    LONG step = 0;
    ULONG minimum = 0;
    ULONG maximum = 0;
    RCPtr<LComboBox> bufferCombo;
    RCPtr<LSlider> slider;
    RCPtr<LButton> plusButton;
    RCPtr<LButton> minusButton;
    RCPtr<LLabel> valueLabel;
    RCPtr<LLabel> pow2Caption;
    RCPtr<LLabel> linearCaption;
    bool notifyChanges = false;
};

} // namespace VX
