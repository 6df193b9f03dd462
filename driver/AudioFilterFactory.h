// The filter factory of one audio endpoint: the endpoint's description and the filter, pin and
// data-range descriptors built from it at run time. Its pins by endpoint kind:
//   1, 4 (capture)  pin 0 capture streaming, pin 1 bridge (from the jack)
//   2 (render)      pin 0 render streaming, pin 1 bridge (to the jack)
//   5 (digital out) pin 0 render streaming (PCM), pin 1 S/PDIF pass-through, pin 2 bridge
// A rebuild of the topology never destroys a factory: it disables it, and enables it again (with
// the new rate range and channel count) when an endpoint of the same identity comes back.
#pragma once

#include "driver/EndpointDescription.h"
#include "driver/KsObject.h"
#include "platform/ks/Ks.h"

class KsDeviceContext;

constexpr ULONG AudioFactoryTag = PoolTag("AFCx");

// Marks audio factories among the device's factories (their descriptors' reference GUID).
inline constexpr GUID AudioFactoryReferenceGuid = {
    0x456DC893, 0x44B5, 0x4220, {0x9C, 0x43, 0x87, 0x69, 0x7C, 0x5A, 0x09, 0x7C}};

class AudioFilterFactory final : public KsObject {
public:
    static constexpr LONG KindAnalogCapture = 1;
    static constexpr LONG KindAnalogRender = 2;
    static constexpr LONG KindDigitalCapture = 4;
    static constexpr LONG KindDigitalRender = 5;
    static constexpr ULONG PassThroughPinId = 1;

    AudioFilterFactory(KsDeviceContext* context, const EndpointDescription& description);
    ~AudioFilterFactory() override;

    static LONG GetEndpointKind(const EndpointDescription& description);
    static bool IsCaptureSidePin(LONG kind, ULONG pinId);
    static bool IsBridgePin(LONG kind, ULONG pinId);
    static bool IsPassThroughPin(LONG kind, ULONG pinId);

    // Builds the descriptors, creates the KS factory under the name's reference string, writes
    // its interface values, sets its device classes and attaches this context to it. E_FAIL on
    // any failure; the context is then not attached and the caller deletes it.
    HRESULT Create();

    // Same name (up to the NUL), kind, flags and category.
    bool Matches(const EndpointDescription& other) const;
    // Rewrite every data range of the factory.
    void SetRateRange(ULONG lowest, ULONG highest);
    void SetChannelCount(ULONG count);
    void SetFirstChannel(ULONG first) { description.firstChannel = first; }

    const EndpointDescription& Description() const { return description; }
    LONG Kind() const { return GetEndpointKind(description); }
    PKSFILTERFACTORY KsFactory() const { return factory; }
    bool Enabled() const { return enabled; }
    void SetEnabled(bool state) { enabled = state; }
    const KSFILTER_DESCRIPTOR* FilterDescriptor() const { return filterDescriptor; }

private:
    struct RangeList {
        ULONG count = 0;
        KSDATARANGE_AUDIO* ranges = nullptr;
        PKSDATARANGE* table = nullptr;
    };

    NTSTATUS BuildFilterDescriptor();
    NTSTATUS BuildPinDescriptors();
    NTSTATUS BuildDataRanges();
    NTSTATUS BuildRangeList(RangeList& list, const GUID* const* subFormats,
                            const GUID* const* specifiers, ULONG count, ULONG minBits,
                            ULONG maxBits);
    static void FreeRangeList(RangeList& list);
    void FillStreamingPin(KSPIN_DESCRIPTOR_EX& pin, bool capture, const RangeList& ranges);
    void FillBridgePin(KSPIN_DESCRIPTOR_EX& pin, bool captureSide);

    KsDeviceContext* context;
    PKSFILTERFACTORY factory = nullptr;
    bool enabled = false;
    EndpointDescription description;
    KSFILTER_DESCRIPTOR* filterDescriptor = nullptr;
    KSPIN_DESCRIPTOR_EX* pinDescriptors = nullptr;
    ULONG pinCount = 0;
    RangeList captureRanges;
    RangeList renderRanges;
    RangeList spdifRanges;
};

// The audio factory context of a KS factory; null for any other factory or one without context.
AudioFilterFactory* AudioFactoryOf(PKSFILTERFACTORY factory);

// Nothing for a description without channels; otherwise a new factory for it (E_FAIL when it
// cannot be made).
HRESULT CreateAudioFilterFactory(KsDeviceContext* context, const EndpointDescription& description);
