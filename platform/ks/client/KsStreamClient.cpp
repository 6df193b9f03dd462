/*
 * Drives one pin of a filter from user mode: the format is negotiated and the pin connected on the
 * filter handle, then state, clock and frames go through the pin handle. Submit hands a frame's
 * header, event and OVERLAPPED to an overlapped request and keeps them in frames_, where their
 * addresses stay fixed until Poll or Close releases them. Poll knows a finished frame by its
 * OVERLAPPED no longer holding STATUS_PENDING. Connect has to come before Submit, as it learns the
 * direction that selects the control code.
 */
#include "platform/ks/client/KsStreamClient.h"

#include "platform/base/UserMemory.h"
#include "platform/ks/KsGuids.h"
#include "platform/ks/user/KsUser.h"
#include "platform/nt/Dispatcher.h"
#include "platform/win32/Events.h"

#include <cstring>

namespace {

DWORD LastErrorOf(BOOL ok) {
    return ok ? ERROR_SUCCESS : GetLastError();
}

} // namespace

KsStreamClient::~KsStreamClient() {
    Close();
}

DWORD KsStreamClient::Open(const std::u16string& path) {
    Close();
    filter_ = CreateFileW(reinterpret_cast<LPCWSTR>(path.c_str()), GENERIC_READ | GENERIC_WRITE, 0,
                          nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    return filter_ == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
}

DWORD KsStreamClient::Intersect(ULONG pinId, const void* range, ULONG rangeSize,
                                std::vector<BYTE>* format) {
    // KSP_PIN, then a KSMULTIPLE_ITEM holding the one range.
    std::vector<BYTE> request(sizeof(KSP_PIN) + sizeof(KSMULTIPLE_ITEM) + rangeSize);
    KSP_PIN pin{};
    pin.Property.Set = KSPROPSETID_Pin;
    pin.Property.Id = KSPROPERTY_PIN_DATAINTERSECTION;
    pin.Property.Flags = KSPROPERTY_TYPE_GET;
    pin.PinId = pinId;
    // The size covers the item header as well as the range: with an 8-byte KSMULTIPLE_ITEM, a
    // 64-byte range gives 72 and a count of 1.
    KSMULTIPLE_ITEM items{static_cast<ULONG>(sizeof(KSMULTIPLE_ITEM) + rangeSize), 1};
    std::memcpy(request.data(), &pin, sizeof pin);
    std::memcpy(request.data() + sizeof pin, &items, sizeof items);
    std::memcpy(request.data() + sizeof pin + sizeof items, range, rangeSize);
    DWORD size = 0;
    // Called with no output buffer to learn the format's size, so ERROR_MORE_DATA is an expected
    // answer. The second call fetches the format, and the vector is cut to what was really
    // returned.
    if (!DeviceIoControl(filter_, IOCTL_KS_PROPERTY, request.data(),
                         static_cast<DWORD>(request.size()), nullptr, 0, &size, nullptr) &&
        GetLastError() != ERROR_MORE_DATA)
        return GetLastError();
    format->assign(size, 0);
    DWORD returned = 0;
    if (!DeviceIoControl(filter_, IOCTL_KS_PROPERTY, request.data(),
                         static_cast<DWORD>(request.size()), format->data(), size, &returned,
                         nullptr))
        return GetLastError();
    format->resize(returned);
    return ERROR_SUCCESS;
}

DWORD KsStreamClient::Connect(ULONG pinId, const void* format, ULONG formatSize) {
    // The format must follow KSPIN_CONNECT directly in one buffer.
    std::vector<BYTE> record(sizeof(KSPIN_CONNECT) + formatSize);
    KSPIN_CONNECT connect{};
    connect.Interface.Set = KSINTERFACESETID_Standard;
    connect.Interface.Id = KSINTERFACE_STANDARD_STREAMING;
    connect.Medium.Set = KSMEDIUMSETID_Standard;
    connect.Medium.Id = KSMEDIUM_TYPE_ANYINSTANCE;
    connect.PinId = pinId;
    connect.Priority = {KSPRIORITY_NORMAL, 1};
    std::memcpy(record.data(), &connect, sizeof connect);
    std::memcpy(record.data() + sizeof connect, format, formatSize);
    DWORD error = KsCreatePin(filter_, reinterpret_cast<PKSPIN_CONNECT>(record.data()),
                              GENERIC_READ | GENERIC_WRITE, &pin_);
    if (error != ERROR_SUCCESS) {
        pin_ = INVALID_HANDLE_VALUE;
        return error;
    }
    // The direction decides between writing and reading frames.
    KSP_PIN request{};
    request.Property.Set = KSPROPSETID_Pin;
    request.Property.Id = KSPROPERTY_PIN_DATAFLOW;
    request.Property.Flags = KSPROPERTY_TYPE_GET;
    request.PinId = pinId;
    ULONG flow = 0;
    DWORD bytes = 0;
    if (!DeviceIoControl(filter_, IOCTL_KS_PROPERTY, &request, sizeof request, &flow, sizeof flow,
                         &bytes, nullptr))
        return GetLastError();
    input_ = flow == KSPIN_DATAFLOW_IN;
    return ERROR_SUCCESS;
}

// The value travels in the output buffer for sets as well as gets, so both directions share this
// call.
DWORD KsStreamClient::PinProperty(const GUID& set, ULONG id, ULONG flags, void* data,
                                  ULONG length) {
    KSPROPERTY request{};
    request.Set = set;
    request.Id = id;
    request.Flags = flags;
    DWORD bytes = 0;
    return LastErrorOf(DeviceIoControl(pin_, IOCTL_KS_PROPERTY, &request, sizeof request, data,
                                       length, &bytes, nullptr));
}

DWORD KsStreamClient::SetState(KSSTATE state) {
    return PinProperty(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_SET,
                       &state, sizeof state);
}

DWORD KsStreamClient::GetState(KSSTATE* state) {
    return PinProperty(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_GET,
                       state, sizeof *state);
}

DWORD KsStreamClient::UseOwnClock() {
    KSCLOCK_CREATE create{0};
    // A clock from an earlier call is reused, so retrying after the property failed does not
    // create a second one.
    if (clock_ == INVALID_HANDLE_VALUE) {
        DWORD error = KsCreateClock(pin_, &create, &clock_);
        if (error != ERROR_SUCCESS) {
            clock_ = INVALID_HANDLE_VALUE;
            return error;
        }
    }
    HANDLE clock = clock_;
    return PinProperty(KSPROPSETID_Stream, KSPROPERTY_STREAM_MASTERCLOCK, KSPROPERTY_TYPE_SET,
                       &clock, sizeof clock);
}

DWORD KsStreamClient::Submit(void* data, ULONG frameExtent, ULONG dataUsed, ULONG* tag,
                             LONGLONG presentationTime, ULONG optionsFlags) {
    auto frame = std::make_unique<Frame>();
    // The counter moves on only once the request is accepted, so a failed Submit leaves no gap in
    // the tags.
    frame->tag = nextTag_;
    frame->data = data;
    frame->event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!frame->event)
        return GetLastError();
    frame->overlapped.hEvent = frame->event;
    KSSTREAM_HEADER& header = frame->header;
    header.Size = sizeof header;
    header.PresentationTime = {presentationTime, 1, 1};
    header.FrameExtent = frameExtent;
    header.DataUsed = input_ ? dataUsed : 0;
    header.Data = data;
    header.OptionsFlags = optionsFlags;
    if (data && frameExtent)
        plat::RegisterUserMemory(data, frameExtent);
    DWORD bytes = 0;
    // A request that finishes at once is kept like a pending one, and Poll reports it.
    BOOL ok = DeviceIoControl(pin_, input_ ? IOCTL_KS_WRITE_STREAM : IOCTL_KS_READ_STREAM, nullptr,
                              0, &header, sizeof header, &bytes, &frame->overlapped);
    if (!ok && GetLastError() != ERROR_IO_PENDING) {
        // Saved first, because CloseHandle in Forget may change the last error.
        DWORD error = GetLastError();
        Forget(*frame);
        return error;
    }
    *tag = nextTag_++;
    frames_.push_back(std::move(frame));
    return ERROR_SUCCESS;
}

// Uses the same test as Submit's registration, so the two stay paired. The frame is left in
// frames_; removing it is the caller's part.
void KsStreamClient::Forget(Frame& frame) {
    if (frame.data && frame.header.FrameExtent)
        plat::UnregisterUserMemory(frame.data);
    CloseHandle(frame.event);
}

size_t KsStreamClient::Poll(std::vector<Completion>* done) {
    // Newest first: when frames complete in order, a frame seen done means every older one was
    // done too, so an older frame seen still pending afterwards completed out of order.
    std::vector<bool> finished(frames_.size());
    size_t index = frames_.size();
    for (auto it = frames_.rbegin(); it != frames_.rend(); ++it)
        finished[--index] = __atomic_load_n(&(*it)->overlapped.Internal, __ATOMIC_ACQUIRE) !=
                            static_cast<ULONG_PTR>(STATUS_PENDING);
    size_t found = 0;
    // With frames 1, 2, 3 and only 2 finished, frame 1 sets earlierRunning, frame 2 is reported
    // and counted as out of order, and found ends at 1.
    bool earlierRunning = false;
    index = 0;
    // index follows the snapshot and advances every round; the iterator is stepped by hand because
    // erase already yields the next frame.
    for (auto it = frames_.begin(); it != frames_.end(); ++index) {
        Frame& frame = **it;
        DWORD bytes = 0;
        if (!finished[index]) {
            earlierRunning = true;
            ++it;
            continue;
        }
        GetOverlappedResult(pin_, &frame.overlapped, &bytes, FALSE);
        if (earlierRunning)
            ++outOfOrder_;
        const KSSTREAM_HEADER& h = frame.header;
        done->push_back(Completion{frame.tag, static_cast<NTSTATUS>(frame.overlapped.Internal),
                                   h.DataUsed, h.OptionsFlags, h.PresentationTime.Time,
                                   h.Duration});
        Forget(frame);
        it = frames_.erase(it);
        ++found;
    }
    return found;
}

// Collects nothing: the frame stays queued for Poll even after a true result.
bool KsStreamClient::WaitOldest(LONGLONG timeout) {
    if (frames_.empty())
        return false;
    Frame& oldest = *frames_.front();
    if (__atomic_load_n(&oldest.overlapped.Internal, __ATOMIC_ACQUIRE) !=
        static_cast<ULONG_PTR>(STATUS_PENDING))
        return true;
    plat::Ref<plat::EventObject> event = plat::ReferenceHandle<plat::EventObject>(oldest.event);
    LARGE_INTEGER relative;
    // A negative due time is relative to now: 10 ms is 100000 units, passed as -100000.
    relative.QuadPart = -timeout;
    return KeWaitForSingleObject(event.Get(), Executive, UserMode, 0, &relative) == STATUS_SUCCESS;
}

// Just asks for cancellation. The frame stays in frames_ until Poll finds it finished, and a tag
// already collected gives ERROR_NOT_FOUND.
DWORD KsStreamClient::Cancel(ULONG tag) {
    for (auto& frame : frames_)
        if (frame->tag == tag)
            return LastErrorOf(CancelIoEx(pin_, &frame->overlapped));
    return ERROR_NOT_FOUND;
}

// The order matters: closing the pin ends the requests that still write to the frames' headers and
// OVERLAPPED, so the frames are released after it. Results not yet polled are dropped. Resetting
// the handles makes a second Close do nothing, while tags keep counting across a reopen.
void KsStreamClient::Close() {
    if (clock_ != INVALID_HANDLE_VALUE)
        CloseHandle(clock_);
    if (pin_ != INVALID_HANDLE_VALUE)
        CloseHandle(pin_);
    for (auto& frame : frames_)
        Forget(*frame);
    frames_.clear();
    if (filter_ != INVALID_HANDLE_VALUE)
        CloseHandle(filter_);
    clock_ = pin_ = filter_ = INVALID_HANDLE_VALUE;
}
