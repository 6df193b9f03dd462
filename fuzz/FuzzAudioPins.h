// The audio pins of a machine booted once, for the targets that send them stream and position
// requests: a device with four line outputs and four line inputs, a render pin on Out 1-2 (16-bit
// stereo) and a capture pin on In 1-2 (32-bit stereo), each connected once. An input runs them
// and Finish pauses and resets them, which completes whatever is still queued: every request must
// then be done and no page may stay locked; the pins' positions are set back to zero. Requests go
// out overlapped, their records kept until they complete; frame data points into user memory
// registered once, or anywhere else when the input asks (such addresses fail to probe).
#pragma once

#include "driver/KsDeviceContext.h"
#include "driver/engine/AudioClientManager.h"
#include "driver/usb/UsbProductRecord.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzRequests.h"
#include "platform/base/RegistryProcess.h"
#include "platform/base/UserMemory.h"
#include "platform/ks/client/KsStreamClient.h"
#include "platform/ks/user/KsUser.h"
#include "platform/nt/Sim.h"
#include "sim/machine/Machine.h"
#include "tests/driver/audio/EndpointLayout.h"
#include "tests/driver/audio/WaveFormats.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace FuzzAudio {

enum PinIndex : ULONG { Render = 0, Capture = 1, PinCount = 2 };

// The transport of a device with capture streams and explicit feedback.
constexpr UsbProductRecord kCaptureRecord = {0, 16, {0, 1, 1, 1, 1, 0, 0, 0}, 1, 1};
constexpr ULONG kScratchBytes = 1 << 16;
// The most an input steps the clock.
constexpr ULONG kMaxSettleMs = 24;

// A capture client of the device's own that runs for the whole session, so that the stream never
// stops between inputs: each stop would leave a deferred stop waiting for the stream's minimum
// run time, and a fresh start each input would spend most of it waiting for the stream.
class StreamKeeper final : public StreamClientListener {
public:
    static constexpr ULONG kFrames = 64;
    static constexpr ULONG kChannels = 4;

    void Start(AudioClientManager& manager) {
        client = manager.CreateRingClient(this);
        FUZZ_CHECK(client != nullptr);
        StreamConfig config;
        manager.GetStreamConfig(&config);
        FUZZ_CHECK(client->Configure(config, kFrames, 4, kChannels, 0, 0, 0) == S_OK);
        client->SetTransferBuffer(&pointer, 0);
        FUZZ_CHECK(manager.SetClientRunning(client, true) >= 0);
    }
    void ProcessPeriod(StreamClient*) override { client->SetTransferBuffer(&pointer, 0); }
    void FormatChanged(StreamClient*, LONG) override {}
    void StatusChanged(StreamClient*, ULONG) override {}

private:
    RingStreamClient* client = nullptr;
    LONG samples[kFrames * kChannels] = {};
    void* pointer = samples;
};

struct Rig {
    AudioTest::EndpointLayout streams{0, 4, 4};
    StreamKeeper keeper;
    std::unique_ptr<MachineSim::Machine> machine;
    KsStreamClient pins[PinCount];
    ULONG blockAlign[PinCount] = {4, 8};
    BYTE* scratch = nullptr;
    std::vector<std::unique_ptr<InFlight>> inFlight;
    ULONG settled = 0;

    static Rig& Instance() {
        static Rig* rig = new Rig;
        return *rig;
    }

    HANDLE Pin(ULONG which) const { return pins[which].Pin(); }

    // Sends a request overlapped: one that is pending moves to the list of those in flight, any
    // other stays the caller's. Its status: STATUS_PENDING, or how it completed.
    NTSTATUS Send(HANDLE handle, DWORD code, std::unique_ptr<InFlight>& request) {
        DWORD bytes = 0;
        const BOOL ok = DeviceIoControl(
            handle, code, request->request.empty() ? nullptr : request->request.data(),
            static_cast<DWORD>(request->request.size()),
            request->data.empty() ? nullptr : request->data.data(),
            static_cast<DWORD>(request->data.size()), &bytes, &request->overlapped);
        const auto status = static_cast<NTSTATUS>(request->overlapped.Internal);
        if (!ok && GetLastError() == ERROR_IO_PENDING) {
            inFlight.push_back(std::move(request));
            return STATUS_PENDING;
        }
        return status;
    }

    // KSPROPERTY_AUDIO_POSITION on a pin, as the system's audio engine asks it.
    NTSTATUS Position(ULONG which, ULONG flags, KSAUDIO_POSITION* position) {
        KSPROPERTY property{};
        property.Set = KSPROPSETID_Audio;
        property.Id = KSPROPERTY_AUDIO_POSITION;
        property.Flags = flags;
        DWORD bytes = 0;
        OVERLAPPED overlapped{};
        DeviceIoControl(Pin(which), IOCTL_KS_PROPERTY, &property, sizeof property, position,
                        sizeof *position, &bytes, &overlapped);
        return static_cast<NTSTATUS>(overlapped.Internal);
    }

    // Both pins run; the input's clock budget starts anew.
    void Run() {
        for (KsStreamClient& pin : pins)
            FUZZ_CHECK(pin.SetState(KSSTATE_RUN) == ERROR_SUCCESS);
        settled = 0;
    }

    // Steps the clock by 1-8 ms as bits 3-5 of the control byte ask, within the input's budget.
    void Settle(BYTE control) {
        const ULONG ms = std::min<ULONG>(1 + (control >> 3) % 8, kMaxSettleMs - settled);
        machine->Settle(ms);
        settled += ms;
    }

    // KSRESET_BEGIN or KSRESET_END on a pin.
    NTSTATUS Reset(ULONG which, KSRESET reset) {
        DWORD bytes = 0;
        OVERLAPPED overlapped{};
        DeviceIoControl(Pin(which), IOCTL_KS_RESET_STATE, &reset, sizeof reset, nullptr, 0, &bytes,
                        &overlapped);
        return static_cast<NTSTATUS>(overlapped.Internal);
    }

    // Pauses and resets both pins: every request completes, and `done` sees each one that was
    // pending; nothing stays locked; the positions go back to zero.
    template <class Done>
    void Finish(Done done) {
        for (ULONG which = 0; which < PinCount; ++which) {
            // Paused and reset, which is cheaper than a stop and a new client at each input.
            FUZZ_CHECK(pins[which].SetState(KSSTATE_PAUSE) == ERROR_SUCCESS);
            FUZZ_CHECK(Reset(which, KSRESET_BEGIN) == STATUS_SUCCESS);
            FUZZ_CHECK(Reset(which, KSRESET_END) == STATUS_SUCCESS);
        }
        machine->Settle();
        for (const auto& request : inFlight) {
            FUZZ_CHECK(request->Done());
            done(*request);
        }
        inFlight.clear();
        FUZZ_CHECK(NtSim::LockedMdlReport().empty());
        // A position set on a stopped pin stays until the pin runs: the next input starts at zero.
        for (ULONG which = 0; which < PinCount; ++which) {
            KSAUDIO_POSITION position{0, 0};
            FUZZ_CHECK(Position(which, KSPROPERTY_TYPE_SET, &position) == STATUS_SUCCESS);
            position = {1, 1};
            FUZZ_CHECK(Position(which, KSPROPERTY_TYPE_GET, &position) == STATUS_SUCCESS);
            FUZZ_CHECK(position.PlayOffset == 0 && position.WriteOffset == 0);
        }
        // The device's record of the rate requests would grow from input to input.
        machine->Tavrin().ClearRequests();
    }

private:
    Rig() {
        NtSim::SetClockMode(NtSim::ClockMode::Stepped);
        plat::ResetProcessRegistry();
        MachineSim::MachineOptions options;
        options.streamLayout = &streams.config;
        options.productRecord = &kCaptureRecord;
        options.device.captures = TavrinSim::TavrinConfig::WithCapture(3, 2, 2).captures;
        options.device.outLogWindow = 1;
        machine = std::make_unique<MachineSim::Machine>(std::move(options));
        FUZZ_CHECK(machine->Boot());
        keeper.Start(*machine->Context()->AudioClients());
        static constexpr const char16_t* kFilters[PinCount] = {u"HARLEXTAVRINAUDIOOUT12",
                                                               u"HARLEXTAVRINAUDIOIN12"};
        for (ULONG which = 0; which < PinCount; ++which) {
            AudioTest::WaveSpec spec;
            spec.bits = static_cast<WORD>(blockAlign[which] * 4);
            const std::vector<BYTE> format = AudioTest::WaveFormat(spec);
            FUZZ_CHECK(pins[which].Open(MachineSim::InterfacePath(
                           KSCATEGORY_AUDIO, kFilters[which])) == ERROR_SUCCESS);
            FUZZ_CHECK(pins[which].Connect(0, format.data(), static_cast<ULONG>(format.size())) ==
                       ERROR_SUCCESS);
        }
        scratch = static_cast<BYTE*>(std::calloc(kScratchBytes, 1));
        plat::RegisterUserMemory(scratch, kScratchBytes);
    }
};

} // namespace FuzzAudio
