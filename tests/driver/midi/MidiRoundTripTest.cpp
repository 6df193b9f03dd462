// Random valid MIDI streams, cut into client buffers at random places, queued through a send
// client with random non-decreasing times and drained by NextPacket at random due times; the
// packets are decoded back into messages and fed to a receive client, whose FIFO must give the
// same messages again.
#include "tests/driver/midi/MidiTestSupport.h"

#include "driver/midi/MidiTables.h"

#include <memory>
#include <random>

using namespace MidiTest;

namespace {

// The order of the fields counts: Generate fills bytes alone and Expected reads bytes alone, so
// two messages are the same when their resolved bytes are.
struct Message {
    Bytes bytes; // whole, status included (running status resolved)
    ULONG64 time = 0;
};

struct Stream {
    Bytes bytes;                   // as the client sends them
    std::vector<Message> messages; // without real-time bytes
    Bytes realTime;                // in stream order
};

// Splits a byte stream with resolved running status into messages and real-time bytes.
void Parse(const Bytes& bytes, std::vector<Bytes>& messages, Bytes& realTime) {
    // Holds the message being collected. The input must carry each message's status: after 90 3C
    // 40 current is empty while wanted stays 3, so a bare 3E 40 would not be recognised as
    // complete.
    Bytes current;
    ULONG wanted = 0;
    for (BYTE b : bytes) {
        // Real-time bytes are taken out before current is touched, so 90 3C F8 40 still gives the
        // one message 90 3C 40, with F8 listed apart.
        if (b >= 0xF8) {
            realTime.push_back(b);
            continue;
        }
        // F7 goes to the other branch because it ends the SysEx being collected; treated as a new
        // status it would split that message in two.
        if (b >= 0x80 && b != 0xF7) {
            if (!current.empty())
                messages.push_back(current); // cut short
            current = {b};
            // Zero switches the length test off, so a SysEx grows until its F7. The length counts
            // the status: C0 wants 2 bytes, and F6 wants 1 and is complete at once.
            wanted = b == 0xF0 ? 0 : MidiMessageLength(b);
        } else {
            current.push_back(b);
        }
        if ((wanted != 0 && current.size() == wanted) || b == 0xF7) {
            messages.push_back(current);
            current.clear();
        }
    }
    // A tail that never became complete is still listed, so bytes lost at the end show up in the
    // comparison.
    if (!current.empty())
        messages.push_back(current);
}

class MidiRoundTripTest : public MidiFixture {
protected:
    Stream Generate(std::mt19937& rng) {
        Stream s;
        auto pick = [&](int n) { return static_cast<int>(rng() % n); };
        auto data = [&] { return static_cast<BYTE>(pick(128)); };
        // The last channel status sent, or 0 when there is none to reuse.
        BYTE running = 0;
        int count = 5 + pick(40);
        for (int m = 0; m < count; ++m) {
            Message message;
            int kind = pick(10);
            if (kind < 6) {
                static const BYTE statuses[] = {0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0};
                BYTE status = static_cast<BYTE>(statuses[pick(7)] | pick(16));
                // A random status would match the running one only once in 112 picks (7 kinds by
                // 16 channels), so half of the messages reuse it on purpose.
                if (pick(2) == 0 && running != 0)
                    status = running; // reuse the running status
                message.bytes = {status};
                for (ULONG i = 1; i < MidiMessageLength(status); ++i)
                    message.bytes.push_back(data());
                // The status may be left out of the stream only when it equals the running one.
                // With 90 running, the message 90 3C 40 is sent as 3C 40 two times in three, while
                // message.bytes keeps all three bytes for the comparison.
                bool omitStatus = status == running && pick(3) != 0;
                s.bytes.insert(s.bytes.end(), message.bytes.begin() + (omitStatus ? 1 : 0),
                               message.bytes.end());
                running = status;
            } else if (kind < 7) {
                static const BYTE common[] = {0xF1, 0xF2, 0xF3, 0xF6};
                BYTE status = common[pick(4)];
                message.bytes = {status};
                for (ULONG i = 1; i < MidiMessageLength(status); ++i)
                    message.bytes.push_back(data());
                s.bytes.insert(s.bytes.end(), message.bytes.begin(), message.bytes.end());
                // System common ends running status, so the next channel message must send its
                // status again; the same holds after SysEx.
                running = 0;
            } else {
                // One SysEx in five has 200 to 599 data bytes and spans several client buffers,
                // which hold at most 40. The others have 0 to 11, where 0 gives the bare F0 F7.
                int length = pick(5) == 0 ? 200 + pick(400) : pick(12);
                message.bytes = {0xF0};
                for (int i = 0; i < length; ++i)
                    message.bytes.push_back(data());
                message.bytes.push_back(0xF7);
                s.bytes.insert(s.bytes.end(), message.bytes.begin(), message.bytes.end());
                running = 0;
            }
            s.messages.push_back(message);
            // Real-time bytes anywhere, also inside messages.
            while (pick(6) == 0) {
                static const BYTE realTime[] = {0xF8, 0xFA, 0xFB, 0xFC, 0xFE, 0xFF};
                BYTE b = realTime[pick(6)];
                // Counts back from the end by at most the message's length less one. For F2 01 02
                // the byte lands after F2, after 01 or after 02, never ahead of the status.
                size_t at = s.bytes.size() - pick(static_cast<int>(message.bytes.size()));
                if (at == 0)
                    at = s.bytes.size();
                s.bytes.insert(s.bytes.begin() + at, b);
            }
        }
        // Collected only now, because a later insertion can land in front of an earlier one; the
        // order of creation is not the order in the stream.
        for (BYTE b : s.bytes)
            if (b >= 0xF8)
                s.realTime.push_back(b); // their order among themselves is kept
        return s;
    }

    static std::vector<Bytes> Expected(const Stream& s) {
        std::vector<Bytes> messages;
        for (const Message& m : s.messages)
            messages.push_back(m.bytes);
        return messages;
    }
};

// Joins the payloads and forgets the packet borders. The code index in the first byte tells how
// many of the other three count: 0C C0 05 00 gives C0 05, and its last byte must be zero.
Bytes Decode(const std::vector<Packet>& packets) {
    Bytes bytes;
    for (const Packet& p : packets) {
        ULONG n = UsbMidiCinLength(p[0]);
        EXPECT_GE(n, 1u);
        bytes.insert(bytes.end(), p.begin() + 1, p.begin() + 1 + n);
        for (ULONG i = n + 1; i < 4; ++i)
            EXPECT_EQ(p[i], 0) << "bytes beyond the code index's length are zero";
    }
    return bytes;
}

TEST_F(MidiRoundTripTest, RandomStreamsComeBackAsTheSameMessages) {
    // The fixed seed gives the same rounds in every run. A round depends on the draws of the
    // rounds before it, so it cannot be repeated alone.
    std::mt19937 rng(20261214);
    RecordingSendOwner sendOwner;
    RecordingReceiveOwner receiveOwner; // declines: everything goes through the FIFO
    MidiReceiveClient* receiver = manager.CreateReceiveClient(&receiveOwner, 0);
    manager.SetReceiveRunning(receiver, true);

    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE(round);
        // A new client for each round, so no running status or unfinished message carries over.
        MidiSendClient* sender = manager.CreateSendClient(&sendOwner, 0);
        Stream stream = Generate(rng);
        // Every buffer stays allocated until the round ends, so its address is a unique key for
        // the done reports.
        std::vector<std::unique_ptr<Bytes>> buffers;
        std::vector<HRESULT> results;
        std::vector<Packet> packets;
        ULONG64 time = 0;
        ULONG64 latest = 0;
        size_t at = 0;
        while (at < stream.bytes.size()) {
            // Takes 1 to 40 bytes, so a cut can fall anywhere, even between a status and its data.
            size_t cut = std::min(stream.bytes.size() - at, size_t{1} + rng() % 40);
            buffers.push_back(std::make_unique<Bytes>(stream.bytes.begin() + at,
                                                      stream.bytes.begin() + at + cut));
            Bytes& buffer = *buffers.back();
            // Tracked before it is queued, so that a done report finds the length and overwrites
            // the buffer at once.
            sendOwner.Track(buffer.data(), buffer.size());
            at += cut;
            // Steps of 0 to 2 ms make equal times frequent; those must keep their arrival order.
            time += (rng() % 3) * Ms;
            results.push_back(sender->Queue(time, buffer.data(), static_cast<ULONG>(cut)));
            ASSERT_GE(results.back(), 0);
            latest = time;
            // Draining between two Queue calls can catch a SysEx half delivered. The lag is
            // limited to latest, since at time 0 a lag of 2 ms would wrap the unsigned
            // subtraction.
            if (rng() % 3 == 0) {
                // A cycle that lags behind: only what is due by then may leave.
                ULONG64 due = latest - std::min<ULONG64>(latest, (rng() % 3) * Ms);
                for (const Packet& p : Drain(due))
                    packets.push_back(p);
            }
        }
        for (const Packet& p : Drain(latest))
            packets.push_back(p);

        std::vector<Bytes> messages;
        Bytes realTime;
        Parse(Decode(packets), messages, realTime);
        EXPECT_EQ(messages, Expected(stream));
        EXPECT_EQ(realTime, stream.realTime);
        // A result of 1 means the buffer stays referenced until exactly one done report; after 0
        // no report may come.
        for (size_t i = 0; i < buffers.size(); ++i)
            EXPECT_EQ(sendOwner.done[buffers[i]->data()], results[i] == 1 ? 1 : 0)
                << "buffer " << i;

        // Back in through the receive path, read with random buffer sizes.
        Bytes read;
        Bytes buffer(64);
        auto readSome = [&] {
            ULONG64 t = 0;
            ULONG complete = 0;
            // Asks for 3 to 62 bytes, which fits the buffer of 64. Three is enough for a whole
            // short message, while a long SysEx comes out in pieces.
            HRESULT n = receiver->Fifo().Read(&t, buffer.data(), 3 + rng() % 60, &complete);
            EXPECT_GE(n, 0);
            read.insert(read.end(), buffer.begin(), buffer.begin() + std::max<HRESULT>(n, 0));
            return n > 0;
        };
        // Reading after about half of the packets lets the FIFO fill to varying depths.
        for (const Packet& p : packets) {
            EXPECT_EQ(engine.DeliverInput(0, 0, 0, p.data()), 0);
            if (rng() % 2 == 0)
                readSome();
        }
        // The receiver serves all rounds, so whatever stayed in its FIFO would turn up in the next
        // one.
        while (readSome()) {
        }
        std::vector<Bytes> received;
        Bytes receivedRealTime;
        Parse(read, received, receivedRealTime);
        EXPECT_EQ(received, messages);
        EXPECT_EQ(receivedRealTime, realTime);
        // The next round's buffers may get the same addresses, so old counts and lengths would be
        // taken for theirs.
        manager.RemoveSendClient(sender);
        sendOwner.done.clear();
        sendOwner.lengths.clear();
    }
}

} // namespace
