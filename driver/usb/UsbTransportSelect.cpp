// Interface selection and the pipe records it rebuilds.
#include "driver/usb/UsbTransport.h"

#include "platform/usb/UsbAudioDescriptors.h"
#include "platform/usb/Usbd.h"

#include <cstring>
#include <new>

namespace {

// Keeps the transport's interface records and pipe array in step with the alternate settings
// selected on the device. SelectProductSettings refuses while streaming, then ApplyProduct walks
// the interfaces under requestMutex and calls SelectInterface for each setting. SelectInterface
// stores the bus driver's answer and runs RebuildPipes, which frees the audio and feedback pipes
// and creates them again from the stored records and the configuration descriptor. A pointer to
// such a pipe is therefore dead after a selection that reached the rebuild.
constexpr LONG kAny = -1;

// Searches from the start of the configuration and returns the first match, or null. The result
// points into cd, so it is not freed and lives no longer than cd does. The cast is there only
// because the USBD routine takes non-const pointers.
PUSB_INTERFACE_DESCRIPTOR Find(const USB_CONFIGURATION_DESCRIPTOR* cd, LONG number, LONG setting,
                               LONG cls, LONG subclass) {
    auto* config = const_cast<PUSB_CONFIGURATION_DESCRIPTOR>(cd);
    return USBD_ParseConfigurationDescriptorEx(config, config, number, setting, cls, subclass,
                                               kAny);
}

} // namespace

// Returns the first match in array order, which follows the stored interfaces, or null. The array
// keeps ownership. The parameter is a plain function pointer, so a lambda passed here cannot
// capture anything.
UsbPipe* UsbTransport::FindPipe(bool (*match)(const UsbPipe&)) const {
    for (ULONG i = 0; i < pipeCount; ++i) {
        if (match(*pipes[i]))
            return pipes[i];
    }
    return nullptr;
}

// Copes with a pipe whose buffers were only partly allocated, as AddPipe hands over on failure.
// The destructor is called by hand because the object was built with placement new in pool memory.
// The caller must drop the pointer from pipes.
void UsbTransport::FreePipe(UsbPipe* pipe) {
    for (UCHAR*& data : pipe->data) {
        if (data != nullptr)
            ExFreePoolWithTag(data, UsbDataTag);
        data = nullptr;
    }
    pipe->~UsbPipe();
    ExFreePoolWithTag(pipe, UsbPipeTag);
}

// With keepMidiAndHid, audio and feedback pipes go and the rest stay, along with the interface
// records. Without it, everything is freed, including those records.
void UsbTransport::FreePipes(bool keepMidiAndHid) {
    ULONG kept = 0;
    for (ULONG i = 0; i < pipeCount; ++i) {
        UsbPipe* pipe = pipes[i];
        if (keepMidiAndHid && !pipe->IsAudio() && !pipe->IsFeedback()) {
            // Compacts in place: kept never passes i, so no unread entry is overwritten. Audio,
            // MIDI, feedback, MIDI becomes MIDI, MIDI with kept at 2, and the loop below nulls the
            // two stale slots.
            pipes[kept++] = pipe;
        } else {
            FreePipe(pipe);
        }
    }
    for (ULONG i = kept; i < pipeCount; ++i)
        pipes[i] = nullptr;
    pipeCount = kept;
    if (!keepMidiAndHid) {
        for (ULONG i = 0; i < interfaceCount; ++i) {
            ExFreePool(interfaces[i]);
            interfaces[i] = nullptr;
        }
        interfaceCount = 0;
    }
}

// Does not check for room in pipes; RebuildPipes tests pipeCount against MaxPipes before each
// call. The pipe is stored last, so a failure leaves the array and its count unchanged.
NTSTATUS UsbTransport::AddPipe(const USBD_PIPE_INFORMATION& info, UCHAR interfaceNumber,
                               ULONG offset, const UsbEndpointInfo& endpoint) {
    void* block = ExAllocatePoolWithTag(NonPagedPool, sizeof(UsbPipe), UsbPipeTag);
    if (block == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    std::memset(block, 0, sizeof(UsbPipe));
    auto* pipe = new (block) UsbPipe();
    pipe->info = info;
    pipe->interfaceNumber = interfaceNumber;
    pipe->channelOffset = offset;
    pipe->endpoint = endpoint;
    pipe->feedbackInterval = FeedbackIntervalFrames;
    pipe->lastFeedbackStart = -1;
    pipe->transport = this;
    // Starts signaled because a new pipe has no transfer in flight, so a wait on it returns at
    // once.
    KeInitializeEvent(&pipe->idle, NotificationEvent, TRUE);
    if (pipe->IsAudioWithChannels()) {
        // Each buffer holds four frames of full-size packets: with 8 packets per frame and 200
        // bytes per packet that is 6400 bytes.
        pipe->dataBytes = 4 * packetsPerFrame * info.MaximumPacketSize;
        for (UCHAR*& data : pipe->data) {
            data = static_cast<UCHAR*>(
                ExAllocatePoolWithTag(NonPagedPool, pipe->dataBytes, UsbDataTag));
            if (data == nullptr) {
                FreePipe(pipe);
                return STATUS_INSUFFICIENT_RESOURCES;
            }
            std::memset(data, 0, pipe->dataBytes);
        }
    }
    pipes[pipeCount++] = pipe;
    return STATUS_SUCCESS;
}

NTSTATUS UsbTransport::SelectInterface(ULONG interfaceNumber, ULONG alternateSetting) {
    const USB_CONFIGURATION_DESCRIPTOR* cd = Configuration();
    const PUSB_INTERFACE_DESCRIPTOR d = cd == nullptr
                                            ? nullptr
                                            : Find(cd, static_cast<LONG>(interfaceNumber),
                                                   static_cast<LONG>(alternateSetting), kAny, kAny);
    if (d == nullptr)
        return STATUS_INVALID_PARAMETER;
    const ULONG endpoints = d->bNumEndpoints;
    // The URB ends in a variable-length pipe array, so its size depends on the endpoint count of
    // the wanted setting. That is why the descriptor is looked up first, which also rejects a
    // setting the device does not have.
    const size_t bytes = GET_SELECT_INTERFACE_REQUEST_SIZE(endpoints);
    auto* urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, bytes, UsbUrbTag));
    if (urb == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    std::memset(urb, 0, bytes);
    _URB_SELECT_INTERFACE& s = urb->UrbSelectInterface;
    s.Hdr.Length = static_cast<USHORT>(bytes);
    s.Hdr.Function = URB_FUNCTION_SELECT_INTERFACE;
    s.ConfigurationHandle = configurationHandle;
    s.Interface.Length = static_cast<USHORT>(GET_USBD_INTERFACE_SIZE(endpoints));
    s.Interface.InterfaceNumber = static_cast<UCHAR>(interfaceNumber);
    s.Interface.AlternateSetting = static_cast<UCHAR>(alternateSetting);
    for (ULONG p = 0; p < endpoints; ++p)
        s.Interface.Pipes[p].MaximumTransferSize = MAXULONG;
    const NTSTATUS status = SubmitUrbSync(urb);

    // The answer, or after a failure an empty record (no pipes), replaces the stored one.
    USBD_INTERFACE_INFORMATION empty = {};
    empty.Length = static_cast<USHORT>(GET_USBD_INTERFACE_SIZE(0));
    empty.InterfaceNumber = static_cast<UCHAR>(interfaceNumber);
    empty.AlternateSetting = static_cast<UCHAR>(alternateSetting);
    // The empty record also has Class 0, which RebuildPipes skips, so a refused interface adds no
    // pipes and no channels. On success answer refers into the URB, which must therefore outlive
    // the copy below.
    const USBD_INTERFACE_INFORMATION& answer = NT_SUCCESS(status) ? s.Interface : empty;
    for (ULONG i = 0; i < interfaceCount; ++i) {
        if (interfaces[i]->InterfaceNumber != interfaceNumber)
            continue;
        auto* copy = static_cast<PUSBD_INTERFACE_INFORMATION>(
            ExAllocatePoolWithTag(NonPagedPool, answer.Length, UsbPipeTag));
        if (copy == nullptr) {
            ExFreePoolWithTag(urb, UsbUrbTag);
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        std::memcpy(copy, &answer, answer.Length);
        ExFreePool(interfaces[i]);
        interfaces[i] = copy;
        break;
    }
    ExFreePoolWithTag(urb, UsbUrbTag);
    const NTSTATUS rebuilt = RebuildPipes();
    // A failed rebuild outranks the selection's own status, since ApplyProduct tells a lack of
    // memory from a mere refusal by this value.
    return NT_SUCCESS(rebuilt) ? status : rebuilt;
}

NTSTATUS UsbTransport::RebuildPipes() {
    FreePipes(true);
    // Read after the freeing, so it is true when no MIDI or HID pipe survived. Only then are
    // endpoints of those kinds added; otherwise their old records are still in the array and would
    // be duplicated.
    const bool firstBuild = pipeCount == 0;
    channelTotals[0] = channelTotals[1] = 0;
    midiEndpointCounts[0] = midiEndpointCounts[1] = 0;
    playbackInterfaces = captureInterfaces = 0;
    const USB_CONFIGURATION_DESCRIPTOR* cd = Configuration();
    const UsbDescriptorWalk walk(reinterpret_cast<const UCHAR*>(cd), ConfigurationLength());
    ULONG channelOffsets[2] = {}; // capture, playback
    ULONG midiIndexes[2] = {};    // IN, OUT
    for (ULONG i = 0; i < interfaceCount; ++i) {
        const USBD_INTERFACE_INFORMATION* info = interfaces[i];
        if (info->Class != USB_DEVICE_CLASS_AUDIO &&
            info->Class != USB_DEVICE_CLASS_HUMAN_INTERFACE &&
            info->Class != USB_DEVICE_CLASS_VENDOR_SPECIFIC)
            continue;
        const LONG number = info->InterfaceNumber;
        const LONG setting = info->AlternateSetting;
        // The setting to parse: an audio-streaming setting 0 is read as setting 1.
        PUSB_INTERFACE_DESCRIPTOR d =
            Find(cd, number, setting == 0 ? 1 : setting, kAny, USB_AUDIO_SUBCLASS_AUDIOSTREAMING);
        if (d == nullptr)
            d = Find(cd, number, setting, kAny, USB_AUDIO_SUBCLASS_MIDISTREAMING);
        if (d == nullptr)
            d = Find(cd, number, setting, USB_DEVICE_CLASS_HUMAN_INTERFACE, kAny);
        UsbEndpointInfo first;
        if (d == nullptr || !NT_SUCCESS(walk.ParseEndpoints(d, 0, &first)))
            continue;
        // The interface's first endpoint decides its kind and direction, and all its pipes get the
        // same offset. Two playback interfaces of 4 and 2 channels get offsets 0 and 4 and a total
        // of 6. Audio at setting 0 is not counted.
        ULONG offset = 0;
        if (first.midi) {
            const int direction = first.in ? 0 : 1;
            offset = midiIndexes[direction]++;
            ++midiEndpointCounts[direction];
        } else if (first.audioFormat && setting != 0) {
            const int direction = first.in ? 0 : 1;
            ++(first.in ? captureInterfaces : playbackInterfaces);
            offset = channelOffsets[direction];
            channelOffsets[direction] += first.channels;
            channelTotals[direction] += first.channels;
        }
        // The pipe count comes from the selected setting, not from d, so a descriptor borrowed
        // from setting 1 adds no pipe that is not open. The index p must mean the same endpoint in
        // both.
        for (ULONG p = 0; p < info->NumberOfPipes && pipeCount < MaxPipes; ++p) {
            UsbEndpointInfo endpoint;
            if (!NT_SUCCESS(walk.ParseEndpoints(d, p, &endpoint)))
                continue;
            if (endpoint.audioFormat || endpoint.feedback || firstBuild) {
                const NTSTATUS status =
                    AddPipe(info->Pipes[p], info->InterfaceNumber, offset, endpoint);
                if (!NT_SUCCESS(status))
                    return status;
            }
        }
    }
    return STATUS_SUCCESS;
}

// Holds the mutex across both passes, so no locked class request runs between two selections. The
// code has no early return, which keeps the wait and the release paired.
NTSTATUS UsbTransport::ApplyProduct(const UsbProductRecord* record) {
    KeWaitForSingleObject(&requestMutex, Executive, KernelMode, FALSE, nullptr);
    NTSTATUS status = STATUS_SUCCESS;
    const USB_CONFIGURATION_DESCRIPTOR* cd = Configuration();
    if (record != currentRecord && cd != nullptr) {
        // A MIDI-streaming interface of that number gets setting 0, unless an audio-streaming
        // setting was already selected in this pass.
        auto select = [&](LONG number, LONG setting, bool& audioSelected) {
            NTSTATUS result = STATUS_SUCCESS;
            if (Find(cd, number, setting, kAny, USB_AUDIO_SUBCLASS_AUDIOSTREAMING) != nullptr) {
                result = SelectInterface(static_cast<ULONG>(number), static_cast<ULONG>(setting));
                audioSelected = true;
            } else if (Find(cd, number, kAny, kAny, USB_AUDIO_SUBCLASS_MIDISTREAMING) != nullptr &&
                       !audioSelected) {
                result = SelectInterface(static_cast<ULONG>(number), 0);
            }
            // A rejected selection leaves that interface without pipes; only a pipe record that
            // cannot be allocated fails the whole.
            if (result == STATUS_INSUFFICIENT_RESOURCES && NT_SUCCESS(status))
                status = result;
        };
        // Zero bandwidth first, then the record's settings.
        bool audioSelected = false;
        // The numbers are copied first because SelectInterface frees and replaces the records they
        // are read from.
        ULONG numbers[MaxInterfaces];
        const ULONG count = interfaceCount;
        for (ULONG i = 0; i < count; ++i)
            numbers[i] = interfaces[i]->InterfaceNumber;
        for (ULONG i = 0; i < count; ++i)
            select(static_cast<LONG>(numbers[i]), 0, audioSelected);
        audioSelected = false;
        // The index is the interface number and 0 means nothing to select: settings {0, 1, 1, 1,
        // 1, 0, 0, 0} put interfaces 1 to 4 on setting 1 and leave the others as the first pass
        // set them.
        for (LONG number = 0; number < 8; ++number) {
            if (record->settings[number] != 0)
                select(number, record->settings[number], audioSelected);
        }
        currentRecord = record;
    }
    KeReleaseMutex(&requestMutex, FALSE);
    return status;
}

// The record must not be null. When the call is refused, the two channel counts are left
// untouched.
NTSTATUS UsbTransport::SelectProductSettings(const UsbProductRecord* record, ULONG* captureChannels,
                                             ULONG* playbackChannels) {
    if (streaming.load())
        return STATUS_UNSUCCESSFUL;
    // A stream that a completion broke still has transfers on the pipes a new record may free.
    if (record != currentRecord && !EndLiveStream())
        return STATUS_UNSUCCESSFUL;
    const NTSTATUS status = ApplyProduct(record);
    // The feedback options are taken over even if the record is already current and ApplyProduct
    // had nothing to select.
    feedbackEnabled = record->feedbackEnabled != 0;
    feedbackKeep = record->feedbackKeep != 0;
    *captureChannels = *playbackChannels = 0;
    // Counts what the rebuilt pipes really offer, not what the record asked for, so an interface
    // that refused its setting contributes nothing.
    for (ULONG i = 0; i < pipeCount; ++i) {
        const UsbPipe& pipe = *pipes[i];
        if (pipe.IsAudio())
            *(pipe.IsIn() ? captureChannels : playbackChannels) += pipe.endpoint.channels;
    }
    return status;
}
