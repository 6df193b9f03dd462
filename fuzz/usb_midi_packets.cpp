// Arbitrary 4-byte USB-MIDI packets (every code index and cable) from the device, delivered to
// two running receive clients whose owners take or decline at random, read back with random
// buffer sizes. Checks: at most 255 queued messages and the SysEx memory of a slot within its cap.
#include "fuzz/FuzzMidiRig.h"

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const BYTE* data, size_t size) {
    Input input(data, size);
    Rig rig;
    Owner owners[2];
    MidiReceiveClient* clients[2] = {rig.manager.CreateReceiveClient(&owners[0], 0),
                                     rig.manager.CreateReceiveClient(&owners[1], 1)};
    for (MidiReceiveClient* client : clients)
        rig.manager.SetReceiveRunning(client, true);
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
        ULONG repeat = 1 + ((control >> 2) & 7) * ((control >> 5) + 1) * 8;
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
    return 0;
}
