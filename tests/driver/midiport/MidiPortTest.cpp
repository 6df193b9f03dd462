// The control filter's raw MIDI port set through the user-mode face, on a device whose port list
// has external jacks: counts and masks, writes with their completion mark and their bytes on the
// wire, parked reads served by incoming packets, closed, cancelled and capped, the port event,
// a 32-bit client's addresses and the close of every port on a port-list change.
#include "platform/base/UserMemory.h"
#include "tests/driver/MachineFixture.h"
#include "tests/driver/midiport/ControlSetRequests.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using namespace MachineTest;

constexpr DWORD kFail = 31; // ERROR_GEN_FAILURE, from STATUS_UNSUCCESSFUL

// Three ports each way: list port 0 belongs to the MIDI filters, ports 1 and 2 are external jacks
// (raw ports 0 and 1, on cables 1 and 2). Raw output 0 is paced slowly so that its buffers stay
// with the engine for a while.
struct ExternalMidiLayout {
    const WCHAR* names[3] = {u"Tavrin MIDI", u"MIDI A", u"MIDI B"};
    LONG jacks[3] = {0, -1, -2};
    ULONG pacing[3] = {0, 40, 0};
    MidiConfig config{0, 3, names, jacks, 3, names, jacks, pacing};
};

// The performance counter in 100-ns units, as the driver stamps received messages.
ULONG64 Now100ns() {
    LARGE_INTEGER frequency;
    const LARGE_INTEGER counter = KeQueryPerformanceCounter(&frequency);
    return static_cast<ULONG64>(static_cast<unsigned __int128>(counter.QuadPart) * 10'000'000 /
                                static_cast<ULONG64>(frequency.QuadPart));
}

// A block of user memory that the kernel may probe.
class UserBlock {
public:
    explicit UserBlock(size_t size, BYTE fill = 0) : bytes_(size, fill) {
        plat::RegisterUserMemory(bytes_.data(), bytes_.size());
    }
    ~UserBlock() { plat::UnregisterUserMemory(bytes_.data()); }
    BYTE* data() { return bytes_.data(); }
    BYTE& operator[](size_t i) { return bytes_[i]; }

private:
    std::vector<BYTE> bytes_;
};

class MidiPortTest : public MachineFixture {
protected:
    void BootExternal() {
        MachineSim::MachineOptions options;
        options.midiLayout = &layout.config;
        options.device.midiCables = 3;
        Boot(options);
        control = OpenOverlapped();
        ASSERT_NE(control, INVALID_HANDLE_VALUE);
    }
    // The MIDI cycle stops itself a tick after the last port closes: closed handles are given
    // that tick before the device goes.
    void TearDown() override {
        for (HANDLE handle : handles)
            CloseHandle(handle);
        for (HANDLE event : events)
            CloseHandle(event);
        if (machine)
            machine->Settle(5);
        MachineFixture::TearDown();
    }
    HANDLE OpenOverlapped() {
        const std::u16string path = machine->ControlPath();
        HANDLE handle =
            CreateFileW(reinterpret_cast<LPCWSTR>(path.c_str()), GENERIC_READ | GENERIC_WRITE, 0,
                        nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        if (handle != INVALID_HANDLE_VALUE)
            handles.push_back(handle);
        return handle;
    }
    void Close(HANDLE handle) {
        std::erase(handles, handle);
        CloseHandle(handle);
    }
    HANDLE NewEvent() {
        HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        events.push_back(event);
        return event;
    }
    DWORD SetPortEvent(HANDLE event) {
        UaNotifyEvent record{};
        record.Handle64 = reinterpret_cast<ULONG_PTR>(event);
        return PortSet(control, KSPROPERTY_UAMIDIPORT_EVENT, record);
    }
    // USB-MIDI packets for cable `cable` carrying `bytes` of System Exclusive.
    static std::vector<UCHAR> SysExPackets(UCHAR cable, const std::vector<UCHAR>& bytes) {
        std::vector<UCHAR> packets;
        for (size_t at = 0; at < bytes.size(); at += 3) {
            const size_t n = std::min<size_t>(3, bytes.size() - at);
            const UCHAR cin = at + 3 < bytes.size() ? 0x4 : static_cast<UCHAR>(0x4 + n);
            packets.push_back(static_cast<UCHAR>(cable << 4 | cin));
            for (size_t i = 0; i < 3; ++i)
                packets.push_back(i < n ? bytes[at + i] : 0);
        }
        return packets;
    }
    // A System Exclusive message of `length` bytes.
    static std::vector<UCHAR> SysEx(size_t length) {
        std::vector<UCHAR> bytes(length);
        for (size_t i = 0; i < length; ++i)
            bytes[i] = static_cast<UCHAR>(i % 0x70);
        bytes.front() = 0xF0;
        bytes.back() = 0xF7;
        return bytes;
    }
    std::vector<TavrinSim::MidiPacket> PacketsOn(UCHAR cable) {
        std::vector<TavrinSim::MidiPacket> on;
        for (const TavrinSim::MidiPacket& p : machine->Tavrin().Midi().OutPackets()) {
            if (p.cable == cable)
                on.push_back(p);
        }
        return on;
    }

    ExternalMidiLayout layout;
    HANDLE control = INVALID_HANDLE_VALUE;
    std::vector<HANDLE> handles;
    std::vector<HANDLE> events;
};

// Raw ports are the external jacks only; opens beyond them or twice fail; the masks follow
// opens and closes, and CLOSE_ALL empties both.
TEST_F(MidiPortTest, CountsOpensAndMasks) {
    BootExternal();
    ULONG outputs = 0, inputs = 0;
    ASSERT_EQ(PortGet(control, KSPROPERTY_UAMIDIPORT_OUTPUT_COUNT, outputs), ERROR_SUCCESS);
    ASSERT_EQ(PortGet(control, KSPROPERTY_UAMIDIPORT_INPUT_COUNT, inputs), ERROR_SUCCESS);
    EXPECT_EQ(outputs, 2u);
    EXPECT_EQ(inputs, 2u);

    EXPECT_EQ(PortSet(control, KSPROPERTY_UAMIDIPORT_OPEN_OUTPUT, 2u), kFail);
    EXPECT_EQ(PortSet(control, KSPROPERTY_UAMIDIPORT_OPEN_INPUT, 2u), kFail);
    EXPECT_EQ(PortSet(control, KSPROPERTY_UAMIDIPORT_OPEN_OUTPUT, 1u), ERROR_SUCCESS);
    EXPECT_EQ(PortSet(control, KSPROPERTY_UAMIDIPORT_OPEN_OUTPUT, 1u), kFail);
    EXPECT_EQ(PortSet(control, KSPROPERTY_UAMIDIPORT_OPEN_INPUT, 0u), ERROR_SUCCESS);
    EXPECT_EQ(PortSet(control, KSPROPERTY_UAMIDIPORT_OPEN_INPUT, 1u), ERROR_SUCCESS);
    EXPECT_EQ(PortMask(control, KSPROPERTY_UAMIDIPORT_OPEN_OUTPUTS), 0b10u);
    EXPECT_EQ(PortMask(control, KSPROPERTY_UAMIDIPORT_OPEN_INPUTS), 0b11u);

    // Each handle has ports of its own.
    HANDLE other = OpenOverlapped();
    EXPECT_EQ(PortMask(other, KSPROPERTY_UAMIDIPORT_OPEN_INPUTS), 0u);
    EXPECT_EQ(PortSet(other, KSPROPERTY_UAMIDIPORT_OPEN_INPUT, 0u), ERROR_SUCCESS);

    EXPECT_EQ(PortSet(control, KSPROPERTY_UAMIDIPORT_CLOSE_INPUT, 0u), ERROR_SUCCESS);
    EXPECT_EQ(PortSet(control, KSPROPERTY_UAMIDIPORT_CLOSE_INPUT, 0u), ERROR_SUCCESS);
    EXPECT_EQ(PortSet(control, KSPROPERTY_UAMIDIPORT_CLOSE_OUTPUT, 31u), ERROR_SUCCESS);
    EXPECT_EQ(PortMask(control, KSPROPERTY_UAMIDIPORT_OPEN_INPUTS), 0b10u);
    EXPECT_EQ(PortSet(control, KSPROPERTY_UAMIDIPORT_CLOSE_ALL, 0u), ERROR_SUCCESS);
    EXPECT_EQ(PortMask(control, KSPROPERTY_UAMIDIPORT_OPEN_OUTPUTS), 0u);
    EXPECT_EQ(PortMask(control, KSPROPERTY_UAMIDIPORT_OPEN_INPUTS), 0u);
    EXPECT_EQ(PortMask(other, KSPROPERTY_UAMIDIPORT_OPEN_INPUTS), 1u);
}

// The product's ports all belong to the MIDI filters: no raw port, and every open fails.
TEST_F(MidiPortTest, AProductWithoutExternalJacksHasNoRawPorts) {
    Boot();
    control = OpenOverlapped();
    ULONG count = 99;
    ASSERT_EQ(PortGet(control, KSPROPERTY_UAMIDIPORT_OUTPUT_COUNT, count), ERROR_SUCCESS);
    EXPECT_EQ(count, 0u);
    ASSERT_EQ(PortGet(control, KSPROPERTY_UAMIDIPORT_INPUT_COUNT, count), ERROR_SUCCESS);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(PortSet(control, KSPROPERTY_UAMIDIPORT_OPEN_OUTPUT, 0u), kFail);
    EXPECT_EQ(PortSet(control, KSPROPERTY_UAMIDIPORT_OPEN_INPUT, 0u), kFail);
}

// On a stopped device the rows that need a started one fail; closing still succeeds.
TEST_F(MidiPortTest, AStoppedDeviceRefusesAllButCloses) {
    BootExternal();
    ASSERT_EQ(machine->QueryStop(), STATUS_SUCCESS);
    ASSERT_EQ(machine->Stop(), STATUS_SUCCESS);
    ULONG value = 0;
    EXPECT_EQ(PortGet(control, KSPROPERTY_UAMIDIPORT_OUTPUT_COUNT, value), kFail);
    EXPECT_EQ(PortGet(control, KSPROPERTY_UAMIDIPORT_INPUT_READY, value), kFail);
    EXPECT_EQ(PortSet(control, KSPROPERTY_UAMIDIPORT_OPEN_INPUT, 0u), kFail);
    EXPECT_EQ(PortSet(control, KSPROPERTY_UAMIDIPORT_CLOSE_INPUT, 0u), ERROR_SUCCESS);
    EXPECT_EQ(PortSet(control, KSPROPERTY_UAMIDIPORT_CLOSE_ALL, 0u), ERROR_SUCCESS);
    EXPECT_EQ(PortSet(control, KSPROPERTY_UAMIDIPORT_EVENT_CLEAR, 0u), ERROR_SUCCESS);
}

// A short message is taken at once: the buffer is marked before WRITE returns and the bytes leave
// on the port's cable. A System Exclusive buffer stays with the engine until its packets are
// formed; then it is marked and the port event is set. A zero-length buffer is never marked.
TEST_F(MidiPortTest, WritesLeaveOnThePortsCableAndGetTheMark) {
    BootExternal();
    HANDLE event = NewEvent();
    ASSERT_EQ(SetPortEvent(event), ERROR_SUCCESS);
    ASSERT_EQ(PortSet(control, KSPROPERTY_UAMIDIPORT_OPEN_OUTPUT, 1u), ERROR_SUCCESS);

    UserBlock note(3);
    const BYTE noteOn[] = {0x90, 0x3C, 0x64};
    std::memcpy(note.data(), noteOn, 3);
    ASSERT_EQ(PortWrite(control, 1, note.data(), 3), ERROR_SUCCESS);
    EXPECT_EQ(note[0], static_cast<BYTE>(~0x90));
    EXPECT_EQ(note[1], 0x3C);

    const std::vector<UCHAR> sysex = SysEx(20);
    UserBlock block(sysex.size());
    std::copy(sysex.begin(), sysex.end(), block.data());
    ASSERT_EQ(PortWrite(control, 1, block.data(), 20), ERROR_SUCCESS);
    EXPECT_EQ(block[0], 0xF0); // still the engine's
    UserBlock empty(4, 0x55);
    EXPECT_EQ(PortWrite(control, 1, empty.data(), 0), ERROR_SUCCESS);

    ASSERT_TRUE(machine->SettleUntil([&] { return block[0] != 0xF0; }, 200));
    EXPECT_EQ(block[0], static_cast<BYTE>(~0xF0));
    EXPECT_TRUE(Signalled(event));
    EXPECT_EQ(empty[0], 0x55);
    machine->Settle(20);

    const std::vector<TavrinSim::MidiPacket> sent = PacketsOn(2);
    ASSERT_GE(sent.size(), 8u);
    EXPECT_EQ(sent[0], (TavrinSim::MidiPacket{2, 0x9, {0x90, 0x3C, 0x64}}));
    std::vector<UCHAR> carried;
    for (size_t i = 1; i < sent.size(); ++i) {
        const ULONG n = sent[i].codeIndex == 0x4 ? 3 : sent[i].codeIndex - 0x4;
        carried.insert(carried.end(), sent[i].bytes, sent[i].bytes + n);
    }
    EXPECT_EQ(carried, sysex);
    EXPECT_TRUE(PacketsOn(1).empty());
    EXPECT_EQ(NtSim::LockedMdlReport(), "");
}

// A port holds 16 buffers: the 17th WRITE fails until one is done; closing the port marks and
// releases what it still holds. Bad arguments hold nothing.
TEST_F(MidiPortTest, SixteenOutstandingWritesThenTheClose) {
    BootExternal();
    ASSERT_EQ(PortSet(control, KSPROPERTY_UAMIDIPORT_OPEN_OUTPUT, 0u), ERROR_SUCCESS);
    const std::vector<UCHAR> sysex = SysEx(30);
    std::vector<std::unique_ptr<UserBlock>> blocks;
    for (int i = 0; i < 17; ++i) {
        blocks.push_back(std::make_unique<UserBlock>(sysex.size()));
        std::copy(sysex.begin(), sysex.end(), blocks.back()->data());
    }
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(PortWrite(control, 0, blocks[i]->data(), 30), ERROR_SUCCESS) << i;
    EXPECT_EQ(PortWrite(control, 0, blocks[16]->data(), 30), kFail);
    EXPECT_EQ((*blocks[16])[0], 0xF0);

    EXPECT_EQ(PortWrite(control, 1, blocks[16]->data(), 30), kFail);  // not open
    EXPECT_EQ(PortWrite(control, 32, blocks[16]->data(), 30), kFail); // no such port
    ASSERT_EQ(PortSet(control, KSPROPERTY_UAMIDIPORT_OPEN_OUTPUT, 1u), ERROR_SUCCESS);
    BYTE stack[4] = {0x90, 1, 2, 0}; // not memory the kernel may probe
    EXPECT_EQ(PortWrite(control, 1, stack, 3), kFail);
    EXPECT_EQ(stack[0], 0x90);

    ASSERT_EQ(PortSet(control, KSPROPERTY_UAMIDIPORT_CLOSE_OUTPUT, 0u), ERROR_SUCCESS);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ((*blocks[i])[0], static_cast<BYTE>(~0xF0)) << i;
    EXPECT_EQ((*blocks[16])[0], 0xF0);
    EXPECT_EQ(NtSim::LockedMdlReport(), "");
}

// A READ with nothing to read is parked; an IN packet on the port's cable completes it with the
// message, its time and the whole-message flag, and sets the port event.
TEST_F(MidiPortTest, AParkedReadCompletesWhenAPacketArrives) {
    BootExternal();
    HANDLE event = NewEvent();
    ASSERT_EQ(SetPortEvent(event), ERROR_SUCCESS);
    ASSERT_EQ(PortSet(control, KSPROPERTY_UAMIDIPORT_OPEN_INPUT, 1u), ERROR_SUCCESS);
    EXPECT_EQ(PortMask(control, KSPROPERTY_UAMIDIPORT_INPUT_READY), 0u);
    UserBlock buffer(64, 0xEE);
    PortRead read;
    ASSERT_EQ(read.Send(control, 1, buffer.data(), 64), ERROR_IO_PENDING);
    machine->Settle(5);
    EXPECT_EQ(read.Finish(control), ERROR_IO_INCOMPLETE);

    const ULONG64 before = Now100ns();
    machine->Tavrin().InjectMidiIn({0x19, 0x90, 0x40, 0x7F}); // cable 1: another port's
    machine->Tavrin().InjectMidiIn({0x29, 0x80, 0x40, 0x00}); // cable 2: raw input 1
    ASSERT_TRUE(machine->SettleUntil([&] { return read.Finish(control) != ERROR_IO_INCOMPLETE; }));
    ASSERT_EQ(read.Finish(control), ERROR_SUCCESS);
    EXPECT_EQ(read.bytes, sizeof(UaMidiPortReadResult));
    EXPECT_EQ(read.result.Bytes, 3u);
    EXPECT_EQ(read.result.Complete, 1u);
    // Input is stamped a little early, as the runtime sets it.
    EXPECT_GE(read.result.Time + 20'000, before);
    EXPECT_LE(read.result.Time, Now100ns());
    EXPECT_EQ(buffer[0], 0x80);
    EXPECT_EQ(buffer[1], 0x40);
    EXPECT_EQ(buffer[2], 0x00);
    EXPECT_EQ(buffer[3], 0xEE);
    EXPECT_TRUE(Signalled(event));
    EXPECT_EQ(NtSim::LockedMdlReport(), "");

    // Data waiting: the next READ completes at once.
    machine->Tavrin().InjectMidiIn({0x2B, 0xB0, 0x07, 0x40});
    ASSERT_TRUE(machine->SettleUntil(
        [&] { return PortMask(control, KSPROPERTY_UAMIDIPORT_INPUT_READY) == 0b10u; }));
    ASSERT_EQ(read.Send(control, 1, buffer.data(), 64), ERROR_SUCCESS);
    EXPECT_EQ(read.result.Bytes, 3u);
    EXPECT_EQ(buffer[0], 0xB0);
}

// A READ copies at most 4096 bytes of a long System Exclusive message, as a part (flag 0), and
// touches nothing beyond; the rest follows in the next READ.
TEST_F(MidiPortTest, AReadTakesAtMost4096Bytes) {
    BootExternal();
    ASSERT_EQ(PortSet(control, KSPROPERTY_UAMIDIPORT_OPEN_INPUT, 0u), ERROR_SUCCESS);
    const std::vector<UCHAR> sysex = SysEx(5000);
    machine->Tavrin().InjectMidiIn(SysExPackets(1, sysex));
    // 6668 bytes of packets at 64 bytes a frame: all of it is in after 105 ms.
    machine->Settle(150);
    ASSERT_EQ(PortMask(control, KSPROPERTY_UAMIDIPORT_INPUT_READY), 1u);

    UserBlock buffer(10000, 0xEE);
    PortRead read;
    ASSERT_EQ(read.Send(control, 0, buffer.data(), 10000), ERROR_SUCCESS);
    EXPECT_EQ(read.result.Bytes, 4096u);
    EXPECT_EQ(read.result.Complete, 0u);
    EXPECT_TRUE(std::equal(sysex.begin(), sysex.begin() + 4096, buffer.data()));
    EXPECT_EQ(buffer[4096], 0xEE);
    ASSERT_EQ(read.Send(control, 0, buffer.data(), 10000), ERROR_SUCCESS);
    EXPECT_EQ(read.result.Bytes, 904u);
    EXPECT_TRUE(std::equal(sysex.begin() + 4096, sysex.end(), buffer.data()));
}

// Closing the input completes its parked READ with success and no data; a cancelled READ leaves
// no locked page behind and the port takes a new READ. Bad arguments are refused.
TEST_F(MidiPortTest, ParkedReadsEndOnCloseAndCancel) {
    BootExternal();
    ASSERT_EQ(PortSet(control, KSPROPERTY_UAMIDIPORT_OPEN_INPUT, 0u), ERROR_SUCCESS);
    UserBlock buffer(16, 0xEE);
    PortRead read;
    PortRead second;
    EXPECT_EQ(second.Send(control, 1, buffer.data(), 16), kFail); // not open
    EXPECT_EQ(second.Send(control, 0, buffer.data(), 0), kFail);
    EXPECT_EQ(second.Send(control, 0, nullptr, 16), kFail);
    BYTE stack[16];
    EXPECT_EQ(second.Send(control, 0, stack, 16), kFail); // not probeable

    ASSERT_EQ(read.Send(control, 0, buffer.data(), 16), ERROR_IO_PENDING);
    EXPECT_EQ(second.Send(control, 0, buffer.data(), 16), kFail); // one parked already
    ASSERT_EQ(PortSet(control, KSPROPERTY_UAMIDIPORT_CLOSE_INPUT, 0u), ERROR_SUCCESS);
    ASSERT_EQ(read.Finish(control), ERROR_SUCCESS);
    EXPECT_EQ(read.bytes, 0u);
    EXPECT_EQ(NtSim::LockedMdlReport(), "");

    ASSERT_EQ(PortSet(control, KSPROPERTY_UAMIDIPORT_OPEN_INPUT, 0u), ERROR_SUCCESS);
    ASSERT_EQ(read.Send(control, 0, buffer.data(), 16), ERROR_IO_PENDING);
    ASSERT_TRUE(CancelIoEx(control, &read.overlapped));
    machine->Settle();
    EXPECT_EQ(read.Finish(control), ERROR_OPERATION_ABORTED);
    EXPECT_EQ(NtSim::LockedMdlReport(), "");

    ASSERT_EQ(read.Send(control, 0, buffer.data(), 16), ERROR_IO_PENDING);
    machine->Tavrin().InjectMidiIn({0x1C, 0xC0, 0x05, 0x00});
    ASSERT_TRUE(machine->SettleUntil([&] { return read.Finish(control) != ERROR_IO_INCOMPLETE; }));
    EXPECT_EQ(read.Finish(control), ERROR_SUCCESS);
    EXPECT_EQ(read.result.Bytes, 2u);
    EXPECT_EQ(buffer[0], 0xC0);
}

// Closing the handle with a READ parked and buffers outstanding releases everything.
TEST_F(MidiPortTest, ClosingTheHandleReleasesEverything) {
    BootExternal();
    ASSERT_EQ(PortSet(control, KSPROPERTY_UAMIDIPORT_OPEN_INPUT, 0u), ERROR_SUCCESS);
    ASSERT_EQ(PortSet(control, KSPROPERTY_UAMIDIPORT_OPEN_OUTPUT, 0u), ERROR_SUCCESS);
    UserBlock buffer(16);
    PortRead read;
    ASSERT_EQ(read.Send(control, 0, buffer.data(), 16), ERROR_IO_PENDING);
    const std::vector<UCHAR> sysex = SysEx(30);
    UserBlock block(sysex.size());
    std::copy(sysex.begin(), sysex.end(), block.data());
    ASSERT_EQ(PortWrite(control, 0, block.data(), 30), ERROR_SUCCESS);
    Close(control);
    machine->Settle();
    EXPECT_NE(static_cast<NTSTATUS>(__atomic_load_n(&read.overlapped.Internal, __ATOMIC_ACQUIRE)),
              STATUS_PENDING);
    EXPECT_EQ(block[0], static_cast<BYTE>(~0xF0));
    EXPECT_EQ(NtSim::LockedMdlReport(), "");
}

// A port event handle that cannot be referenced fails and is not held, so a good one can be set
// next; a second set while one is held changes nothing.
TEST_F(MidiPortTest, ABadPortEventFailsAndHoldsNothing) {
    BootExternal();
    UaNotifyEvent bad{};
    bad.Handle64 = 0x12344;
    EXPECT_EQ(PortSet(control, KSPROPERTY_UAMIDIPORT_EVENT, bad), ErrorOf(STATUS_INVALID_HANDLE));
    HANDLE first = NewEvent();
    HANDLE second = NewEvent();
    ASSERT_EQ(SetPortEvent(first), ERROR_SUCCESS);
    ASSERT_EQ(SetPortEvent(second), ERROR_SUCCESS);
    ASSERT_EQ(PortSet(control, KSPROPERTY_UAMIDIPORT_OPEN_INPUT, 0u), ERROR_SUCCESS);
    machine->Tavrin().InjectMidiIn({0x19, 0x90, 0x40, 0x7F});
    ASSERT_TRUE(machine->SettleUntil([&] { return Signalled(first); }));
    EXPECT_FALSE(Signalled(second));
    ASSERT_EQ(PortSet(control, KSPROPERTY_UAMIDIPORT_EVENT_CLEAR, 0u), ERROR_SUCCESS);
    ASSERT_EQ(SetPortEvent(second), ERROR_SUCCESS);
}

// A 32-bit client's addresses are the low halves of the 8-byte fields: whatever the high half
// holds, its buffers below 4 GB are written and read.
TEST_F(MidiPortTest, AThirtyTwoBitClientsAddressesAreTheLowHalf) {
    BootExternal();
    HANDLE client32 = INVALID_HANDLE_VALUE;
    {
        KsSim::ScopedClient32Bit scope;
        client32 = OpenOverlapped();
    }
    ASSERT_NE(client32, INVALID_HANDLE_VALUE);
    void* low =
        mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    ASSERT_NE(low, MAP_FAILED);
    plat::ScopedUserMemory registered(low, 4096);
    auto* bytes = static_cast<BYTE*>(low);
    const ULONG64 high = 0xDEADBEEF00000000ull;

    ASSERT_EQ(PortSet(client32, KSPROPERTY_UAMIDIPORT_OPEN_OUTPUT, 1u), ERROR_SUCCESS);
    bytes[0] = 0x90, bytes[1] = 0x30, bytes[2] = 0x20;
    UaMidiPortWrite write{1, 0, high | reinterpret_cast<ULONG_PTR>(low), 3, 0};
    ASSERT_EQ(PortSet(client32, KSPROPERTY_UAMIDIPORT_WRITE, write), ERROR_SUCCESS);
    EXPECT_EQ(bytes[0], static_cast<BYTE>(~0x90));

    ASSERT_EQ(PortSet(client32, KSPROPERTY_UAMIDIPORT_OPEN_INPUT, 0u), ERROR_SUCCESS);
    machine->Tavrin().InjectMidiIn({0x19, 0x90, 0x41, 0x7F});
    ASSERT_TRUE(machine->SettleUntil(
        [&] { return PortMask(client32, KSPROPERTY_UAMIDIPORT_INPUT_READY) == 1u; }));
    UaMidiPortReadRequest request{};
    request.Port = 0;
    request.Buffer = high | (reinterpret_cast<ULONG_PTR>(low) + 16);
    request.Length = 16;
    UaMidiPortReadResult result{};
    ASSERT_EQ(SetProperty(client32, KSPROPSETID_UsbAudioMidiPort, KSPROPERTY_UAMIDIPORT_READ,
                          KSPROPERTY_TYPE_GET, &request, sizeof request, &result, sizeof result),
              ERROR_SUCCESS);
    EXPECT_EQ(result.Bytes, 3u);
    EXPECT_EQ(bytes[16], 0x90);
    EXPECT_EQ(bytes[17], 0x41);
    Close(client32);
    munmap(low, 4096);
}

// A new port list (another generation), reported at DISPATCH_LEVEL under the client manager's
// locks, closes every port of the handle: the parked READ completes empty and the masks clear,
// without a further request on the handle.
TEST_F(MidiPortTest, APortListChangeClosesEveryPort) {
    BootExternal();
    ASSERT_EQ(PortSet(control, KSPROPERTY_UAMIDIPORT_OPEN_INPUT, 0u), ERROR_SUCCESS);
    ASSERT_EQ(PortSet(control, KSPROPERTY_UAMIDIPORT_OPEN_OUTPUT, 1u), ERROR_SUCCESS);
    UserBlock note(3);
    note[0] = 0x90, note[1] = 0x3C, note[2] = 0x64;
    ASSERT_EQ(PortWrite(control, 1, note.data(), 3), ERROR_SUCCESS); // the client runs now
    UserBlock buffer(16);
    PortRead read;
    ASSERT_EQ(read.Send(control, 0, buffer.data(), 16), ERROR_IO_PENDING);

    MidiConfig changed = layout.config;
    changed.generation = 7;
    {
        KIRQL old;
        KeRaiseIrql(DISPATCH_LEVEL, &old);
        Context()->MidiClients()->PortsChanged(changed);
        KeLowerIrql(old);
    }
    ASSERT_TRUE(machine->SettleUntil([&] { return read.Finish(control) != ERROR_IO_INCOMPLETE; }));
    EXPECT_EQ(read.Finish(control), ERROR_SUCCESS);
    EXPECT_EQ(read.bytes, 0u);
    EXPECT_EQ(NtSim::LockedMdlReport(), "");
    EXPECT_EQ(PortMask(control, KSPROPERTY_UAMIDIPORT_OPEN_INPUTS), 0u);
    EXPECT_EQ(PortMask(control, KSPROPERTY_UAMIDIPORT_OPEN_OUTPUTS), 0u);
    // The new list serves new opens.
    EXPECT_EQ(PortSet(control, KSPROPERTY_UAMIDIPORT_OPEN_INPUT, 0u), ERROR_SUCCESS);
    layout.config.generation = 0;
    Context()->MidiClients()->PortsChanged(layout.config);
}

} // namespace
