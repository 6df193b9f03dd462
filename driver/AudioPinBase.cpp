/*
 * Decides which audio formats a KS pin may carry and holds the behaviour that capture and render
 * pins share. IntersectDataRange builds a format from two data ranges, CheckProposedFormat and
 * SetDataFormat accept or refuse a finished one, and CopyWaveFormat keeps the connected wave
 * format in waveFormat, where the position code reads it. The pin callbacks find their object
 * through pin->Context, which Create sets; until then they return a fixed status or do nothing.
 * The object and its format copy belong to the pin's object bag, so DispatchClose detaches the pin
 * without deleting anything.
 */
#include "driver/AudioPinBase.h"

#include "driver/AudioFilterFactory.h"
#include "driver/KsDeviceContext.h"
#include "driver/QueuedLock.h"
#include "driver/TimeHelpers.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr WORD kTagAc3Spdif = 0x0092;
constexpr WORD kTagWmaSpdif = 0x0164;
// The cbSize of an extensible format: the 40 bytes of WAVEFORMATEXTENSIBLE less the 18 of
// WAVEFORMATEX.
constexpr ULONG kExtensibleExtra = 22;
constexpr ULONG kFormatSizeWaveFormatEx = sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEXTENSIBLE);
constexpr ULONG kFormatSizeDsound = kWaveFormatOffsetDsound + sizeof(WAVEFORMATEXTENSIBLE);

bool IsSpdifSubFormat(const GUID& sub) {
    return sub == KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF || sub == KSDATAFORMAT_SUBTYPE_WMA_SPDIF;
}

// Copies instead of casting, so the source needs no alignment. At least sizeof(KSDATAFORMAT) bytes
// must be readable; callers that get a length check it first.
KSDATAFORMAT ReadHead(const void* format) {
    KSDATAFORMAT head;
    std::memcpy(&head, format, sizeof head);
    return head;
}

// Reads the full audio range, so the caller must first have seen a size of at least
// sizeof(KSDATARANGE_AUDIO).
KSDATARANGE_AUDIO ReadAudioRange(const KSDATARANGE* range) {
    KSDATARANGE_AUDIO audio;
    std::memcpy(&audio, range, sizeof audio);
    return audio;
}

// Rounds up to whole bytes: 16 bits give 2, 20 and 24 bits both give 3.
ULONG BytesPerSample(const WAVEFORMATEX& wave) {
    return (wave.wBitsPerSample + 7u) / 8u;
}

// The product is taken in 64 bits, so one too large for 32 bits cannot wrap round to a matching
// value. 16-bit stereo at 48000 needs 4 * 48000 = 192000.
bool AvgBytesConsistent(const WAVEFORMATEX& wave) {
    return wave.nAvgBytesPerSec == ULONG64{wave.nBlockAlign} * wave.nSamplesPerSec;
}

// A configuration and rate index that agree, read from the device context.
bool Snapshot(KsDeviceContext* context, StreamConfig* config, ULONG* rateIndex) {
    // The index check is what lets callers read config.rates[rateIndex] directly. On false,
    // neither output may be used.
    return context != nullptr && context->ConfigSnapshot(config, rateIndex) &&
           *rateIndex < config->rateCount;
}

// Follows the KS size query convention: the needed size is reported in every case, and a zero
// buffer size is a question, answered with STATUS_BUFFER_OVERFLOW. Callers may write data only on
// STATUS_SUCCESS.
NTSTATUS SizeReply(ULONG needed, ULONG bufferSize, PULONG dataSize) {
    *dataSize = needed;
    if (bufferSize == 0)
        return STATUS_BUFFER_OVERFLOW;
    return bufferSize < needed ? STATUS_BUFFER_TOO_SMALL : STATUS_SUCCESS;
}

} // namespace

namespace AudioPin {

// Tells apart a format with no room for a wave format (None), one tagged extensible but cut off
// before the extensible part ends (Short), and a complete one (Ok). The output is zeroed first, so
// it holds zeros on None and Short, and a plain WAVEFORMATEX leaves the extensible tail zero.
WaveRead ReadWaveFormat(const void* format, ULONG length, WAVEFORMATEXTENSIBLE* wave) {
    std::memset(wave, 0, sizeof *wave);
    if (length < sizeof(KSDATAFORMAT))
        return WaveRead::None;
    const KSDATAFORMAT head = ReadHead(format);
    // FormatSize is only a claim inside the data, so the smaller of it and the real length bounds
    // every later read.
    const ULONG size = std::min(head.FormatSize, length);
    const ULONG offset = head.Specifier == KSDATAFORMAT_SPECIFIER_DSOUND
                             ? kWaveFormatOffsetDsound
                             : kWaveFormatOffsetWaveFormatEx;
    if (size < offset + sizeof(WAVEFORMATEX))
        return WaveRead::None;
    const auto* bytes = static_cast<const BYTE*>(format) + offset;
    // The tag is the first member of the wave format, and it decides whether 18 or 40 bytes must
    // follow, so it is read before the rest is copied.
    WORD tag;
    std::memcpy(&tag, bytes, sizeof tag);
    const ULONG needed =
        tag == WAVE_FORMAT_EXTENSIBLE ? sizeof(WAVEFORMATEXTENSIBLE) : sizeof(WAVEFORMATEX);
    if (size < offset + needed)
        return WaveRead::Short;
    std::memcpy(wave, bytes, needed);
    return WaveRead::Ok;
}

// Pass-through is refused while either ASIO or an audio pin is running. The context must not be
// null; both callers check that first.
bool StreamingBlocksPassThrough(KsDeviceContext* context) {
    return context->IsAsioRunning() || context->IsAudioPinRunning();
}

// Returns STATUS_SUCCESS or STATUS_NO_MATCH and changes nothing. A null pin skips the test of
// which pin is asked; maxChannels is the one channel count besides stereo that PCM may have.
NTSTATUS CheckProposedFormat(KsDeviceContext* context, const KSPIN_DESCRIPTOR_EX* pin, ULONG pinId,
                             ULONG maxChannels, const void* format, ULONG length) {
    if (length < sizeof(KSDATAFORMAT))
        return STATUS_NO_MATCH;
    const KSDATAFORMAT head = ReadHead(format);
    // Only the WAVEFORMATEX specifier passes here, whereas SetDataFormat also takes the DSOUND one
    // for render pins.
    if (head.MajorFormat != KSDATAFORMAT_TYPE_AUDIO ||
        head.Specifier != KSDATAFORMAT_SPECIFIER_WAVEFORMATEX)
        return STATUS_NO_MATCH;
    WAVEFORMATEXTENSIBLE wave;
    const WaveRead read = ReadWaveFormat(format, length, &wave);
    if (read == WaveRead::Short)
        return STATUS_NO_MATCH;
    const WAVEFORMATEX& w = wave.Format;

    if (head.SubFormat == KSDATAFORMAT_SUBTYPE_PCM) {
        // A PCM head without a wave format is accepted on its GUIDs alone, before the context is
        // looked at.
        if (read == WaveRead::None)
            return STATUS_SUCCESS;
        StreamConfig config;
        ULONG rateIndex = 0;
        if (!Snapshot(context, &config, &rateIndex))
            return STATUS_NO_MATCH;
        // Before Windows 8 only the currently selected rate is accepted. From Windows 8 on, any
        // rate of the configuration will do.
        bool rateOk = w.nSamplesPerSec == config.rates[rateIndex];
        if (context->GetOsVersion() >= NTDDI_WIN8) {
            for (ULONG i = 0; i < config.rateCount && !rateOk; ++i)
                rateOk = w.nSamplesPerSec == config.rates[i];
        }
        if (!rateOk || (w.wBitsPerSample != 16 && w.wBitsPerSample != 32) || !AvgBytesConsistent(w))
            return STATUS_NO_MATCH;
        // A plain PCM tag has no channel mask and is limited to stereo. More channels need the
        // extensible form, and then exactly maxChannels: with 8, a 6-channel format is refused.
        if (w.wFormatTag == WAVE_FORMAT_PCM && w.cbSize == 0)
            return w.nChannels == 2 ? STATUS_SUCCESS : STATUS_NO_MATCH;
        if (w.wFormatTag == WAVE_FORMAT_EXTENSIBLE && w.cbSize == kExtensibleExtra)
            return w.nChannels == 2 || w.nChannels == maxChannels ? STATUS_SUCCESS
                                                                  : STATUS_NO_MATCH;
        return STATUS_NO_MATCH;
    }
    if (IsSpdifSubFormat(head.SubFormat)) {
        if (context == nullptr)
            return STATUS_NO_MATCH;
        // With a pin given, S/PDIF formats are accepted only on the pass-through pin, and only if
        // data flows into it.
        if (pin != nullptr && (pinId != AudioFilterFactory::PassThroughPinId ||
                               pin->PinDescriptor.DataFlow != KSPIN_DATAFLOW_IN))
            return STATUS_NO_MATCH;
        if (StreamingBlocksPassThrough(context))
            return STATUS_NO_MATCH;
        if (read == WaveRead::None)
            return STATUS_SUCCESS;
        return w.wBitsPerSample == 16 && w.nChannels == 2 && AvgBytesConsistent(w)
                   ? STATUS_SUCCESS
                   : STATUS_NO_MATCH;
    }
    return STATUS_NO_MATCH;
}

// Builds one concrete format that suits both the caller's range and the pin's. The size is
// answered before the ranges are compared, so a size query can report a size for ranges that later
// turn out not to match.
NTSTATUS IntersectDataRange(KsDeviceContext* context, const KSDATARANGE* callerRange,
                            ULONG callerSize, const KSDATARANGE* pinRange, ULONG bufferSize,
                            PVOID data, PULONG dataSize) {
    if (callerSize < sizeof(KSDATARANGE))
        return STATUS_INVALID_PARAMETER;
    const KSDATAFORMAT caller = ReadHead(callerRange);
    // With no specifier there is no wave format to choose, so the caller's own head is handed
    // back.
    if (caller.Specifier == KSDATAFORMAT_SPECIFIER_NONE) {
        const NTSTATUS status = SizeReply(sizeof(KSDATARANGE), bufferSize, dataSize);
        if (status == STATUS_SUCCESS) {
            // The copy is the 64-byte head alone, and says so.
            KSDATAFORMAT copy = caller;
            copy.FormatSize = sizeof(KSDATARANGE);
            std::memcpy(data, &copy, sizeof copy);
        }
        return status;
    }
    if (caller.MajorFormat != KSDATAFORMAT_TYPE_AUDIO ||
        caller.SubFormat != KSDATAFORMAT_SUBTYPE_PCM)
        return STATUS_INVALID_PARAMETER;
    const bool dsound = caller.Specifier == KSDATAFORMAT_SPECIFIER_DSOUND;
    const ULONG size = dsound ? kFormatSizeDsound : kFormatSizeWaveFormatEx;
    const NTSTATUS sized = SizeReply(size, bufferSize, dataSize);
    if (sized != STATUS_SUCCESS)
        return sized;
    if (context == nullptr || callerSize < sizeof(KSDATARANGE_AUDIO) ||
        pinRange->FormatSize < sizeof(KSDATARANGE_AUDIO))
        return STATUS_NO_MATCH;
    const KSDATARANGE_AUDIO a = ReadAudioRange(callerRange);
    const KSDATARANGE_AUDIO p = ReadAudioRange(pinRange);

    // The overlap of both rate ranges. An empty overlap must be rejected here, because std::clamp
    // below requires low not to exceed high.
    const ULONG low = std::max(a.MinimumSampleFrequency, p.MinimumSampleFrequency);
    const ULONG high = std::min(a.MaximumSampleFrequency, p.MaximumSampleFrequency);
    if (low > high)
        return STATUS_NO_MATCH;
    UsbAudioDevice* device = context->Device();
    if (device == nullptr)
        return STATUS_NO_MATCH;
    ULONG rate = 0;
    // A locked rate cannot be moved to suit the caller: the device's present rate is offered if
    // the caller's range contains it, otherwise nothing is.
    if (context->IsRateLocked()) {
        rate = device->GetSampleRate();
        if (rate < a.MinimumSampleFrequency || rate > a.MaximumSampleFrequency)
            return STATUS_NO_MATCH;
    } else {
        StreamConfig config;
        ULONG rateIndex = 0;
        if (!Snapshot(context, &config, &rateIndex))
            return STATUS_NO_MATCH;
        // Takes the overlap's rate nearest to the configured one: 44100 against an overlap of
        // 48000 to 96000 gives 48000. A clamped value need not be a rate the device has, hence the
        // check that follows.
        rate = std::clamp(config.rates[rateIndex], low, high);
        if (!device->IsRateSupported(rate))
            return STATUS_NO_MATCH;
    }

    // Offers stereo when the smaller maximum is 2, otherwise the pin's full channel count. A
    // caller allowing 32 channels on an 8-channel pin gets 8, with a zero mask that assigns no
    // speaker positions.
    const ULONG smaller = std::min(a.MaximumChannels, p.MaximumChannels);
    const WORD channels = static_cast<WORD>(smaller == 2 ? 2 : p.MaximumChannels);
    const DWORD mask = smaller == 2 ? KSAUDIO_SPEAKER_STEREO : 0;
    // Only 16 and 32 bits are ever offered, 32 when both sides allow more than 16. The choice must
    // then lie within both bit ranges, or there is no match.
    const WORD bits = a.MaximumBitsPerSample > 16 && p.MaximumBitsPerSample > 16 ? 32 : 16;
    if (bits < a.MinimumBitsPerSample || bits > a.MaximumBitsPerSample ||
        bits < p.MinimumBitsPerSample || bits > p.MaximumBitsPerSample)
        return STATUS_NO_MATCH;
    // Bytes per frame: 8 channels of 32 bits give 32, stereo at 16 bits gives 4.
    const WORD blockAlign = static_cast<WORD>(channels * bits / 8);

    KSDATAFORMAT head{};
    head.FormatSize = size;
    head.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    head.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    head.Specifier = caller.Specifier;
    WAVEFORMATEXTENSIBLE wave{};
    wave.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    wave.Format.nChannels = channels;
    wave.Format.nSamplesPerSec = rate;
    wave.Format.nAvgBytesPerSec = ULONG{blockAlign} * rate;
    wave.Format.nBlockAlign = blockAlign;
    wave.Format.wBitsPerSample = bits;
    wave.Format.cbSize = kExtensibleExtra;
    // A 32-bit container is declared to carry 24 valid bits, while 16-bit samples use their whole
    // container.
    wave.Samples.wValidBitsPerSample = bits == 32 ? 24 : 16;
    wave.dwChannelMask = mask;
    wave.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    auto* out = static_cast<BYTE*>(data);
    std::memcpy(out, &head, sizeof head);
    ULONG offset = sizeof head;
    if (dsound) {
        // The DSOUND layout has two ULONGs, flags and control, between head and wave format. They
        // are zeroed, so the reply is 64 + 8 + 40 = 112 bytes instead of 104.
        std::memset(out + offset, 0, 8);
        offset += 8;
    }
    std::memcpy(out + offset, &wave, sizeof wave);
    return STATUS_SUCCESS;
}

// Judges the pin's ConnectionFormat, which already is the new format at this point, against the
// given range. KS passes a null oldFormat while the pin is being created and the old one when an
// open pin changes format; only the second case touches the pin's object.
NTSTATUS SetDataFormat(bool capture, PKSPIN pin, PKSDATAFORMAT oldFormat,
                       const KSDATARANGE* range) {
    KsDeviceContext* context = GetDeviceContext(pin);
    if (context == nullptr || !context->IsDeviceStarted() || context->IsTopologyPending() ||
        context->State() != KsDeviceContext::Started)
        return STATUS_INSUFFICIENT_RESOURCES;
    if (context->Device()->GetBlockFlag())
        return STATUS_NO_MATCH;
    const KSDATAFORMAT* format = pin->ConnectionFormat;
    const KSDATAFORMAT head = ReadHead(format);
    const bool waveSpec = head.Specifier == KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    const bool dsoundSpec = head.Specifier == KSDATAFORMAT_SPECIFIER_DSOUND;
    // Render pins take PCM or S/PDIF under either specifier; capture pins take only PCM with the
    // WAVEFORMATEX specifier.
    const bool pcm = head.SubFormat == KSDATAFORMAT_SUBTYPE_PCM && (waveSpec || dsoundSpec);
    const bool spdif = IsSpdifSubFormat(head.SubFormat) && (waveSpec || dsoundSpec);
    if ((!pcm && !spdif) || (capture && !(pcm && waveSpec)))
        return STATUS_NO_MATCH;
    if (spdif && StreamingBlocksPassThrough(context))
        return STATUS_NO_MATCH;
    WAVEFORMATEXTENSIBLE wave;
    if (ReadWaveFormat(format, head.FormatSize, &wave) != WaveRead::Ok ||
        range->FormatSize < sizeof(KSDATARANGE_AUDIO))
        return STATUS_NO_MATCH;
    const WAVEFORMATEX& w = wave.Format;
    const KSDATARANGE_AUDIO r = ReadAudioRange(range);
    if (w.wBitsPerSample < r.MinimumBitsPerSample || w.wBitsPerSample > r.MaximumBitsPerSample ||
        w.nSamplesPerSec < r.MinimumSampleFrequency || w.nSamplesPerSec > r.MaximumSampleFrequency)
        return STATUS_NO_MATCH;
    if (pcm) {
        // The zero channel test must come first, as the next term divides by the channel count.
        // That term refuses samples of 3 bytes: stereo with a block of 6 gives 3 % 3 = 0, while a
        // block of 8 gives 4 % 3 = 1 and passes. It also refuses a block smaller than the channel
        // count, which divides to 0.
        if (w.nChannels == 0 || (w.nBlockAlign / w.nChannels) % 3 == 0 ||
            (w.nChannels != r.MaximumChannels && w.nChannels != 2) ||
            (!capture && w.wBitsPerSample < 16))
            return STATUS_NO_MATCH;
        // The stream client steps by channels times the whole bytes of a sample.
        if (w.nBlockAlign != w.nChannels * BytesPerSample(w))
            return STATUS_NO_MATCH;
    } else if (w.nBlockAlign != 4 || w.wBitsPerSample != 16 || w.nChannels != 2) {
        return STATUS_NO_MATCH;
    }
    if (!context->Device()->IsRateSupported(w.nSamplesPerSec))
        return STATUS_NO_MATCH;
    // During creation the checks are all there is to do; Create copies the wave format later.
    if (oldFormat == nullptr)
        return STATUS_SUCCESS;
    // The object's own state counts if there is one, otherwise the KS state. The format may change
    // only while stopped, since the copy behind waveFormat is about to be replaced.
    auto* audio = static_cast<AudioPinBase*>(pin->Context);
    const KSSTATE current = audio != nullptr ? audio->State() : pin->DeviceState;
    if (current != KSSTATE_STOP)
        return STATUS_INVALID_DEVICE_STATE;
    if (audio == nullptr)
        return STATUS_SUCCESS;
    return NT_SUCCESS(audio->CopyWaveFormat()) ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
}

} // namespace AudioPin

namespace {

// KS checks the two minimum sizes before calling a handler, which is why the handlers copy a whole
// KSAUDIO_POSITION without testing a length.
const KSPROPERTY_ITEM kAudioItems[] = {
    {KSPROPERTY_AUDIO_POSITION, AudioPinBase::GetPositionHandler, sizeof(KSPROPERTY),
     sizeof(KSAUDIO_POSITION), AudioPinBase::SetPositionHandler, nullptr, 0, nullptr, nullptr, 0},
};
const KSPROPERTY_SET kPinSets[] = {{&KSPROPSETID_Audio, 1, kAudioItems, 0, nullptr}};

} // namespace

const KSAUTOMATION_TABLE AudioPinBase::Automation = {
    1,       sizeof(KSPROPERTY_ITEM), kPinSets, 0, 0, nullptr, 0, 0, nullptr,
#if INTPTR_MAX == INT64_MAX
    nullptr,
#endif
};

AudioPinBase::AudioPinBase(PKSPIN pin, KsDeviceContext* context) : pin(pin), context(context) {
    KeInitializeSpinLock(&lock);
}

namespace {

AudioPinBase* AudioOf(PKSPIN pin) {
    return pin != nullptr ? static_cast<AudioPinBase*>(pin->Context) : nullptr;
}

} // namespace

// Returns the context only when the device is started and no topology change is pending, the same
// conditions SetDataFormat begins with; null otherwise.
KsDeviceContext* AudioPinBase::UsableContext(PKSPIN pin) {
    KsDeviceContext* context = GetDeviceContext(pin);
    if (context == nullptr || !context->IsDeviceStarted() || context->IsTopologyPending() ||
        context->State() != KsDeviceContext::Started)
        return nullptr;
    return context;
}

// Takes ownership of audio, and accepts null so that a failed allocation can be passed straight
// in. Once the object is in the bag, later failures just return, because the bag deletes it with
// the pin; a delete here would free it twice.
NTSTATUS AudioPinBase::Create(PKSPIN pin, AudioPinBase* audio) {
    if (audio == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    // KS requires the control mutex to be held while an object bag is changed.
    KsAcquireControl(pin);
    NTSTATUS status = KsAddItemToObjectBag(pin->Bag, static_cast<KsObject*>(audio), DeleteKsObject);
    KsReleaseControl(pin);
    if (!NT_SUCCESS(status)) {
        delete audio;
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    pin->Context = audio;
    // A pin that cannot keep its wave format fails before it is listed or counted, so that no
    // filter list keeps a pin the layer frees.
    if (!NT_SUCCESS(audio->CopyWaveFormat()))
        return STATUS_INSUFFICIENT_RESOURCES;
    status = audio->Attach();
    if (!NT_SUCCESS(status))
        return status;
    // Counted last, so a pin whose Attach failed does not enter the filter's count.
    audio->FilterContext()->CountPin();
    return STATUS_SUCCESS;
}

// Undoes the Attach and CountPin of Create, and only for an attached pin, so the filter's pin
// count stays balanced. The return value is success in either case.
NTSTATUS AudioPinBase::DispatchClose(PKSPIN pin, PIRP) {
    AudioPinBase* audio = AudioOf(pin);
    if (audio != nullptr && audio->attached) {
        audio->Detach();
        audio->FilterContext()->UncountPin();
    }
    return STATUS_SUCCESS;
}

NTSTATUS AudioPinBase::DispatchProcess(PKSPIN pin) {
    AudioPinBase* audio = AudioOf(pin);
    // STATUS_PENDING tells KS not to call again at once, so a pin without an object does not spin.
    return audio != nullptr ? audio->Process() : STATUS_PENDING;
}

void AudioPinBase::DispatchReset(PKSPIN pin) {
    if (AudioPinBase* audio = AudioOf(pin))
        audio->Reset();
}

NTSTATUS AudioPinBase::DispatchSetDataFormat(PKSPIN pin, PKSDATAFORMAT oldFormat, PKSMULTIPLE_ITEM,
                                             const KSDATARANGE* range, const KSATTRIBUTE_LIST*) {
    // Capture pins hand data out.
    return AudioPin::SetDataFormat(pin->DataFlow == KSPIN_DATAFLOW_OUT, pin, oldFormat, range);
}

NTSTATUS AudioPinBase::DispatchSetDeviceState(PKSPIN pin, KSSTATE to, KSSTATE from) {
    AudioPinBase* audio = AudioOf(pin);
    return audio != nullptr ? audio->SetDeviceState(to, from) : STATUS_UNSUCCESSFUL;
}

NTSTATUS AudioPinBase::IntersectHandler(PVOID filter, PIRP, PKSP_PIN, PKSDATARANGE callerRange,
                                        PKSDATARANGE matchingRange, ULONG bufferSize, PVOID data,
                                        PULONG dataSize) {
    return AudioPin::IntersectDataRange(GetDeviceContext(filter), callerRange,
                                        callerRange->FormatSize, matchingRange, bufferSize, data,
                                        dataSize);
}

void AudioPinBase::SetChannelOffset(ULONG first) {
    firstChannel = first;
}

// Null when the pin has no parent filter or the filter's factory is not an audio factory.
AudioFilterFactory* AudioPinBase::Factory() const {
    PKSFILTER filter = KsPinGetParentFilter(pin);
    return filter != nullptr ? AudioFactoryOf(KsFilterGetParentFilterFactory(filter)) : nullptr;
}

KsFilterBase* AudioPinBase::FilterContext() const {
    PKSFILTER filter = KsPinGetParentFilter(pin);
    return filter != nullptr ? static_cast<KsFilterBase*>(filter->Context) : nullptr;
}

AudioClientManager* AudioPinBase::Clients() const {
    return context != nullptr ? context->AudioClients() : nullptr;
}

// Looser than UsableContext: a device in state NotStarted also passes, and the caller may choose
// to ignore a pending topology change.
bool AudioPinBase::DeviceUsable(bool ignoreTopology) const {
    if (context == nullptr)
        return false;
    const ULONG s = context->State();
    return (s == KsDeviceContext::NotStarted || s == KsDeviceContext::Started) &&
           (ignoreTopology || !context->IsTopologyPending());
}

// Each half is updated only if its source exists; otherwise the previous values stay in place.
void AudioPinBase::RefreshConfig() {
    if (AudioClientManager* clients = Clients())
        clients->GetStreamConfig(&config);
    if (AudioFilterFactory* factory = Factory()) {
        firstChannel = factory->Description().firstChannel;
        channelCount = factory->Description().channelCount;
    }
}

// On success the pin owns a reference that ReleaseReferenceClock must give back. Taking again
// without releasing would overwrite the pointer and lose that reference. On failure clock is left
// as it was.
void AudioPinBase::TakeReferenceClock() {
    PIKSREFERENCECLOCK interface = nullptr;
    if (NT_SUCCESS(KsPinGetReferenceClockInterface(pin, &interface)))
        clock = interface;
}

void AudioPinBase::ReleaseReferenceClock() {
    if (clock != nullptr) {
        clock->Release();
        clock = nullptr;
    }
}

// Replaces waveFormat with a new nonpaged copy of the connected format. Every failure leaves the
// previous copy in place and valid.
NTSTATUS AudioPinBase::CopyWaveFormat() {
    const KSDATAFORMAT* format = pin->ConnectionFormat;
    if (format == nullptr)
        return STATUS_NO_MATCH;
    WAVEFORMATEXTENSIBLE wave;
    if (AudioPin::ReadWaveFormat(format, format->FormatSize, &wave) != AudioPin::WaveRead::Ok)
        return STATUS_NO_MATCH;
    const WORD tag = wave.Format.wFormatTag;
    if (tag != WAVE_FORMAT_PCM && tag != kTagAc3Spdif && tag != kTagWmaSpdif &&
        tag != WAVE_FORMAT_EXTENSIBLE)
        return STATUS_NO_MATCH;
    // Room for the extensible form is allocated even for a plain WAVEFORMATEX, so readers can
    // treat both alike; the unused tail is zero.
    auto* copy = static_cast<WAVEFORMATEXTENSIBLE*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(WAVEFORMATEXTENSIBLE), WaveFormatTag));
    if (copy == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    std::memcpy(copy, &wave, sizeof wave);
    KsAcquireControl(pin);
    // A null free function makes the bag release the copy with ExFreePool when the pin goes away.
    NTSTATUS status = KsAddItemToObjectBag(pin->Bag, copy, nullptr);
    if (NT_SUCCESS(status)) {
        // The order matters: the new copy enters the bag, the pointer is switched under the lock,
        // and only then is the old copy removed and freed (TRUE), so waveFormat does not point to
        // freed memory.
        WAVEFORMATEXTENSIBLE* old = waveFormat;
        {
            QueuedLock guard(lock);
            waveFormat = copy;
        }
        if (old != nullptr)
            KsRemoveItemFromObjectBag(pin->Bag, old, TRUE);
    }
    KsReleaseControl(pin);
    // The bag did not take the copy, so it still belongs to this method.
    if (!NT_SUCCESS(status))
        ExFreePoolWithTag(copy, WaveFormatTag);
    return status;
}

NTSTATUS AudioPinBase::GetPositionHandler(PIRP irp, PKSIDENTIFIER, PVOID data) {
    AudioPinBase* audio = AudioOf(KsGetPinFromIrp(irp));
    if (audio == nullptr)
        return STATUS_INVALID_PARAMETER_1;
    KSAUDIO_POSITION position;
    const NTSTATUS status = audio->GetPosition(&position);
    if (NT_SUCCESS(status)) {
        std::memcpy(data, &position, sizeof position);
        // Tells the I/O manager how many bytes to return to the caller; set only when a position
        // was written.
        irp->IoStatus.Information = sizeof position;
    }
    return status;
}

NTSTATUS AudioPinBase::SetPositionHandler(PIRP irp, PKSIDENTIFIER, PVOID data) {
    AudioPinBase* audio = AudioOf(KsGetPinFromIrp(irp));
    if (audio == nullptr)
        return STATUS_INVALID_PARAMETER_1;
    KSAUDIO_POSITION position;
    std::memcpy(&position, data, sizeof position);
    return audio->SetPosition(position);
}

// Fails without a usable wave format, because the block size is needed to round. The time is
// stored with the offsets so that GetPosition can extrapolate from it.
NTSTATUS AudioPinBase::SetPosition(const KSAUDIO_POSITION& position) {
    const WAVEFORMATEXTENSIBLE* wave = waveFormat;
    if (wave == nullptr || wave->Format.nBlockAlign == 0)
        return STATUS_UNSUCCESSFUL;
    const ULONG64 block = wave->Format.nBlockAlign;
    positionTime.store(PerfCounterNow100ns());
    playOffset.store(position.PlayOffset);
    // Rounded down to a whole frame: with a block of 4, an offset of 4099 becomes 4096. The play
    // offset is stored as given.
    writeOffset.store(position.WriteOffset / block * block);
    return STATUS_SUCCESS;
}

// Normally returns the stored offsets. For a capture pin whose device is not in state Started, the
// play offset is advanced by the time passed since positionTime; the result is not stored, so
// repeated calls start from the same base.
NTSTATUS AudioPinBase::GetPosition(KSAUDIO_POSITION* position) {
    ULONG64 play = playOffset.load();
    const ULONG64 write = writeOffset.load();
    const WAVEFORMATEXTENSIBLE* wave = waveFormat;
    if (IsCapture() && wave != nullptr &&
        (context == nullptr || context->State() != KsDeviceContext::Started)) {
        const ULONG64 now = PerfCounterNow100ns();
        const ULONG64 then = positionTime.load();
        // Counts as zero if the stored time is not in the past, as the unsigned difference would
        // otherwise be huge.
        const ULONG64 elapsed = now > then ? now - then : 0;
        // Converts 100 ns units to bytes: 100000 units (10 ms) at 192000 bytes per second give
        // 1920. The 128-bit product cannot overflow, however long the interval.
        const unsigned __int128 extra =
            static_cast<unsigned __int128>(elapsed) * wave->Format.nAvgBytesPerSec / 10000000u;
        // Play may not pass write: 1000 + 1920 with a write offset of 2000 gives 2000.
        play = std::min<unsigned __int128>(play + extra, write);
    }
    position->PlayOffset = play;
    position->WriteOffset = write;
    return STATUS_SUCCESS;
}
