/*
 * Pins down how a message FIFO orders, splits and limits what it holds, and how the buffer behind
 * a SysEx slot reuses its chunks. A short message takes one slot and is read whole; a SysEx
 * arrives packet by packet into a single slot and can be read in parts, even before its end has
 * arrived. The slot of a complete SysEx is released once its 0xF7 has been read. Pool faults are
 * used to check that a failed allocation leaves neither blank slots nor gaps in the data.
 */
#include "driver/midi/MidiMessageFifo.h"
#include "platform/base/Status.h"
#include "platform/nt/PoolControl.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

// Writes a SysEx message of total bytes (0xF0, data, 0xF7) in packets of three bytes.
HRESULT WriteSysEx(MidiMessageFifo& fifo, ULONG total, std::vector<HRESULT>* results = nullptr) {
    Bytes message(total);
    // The remainder stays within 0 to 0x7E, so no data byte can be mistaken for a status byte. The
    // total must be at least 2 to leave room for both end markers.
    for (ULONG i = 0; i < total; ++i)
        message[i] = static_cast<BYTE>(i % 0x7F);
    message.front() = 0xF0;
    message.back() = 0xF7;
    HRESULT last = S_OK;
    for (ULONG at = 0; at < total; at += 3) {
        ULONG n = std::min<ULONG>(3, total - at);
        // The byte offset doubles as the timestamp, so the message starts at time 0 and its later
        // packets carry higher times.
        last = fifo.WriteMessage(at, &message[at], n, false);
        if (results != nullptr)
            results->push_back(last);
    }
    return last;
}

// Joins whatever can be read, at most size bytes per call, and stops at the first result that is
// zero or negative. Message borders are lost in the joined bytes; parts keeps the length of each
// read.
Bytes ReadAll(MidiMessageFifo& fifo, ULONG size, std::vector<ULONG>* parts = nullptr) {
    Bytes out;
    Bytes buffer(size);
    for (;;) {
        ULONG64 time = 0;
        ULONG complete = 9;
        HRESULT n = fifo.Read(&time, buffer.data(), size, &complete);
        if (n <= 0)
            break;
        if (parts != nullptr)
            parts->push_back(static_cast<ULONG>(n));
        out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    }
    return out;
}

// Writing to a full ring drops the oldest message, so of 300 messages the first to survive is
// number 300 - 255 = 45. The number is split over two 7-bit data bytes: 299 is written as 43 and
// 2, and 43 | 2 << 7 gives 299 again.
TEST(MidiMessageFifoTest, FullRingKeepsTheNewest255InOrder) {
    MidiMessageFifo fifo;
    for (ULONG i = 0; i < 300; ++i) {
        const BYTE note[3] = {0x90, static_cast<BYTE>(i & 0x7F), static_cast<BYTE>(i >> 7)};
        fifo.WriteMessage(i, note, 3, true);
    }
    EXPECT_EQ(fifo.Count(), 255u);
    for (ULONG i = 45; i < 300; ++i) {
        ULONG64 time = 0;
        ULONG complete = 0;
        BYTE out[3];
        ASSERT_EQ(fifo.ReadMessage(&time, out, 3, &complete), 3);
        EXPECT_EQ(time, i);
        EXPECT_EQ(complete, 1u);
        EXPECT_EQ(out[1] | out[2] << 7, static_cast<int>(i));
    }
    ULONG64 time = 5;
    ULONG complete = 5;
    BYTE out[3];
    // The two readers differ on an empty FIFO: ReadMessage fails, while Read returns 0 and leaves
    // both outputs, preset to 5, at zero.
    EXPECT_EQ(fifo.ReadMessage(&time, out, 3, &complete), E_FAIL);
    EXPECT_EQ(fifo.Read(&time, out, 3, &complete), 0);
    EXPECT_EQ(time, 0u);
    EXPECT_EQ(complete, 0u);
}

TEST(MidiMessageFifoTest, SysExOfManyPacketsIsOneSlotReadInParts) {
    MidiMessageFifo fifo;
    std::vector<HRESULT> results;
    WriteSysEx(fifo, 600, &results);
    EXPECT_EQ(results.size(), 200u);
    for (HRESULT r : results)
        EXPECT_EQ(r, 1) << "one queued slot";
    Bytes buffer(256);
    // 600 bytes through a 256-byte buffer make 256 + 256 + 88. The complete flag stays 0 even for
    // the last part, so a reader recognises the end by the 0xF7, here at index 87.
    const ULONG expected[] = {256, 256, 88};
    for (ULONG part : expected) {
        EXPECT_EQ(fifo.Count(), 1u);
        ULONG64 time = 1;
        ULONG complete = 1;
        EXPECT_EQ(fifo.ReadMessage(&time, buffer.data(), 256, &complete),
                  static_cast<HRESULT>(part));
        EXPECT_EQ(complete, 0u);
        EXPECT_EQ(time, 0u);
    }
    EXPECT_EQ(buffer[87], 0xF7);
    EXPECT_EQ(fifo.Count(), 0u) << "released after the part that ends with 0xF7";
}

// A short message is not cut to fit: the read fails and the message waits for a large enough
// buffer. Rejected writes, with no bytes or no pointer, add no slot.
TEST(MidiMessageFifoTest, ShortMessageThatDoesNotFitStays) {
    MidiMessageFifo fifo;
    const BYTE note[3] = {0x90, 0x3C, 0x40};
    fifo.WriteMessage(1, note, 3, true);
    ULONG64 time = 0;
    ULONG complete = 0;
    BYTE out[3] = {};
    EXPECT_EQ(fifo.ReadMessage(&time, out, 2, &complete), E_INVALIDARG);
    EXPECT_EQ(fifo.Count(), 1u);
    EXPECT_EQ(fifo.ReadMessage(&time, out, 3, &complete), 3);
    EXPECT_EQ(Bytes(out, out + 3), Bytes(note, note + 3));
    EXPECT_EQ(fifo.WriteMessage(1, note, 0, true), E_INVALIDARG);
    EXPECT_EQ(fifo.WriteMessage(1, nullptr, 3, true), E_INVALIDARG);
    EXPECT_EQ(fifo.Count(), 0u);
}

TEST(MidiMessageFifoTest, UnterminatedSysExYieldsToTheNextMessageOnceReadEmpty) {
    const BYTE sysEx[3] = {0xF0, 0x01, 0x02};
    const BYTE note[3] = {0x90, 0x3C, 0x40};
    for (bool noteBeforeReading : {false, true}) {
        SCOPED_TRACE(noteBeforeReading ? "note-on waits behind it" : "note-on after reading");
        MidiMessageFifo fifo;
        fifo.WriteMessage(1, sysEx, 3, false);
        if (noteBeforeReading)
            fifo.WriteMessage(2, note, 3, true);
        EXPECT_TRUE(fifo.HasReadableFront());
        ULONG64 time = 0;
        ULONG complete = 9;
        BYTE out[8];
        EXPECT_EQ(fifo.ReadMessage(&time, out, 8, &complete), 3);
        EXPECT_EQ(complete, 0u);
        if (!noteBeforeReading) {
            // The slot still counts because more SysEx data could follow, yet it offers nothing to
            // read. Once another message stands behind it, the reader passes over it, and the
            // count drops to 0 after the note.
            EXPECT_FALSE(fifo.HasReadableFront()) << "the SysEx slot is read empty";
            EXPECT_EQ(fifo.Count(), 1u);
            fifo.WriteMessage(2, note, 3, true);
        }
        EXPECT_TRUE(fifo.HasReadableFront());
        EXPECT_EQ(fifo.ReadMessage(&time, out, 8, &complete), 3);
        EXPECT_EQ(complete, 1u);
        EXPECT_EQ(time, 2u);
        EXPECT_EQ(fifo.Count(), 0u);
    }
}

TEST(MidiMessageFifoTest, ChunkAllocationFailureStopsTheWriteCleanly) {
    MidiMessageFifo fifo;
    // The buffer takes 4 chunks ahead; the fifth (byte 1024 on) cannot be had.
    NtSim::ScopedPoolFault fault(SysExChunkTag, NtSim::FaultPlan::Nth(SysExChunksAhead + 1));
    std::vector<HRESULT> results;
    WriteSysEx(fifo, 1200, &results);
    // Packet 341 holds bytes 1023 to 1025: the first still fits the fourth chunk, the next needs
    // the fifth. Later packets return 1, but their bytes are dropped, although the fault hits just
    // one allocation; storing them would leave a hole in the message.
    const size_t failing = 1024 / 3; // the packet that holds byte 1024
    for (size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i], i == failing ? E_OUTOFMEMORY : 1) << "packet " << i;
    Bytes read = ReadAll(fifo, 300);
    ASSERT_EQ(read.size(), 1024u) << "the slot keeps what was written, and no more";
    EXPECT_EQ(read[0], 0xF0);
    EXPECT_EQ(read[1023], 1023 % 0x7F);
}

// Whichever of the two allocations fails, the slot must not stay counted, or a reader would meet a
// SysEx entry without data.
TEST(MidiMessageFifoTest, NoSysExBufferLeavesNoBlankSlot) {
    MidiMessageFifo fifo;
    const BYTE sysEx[3] = {0xF0, 0x01, 0x02};
    for (ULONG tag : {KernelHeapTag, SysExChunkTag}) {
        NtSim::ScopedPoolFault fault(tag, NtSim::FaultPlan::Always());
        EXPECT_EQ(fifo.WriteMessage(1, sysEx, 3, false), E_OUTOFMEMORY) << NtSim::TagName(tag);
        EXPECT_EQ(fifo.Count(), 0u);
    }
}

// With nobody reading, a SysEx is stored up to SysExBufferCap bytes and the rest, its 0xF7
// included, is dropped. The messages behind it are not affected.
TEST(MidiMessageFifoTest, CapDropsTheRestOfAnUnreadSysExAndNothingElse) {
    MidiMessageFifo fifo;
    WriteSysEx(fifo, 70000);
    const BYTE note[3] = {0x90, 0x3C, 0x40};
    fifo.WriteMessage(1, note, 3, true);
    WriteSysEx(fifo, 600);
    EXPECT_EQ(fifo.Count(), 3u);
    // Two SysEx messages are held, and each is allowed the cap plus two chunks.
    EXPECT_LE(NtSim::PoolStats(SysExChunkTag).liveBytes, 2 * (SysExBufferCap + 2 * SysExChunkSize));

    std::vector<ULONG> parts;
    Bytes first;
    Bytes buffer(4096);
    for (;;) {
        ULONG64 time = 0;
        ULONG complete = 9;
        HRESULT n = fifo.ReadMessage(&time, buffer.data(), 4096, &complete);
        ASSERT_GE(n, 0);
        ASSERT_EQ(complete, 0u);
        first.insert(first.end(), buffer.begin(), buffer.begin() + n);
        // The cut message has no 0xF7 to look for, so its end shows in the count going from 3 to
        // 2.
        if (fifo.Count() == 2)
            break;
    }
    ASSERT_EQ(first.size(), SysExBufferCap);
    for (ULONG i = 1; i < SysExBufferCap; ++i)
        ASSERT_EQ(first[i], i % 0x7F) << i;
    ULONG64 time = 0;
    ULONG complete = 0;
    EXPECT_EQ(fifo.ReadMessage(&time, buffer.data(), 3, &complete), 3);
    EXPECT_EQ(complete, 1u);
    EXPECT_EQ(ReadAll(fifo, 256).size(), 600u) << "a later SysEx arrives whole";
}

// The cap limits unread bytes, not message length. Reading up to 1000 bytes after every 999
// written keeps the backlog small, so a message three times the cap passes whole.
TEST(MidiMessageFifoTest, ReaderThatKeepsUpIsNeverCapped) {
    MidiMessageFifo fifo;
    const ULONG total = 3 * SysExBufferCap;
    Bytes message(total, 0x11);
    message.front() = 0xF0;
    message.back() = 0xF7;
    Bytes read;
    Bytes buffer(1000);
    for (ULONG at = 0; at < total; at += 3) {
        fifo.WriteMessage(0, &message[at], std::min<ULONG>(3, total - at), false);
        if (at % 999 == 0) {
            ULONG64 time = 0;
            ULONG complete = 0;
            HRESULT n = fifo.ReadMessage(&time, buffer.data(), 1000, &complete);
            read.insert(read.end(), buffer.begin(), buffer.begin() + n);
        }
    }
    Bytes rest = ReadAll(fifo, 1000);
    read.insert(read.end(), rest.begin(), rest.end());
    EXPECT_EQ(read, message);
    EXPECT_EQ(fifo.Count(), 0u);
}

// The 200 rounds move 20000 bytes through the buffer without adding a chunk, because chunks that
// were read out go back into use.
TEST(SysExBufferTest, ChunksReadOutAreReused) {
    SysExBuffer* buffer = NewSysExBuffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->ChunkCount(), SysExChunksAhead);
    Bytes in(100);
    Bytes out(100);
    for (int i = 0; i < 200; ++i) {
        for (BYTE& b : in)
            b = static_cast<BYTE>(i);
        ASSERT_EQ(buffer->Write(in.data(), 100), 100u);
        ASSERT_EQ(buffer->Read(out.data(), 100), 100u);
        ASSERT_EQ(out, in);
        EXPECT_TRUE(buffer->IsEmpty());
    }
    EXPECT_EQ(buffer->ChunkCount(), SysExChunksAhead);
    // Growing past the chunks ahead chains more; reading them out recycles them.
    Bytes big(2000, 0x22);
    ASSERT_EQ(buffer->Write(big.data(), 2000), 2000u);
    // 2000 bytes need 8 chunks of 256. Reading them out keeps the chunks for later writes, so the
    // count does not fall again.
    EXPECT_EQ(buffer->ChunkCount(), 8u);
    Bytes back(2000);
    EXPECT_EQ(buffer->Read(back.data(), 2000), 2000u);
    EXPECT_EQ(back, big);
    EXPECT_EQ(buffer->ChunkCount(), 8u);
    const BYTE end[2] = {0x01, 0xF7};
    buffer->Write(end, 2);
    // The end is tracked separately on each side: seen by the writer as soon as 0xF7 is stored, by
    // the reader only after that very byte has been read.
    EXPECT_TRUE(buffer->EndedOnWrite());
    EXPECT_EQ(buffer->Read(back.data(), 1), 1u);
    EXPECT_FALSE(buffer->EndedOnRead());
    EXPECT_EQ(buffer->Read(back.data(), 1), 1u);
    EXPECT_TRUE(buffer->EndedOnRead());
    buffer->DeleteThis();
}

} // namespace
