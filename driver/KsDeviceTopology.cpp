// The device context's audio topology: one audio filter factory per endpoint of the stream
// configuration (every stereo pair or channel group of a direction, and a multichannel endpoint
// for a direction of more than two channels), and the audio pins' running state.
#include "driver/AudioFilterFactory.h"
#include "driver/AudioPinBase.h"
#include "driver/EndpointNames.h"
#include "driver/KsDeviceContext.h"
#include "driver/KsFilterBase.h"

namespace {

constexpr WCHAR kMaker[] = u"Harlex";

struct TopologyWork {
    PIO_WORKITEM item;
    KsDeviceContext* context;
};

// The first of the formats whose result fits the name field; the last one cut to fit.
void FormatEndpointName(WCHAR* name, std::initializer_list<const WCHAR*> formats,
                        std::initializer_list<NameArg> longArgs,
                        std::initializer_list<NameArg> shortArgs) {
    size_t i = 0;
    for (const WCHAR* format : formats) {
        // Only the last format takes the short argument list, which lacks the maker: "%s %s In
        // %d-%d" gets maker, product and two numbers, "%s In %d-%d" gets product and the numbers.
        // The long list must therefore suit each of the formats before the last.
        const bool last = ++i == formats.size();
        if (FormatName(name, EndpointNameChars, format, last ? shortArgs : longArgs) || last)
            return;
    }
}

// Without a code table a channel counts as a line jack. The index is not checked, so the channel
// must lie within the direction's count.
ULONG JackAt(const ULONG* codes, ULONG channel) {
    return codes != nullptr ? codes[channel] : JackCodeLine;
}

// Kind of channels [first, first + count): line (and unknown codes) 0, digital 1, both 3.
LONG KindOf(const ULONG* codes, ULONG first, ULONG count, bool* anyDigital) {
    bool line = false;
    bool digital = false;
    for (ULONG c = first; c < first + count; ++c) {
        if (IsDigitalJack(JackAt(codes, c)))
            digital = true;
        else
            line = true;
    }
    *anyDigital = digital;
    // Four channels, two line and two digital, give the mixed kind and still report digital, which
    // the caller needs for the endpoint's digital flag. An empty range is line.
    if (digital && line)
        return EndpointKindMixed;
    return digital ? EndpointKindDigital : EndpointKindLine;
}

// The first channel of digital outputs kept across a rebuild: the channels of the playback
// sub-streams before the digital-output one.
ULONG DigitalOutputFirstChannel(const StreamConfig& config) {
    // With sub-streams of 8, 2 and 2 channels and the digital output at index 1, the sum stops
    // after the first and gives 8.
    ULONG first = 0;
    for (ULONG s = 0; s < config.digitalOutputSubStream && s < config.playbackSubStreamCount; ++s)
        first += config.playbackSubStreams[s].channels;
    return first;
}

} // namespace

// Topology.

NTSTATUS KsDeviceContext::BuildTopology() {
    // The rebuild waits for the device mutex, so above PASSIVE_LEVEL it moves to a work item that
    // calls this method again. STATUS_SUCCESS then means queued, not rebuilt.
    if (KeGetCurrentIrql() > PASSIVE_LEVEL) {
        auto* work = static_cast<TopologyWork*>(
            ExAllocatePoolWithTag(NonPagedPool, sizeof(TopologyWork), DeviceWorkTag));
        if (work == nullptr)
            return STATUS_INSUFFICIENT_RESOURCES;
        if (!NT_SUCCESS(AcquireRemoveLock(work))) {
            ExFreePoolWithTag(work, DeviceWorkTag);
            return STATUS_DELETE_PENDING;
        }
        // Set before the item is queued: set later, it could overwrite the worker's false and stay
        // true.
        topologyPending.store(true);
        work->item = IoAllocateWorkItem(device->FunctionalDeviceObject);
        if (work->item == nullptr) {
            topologyPending.store(false);
            ReleaseRemoveLock(work);
            ExFreePoolWithTag(work, DeviceWorkTag);
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        work->context = this;
        IoQueueWorkItem(work->item, TopologyWorkItem, DelayedWorkQueue, work);
        return STATUS_SUCCESS;
    }
    if (audioClients == nullptr || product == nullptr)
        return STATUS_UNSUCCESSFUL;
    StreamConfig config;
    audioClients->GetStreamConfig(&config);
    // Retiring comes first. It disables the old endpoints, apart from a kept digital output, and
    // the two builds then enable those that the new configuration still has. A disabled factory
    // that neither build asks for stays disabled.
    RetireEndpoints(config);

    ULONG firstAudioCount = 0;
    ULONG secondAudioCount = 0;
    product->GetAudioCounts(&firstAudioCount, &secondAudioCount);
    EndpointDescription description{};
    description.osVersion = GetOsVersion();
    // The first and last rates are taken as the bounds, so the list must be in ascending order; an
    // empty list gives 0 for both.
    description.lowestRate = config.rateCount > 0 ? config.rates[0] : 0;
    description.highestRate = config.rateCount > 0 ? config.rates[config.rateCount - 1] : 0;
    description.enable = 1;
    BuildDirection(config, false, firstAudioCount, description);
    BuildDirection(config, true, firstAudioCount, description);

    topologyPending.store(false);
    RaiseDeviceEvent();
    return STATUS_SUCCESS;
}

void KsDeviceContext::TopologyWorkItem(PDEVICE_OBJECT, PVOID context) {
    auto* work = static_cast<TopologyWork*>(context);
    KsDeviceContext* self = work->context;
    const PIO_WORKITEM item = work->item;
    // A device that is no longer started is not rebuilt, so the flag that the queuing call set is
    // cleared here instead.
    if (self->State() == Started)
        self->BuildTopology();
    else
        self->topologyPending.store(false);
    ExFreePoolWithTag(work, DeviceWorkTag);
    self->ReleaseRemoveLock(work);
    IoFreeWorkItem(item);
}

// Without a digital-output sub-stream the audio factories are disabled. With one, digital render
// endpoints keep their state and move to the sub-stream's first channel together with their open
// pins, so that open streams go on at the new place; the other audio factories are disabled.
// EnableAudioFactory later enables those that match the new configuration.
void KsDeviceContext::RetireEndpoints(const StreamConfig& config) {
    if (config.digitalOutputSubStream >= config.playbackSubStreamCount) {
        DisableAudioFactories();
        return;
    }
    const ULONG first = DigitalOutputFirstChannel(config);
    KsAcquireDevice(device);
    for (PKSFILTERFACTORY ks = KsDeviceGetFirstChildFilterFactory(device); ks != nullptr;
         ks = KsFilterFactoryGetNextSiblingFilterFactory(ks)) {
        AudioFilterFactory* factory = AudioFactoryOf(ks);
        if (factory == nullptr)
            continue;
        const EndpointDescription& d = factory->Description();
        if (d.kind != EndpointKindDigital || d.capture != 0) {
            SetFactoryState(factory, FALSE);
            continue;
        }
        if (d.firstChannel == first)
            continue;
        // If a sub-stream before the digital one shrinks from 8 channels to 4, the kept factory
        // and its open pins change from first channel 8 to 4.
        factory->SetFirstChannel(first);
        for (PKSFILTER filter = KsFilterFactoryGetFirstChildFilter(ks); filter != nullptr;
             filter = KsFilterGetNextSiblingFilter(filter)) {
            // The control mutex keeps the filter's list of pins stable during the walk. It is
            // taken inside the device mutex, the order that kernel streaming requires.
            KsAcquireControl(filter);
            for (PKSPIN pin = KsFilterGetFirstChildPin(filter, 1); pin != nullptr;
                 pin = KsPinGetNextSiblingPin(pin)) {
                if (auto* audio = static_cast<AudioPinBase*>(pin->Context))
                    audio->SetChannelOffset(first);
            }
            KsReleaseControl(filter);
        }
    }
    KsReleaseDevice(device);
    topologyPending.store(false);
}

// Goes through the channels in steps of one group or one pair and enables an endpoint for each
// step, then one spanning the whole direction if it has more than two channels. The description is
// the caller's; its per-endpoint fields are overwritten at each step, while the rates and the OS
// version pass through unchanged.
void KsDeviceContext::BuildDirection(const StreamConfig& config, bool capture,
                                     ULONG firstAudioCount, EndpointDescription& d) {
    const ULONG channels = capture ? config.inputChannels : config.outputChannels;
    const ULONG* jacks = capture ? config.inputJackCodes : config.outputJackCodes;
    const ULONG groupCount = capture ? config.inputGroupCount : config.outputGroupCount;
    const ULONG* groupChannels = capture ? config.inputGroupChannels : config.outputGroupChannels;
    const WCHAR* const* groupNames = capture ? config.inputGroupNames : config.outputGroupNames;
    const GUID* const* groupCategories =
        capture ? config.inputGroupCategories : config.outputGroupCategories;
    const bool groups = groupCount > 0 && groupChannels != nullptr;
    const WCHAR* product = this->product->GetProductNameW();
    // At most one render endpoint becomes primary: one made in the loop if there are two channels
    // or fewer, the multichannel one otherwise.
    const bool mayBePrimary = !capture && channels <= 2 && firstAudioCount <= 2;

    d.capture = capture ? 1 : 0;
    ULONG k = 0;
    ULONG group = 0;
    for (ULONG channel = 0; channel < channels && (!groups || group < groupCount);) {
        // The first channel's jack decides the kind of the whole pair or group.
        const ULONG jack = JackAt(jacks, channel);
        const bool digital = IsDigitalJack(jack);
        d.firstChannel = channel;
        d.primary = 0;
        d.kind = digital ? EndpointKindDigital : EndpointKindLine;
        d.digital = !capture && digital ? 1 : 0;
        if (groups) {
            // A group reaching past the direction's channels keeps the channels there are.
            d.channelCount = std::min(groupChannels[group], channels - channel);
            const WCHAR* groupName = groupNames != nullptr ? groupNames[group] : nullptr;
            FormatEndpointName(d.name, {u"%s %s %s", u"%s %s"}, {kMaker, product, groupName},
                               {product, groupName});
            d.category = groupCategories != nullptr ? groupCategories[group] : nullptr;
            d.primary = group == 0 && mayBePrimary ? 1 : 0;
        } else {
            // The last endpoint of an odd count has the one channel that is left, and is named
            // as that one channel.
            d.channelCount = std::min(2u, channels - channel);
            // Names count channels from 1. Five channels give 1-2, 3-4 and the single 5, for which
            // b is not used.
            const ULONG a = channel + 1;
            const ULONG b = channel + 2;
            if (d.channelCount == 1 && capture)
                FormatEndpointName(d.name, {u"%s %s In %d", u"%s In %d"}, {kMaker, product, a},
                                   {product, a});
            else if (d.channelCount == 1)
                FormatEndpointName(d.name, {u"%s %s Out %d", u"%s Out %d"}, {kMaker, product, a},
                                   {product, a});
            else if (capture)
                FormatEndpointName(d.name,
                                   {u"%s %s Stereo In %d-%d", u"%s %s In %d-%d", u"%s In %d-%d"},
                                   {kMaker, product, a, b}, {product, a, b});
            else
                FormatEndpointName(d.name,
                                   {u"%s %s Stereo Out %d-%d", u"%s %s Out %d-%d", u"%s Out %d-%d"},
                                   {kMaker, product, a, b}, {product, a, b});
            if (digital) {
                d.category = SpdifCategory();
            } else {
                // k counts line pairs alone, so a digital pair uses up no line category: line,
                // digital, line get LinePairCategory(0), the SPDIF category and
                // LinePairCategory(1).
                d.primary = k == 0 && mayBePrimary ? 1 : 0;
                d.category = LinePairCategory(k++);
            }
        }
        EnableAudioFactory(d);
        channel += d.channelCount;
        if (groups)
            ++group;
    }

    if (channels <= 2)
        return;
    bool anyDigital = false;
    d.firstChannel = 0;
    d.channelCount = channels;
    // Ten outputs of which the last two are digital give the mixed kind with the digital flag set;
    // the same jacks on inputs leave the flag 0.
    d.kind = KindOf(jacks, 0, channels, &anyDigital);
    d.digital = !capture && anyDigital ? 1 : 0;
    d.primary = capture ? 0 : 1;
    d.category = MultichannelCategory();
    if (capture)
        FormatEndpointName(d.name, {u"%s %s Multichannel In", u"%s %s Multi In", u"%s Multi In"},
                           {kMaker, product}, {product});
    else
        FormatEndpointName(d.name, {u"%s %s Multichannel Out", u"%s %s Multi Out", u"%s Multi Out"},
                           {kMaker, product}, {product});
    EnableAudioFactory(d);
}

// Reuses the first factory that matches, enabled or not, and creates one if none does. The device
// mutex is held from the search through the creation, so that no other thread can change the list
// of factories in between.
NTSTATUS KsDeviceContext::EnableAudioFactory(const EndpointDescription& description) {
    bool reused = false;
    KsAcquireDevice(device);
    for (PKSFILTERFACTORY ks = KsDeviceGetFirstChildFilterFactory(device); ks != nullptr;
         ks = KsFilterFactoryGetNextSiblingFilterFactory(ks)) {
        AudioFilterFactory* factory = AudioFactoryOf(ks);
        if (factory == nullptr || !factory->Matches(description))
            continue;
        factory->SetRateRange(description.lowestRate, description.highestRate);
        factory->SetChannelCount(description.channelCount);
        // Still enabled, it is a digital output that the rebuild kept, with the first channel
        // the retiring gave it: it is this endpoint, not one to make a second time.
        if (!factory->Enabled()) {
            factory->SetFirstChannel(description.firstChannel);
            SetFactoryState(factory, TRUE);
        }
        reused = true;
        break;
    }
    if (!reused)
        CreateAudioFilterFactory(this, description);
    KsReleaseDevice(device);
    return STATUS_SUCCESS;
}

void KsDeviceContext::DisableAudioFactories() {
    KsAcquireDevice(device);
    for (PKSFILTERFACTORY ks = KsDeviceGetFirstChildFilterFactory(device); ks != nullptr;
         ks = KsFilterFactoryGetNextSiblingFilterFactory(ks)) {
        // The factories stay children of the device, so that a later build can find and enable
        // them again. A child for which there is no audio factory is skipped.
        if (AudioFilterFactory* factory = AudioFactoryOf(ks))
            SetFactoryState(factory, FALSE);
    }
    KsReleaseDevice(device);
}

NTSTATUS KsDeviceContext::SetFactoryState(AudioFilterFactory* factory, BOOLEAN enable) {
    if (factory == nullptr || factory->KsFactory() == nullptr)
        return STATUS_UNSUCCESSFUL;
    const NTSTATUS status = KsFilterFactorySetDeviceClassesState(factory->KsFactory(), enable);
    // The flag changes just on success and so follows the system's state, because
    // EnableAudioFactory decides from it whether a factory still has to be enabled.
    if (NT_SUCCESS(status))
        factory->SetEnabled(enable != 0);
    return status;
}

void KsDeviceContext::WriteMediaCategoryNames() {
    WritePinCategoryNames();
}

bool KsDeviceContext::IsAudioPinRunning() {
    // A filter whose context is not set counts as not running. AnyPinRunning takes the filter's
    // own pin lock, so a caller must not hold that lock already.
    return audioFilters.Any([](PKSFILTER filter) {
        auto* base = static_cast<KsFilterBase*>(filter->Context);
        return base != nullptr && base->AnyPinRunning();
    });
}
