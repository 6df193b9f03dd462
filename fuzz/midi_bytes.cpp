// Arbitrary MIDI bytes from two host clients, cut into arbitrary buffers with arbitrary times,
// queued and drained by the 1-ms cycle, with clients removed at random. Checks: every packet has
// a code index of 2-15 and zeros beyond its MIDI bytes, and every buffer the engine kept is
// reported done exactly once by the time its client is removed (and never one it did not keep).
#include "fuzz/FuzzMidiRig.h"

#include "driver/midi/MidiTables.h"

#include <deque>
#include <map>
#include <vector>

using namespace FuzzMidi;

namespace {

class Owner : public MidiSendClientOwner {
public:
    void OnBufferDone(MidiSendClient*, const BYTE* buffer) override {
        FUZZ_CHECK(++done[buffer] == 1);
    }
    void OnPortsChanged(MidiSendClient*, LONG) override {}
    std::map<const BYTE*, int> done;
};

void CheckPacket(const BYTE* packet) {
    if (packet[0] == 255)
        return;
    FUZZ_CHECK(packet[0] >= 2 && packet[0] <= 15);
    for (ULONG i = 1 + UsbMidiCinLength(packet[0]); i < 4; ++i)
        FUZZ_CHECK(packet[i] == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const BYTE* data, size_t size) {
    Input input(data, size);
    Owner owner;
    std::deque<std::vector<BYTE>> buffers;
    std::vector<std::pair<const BYTE*, HRESULT>> queued;
    {
        Rig rig;
        MidiSendClient* clients[2] = {rig.manager.CreateSendClient(&owner, 0),
                                      rig.manager.CreateSendClient(&owner, input.Byte() & 1)};
        ULONG64 time = 0;
        while (!input.Empty()) {
            BYTE op = input.Byte();
            MidiSendClient*& client = clients[op >> 7];
            switch (op & 3) {
            case 0:
            case 1: {
                size_t n;
                const BYTE* bytes = input.Take((op >> 2) & 31, &n);
                buffers.emplace_back(bytes, bytes + n);
                time += (op & 1) * 10000;
                if (client != nullptr) {
                    const BYTE* buffer = buffers.back().data();
                    queued.emplace_back(buffer, client->Queue(time, buffer, static_cast<ULONG>(n)));
                }
                break;
            }
            case 2: {
                ULONG64 due = time + static_cast<ULONG64>(input.Byte()) * 1000;
                for (ULONG port = 0; port < 2; ++port) {
                    for (int i = 0; i < 64; ++i) {
                        BYTE packet[4];
                        ULONG64 next = 0;
                        if (rig.engine.NextPacket(due, port, packet, &next) != S_OK)
                            break;
                        CheckPacket(packet);
                        if (packet[0] == 255 && next != 0)
                            break;
                    }
                }
                break;
            }
            default:
                rig.manager.RemoveSendClient(client);
                client =
                    (op & 4) != 0 ? rig.manager.CreateSendClient(&owner, (op >> 3) & 1) : nullptr;
                break;
            }
        }
        rig.manager.RemoveSendClient(clients[0]);
        rig.manager.RemoveSendClient(clients[1]);
        for (const auto& [buffer, result] : queued) {
            auto it = owner.done.find(buffer);
            FUZZ_CHECK((it != owner.done.end() ? it->second : 0) == (result == 1 ? 1 : 0));
        }
    }
    return 0;
}
