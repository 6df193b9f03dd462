// The records of the transport: one pipe record per endpoint of interest, the transfer objects of
// the readers and MIDI OUT writes, the isochronous transfer objects and the per-index transfer
// slots that the master and the slave stream share.
#pragma once

#include "driver/usb/UsbDescriptorWalk.h"
#include "platform/nt/Kernel.h"
#include "platform/usb/Urb.h"

#include <atomic>

class UsbTransport;
struct UsbPipe;

constexpr ULONG UsbUrbTag = PoolTag("Urb ");
constexpr ULONG UsbPipeTag = PoolTag("Pipe");
constexpr ULONG UsbDataTag = PoolTag("Data");
constexpr ULONG UsbTransferTag = PoolTag("TrOb");
constexpr ULONG UsbInfoTag = PoolTag("Info");
constexpr ULONG UsbDescriptorTag = PoolTag("VUSB");

constexpr ULONG UsbMaxTransfers = 15;

// Completion statuses after which a transfer or reader is not sent again.
inline bool IsTerminalStatus(NTSTATUS status) {
    return status == STATUS_CANCELLED || status == STATUS_UNSUCCESSFUL ||
           status == STATUS_ACCESS_VIOLATION || status == STATUS_DEVICE_NOT_CONNECTED ||
           status == STATUS_NO_SUCH_DEVICE;
}
constexpr ULONG UsbMaxPacketsPerTransfer = 32;

// A reader of an IN pipe or one MIDI OUT write: its IRP, URB and data buffer. A synchronous MIDI
// OUT write is shared by its completion and its waiting writer, each holding a reference; the
// last one frees it.
struct UsbTransferObject {
    PIRP irp;
    PURB urb; // a bulk or interrupt URB
    UsbPipe* pipe;
    UsbTransport* transport; // what a completion needs, kept here: the pipe may be gone by then
    UCHAR* data;             // the pipe's maximum packet size
    ULONG fill;              // MIDI OUT: bytes queued
    KEVENT done;
    std::atomic<LONG> references;
    ULONG index; // reader: its place among the pipe's transfer objects
    // A MIDI OUT spare goes back to the transport's free spares, not to the pool, once released.
    bool spare;
    UsbTransferObject* nextSpare;
};

// One isochronous transfer of a pipe for one transfer index.
struct UsbIsoTransfer {
    PIRP irp; // null once the transfer has ended (master) or before it is sent
    PURB urb; // room for UsbMaxPacketsPerTransfer packets
    ULONG index;
    LONG startFrame; // -1: as soon as possible
    ULONG countdown; // start-up completions still to come; 0 once the stream carries data
    UsbPipe* pipe;
    PVOID buffer; // what the URB sends or receives
};

struct UsbPipe {
    USBD_PIPE_INFORMATION info;
    UCHAR interfaceNumber;
    ULONG channelOffset; // within its direction; for MIDI pipes the port index
    UsbEndpointInfo endpoint;

    // Feedback scheduling: interval in frames and the last scheduled start (-1: none).
    ULONG feedbackInterval;
    LONG lastFeedbackStart;
    UCHAR feedbackData[2][4];

    std::atomic<LONG> midiOutOutstanding;
    // Audio pipes with channels: one buffer per transfer index.
    UCHAR* data[UsbMaxTransfers];
    ULONG dataBytes;
    ULONG completions[UsbMaxTransfers];
    ULONG master;
    std::atomic<LONG> outstanding;
    KEVENT idle; // set when outstanding reaches 0
    UsbTransport* transport;
    // Readers use the first two; isochronous pipes one per index.
    PVOID transfers[UsbMaxTransfers];
    std::atomic<LONG> callDepth[UsbMaxTransfers];
    // The thread inside IofCallDriver for each index (a completion there is synchronous).
    std::atomic<PKTHREAD> callingThread[UsbMaxTransfers];
    std::atomic<bool> readersStopping;

    // The parse record of a feedback endpoint also carries its interface's format: a feedback
    // pipe is never an audio pipe.
    bool IsAudio() const { return endpoint.audioFormat && !endpoint.feedback; }
    bool IsAudioWithChannels() const { return IsAudio() && endpoint.channels != 0; }
    bool IsFeedback() const { return endpoint.feedback; }
    bool IsBulkOrInterrupt() const {
        return info.PipeType == UsbdPipeTypeBulk || info.PipeType == UsbdPipeTypeInterrupt;
    }
    bool IsIn() const { return USB_ENDPOINT_DIRECTION_IN(info.EndpointAddress); }
};

// The plan of one transfer index, shared by the master and the slave transfer of that index.
struct UsbTransferSlot {
    ULONG nextStartFrame;
    USHORT packetSizes[UsbMaxPacketsPerTransfer]; // sample frames
    ULONG packetCount;
    ULONG samplesPlanned;
    ULONG previousSamples[2]; // the plan before this one, and the one before that
    ULONG lastCompletionSeen;
};
