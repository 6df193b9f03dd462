// What the ASIO channel tests share: host buffers laid out as an ASIO host allocates them (one
// block per channel and half, each followed by a guard page, below 4 GB for a 32-bit client),
// requests of the ASIO set through the user-mode face at either pointer width, and a machine
// booted with a control handle open.
#pragma once

#include "driver/ControlFilter.h"
#include "platform/base/UserMemory.h"
#include "sim/tavrin/OutLog.h"
#include "tests/driver/MachineFixture.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace AsioTest {

constexpr ULONG kGet = KSPROPERTY_TYPE_GET;
constexpr ULONG kSet = KSPROPERTY_TYPE_SET;
constexpr ULONG kPage = 4096;

// A host buffer of `bytes` that ends where a PROT_NONE page starts: a write past its end faults.
class GuardedBlock {
public:
    GuardedBlock(ULONG bytes, bool low) : bytes_(bytes) {
        pages_ = (bytes + kPage - 1) / kPage;
        const size_t length = static_cast<size_t>(pages_ + 1) * kPage;
        void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | (low ? MAP_32BIT : 0), -1, 0);
        if (base == MAP_FAILED)
            return;
        base_ = static_cast<BYTE*>(base);
        mprotect(base_ + static_cast<size_t>(pages_) * kPage, kPage, PROT_NONE);
        data_ = base_ + static_cast<size_t>(pages_) * kPage - bytes;
        plat::RegisterUserMemory(data_, bytes);
    }
    ~GuardedBlock() {
        if (base_ == nullptr)
            return;
        plat::UnregisterUserMemory(data_);
        munmap(base_, static_cast<size_t>(pages_ + 1) * kPage);
    }
    GuardedBlock(const GuardedBlock&) = delete;
    GuardedBlock& operator=(const GuardedBlock&) = delete;

    BYTE* Data() const { return data_; }
    ULONG Bytes() const { return bytes_; }

private:
    ULONG bytes_;
    ULONG pages_ = 0;
    BYTE* base_ = nullptr;
    BYTE* data_ = nullptr;
};

// The buffers of one direction: `channels` channels of two halves of `frames` 32-bit samples.
class HostBuffers {
public:
    HostBuffers(ULONG channels, ULONG frames, bool low = false) : frames_(frames) {
        for (ULONG i = 0; i < channels * 2; ++i)
            blocks_.push_back(std::make_unique<GuardedBlock>(frames * 4, low));
    }
    LONG* Half(ULONG channel, ULONG half) const {
        return reinterpret_cast<LONG*>(blocks_[channel * 2 + half]->Data());
    }
    ULONG Channels() const { return static_cast<ULONG>(blocks_.size() / 2); }
    ULONG Frames() const { return frames_; }
    ULONG64 Address(ULONG channel, ULONG half) const {
        return reinterpret_cast<ULONG_PTR>(Half(channel, half));
    }

private:
    ULONG frames_;
    std::vector<std::unique_ptr<GuardedBlock>> blocks_;
};

// A buffer list at a client's pointer width, as bytes.
inline std::vector<BYTE> BufferList(const HostBuffers* buffers, bool wide, ULONG bytesPerHalf) {
    std::vector<BYTE> bytes;
    auto fill = [&](auto list) {
        for (ULONG c = 0; buffers != nullptr && c < buffers->Channels(); ++c)
            for (ULONG h = 0; h < 2; ++h)
                list.Buffers[c * 2 + h] =
                    static_cast<std::remove_reference_t<decltype(list.Buffers[0])>>(
                        buffers->Address(c, h));
        list.BytesPerHalf = bytesPerHalf;
        bytes.resize(sizeof list);
        std::memcpy(bytes.data(), &list, sizeof list);
    };
    if (wide)
        fill(UaAsioBufferList64{});
    else
        fill(UaAsioBufferList32{});
    return bytes;
}
inline std::vector<BYTE> BufferList(const HostBuffers& buffers, bool wide) {
    return BufferList(&buffers, wide, buffers.Frames() * 4);
}

class AsioFixture : public MachineTest::MachineFixture {
protected:
    void SetUp() override {
        MachineFixture::SetUp();
        Boot();
    }
    void TearDown() override {
        MachineFixture::TearDown();
        for (HANDLE event : events_)
            CloseHandle(event);
    }

    // A control handle of a 64-bit client, or of a 32-bit one.
    HANDLE OpenClient(bool wide, DWORD flags = 0) {
        std::optional<KsSim::ScopedClient32Bit> narrow;
        if (!wide)
            narrow.emplace();
        return OpenControl(flags);
    }
    HANDLE NewEvent() {
        HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        events_.push_back(event);
        return event;
    }

    // A request of the ASIO set: ERROR_SUCCESS or the last error.
    static DWORD Asio(HANDLE handle, ULONG id, ULONG flags, void* data, ULONG dataLength,
                      ULONG index = 0, DWORD* bytes = nullptr, OVERLAPPED* overlapped = nullptr) {
        UaIndexRequest request{};
        request.Property.Set = KSPROPSETID_UsbAudioAsio;
        request.Property.Id = id;
        request.Property.Flags = flags;
        request.Index = index;
        const ULONG requestLength = id == KSPROPERTY_UAASIO_INPUT_CHANNEL_NAME ||
                                            id == KSPROPERTY_UAASIO_OUTPUT_CHANNEL_NAME
                                        ? sizeof(UaIndexRequest)
                                        : sizeof(KSPROPERTY);
        DWORD returned = 0;
        const BOOL ok = DeviceIoControl(handle, IOCTL_KS_PROPERTY, &request, requestLength, data,
                                        dataLength, &returned, overlapped);
        if (bytes != nullptr)
            *bytes = returned;
        return ok ? ERROR_SUCCESS : GetLastError();
    }
    static DWORD Command(HANDLE handle, ULONG id, ULONG value = 0) {
        return Asio(handle, id, kSet, &value, sizeof value);
    }
    template <class T>
    static DWORD AsioGet(HANDLE handle, ULONG id, T& value, ULONG index = 0) {
        return Asio(handle, id, kGet, &value, sizeof value, index);
    }
    static ULONG Status(HANDLE handle) {
        ULONG bits = 0xFFFFFFFF;
        EXPECT_EQ(AsioGet(handle, KSPROPERTY_UAASIO_STATUS, bits), ERROR_SUCCESS);
        return bits;
    }
    static DWORD MapList(HANDLE handle, ULONG id, std::vector<BYTE> list) {
        return Asio(handle, id, kSet, list.data(), static_cast<ULONG>(list.size()));
    }
    static DWORD MapOutput(HANDLE handle, const HostBuffers& buffers, bool wide) {
        return MapList(handle, KSPROPERTY_UAASIO_OUTPUT_BUFFERS, BufferList(buffers, wide));
    }
    // The product has no inputs: an input list without buffers, sized like the outputs.
    static DWORD MapNoInput(HANDLE handle, ULONG bytesPerHalf, bool wide) {
        return MapList(handle, KSPROPERTY_UAASIO_INPUT_BUFFERS,
                       BufferList(nullptr, wide, bytesPerHalf));
    }
    static DWORD SetEvents(HANDLE handle, HANDLE half0, HANDLE half1, bool wide) {
        UaAsioEventsT<ULONG64> wideEvents{};
        UaAsioEventsT<ULONG> narrowEvents{};
        if (wide) {
            wideEvents.Half[0] = reinterpret_cast<ULONG_PTR>(half0);
            wideEvents.Half[1] = reinterpret_cast<ULONG_PTR>(half1);
            return Asio(handle, KSPROPERTY_UAASIO_EVENTS, kSet, &wideEvents, sizeof wideEvents);
        }
        narrowEvents.Half[0] = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(half0));
        narrowEvents.Half[1] = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(half1));
        return Asio(handle, KSPROPERTY_UAASIO_EVENTS, kSet, &narrowEvents, sizeof narrowEvents);
    }
    static UaAsioPosition Position(HANDLE handle) {
        UaAsioPosition position{~0ull, 0};
        EXPECT_EQ(AsioGet(handle, KSPROPERTY_UAASIO_POSITION, position), ERROR_SUCCESS);
        return position;
    }
    // A device-set buffer size request.
    static DWORD SetDeviceBufferSize(HANDLE handle, ULONG frames) {
        return Set(handle, KSPROPERTY_UADEVICE_BUFFER_SIZE, frames);
    }

    // A client streaming `channels` output channels of `frames` (the product's 4; it has no
    // inputs), with its half events; started when asked, with the start's event taken. Its handle
    // closes before its buffers go: a test stopped by a failed assertion leaves the stream
    // running, and the driver must not reach freed host memory meanwhile.
    struct Stream {
        HANDLE handle = INVALID_HANDLE_VALUE;
        std::unique_ptr<HostBuffers> inputs; // of a device with inputs
        std::unique_ptr<HostBuffers> outputs;
        HANDLE events[2] = {};

        Stream() = default;
        Stream(Stream&& other) noexcept
            : handle(std::exchange(other.handle, INVALID_HANDLE_VALUE)),
              inputs(std::move(other.inputs)),
              outputs(std::move(other.outputs)), events{other.events[0], other.events[1]} {}
        Stream& operator=(Stream&&) = delete;
        // The fixture's teardown finds the handle closed already.
        ~Stream() {
            if (handle != INVALID_HANDLE_VALUE)
                CloseHandle(handle);
        }
    };
    Stream OpenStream(bool wide, ULONG frames, bool start, ULONG channels = 4) {
        Stream s;
        s.handle = OpenClient(wide);
        EXPECT_NE(s.handle, INVALID_HANDLE_VALUE);
        s.outputs = std::make_unique<HostBuffers>(channels, frames, !wide);
        s.events[0] = NewEvent();
        s.events[1] = NewEvent();
        EXPECT_EQ(MapNoInput(s.handle, frames * 4, wide), ERROR_SUCCESS);
        EXPECT_EQ(MapOutput(s.handle, *s.outputs, wide), ERROR_SUCCESS);
        EXPECT_EQ(SetEvents(s.handle, s.events[0], s.events[1], wide), ERROR_SUCCESS);
        if (start) {
            EXPECT_EQ(Command(s.handle, KSPROPERTY_UAASIO_START), ERROR_SUCCESS);
            EXPECT_TRUE(Signalled(s.events[1]));
        }
        return s;
    }
    // Waits (settling the machine) for the next half event: its half, or -1 when none comes.
    int NextHalf(const Stream& s, ULONG maxMs = 1000) {
        int half = -1;
        machine->SettleUntil(
            [&] {
                for (int k = 0; k < 2 && half < 0; ++k)
                    if (Signalled(s.events[k]))
                        half = k;
                return half >= 0;
            },
            maxMs);
        return half;
    }
    // The host's part after event k: half 1 - k has been filled and is reported.
    static DWORD Report(const Stream& s, int k) {
        return Command(s.handle, KSPROPERTY_UAASIO_OUTPUT_READY, static_cast<ULONG>(1 - k));
    }

    // The ASIO channel of the one handle that has mapped buffers.
    AsioClientChannel* StreamingChannel() const {
        for (ControlFilter* filter : OpenControlFilters())
            if (filter->Asio().State() != 0)
                return &filter->Asio();
        return nullptr;
    }

    // Locked user pages, one line each.
    static size_t LockedMdls() {
        const std::string report = NtSim::LockedMdlReport();
        return static_cast<size_t>(std::count(report.begin(), report.end(), '\n'));
    }

private:
    std::vector<HANDLE> events_;
};

// The 16-bit sample the device should play for host frame n of channel c, and the 32-bit host
// sample that carries it (the low half is noise that the conversion drops).
inline LONG DeviceSample(ULONG64 n, ULONG c) {
    return static_cast<LONG>((n * 7 + c * 5003) % 0x8000) - 0x4000;
}
inline LONG HostSample(ULONG64 n, ULONG c) {
    return static_cast<LONG>(static_cast<ULONG>(DeviceSample(n, c)) << 16 | (n * 31 + c) % 0xFFFF);
}

class AsioHostLoop : public AsioFixture {
protected:
    // Fills `half` with host frames from `first` on.
    static void Fill(const Stream& s, ULONG half, ULONG64 first) {
        for (ULONG c = 0; c < s.outputs->Channels(); ++c) {
            LONG* samples = s.outputs->Half(c, half);
            for (ULONG f = 0; f < s.outputs->Frames(); ++f)
                samples[f] = HostSample(first + f, c);
        }
    }
    // Starts the stream as a host does: half 1 filled before START (which queues it first), half
    // 0 filled and reported once START has set half 1's event. `next` is the host frame after them.
    void StartServing(const Stream& s, ULONG64& next) {
        const ULONG frames = s.outputs->Frames();
        Fill(s, 1, 0);
        next = frames;
        ASSERT_EQ(Command(s.handle, KSPROPERTY_UAASIO_START), ERROR_SUCCESS);
        ASSERT_TRUE(Signalled(s.events[1]));
        Fill(s, 0, next);
        next += frames;
        ASSERT_EQ(Report(s, 1), ERROR_SUCCESS);
    }
    // Serves `halves` half events as a host does: after event k it fills half 1 - k with the
    // next frames and reports it. The first frames went into half 1 before the start.
    void Serve(const Stream& s, int halves, ULONG64& next) {
        for (int i = 0; i < halves; ++i) {
            const int k = NextHalf(s);
            ASSERT_GE(k, 0) << "half " << i;
            Fill(s, 1 - k, next);
            next += s.outputs->Frames();
            ASSERT_EQ(Report(s, k), ERROR_SUCCESS) << "half " << i;
        }
    }
    // The endpoint of the playback stream, from the OUT log.
    UCHAR PlaybackEndpoint() {
        const std::vector<TavrinSim::OutPacket> packets = machine->Tavrin().Log().Packets();
        return packets.empty() ? 0 : packets.back().endpoint;
    }
    static std::vector<LONG> Expected(ULONG64 frames, ULONG c) {
        std::vector<LONG> samples;
        for (ULONG64 n = 0; n < frames; ++n)
            samples.push_back(DeviceSample(n, c));
        return samples;
    }
};

} // namespace AsioTest
