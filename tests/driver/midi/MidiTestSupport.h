// Test doubles for the MIDI core: a device with MIDI port counts, a runtime that records kicks and
// configurations, owners that record what their clients tell them, and a fixture that wires an
// engine and a client manager together with a one-port configuration.
#pragma once

#include "driver/midi/MidiClientManager.h"
#include "driver/midi/UsbMidiEngine.h"
#include "tests/driver/midi/MidiStubs.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <vector>

namespace MidiTest {

using Bytes = std::vector<BYTE>;
using Packet = std::array<BYTE, 4>;

using FakeDevice = MidiStubs::Device;
using PortTables = MidiStubs::PortTables;

// Records the MIDI configurations it is given besides counting kicks.
class FakeRuntime : public MidiStubs::Runtime {
public:
    NTSTATUS SetMidiConfig(const MidiConfig& config) override {
        midiConfigs.push_back(config);
        return STATUS_SUCCESS;
    }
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
