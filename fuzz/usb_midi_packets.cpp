// Arbitrary 4-byte USB-MIDI packets (every code index and cable) from the device, delivered to
// two running receive clients whose owners take or decline at random, read back with random
// buffer sizes; then the same input as raw bulk IN buffers of any length (a length byte, then
// that many bytes, each buffer in a heap block of exactly its size) through the device runtime's
// MIDI IN callback to a running receive client. Checks: at most 255 queued messages, the SysEx
// memory of a slot within its cap, and no read past a buffer's end.
#include "driver/runtime/UsbDeviceRuntime.h"
#include "fuzz/FuzzMidiRig.h"
#include "platform/nt/Sim.h"
#include "sim/tavrin/TavrinDevice.h"
#include "sim/usb/UsbBus.h"
#include "tests/driver/runtime/RuntimeDoubles.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

using namespace FuzzMidi;

namespace {

class Owner : public MidiReceiveClientOwner {
public:
    LONG OnData(MidiReceiveClient*, ULONG64, const BYTE*, ULONG count, bool) override {
        FUZZ_CHECK(count >= 1 && count <= 3);
        return decline;
    }
    void OnWake(MidiReceiveClient*) override {}
    void OnPortsChanged(MidiReceiveClient*, LONG) override {}
    LONG decline = 1;
};

void Check(MidiReceiveClient* client) {
    MidiMessageFifo& fifo = client->Fifo();
    FUZZ_CHECK(fifo.Count() <= 255);
    if (fifo.Count() != 0) {
        MidiMessageSlot* last = fifo.LastSlot();
        if (last->sysEx != nullptr) {
            FUZZ_CHECK(last->sysEx->Size() <= SysExBufferCap);
            FUZZ_CHECK(last->sysEx->ChunkCount() * SysExChunkSize <=
                       SysExBufferCap + 2 * SysExChunkSize);
        }
    }
}

// A device runtime with MIDI running on the simulated bus, built once.
struct RuntimeRig {
    RuntimeRig() {
        NtSim::SetClockMode(NtSim::ClockMode::Stepped);
        context.pdo = context.lower = bus.Plug(std::make_shared<TavrinSim::TavrinDevice>(), 3);
        runtime = std::make_unique<UsbDeviceRuntime>(&device, 1, 0);
        device.runtime = runtime.get();
        runtime->Start();
        runtime->MidiEngine().SetPortConfig(midi.Config(0));
        runtime->Configure();
        manager = std::make_unique<MidiClientManager>(&runtime->MidiEngine());
        client = manager->CreateReceiveClient(&owner, 0);
        manager->SetReceiveRunning(client, true);
        NtSim::Advance(std::chrono::milliseconds(20));
        FUZZ_CHECK(runtime->MidiStateNow() == UsbDeviceRuntime::MidiRunning);
    }

    UsbSim::UsbBus bus{1000};
    RuntimeTest::TestDeviceContext context;
    RuntimeTest::TestRuntimeDevice device{&context};
    RuntimeTest::MidiLayout midi;
    std::unique_ptr<UsbDeviceRuntime> runtime;
    std::unique_ptr<MidiClientManager> manager;
    Owner owner;
    MidiReceiveClient* client = nullptr;
};

void RawBulkIn(const BYTE* data, size_t size) {
    // Kept for the whole run: its kernel threads outlive any exit-time destruction.
    static RuntimeRig& rig = *new RuntimeRig;
    Input input(data, size);
    BYTE scratch[300];
    while (!input.Empty()) {
        const BYTE length = input.Byte();
        size_t n;
        const BYTE* raw = input.Take(length % 67, &n);
        std::vector<BYTE> exact(raw, raw + n);
        exact.shrink_to_fit();
        KIRQL old;
        KeRaiseIrql(DISPATCH_LEVEL, &old);
        UsbDeviceRuntime::OnMidiInput(rig.runtime.get(), 0, exact.data(), static_cast<ULONG>(n));
        KeLowerIrql(old);
        Check(rig.client);
        ULONG64 t;
        ULONG complete;
        rig.client->Fifo().Read(&t, scratch, 1 + length % sizeof(scratch), &complete);
    }
    // What this input queued goes with it: each input frees what it allocates, so that the
    // per-input leak check stays on and cheap.
    rig.client->Fifo().Clear();
    rig.client->Fifo().Reset();
}

// The engine with its two running receive clients (ports 0 and 1), built once: each input starts
// with both FIFOs empty and at slot 0, as new clients would be.
struct PacketRig {
    PacketRig() {
        for (ULONG port = 0; port < 2; ++port) {
            clients[port] = rig.manager.CreateReceiveClient(&owners[port], port);
            rig.manager.SetReceiveRunning(clients[port], true);
        }
    }
    void Reset() {
        for (ULONG port = 0; port < 2; ++port) {
            owners[port].decline = 1;
            clients[port]->Fifo().Clear();
            clients[port]->Fifo().Reset();
        }
    }

    Rig rig;
    Owner owners[2];
    MidiReceiveClient* clients[2] = {};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const BYTE* data, size_t size) {
    RawBulkIn(data, size);
    static PacketRig& packets = *new PacketRig;
    Rig& rig = packets.rig;
    Owner(&owners)[2] = packets.owners;
    MidiReceiveClient* const(&clients)[2] = packets.clients;
    Input input(data, size);
    BYTE buffer[300];
    ULONG64 time = 0;
    while (!input.Empty()) {
        BYTE control = input.Byte();
        size_t n;
        const BYTE* raw = input.Take(4, &n);
        BYTE packet[4] = {};
        for (size_t i = 0; i < n; ++i)
            packet[i] = raw[i];
        owners[control & 1].decline = (control >> 1) & 1;
        // Mostly a few copies; one control in eight sends enough to overflow each FIFO once
        // (a FIFO still full from an earlier overflow takes one more).
        const ULONG repeat =
            (control & 0x1C) == 0x1C
                ? 256 - std::min(clients[0]->Fifo().Count(), clients[1]->Fifo().Count())
                : 1 + ((control >> 2) & 7) * ((control >> 5) + 1);
        for (ULONG r = 0; r < repeat; ++r)
            rig.engine.DeliverInput(0, time++, packet[0] >> 4, packet);
        for (MidiReceiveClient* client : clients) {
            Check(client);
            if ((control & 0x60) == 0x60) {
                ULONG64 t;
                ULONG complete;
                HRESULT read =
                    client->Fifo().Read(&t, buffer, 1 + (packet[1] % sizeof(buffer)), &complete);
                FUZZ_CHECK(read >= 0 || read == E_INVALIDARG);
            }
        }
    }
    // What this input queued goes with it (see RawBulkIn).
    packets.Reset();
    return 0;
}
