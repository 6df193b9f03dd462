// A streaming client of a kernel-streaming filter, as the system's audio engine and MIDI clients
// are: it opens the filter by its device path, asks the pin's format for a data range
// (KSPROPERTY_PIN_DATAINTERSECTION), connects the pin, drives its state, can give it a clock of
// its own as master clock, and submits frames overlapped (IOCTL_KS_WRITE_STREAM to an input
// pin, IOCTL_KS_READ_STREAM from an output pin), one request per frame.
//
// Completions are collected by Poll (or WaitOldest) in submission order: each reports the
// frame's tag, status, DataUsed, options and times as the driver wrote them back. A frame found
// done while an earlier one is still in flight is counted as out of order. A frame's memory is
// the caller's; the client registers it as user memory while the frame is in flight.
#pragma once

#include "platform/ks/KsRecords.h"
#include "platform/win32/Files.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

class KsStreamClient {
public:
    struct Completion {
        ULONG tag;
        NTSTATUS status;
        ULONG dataUsed;
        ULONG optionsFlags;
        LONGLONG presentationTime;
        LONGLONG duration;
    };

    KsStreamClient() = default;
    ~KsStreamClient();
    KsStreamClient(const KsStreamClient&) = delete;
    KsStreamClient& operator=(const KsStreamClient&) = delete;

    // Win32 error codes.
    DWORD Open(const std::u16string& path);
    // The format of the pin for the range (`rangeSize` bytes, a KSDATARANGE and its bounds).
    DWORD Intersect(ULONG pinId, const void* range, ULONG rangeSize, std::vector<BYTE>* format);
    // Creates the pin with the format (a KSDATAFORMAT of `formatSize` bytes with what follows it).
    DWORD Connect(ULONG pinId, const void* format, ULONG formatSize);
    DWORD SetState(KSSTATE state);
    DWORD GetState(KSSTATE* state);
    // Creates a clock on the pin and makes it the pin's master clock (the pin must be stopped).
    DWORD UseOwnClock();

    // Queues a frame of `frameExtent` bytes at `data`, of which `dataUsed` are valid for an input
    // pin; `tag` receives the frame's number (from 1, in submission order).
    DWORD Submit(void* data, ULONG frameExtent, ULONG dataUsed, ULONG* tag,
                 LONGLONG presentationTime = 0, ULONG optionsFlags = 0);
    // Appends the frames done since the last call, oldest first; their count.
    size_t Poll(std::vector<Completion>* done);
    // Waits, in the kernel's wait model, until the oldest frame in flight is done or `timeout`
    // (100-ns units of the clock) has passed; false on time-out or with nothing in flight.
    bool WaitOldest(LONGLONG timeout);
    // Cancels a frame in flight (CancelIoEx).
    DWORD Cancel(ULONG tag);

    size_t InFlight() const { return frames_.size(); }
    ULONG OutOfOrder() const { return outOfOrder_; }
    HANDLE Filter() const { return filter_; }
    HANDLE Pin() const { return pin_; }
    bool Input() const { return input_; }

    // Closes the clock, the pin (which completes what is still in flight) and the filter.
    void Close();

private:
    struct Frame {
        ULONG tag;
        OVERLAPPED overlapped;
        KSSTREAM_HEADER header;
        HANDLE event;
        void* data;
    };
    DWORD PinProperty(const GUID& set, ULONG id, ULONG flags, void* data, ULONG length);
    void Forget(Frame& frame);

    HANDLE filter_ = INVALID_HANDLE_VALUE;
    HANDLE pin_ = INVALID_HANDLE_VALUE;
    HANDLE clock_ = INVALID_HANDLE_VALUE;
    bool input_ = false;
    ULONG nextTag_ = 1;
    ULONG outOfOrder_ = 0;
    std::deque<std::unique_ptr<Frame>> frames_;
};
