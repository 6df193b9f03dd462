// Test doubles for the MIDI core: a device with MIDI port counts, a runtime that records kicks and
// configurations, owners that record what their clients tell them, and a fixture that wires an
// engine and a client manager together with a one-port configuration.
#pragma once

#include "driver/midi/MidiClientManager.h"
#include "driver/midi/UsbMidiEngine.h"
#include "driver/runtime/IUsbDeviceRuntime.h"
#include "platform/base/Status.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <vector>

namespace MidiTest {

using Bytes = std::vector<BYTE>;
using Packet = std::array<BYTE, 4>;

class FakeDevice : public IMidiPortCounts {
public:
    explicit FakeDevice(ULONG inputs = 1, ULONG outputs = 1) : inputs(inputs), outputs(outputs) {}
    void GetMidiPortCounts(ULONG* in, ULONG* out) override {
        *in = inputs;
        *out = outputs;
    }
    ULONG inputs;
    ULONG outputs;
};

// Records kicks and MIDI configurations; never drains from inside a kick (the engine's locks are
// held there), tests drain with NextPacket as the 1-ms cycle does.
class FakeRuntime : public IUsbDeviceRuntime {
public:
    BOOLEAN IsConfigured() override { return TRUE; }
    BOOLEAN IsMidiActive() override { return midiActive; }
    NTSTATUS SetStreamConfig(const StreamConfig&) override { return STATUS_SUCCESS; }
    NTSTATUS SetMidiConfig(const MidiConfig& config) override {
        midiConfigs.push_back(config);
        return STATUS_SUCCESS;
    }
    NTSTATUS SetRateIndex(LONG, ULONG) override { return STATUS_SUCCESS; }
    NTSTATUS RequestStreaming(ULONG) override { return STATUS_SUCCESS; }
    NTSTATUS OnMidiQueued(ULONG64, ULONG64) override {
        ++kicks;
        return STATUS_SUCCESS;
    }
    ULONG64 GetSamplePosition() override { return 0; }
    ULONG GetFrameTime() override { return 400; }
    ULONG GetTransferDelay() override { return 3; }
    USHORT GetVendorId() override { return 0; }
    USHORT GetProductId() override { return 0; }
    NTSTATUS ClassRequestIn(void*, void*) override { return STATUS_NOT_SUPPORTED; }
    NTSTATUS ClassRequestOut(void*, void*) override { return STATUS_NOT_SUPPORTED; }
    NTSTATUS GetFirmwareVersion(ULONG, ULONG*, ULONG*, ULONG*, ULONG*) override {
        return STATUS_NOT_SUPPORTED;
    }
    NTSTATUS SelectInterface(ULONG, ULONG) override { return STATUS_NOT_SUPPORTED; }

    BOOLEAN midiActive = FALSE;
    std::atomic<int> kicks{0};
    std::vector<MidiConfig> midiConfigs;
};

// Records done reports per buffer; on a done report the buffer is scribbled over, as an owner
// that reuses it at once would, so that a later read of it by the engine corrupts the output.
class RecordingSendOwner : public MidiSendClientOwner {
public:
    void OnBufferDone(MidiSendClient*, const BYTE* buffer) override {
        ++done[buffer];
        order.push_back(buffer);
        if (scribble) {
            auto length = lengths.find(buffer);
            if (length != lengths.end())
                std::fill_n(const_cast<BYTE*>(buffer), length->second, BYTE{0x7D});
        }
    }
    void OnPortsChanged(MidiSendClient*, LONG generation) override {
        portsChanged.push_back(generation);
    }
    // Notes a buffer's length so that it can be scribbled when done.
    void Track(const BYTE* buffer, size_t length) { lengths[buffer] = length; }

    bool scribble = true;
    std::map<const BYTE*, int> done;
    std::vector<const BYTE*> order;
    std::map<const BYTE*, size_t> lengths;
    std::vector<LONG> portsChanged;
};

struct OfferedMessage {
    ULONG64 time;
    Bytes bytes;
    bool isShort;
};

class RecordingReceiveOwner : public MidiReceiveClientOwner {
public:
    LONG OnData(MidiReceiveClient*, ULONG64 time, const BYTE* bytes, ULONG count,
                bool isShort) override {
        offered.push_back({time, Bytes(bytes, bytes + count), isShort});
        return accept ? 0 : 1;
    }
    void OnWake(MidiReceiveClient*) override { ++wakes; }
    void OnPortsChanged(MidiReceiveClient*, LONG generation) override {
        portsChanged.push_back(generation);
    }

    bool accept = false;
    std::vector<OfferedMessage> offered;
    int wakes = 0;
    std::vector<LONG> portsChanged;
};

// One input and one output port, not external; generation 7.
struct PortTables {
    const WCHAR* names[2] = {u"Port 1", u"Port 2"};
    LONG inputJacks[2] = {0, 0};
    LONG outputJacks[2] = {0, 0};
    ULONG rates[2] = {0, 0};

    MidiConfig Config(LONG generation, ULONG inputs = 1, ULONG outputs = 1) const {
        return MidiConfig{generation, inputs, names,       inputJacks,
                          outputs,    names,  outputJacks, rates};
    }
};

constexpr LONG Generation = 7;
constexpr ULONG64 Ms = 10000; // 100-ns units

// An engine with a client manager and a configured port.
class MidiFixture : public testing::Test {
protected:
    explicit MidiFixture(ULONG ports = 1) : device(ports, ports) {
        engine.SetPortConfig(tables.Config(Generation, ports, ports));
    }

    // Takes packets due by dueTime until none is due or the queue asks to wait.
    std::vector<Packet> Drain(ULONG64 dueTime, ULONG port = 0, size_t limit = 100000) {
        std::vector<Packet> packets;
        while (packets.size() < limit) {
            Packet packet;
            ULONG64 next = 0;
            if (engine.NextPacket(dueTime, port, packet.data(), &next) != S_OK)
                break;
            if (packet[0] == 255) {
                if (next != 0)
                    break;
                continue;
            }
            packets.push_back(packet);
        }
        return packets;
    }

    PortTables tables;
    FakeDevice device;
    FakeRuntime runtime;
    UsbMidiEngine engine{&device, &runtime};
    MidiClientManager manager{&engine};
};

} // namespace MidiTest
