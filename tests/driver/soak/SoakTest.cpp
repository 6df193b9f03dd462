// The driver under load in real time: clients on their own threads (raw MIDI through a port of
// the control filter with the device looping the port's cable back; a MIDI render pin; property
// and USB-request traffic; two ASIO hosts, a 64-bit and a 32-bit one, on handles of their own,
// each with inputs and outputs; a kernel-streaming audio render pin and a capture pin), on a
// device with inputs whose clock runs 500 ppm fast, while the main thread injects seeded faults
// (pool failures, failed isochronous packets, stalled control requests, MIDI IN errors) and pulls
// the device out mid-stream and plugs it in again, round after round.
//
// Each round ends with every handle closed: then every request that was in flight must be done,
// no user page may stay locked, no captured frame may hold anything but the device's samples, the
// driver must have unloaded; the machine's shutdown at the end leaves no pool. The seed is printed
// for replay (VX_SOAK_SEED); VX_SOAK_SECONDS sets the length and VX_SOAK_FAULTS=0 leaves the
// faults out (removals stay); VX_SOAK_AUDIO=0 leaves the audio clients (the ASIO hosts and the
// pins) out and VX_SOAK_STREAM_FAULTS=0 the failed isochronous packets.
//
// Clients are Activity objects: a new kind of client is one more class with Open, Step and
// Close, added to the list in MakeActivities.
#include "platform/base/UserMemory.h"
#include "platform/base/Utf16.h"
#include "platform/ks/client/KsStreamClient.h"
#include "platform/nt/DeviceInterface.h"
#include "platform/nt/PoolControl.h"
#include "tests/driver/MachineFixture.h"
#include "tests/driver/asio/AsioFixture.h"
#include "tests/driver/audio/PinFixture.h"
#include "tests/driver/midiport/ControlSetRequests.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace MachineTest;
using Clock = std::chrono::steady_clock;

ULONG64 SettingOr(const char* name, ULONG64 fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::strtoull(value, nullptr, 0) : fallback;
}

// Two MIDI ports each way: port 0 the MIDI filters', port 1 an external jack (raw port 0) on
// cable 1, which the device loops back.
struct SoakLayout {
    const WCHAR* names[2] = {u"Tavrin MIDI", u"MIDI A"};
    LONG jacks[2] = {0, -1};
    ULONG pacing[2] = {0, 0};
    MidiConfig config{0, 2, names, jacks, 2, names, jacks, pacing};
};

// User memory the driver may lock, registered for the block's life.
class UserBuffer {
public:
    explicit UserBuffer(size_t size) : bytes_(size) {
        plat::RegisterUserMemory(bytes_.data(), bytes_.size());
    }
    ~UserBuffer() { plat::UnregisterUserMemory(bytes_.data()); }
    BYTE* data() { return bytes_.data(); }

private:
    std::vector<BYTE> bytes_;
};

HANDLE OpenOverlapped(const std::u16string& path) {
    return CreateFileW(reinterpret_cast<LPCWSTR>(path.c_str()), GENERIC_READ | GENERIC_WRITE, 0,
                       nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
}

// A client of the driver on its own thread. Open and Close run on that thread at the start and
// end of a round; Step runs in between until the round stops. Requests may fail at any time (the
// device may be gone, a fault may hit); activities count what they did, and the round checks
// what must hold once they have closed.
class Activity {
public:
    virtual ~Activity() = default;
    virtual const char* Name() const = 0;
    virtual void Open(MachineSim::Machine& machine) = 0;
    virtual void Step(std::mt19937_64& random) = 0;
    // Closes every handle; whatever was in flight must then be done.
    virtual void Close() = 0;
    virtual bool AllDone() const = 0;

    ULONG64 ok = 0;
    ULONG64 failed = 0;
    // Bytes that came back through the device (0 for clients that only send).
    virtual ULONG64 Received() const { return 0; }
    // Data that came back wrong.
    virtual ULONG64 Corrupt() const { return 0; }

protected:
    void Count(bool success) { ++(success ? ok : failed); }
};

// Raw MIDI through the control filter: short messages written on raw output 0, whose cable the
// device loops back to raw input 0, where a READ is always parked. The engine takes short
// messages at once, so each buffer is marked (its first byte inverted) before WRITE returns.
class RawMidiActivity final : public Activity {
public:
    const char* Name() const override { return "raw MIDI"; }
    void Open(MachineSim::Machine& machine) override {
        handle = OpenOverlapped(machine.ControlPath());
        Count(handle != INVALID_HANDLE_VALUE);
        if (handle == INVALID_HANDLE_VALUE)
            return;
        Count(PortSet(handle, KSPROPERTY_UAMIDIPORT_OPEN_OUTPUT, 0u) == ERROR_SUCCESS);
        Count(PortSet(handle, KSPROPERTY_UAMIDIPORT_OPEN_INPUT, 0u) == ERROR_SUCCESS);
        reading = false;
    }
    void Step(std::mt19937_64& random) override {
        if (handle == INVALID_HANDLE_VALUE)
            return;
        BYTE* bytes = note.data();
        bytes[0] = 0x90;
        bytes[1] = static_cast<BYTE>(random() & 0x7F);
        bytes[2] = 0x40;
        const bool written = PortWrite(handle, 0, bytes, 3) == ERROR_SUCCESS;
        Count(written);
        if (written && bytes[0] != static_cast<BYTE>(~0x90))
            ++unmarked;
        if (reading && read.Done()) {
            reading = false;
            received += read.result.Bytes;
        }
        if (!reading) {
            const DWORD error = read.Send(handle, 0, readBuffer.data(), 512);
            reading = error == ERROR_IO_PENDING;
            if (error == ERROR_SUCCESS)
                received += read.result.Bytes;
            Count(error == ERROR_SUCCESS || error == ERROR_IO_PENDING);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    void Close() override {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
    }
    bool AllDone() const override { return unmarked == 0 && (!reading || read.Done()); }
    ULONG64 Received() const override { return received; }

private:
    HANDLE handle = INVALID_HANDLE_VALUE;
    UserBuffer note{4};
    UserBuffer readBuffer{512};
    PortRead read;
    bool reading = false;
    ULONG64 unmarked = 0; // written buffers that came back without the mark
    ULONG64 received = 0; // bytes read back from the looped cable
};

// A kernel-streaming render pin found by its interface's reference string, connected in a format
// and run, with up to four frames in flight; the frames are never written while in flight.
class PinActivity : public Activity {
public:
    void Step(std::mt19937_64& random) override {
        if (!connected)
            return;
        std::vector<KsStreamClient::Completion> done;
        client->Poll(&done);
        for (const auto& c : done) {
            Count(NT_SUCCESS(c.status));
            const auto slot = std::find(slotTags.begin(), slotTags.end(), c.tag);
            if (slot != slotTags.end())
                Completed(c, static_cast<size_t>(slot - slotTags.begin()));
        }
        if (client->InFlight() < 4) {
            // Only a frame that went out moves on to the next slot, so the four in flight are
            // always the four slots before it and a slot is never reused while in flight.
            ULONG tag = 0;
            const size_t slot = next % kSlots;
            const bool sent = Submit(slot, random, tag) == ERROR_SUCCESS;
            if (sent) {
                slotTags[slot] = tag;
                ++next;
            }
            Count(sent);
        }
        std::this_thread::sleep_for(pause);
    }
    void Close() override {
        if (client)
            client->Close();
    }
    bool AllDone() const override { return !client || client->InFlight() == 0; }

protected:
    explicit PinActivity(std::chrono::microseconds pause) : pause(pause) {}
    void OpenPin(const char16_t* reference, const void* format, ULONG formatSize) {
        client = std::make_unique<KsStreamClient>();
        slotTags.fill(0); // a new client numbers its frames from 1 again
        connected = false;
        const std::u16string path = MachineSim::InterfacePath(KSCATEGORY_AUDIO, reference);
        if (path.empty() || client->Open(path) != ERROR_SUCCESS)
            return Count(false);
        connected = client->Connect(0, format, formatSize) == ERROR_SUCCESS &&
                    client->SetState(KSSTATE_RUN) == ERROR_SUCCESS;
        Count(connected);
    }
    static constexpr size_t kSlots = 8;
    // Sends the frame of `slot`; the client's answer.
    virtual DWORD Submit(size_t slot, std::mt19937_64& random, ULONG& tag) = 0;
    // The frame of `slot` is done.
    virtual void Completed(const KsStreamClient::Completion&, size_t /*slot*/) {}

    std::unique_ptr<KsStreamClient> client;

private:
    std::chrono::microseconds pause;
    size_t next = 0;
    std::array<ULONG, kSlots> slotTags{}; // the tag each slot's frame was last sent with
    bool connected = false;
};

// A kernel-streaming MIDI render pin of the MIDI filters' port: frames of note events.
class MidiPinActivity final : public PinActivity {
public:
    MidiPinActivity() : PinActivity(std::chrono::microseconds(500)) {}
    const char* Name() const override { return "MIDI pin"; }
    void Open(MachineSim::Machine&) override {
        KSDATAFORMAT format{};
        format.FormatSize = sizeof format;
        format.MajorFormat = KSDATAFORMAT_TYPE_MUSIC;
        format.SubFormat = KSDATAFORMAT_SUBTYPE_MIDI;
        format.Specifier = KSDATAFORMAT_SPECIFIER_NONE;
        OpenPin(u"TAVRINMIDI", &format, sizeof format); // list port 0's name
    }

private:
    DWORD Submit(size_t slot, std::mt19937_64& random, ULONG& tag) override {
        Frame& frame = frames[slot];
        KSMUSICFORMAT head{0, 3};
        std::memcpy(frame.bytes, &head, sizeof head);
        frame.bytes[8] = 0x90;
        frame.bytes[9] = static_cast<BYTE>(random() & 0x7F);
        frame.bytes[10] = 0x40;
        return client->Submit(frame.bytes, sizeof frame.bytes, 11, &tag);
    }

    struct Frame {
        alignas(8) BYTE bytes[16];
    };
    Frame frames[kSlots];
};

// Property traffic: the device set's gets, MIDI port counts and masks, and a scripted USB
// request, on a handle of its own.
class PropertyActivity final : public Activity {
public:
    const char* Name() const override { return "properties"; }
    void Open(MachineSim::Machine& machine) override {
        const std::u16string path = machine.ControlPath();
        handle = CreateFileW(reinterpret_cast<LPCWSTR>(path.c_str()), GENERIC_READ | GENERIC_WRITE,
                             0, nullptr, OPEN_EXISTING, 0, nullptr);
        Count(handle != INVALID_HANDLE_VALUE);
        machine.Tavrin().Script({0xA1, 0x81, 0x0100, 0x0000, {1, 2, 3, 4}});
    }
    void Step(std::mt19937_64& random) override {
        if (handle == INVALID_HANDLE_VALUE)
            return;
        switch (random() % 5) {
        case 0: {
            UaDeviceInfo info{};
            Count(Get(info, KSPROPSETID_UsbAudioDevice, KSPROPERTY_UADEVICE_INFO));
            break;
        }
        case 1: {
            UaSampleRateState state{};
            Count(Get(state, KSPROPSETID_UsbAudioDevice, KSPROPERTY_UADEVICE_SAMPLE_RATE_STATE));
            break;
        }
        case 2: {
            ULONG value = 0;
            Count(Get(value, KSPROPSETID_UsbAudioMidiPort,
                      random() % 2 ? KSPROPERTY_UAMIDIPORT_INPUT_COUNT
                                   : KSPROPERTY_UAMIDIPORT_INPUT_READY));
            break;
        }
        case 3: {
            UaPeaks peaks{};
            Count(Get(peaks, KSPROPSETID_UsbAudioDevice, KSPROPERTY_UADEVICE_OUTPUT_PEAKS));
            break;
        }
        default: {
            UaRequestTransfer request{};
            request.Tag = UaRequestTag;
            request.Request = 0x81;
            request.Value = 0x0100;
            request.Length = 4;
            BYTE data[UaRequestMinData] = {};
            Count(Transfer(handle, KSPROPERTY_TYPE_GET, request, data, sizeof data) ==
                  ERROR_SUCCESS);
            break;
        }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    void Close() override {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
    }
    bool AllDone() const override { return true; }

private:
    template <class T>
    bool Get(T& value, const GUID& set, ULONG id) {
        KSPROPERTY request{};
        return SetProperty(handle, set, id, KSPROPERTY_TYPE_GET, &request, sizeof request, &value,
                           sizeof value) == ERROR_SUCCESS;
    }
    HANDLE handle = INVALID_HANDLE_VALUE;
};

// An ASIO host on a handle of its own: 4 input and 4 output channels of 512 frames, its two half
// events, START, and OUTPUT_READY for the other half at every event. The host never touches its
// buffers while they are mapped, so the engine's reads and writes race nothing.
class AsioActivity final : public Activity {
public:
    explicit AsioActivity(bool wide) : wide(wide) {}
    const char* Name() const override { return wide ? "ASIO 64" : "ASIO 32"; }
    void Open(MachineSim::Machine& machine) override {
        const std::u16string path = machine.ControlPath();
        {
            std::optional<KsSim::ScopedClient32Bit> narrow;
            if (!wide)
                narrow.emplace();
            handle =
                CreateFileW(reinterpret_cast<LPCWSTR>(path.c_str()), GENERIC_READ | GENERIC_WRITE,
                            0, nullptr, OPEN_EXISTING, 0, nullptr);
        }
        Count(handle != INVALID_HANDLE_VALUE);
        if (handle == INVALID_HANDLE_VALUE)
            return;
        inputs = std::make_unique<AsioTest::HostBuffers>(4, kFrames, !wide);
        outputs = std::make_unique<AsioTest::HostBuffers>(4, kFrames, !wide);
        for (HANDLE& e : events)
            e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        const bool mapped =
            Map(KSPROPERTY_UAASIO_INPUT_BUFFERS, AsioTest::BufferList(*inputs, wide)) &&
            Map(KSPROPERTY_UAASIO_OUTPUT_BUFFERS, AsioTest::BufferList(*outputs, wide)) &&
            SetEvents() && Command(KSPROPERTY_UAASIO_START);
        Count(mapped);
    }
    void Step(std::mt19937_64&) override {
        if (handle == INVALID_HANDLE_VALUE)
            return;
        const DWORD which = WaitForMultipleObjects(2, events, FALSE, 5);
        if (which == WAIT_OBJECT_0 || which == WAIT_OBJECT_0 + 1) {
            const ULONG k = which - WAIT_OBJECT_0;
            if (!Command(KSPROPERTY_UAASIO_OUTPUT_READY, 1 - k)) {
                // The driver asks for the status when a report fails, as the ASIO driver does.
                ULONG status = 0;
                Request(KSPROPERTY_UAASIO_STATUS, KSPROPERTY_TYPE_GET, &status, sizeof status);
            }
        }
    }
    void Close() override {
        if (handle == INVALID_HANDLE_VALUE)
            return;
        Command(KSPROPERTY_UAASIO_STOP);
        CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
        for (HANDLE& e : events)
            CloseHandle(e);
        // The mapping ended with the handle: the buffers may go.
        inputs.reset();
        outputs.reset();
    }
    bool AllDone() const override { return true; }

private:
    static constexpr ULONG kFrames = 512;

    bool Request(ULONG id, ULONG flags, void* data, ULONG length) {
        KSPROPERTY request{};
        return SetProperty(handle, KSPROPSETID_UsbAudioAsio, id, flags, &request, sizeof request,
                           data, length) == ERROR_SUCCESS;
    }
    bool Command(ULONG id, ULONG value = 0) {
        const bool done = Request(id, KSPROPERTY_TYPE_SET, &value, sizeof value);
        Count(done);
        return done;
    }
    bool Map(ULONG id, std::vector<BYTE> list) {
        return Request(id, KSPROPERTY_TYPE_SET, list.data(), static_cast<ULONG>(list.size()));
    }
    bool SetEvents() {
        UaAsioEventsT<ULONG64> record{};
        for (int k = 0; k < 2; ++k) {
            const auto value = reinterpret_cast<ULONG_PTR>(events[k]);
            // A 32-bit client's handles are 4-byte fields.
            if (wide)
                record.Half[k] = value;
            else
                reinterpret_cast<ULONG*>(&record)[k] = static_cast<ULONG>(value);
        }
        return Request(KSPROPERTY_UAASIO_EVENTS, KSPROPERTY_TYPE_SET, &record, sizeof record);
    }

    bool wide;
    HANDLE handle = INVALID_HANDLE_VALUE;
    HANDLE events[2] = {};
    std::unique_ptr<AsioTest::HostBuffers> inputs;
    std::unique_ptr<AsioTest::HostBuffers> outputs;
};

// A kernel-streaming audio render pin of the product's output endpoint: 16-bit stereo at 48 kHz
// in 10-ms frames.
class AudioPinActivity final : public PinActivity {
public:
    AudioPinActivity() : PinActivity(std::chrono::milliseconds(2)) {}
    const char* Name() const override { return "audio pin"; }
    void Open(MachineSim::Machine&) override {
        const std::vector<BYTE> format = AudioTest::WaveFormat({});
        OpenPin(u"HARLEXTAVRINAUDIOOUT12", format.data(), static_cast<ULONG>(format.size()));
    }

private:
    static constexpr ULONG kFrameBytes = 480 * 4;

    DWORD Submit(size_t slot, std::mt19937_64&, ULONG& tag) override {
        BYTE* frame = frames[slot];
        return client->Submit(frame, kFrameBytes, kFrameBytes, &tag);
    }

    alignas(8) BYTE frames[kSlots][kFrameBytes] = {};
};

// A kernel-streaming capture pin of the first input pair: 32-bit stereo at 48 kHz in 5-ms frames.
// Each frame that comes back holds, sample pair by sample pair, silence or the device's counter
// (2n, 2n + 1 in the top 24 bits).
class CapturePinActivity final : public PinActivity {
public:
    CapturePinActivity() : PinActivity(std::chrono::milliseconds(1)) {}
    const char* Name() const override { return "capture pin"; }
    void Open(MachineSim::Machine&) override {
        AudioTest::WaveSpec spec;
        spec.bits = 32;
        const std::vector<BYTE> format = AudioTest::WaveFormat(spec);
        OpenPin(u"HARLEXTAVRINAUDIOIN12", format.data(), static_cast<ULONG>(format.size()));
    }
    ULONG64 Received() const override { return received; }
    ULONG64 Corrupt() const override { return corrupt; }

private:
    static constexpr ULONG kFrameBytes = 240 * 8;

    DWORD Submit(size_t slot, std::mt19937_64&, ULONG& tag) override {
        BYTE* frame = frames[slot];
        return client->Submit(frame, kFrameBytes, 0, &tag);
    }
    void Completed(const KsStreamClient::Completion& c, size_t slot) override {
        const BYTE* frame = frames[slot];
        received += c.dataUsed;
        for (ULONG at = 0; at + 8 <= c.dataUsed && at + 8 <= kFrameBytes; at += 8)
            corrupt += AudioTest::IsCounterFrame(frame + at) ? 0 : 1;
    }

    alignas(8) BYTE frames[kSlots][kFrameBytes] = {};
    ULONG64 received = 0;
    ULONG64 corrupt = 0;
};

std::vector<std::unique_ptr<Activity>> MakeActivities(bool audio) {
    std::vector<std::unique_ptr<Activity>> activities;
    if (audio) {
        activities.push_back(std::make_unique<AudioPinActivity>());
        activities.push_back(std::make_unique<CapturePinActivity>());
        activities.push_back(std::make_unique<AsioActivity>(true));
        activities.push_back(std::make_unique<AsioActivity>(false));
    }
    activities.push_back(std::make_unique<RawMidiActivity>());
    activities.push_back(std::make_unique<MidiPinActivity>());
    activities.push_back(std::make_unique<PropertyActivity>());
    return activities;
}

class SoakTest : public MachineFixture {
protected:
    // One round: clients run on their threads while faults come and go; the device is pulled out
    // mid-stream, the clients go on against it for a while, then close.
    void Round(ULONG64 roundSeed, std::chrono::milliseconds length) {
        std::vector<std::unique_ptr<Activity>> activities = MakeActivities(audio);
        std::atomic<bool> stop{false};
        std::vector<std::thread> threads;
        for (size_t i = 0; i < activities.size(); ++i) {
            threads.emplace_back([&, i] {
                Activity& a = *activities[i];
                std::mt19937_64 random(roundSeed + i);
                a.Open(*machine);
                while (!stop.load())
                    a.Step(random);
                a.Close();
            });
        }
        std::mt19937_64 random(roundSeed);
        // The clients open their handles before the first fault.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto end = Clock::now() + length;
        while (Clock::now() < end) {
            InjectFault(random);
            std::this_thread::sleep_for(std::chrono::milliseconds(10 + random() % 30));
            NtSim::ClearPoolFaultPlans();
            machine->Tavrin().SetFaults({});
        }
        // Out mid-stream; the clients keep going against the removed device for a moment.
        machine->Unplug();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop.store(true);
        for (std::thread& t : threads)
            t.join();
        machine->Settle(20);
        for (const auto& a : activities) {
            EXPECT_TRUE(a->AllDone()) << a->Name();
            EXPECT_EQ(a->Corrupt(), 0u) << a->Name();
            succeeded[a->Name()] += a->ok;
            received[a->Name()] += a->Received();
            std::printf("  %-10s ok %llu failed %llu received %llu\n", a->Name(),
                        static_cast<unsigned long long>(a->ok),
                        static_cast<unsigned long long>(a->failed),
                        static_cast<unsigned long long>(a->Received()));
        }
        EXPECT_EQ(NtSim::LockedMdlReport(), "");
        EXPECT_TRUE(WaitUntil([&] { return !machine->DriverLoaded(); }))
            << "the removed device's driver did not unload";
    }

    void InjectFault(std::mt19937_64& random) {
        if (!faults)
            return;
        TavrinSim::TavrinFaults faults;
        switch (random() % 4) {
        case 0:
            NtSim::SetPoolFaultPlanForEveryTag(NtSim::FaultPlan::Fraction(0.02, random()));
            break;
        case 1: {
            // Failed packets make the transport restart its streams.
            if (!streamFaults)
                break;
            const ULONG frame = machine->Bus().CurrentFrame();
            faults.packetFaults.push_back(
                {0x01, frame, frame + 20, TavrinSim::PacketFault::Kind::Failed});
            machine->Tavrin().SetFaults(faults);
            break;
        }
        case 2:
            faults.controlFaults.push_back(
                {0xA1, 0x81, 0x0100, 0x0000, TavrinSim::ControlFault::Answer::Stall});
            machine->Tavrin().SetFaults(faults);
            break;
        default:
            machine->Tavrin().InjectMidiInError(USBD_STATUS_STALL_PID);
            break;
        }
    }

    static bool WaitUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 500; ++i) {
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    }

    SoakLayout layout;
    // Four outputs and four inputs (two 24-bit capture streams), with the record that selects
    // the device's capture interfaces.
    AudioTest::EndpointLayout streams{0, 4, 4};
    static constexpr UsbProductRecord kCaptureRecord = {0, 16, {0, 1, 1, 1, 1, 0, 0, 0}, 1, 1};
    // Successful requests of each kind of client over every round.
    std::map<std::string, ULONG64> succeeded;
    // Bytes that came back through the device, per kind of client.
    std::map<std::string, ULONG64> received;
    bool faults = true;
    bool audio = true;
    bool streamFaults = true;
};

TEST_F(SoakTest, ClientsFaultsAndRemovals) {
    const ULONG64 seed =
        SettingOr("VX_SOAK_SEED", static_cast<ULONG64>(Clock::now().time_since_epoch().count()));
    const ULONG64 seconds = SettingOr("VX_SOAK_SECONDS", 60);
    faults = SettingOr("VX_SOAK_FAULTS", 1) != 0;
    audio = SettingOr("VX_SOAK_AUDIO", 1) != 0;
    streamFaults = SettingOr("VX_SOAK_STREAM_FAULTS", 1) != 0;
    std::printf("soak seed %llu (VX_SOAK_SEED), %llu s (VX_SOAK_SECONDS)\n",
                static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seconds));

    MachineSim::MachineOptions options;
    options.clock = NtSim::ClockMode::RealTime;
    options.midiLayout = &layout.config;
    options.streamLayout = &streams.config;
    options.productRecord = &kCaptureRecord;
    options.device = TavrinSim::TavrinConfig::WithCapture(3, 2, 2);
    options.device.capturePattern = TavrinSim::CapturePattern::Counter;
    options.device.driftPpm = 500;
    options.device.midiCables = 2;
    options.device.midiLoopbackCable = 1;
    Boot(options);

    const auto end = Clock::now() + std::chrono::seconds(seconds);
    for (ULONG round = 0; Clock::now() < end && !HasFailure(); ++round) {
        std::printf("round %u\n", round);
        Round(seed + round * 1000, std::chrono::milliseconds(2000));
        ASSERT_TRUE(machine->Replug());
    }
    // Every kind of client got through to the driver.
    for (const auto& [name, count] : succeeded)
        EXPECT_GT(count, 0u) << name;
    EXPECT_GT(received["raw MIDI"], 0u) << "no MIDI came back through the raw port";
    if (audio) {
        EXPECT_GT(received["capture pin"], 0u) << "the capture pin captured nothing";
    }
}

} // namespace
