// The MIDI hot paths per USB-MIDI packet: short messages and a 64 KiB System Exclusive message
// queued by a send client and drained by NextPacket as the 1-ms cycle does, and received packets
// pumped into a receive client's FIFO (declined by the owner) and read back.
#include "driver/midi/MidiClientManager.h"
#include "driver/midi/UsbMidiEngine.h"
#include "tests/driver/midi/MidiStubs.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

class SendOwner : public MidiSendClientOwner {
public:
    void OnBufferDone(MidiSendClient*, const BYTE*) override {}
    void OnPortsChanged(MidiSendClient*, LONG) override {}
};

class ReceiveOwner : public MidiReceiveClientOwner {
public:
    LONG OnData(MidiReceiveClient*, ULONG64, const BYTE*, ULONG, bool) override { return 1; }
    void OnWake(MidiReceiveClient*) override {}
    void OnPortsChanged(MidiReceiveClient*, LONG) override {}
};

// The order of the members matters: the engine takes the addresses of device and runtime, and the
// manager that of the engine, so each is built after what it points to and destroyed before it.
struct Rig {
    MidiStubs::PortTables tables;
    MidiStubs::Device device;
    MidiStubs::Runtime runtime;
    UsbMidiEngine engine{&device, &runtime};
    MidiClientManager manager{&engine};

    Rig() { engine.SetPortConfig(tables.Config(1)); }

    ULONG Drain() {
        ULONG packets = 0;
        for (;;) {
            BYTE packet[4];
            // Reset on every pass, so that a value from an earlier call cannot end the drain.
            ULONG64 next = 0;
            if (engine.NextPacket(~ULONG64{0} >> 2, 0, packet, &next) != S_OK)
                break;
            // A first byte of 255 marks a result that is not counted as a packet. With next still
            // 0 the engine is asked again at once; a nonzero next ends the drain.
            if (packet[0] == 255) {
                if (next != 0)
                    break;
                continue;
            }
            ++packets;
        }
        return packets;
    }
};

// Bytes queued per Queue call as one buffer, drained to the end; reports packets per second.
void QueueAndDrain(benchmark::State& state, const std::vector<BYTE>& bytes, ULONG perCall) {
    Rig rig;
    SendOwner owner;
    MidiSendClient* client = rig.manager.CreateSendClient(&owner, 0);
    ULONG64 packets = 0;
    for (auto _ : state) {
        // The last call gets what remains. Short messages make 1000 calls of 3 bytes, the 64 KiB
        // message 16 calls of 4096.
        for (size_t at = 0; at < bytes.size(); at += perCall)
            client->Queue(0, bytes.data() + at,
                          static_cast<ULONG>(std::min<size_t>(perCall, bytes.size() - at)));
        packets += rig.Drain();
    }
    // The inverted rate is seconds per packet: 1000 packets in 1 ms show as 1 us.
    state.counters["time_per_packet"] = benchmark::Counter(
        static_cast<double>(packets), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Removed while owner and rig still exist, since owner is destroyed before rig.
    rig.manager.RemoveSendClient(client);
}

void BM_ShortMessages(benchmark::State& state) {
    std::vector<BYTE> bytes;
    // The mask keeps the second byte below 0x80, as a MIDI data byte must be: i = 128 gives 0.
    for (int i = 0; i < 1000; ++i)
        bytes.insert(bytes.end(), {0x90, static_cast<BYTE>(i & 0x7F), 0x40});
    QueueAndDrain(state, bytes, 3);
}
BENCHMARK(BM_ShortMessages);

void BM_SysEx64KiB(benchmark::State& state) {
    // The filler is a valid data byte between the F0 and F7 set below. At three bytes per USB-MIDI
    // packet, 65536 bytes fill 21845 packets and leave F7 for one more.
    std::vector<BYTE> bytes(64 * 1024, 0x11);
    bytes.front() = 0xF0;
    bytes.back() = 0xF7;
    QueueAndDrain(state, bytes, 4096);
}
BENCHMARK(BM_SysEx64KiB);

void BM_ReceivePump(benchmark::State& state) {
    Rig rig;
    ReceiveOwner owner;
    MidiReceiveClient* client = rig.manager.CreateReceiveClient(&owner, 0);
    rig.manager.SetReceiveRunning(client, true);
    // One note-on, then a nine-byte System Exclusive message over three packets. The 200
    // deliveries are 50 whole rounds, so no iteration ends in the middle of a message.
    const BYTE packets[][4] = {{0x09, 0x90, 0x3C, 0x40},
                               {0x04, 0xF0, 0x01, 0x02},
                               {0x04, 0x03, 0x04, 0x05},
                               {0x07, 0x06, 0x07, 0xF7}};
    BYTE buffer[256];
    ULONG64 pumped = 0;
    for (auto _ : state) {
        for (int i = 0; i < 200; ++i)
            rig.engine.DeliverInput(0, i, 0, packets[i % 4]);
        pumped += 200;
        ULONG64 time;
        ULONG complete;
        // Reads until the FIFO is empty, so nothing piles up across iterations. One round of
        // deliveries carries 600 MIDI bytes, more than one 256-byte read can take.
        while (client->Fifo().Read(&time, buffer, sizeof(buffer), &complete) > 0) {
        }
    }
    state.counters["time_per_packet"] = benchmark::Counter(
        static_cast<double>(pumped), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    rig.manager.RemoveReceiveClient(client);
}
BENCHMARK(BM_ReceivePump);

} // namespace
