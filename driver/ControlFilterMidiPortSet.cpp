// The MIDI port set of the control filter: raw byte ports over the device's external MIDI jacks,
// served by the handle's MIDI-port channel.
#include "driver/ControlFilterItems.h"
#include "driver/KsDeviceContext.h"

#include <cstring>

namespace {

// The request size for rows that take no input beyond the property identifier.
constexpr ULONG kHeader = sizeof(KSPROPERTY);

// Copies the bytes, so the data buffer need not be aligned for a ULONG.
ULONG ReadUlong(PVOID data) {
    ULONG value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

// A user address from an 8-byte field: a 32-bit client's pointer is its low half.
PVOID UserAddress(PIRP irp, ULONG64 field) {
    // For a 32-bit client 0x0000000100402000 becomes 0x00402000; a 64-bit client's field is taken
    // whole.
    const ULONG64 value = IoIs32bitProcess(irp) ? field & 0xFFFFFFFF : field;
    return reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(value));
}

} // namespace

// The two sizes in a row are the least request and data lengths kernel streaming accepts, which is
// what lets the members below copy their fixed-size records without checking lengths. A record
// that grows must therefore grow here too. READ has the larger request because its data buffer is
// the output, so port, address and length have to travel with the property identifier. EVENT_CLEAR
// and CLOSE_ALL still demand a ULONG, though their members ignore its value.
const KSPROPERTY_ITEM ControlFilter::MidiPortItems[MidiPortItemCount] = {
    CONTROL_GET(KSPROPERTY_UAMIDIPORT_OUTPUT_COUNT, GetMidiOutputCountHandler, kHeader,
                sizeof(ULONG)),
    CONTROL_GET(KSPROPERTY_UAMIDIPORT_INPUT_COUNT, GetMidiInputCountHandler, kHeader,
                sizeof(ULONG)),
    CONTROL_SET(KSPROPERTY_UAMIDIPORT_EVENT, SetMidiPortEventHandler, kHeader,
                sizeof(UaNotifyEvent)),
    CONTROL_SET(KSPROPERTY_UAMIDIPORT_EVENT_CLEAR, ClearMidiPortEventHandler, kHeader,
                sizeof(ULONG)),
    CONTROL_SET(KSPROPERTY_UAMIDIPORT_OPEN_OUTPUT, OpenMidiOutputHandler, kHeader, sizeof(ULONG)),
    CONTROL_SET(KSPROPERTY_UAMIDIPORT_OPEN_INPUT, OpenMidiInputHandler, kHeader, sizeof(ULONG)),
    CONTROL_SET(KSPROPERTY_UAMIDIPORT_CLOSE_OUTPUT, CloseMidiOutputHandler, kHeader, sizeof(ULONG)),
    CONTROL_SET(KSPROPERTY_UAMIDIPORT_CLOSE_INPUT, CloseMidiInputHandler, kHeader, sizeof(ULONG)),
    CONTROL_SET(KSPROPERTY_UAMIDIPORT_CLOSE_ALL, CloseAllMidiPortsHandler, kHeader, sizeof(ULONG)),
    CONTROL_GET(KSPROPERTY_UAMIDIPORT_OPEN_OUTPUTS, GetOpenMidiOutputsHandler, kHeader,
                sizeof(ULONG)),
    CONTROL_GET(KSPROPERTY_UAMIDIPORT_OPEN_INPUTS, GetOpenMidiInputsHandler, kHeader,
                sizeof(ULONG)),
    CONTROL_GET(KSPROPERTY_UAMIDIPORT_INPUT_READY, GetMidiInputReadyHandler, kHeader,
                sizeof(ULONG)),
    CONTROL_SET(KSPROPERTY_UAMIDIPORT_WRITE, WriteMidiPortHandler, kHeader,
                sizeof(UaMidiPortWrite)),
    CONTROL_GET(KSPROPERTY_UAMIDIPORT_READ, ReadMidiPortHandler, sizeof(UaMidiPortReadRequest),
                sizeof(UaMidiPortReadResult)),
};

// Shared body of the getters that return one ULONG: they differ only in the channel method passed
// as a member pointer. Without a started device the channel is not asked and data stays unwritten.
NTSTATUS ControlFilter::MidiPortValue(PIRP irp, PVOID data, ULONG (MidiPortChannel::*get)()) {
    if (StartedDevice() == nullptr)
        return STATUS_UNSUCCESSFUL;
    const ULONG value = (midiPort.*get)();
    std::memcpy(data, &value, sizeof value);
    return Answer(irp, sizeof value);
}

// Each line defines the static handler that a table row names and that forwards to the member of
// the same name without the suffix. A new row needs its line here as well as the member.
CONTROL_HANDLER(GetMidiOutputCount)
CONTROL_HANDLER(GetMidiInputCount)
CONTROL_HANDLER(SetMidiPortEvent)
CONTROL_HANDLER(ClearMidiPortEvent)
CONTROL_HANDLER(OpenMidiOutput)
CONTROL_HANDLER(OpenMidiInput)
CONTROL_HANDLER(CloseMidiOutput)
CONTROL_HANDLER(CloseMidiInput)
CONTROL_HANDLER(CloseAllMidiPorts)
CONTROL_HANDLER(GetOpenMidiOutputs)
CONTROL_HANDLER(GetOpenMidiInputs)
CONTROL_HANDLER(GetMidiInputReady)
CONTROL_HANDLER(WriteMidiPort)
CONTROL_HANDLER(ReadMidiPort)

NTSTATUS ControlFilter::GetMidiOutputCount(PIRP irp, PKSIDENTIFIER, PVOID data) {
    return MidiPortValue(irp, data, &MidiPortChannel::OutputCount);
}

NTSTATUS ControlFilter::GetMidiInputCount(PIRP irp, PKSIDENTIFIER, PVOID data) {
    return MidiPortValue(irp, data, &MidiPortChannel::InputCount);
}

NTSTATUS ControlFilter::SetMidiPortEvent(PIRP irp, PKSIDENTIFIER, PVOID data) {
    if (StartedDevice() == nullptr)
        return STATUS_UNSUCCESSFUL;
    UaNotifyEvent record;
    std::memcpy(&record, data, sizeof record);
    // The caller's bitness decides which handle field counts. The value is widened through
    // ULONG_PTR before it becomes a HANDLE, and UserMode tells the channel that the handle comes
    // from a user process.
    const ULONG64 value = IoIs32bitProcess(irp) ? record.Handle32 : record.Handle64;
    return midiPort.SetPortEvent(reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(value)), UserMode);
}

// Unlike setting the event, clearing it asks for no started device, so a client can still withdraw
// its event after the device has stopped.
NTSTATUS ControlFilter::ClearMidiPortEvent(PIRP, PKSIDENTIFIER, PVOID) {
    midiPort.ClearPortEvent();
    return STATUS_SUCCESS;
}

NTSTATUS ControlFilter::OpenMidiOutput(PIRP, PKSIDENTIFIER, PVOID data) {
    if (StartedDevice() == nullptr)
        return STATUS_UNSUCCESSFUL;
    return midiPort.OpenOutput(ReadUlong(data));
}

NTSTATUS ControlFilter::OpenMidiInput(PIRP, PKSIDENTIFIER, PVOID data) {
    if (StartedDevice() == nullptr)
        return STATUS_UNSUCCESSFUL;
    // The data holds the port number; the channel's status goes back unchanged, as it does for
    // outputs.
    return midiPort.OpenInput(ReadUlong(data));
}

// Closing releases only what the handle holds: it needs no started device.
NTSTATUS ControlFilter::CloseMidiOutput(PIRP, PKSIDENTIFIER, PVOID data) {
    return midiPort.CloseOutput(ReadUlong(data));
}

NTSTATUS ControlFilter::CloseMidiInput(PIRP, PKSIDENTIFIER, PVOID data) {
    return midiPort.CloseInput(ReadUlong(data));
}

// Works without a started device, like the single closes, and reports success in every case
// because CloseAll's outcome is not looked at.
NTSTATUS ControlFilter::CloseAllMidiPorts(PIRP, PKSIDENTIFIER, PVOID) {
    midiPort.CloseAll();
    return STATUS_SUCCESS;
}

NTSTATUS ControlFilter::GetOpenMidiOutputs(PIRP irp, PKSIDENTIFIER, PVOID data) {
    return MidiPortValue(irp, data, &MidiPortChannel::OpenOutputs);
}

NTSTATUS ControlFilter::GetOpenMidiInputs(PIRP irp, PKSIDENTIFIER, PVOID data) {
    return MidiPortValue(irp, data, &MidiPortChannel::OpenInputs);
}

NTSTATUS ControlFilter::GetMidiInputReady(PIRP irp, PKSIDENTIFIER, PVOID data) {
    return MidiPortValue(irp, data, &MidiPortChannel::InputReady);
}

NTSTATUS ControlFilter::WriteMidiPort(PIRP irp, PKSIDENTIFIER, PVOID data) {
    if (StartedDevice() == nullptr)
        return STATUS_UNSUCCESSFUL;
    UaMidiPortWrite record;
    std::memcpy(&record, data, sizeof record);
    // The record holds only the address and length of the bytes to send, so the channel is given a
    // user address along with UserMode, not a kernel copy.
    return midiPort.Write(record.Port, UserAddress(irp, record.Buffer), record.Length, UserMode);
}

// Reads port input into the client's own buffer, whose address comes in the request; the data
// buffer receives only the result record. The channel also gets the IRP, because a read may end
// later than this call.
NTSTATUS ControlFilter::ReadMidiPort(PIRP irp, PKSIDENTIFIER request, PVOID data) {
    if (StartedDevice() == nullptr)
        return STATUS_UNSUCCESSFUL;
    UaMidiPortReadRequest record;
    std::memcpy(&record, request, sizeof record);
    // Lives on this stack frame, so the channel can fill it only during the call; a pending read
    // cannot deliver its result through it.
    UaMidiPortReadResult result{};
    const NTSTATUS status = midiPort.Read(irp, record.Port, UserAddress(irp, record.Buffer),
                                          record.Length, UserMode, &result);
    // A pending IRP may be completed on another thread at any moment, so neither it nor data is
    // touched from here on.
    if (status == STATUS_PENDING)
        return status;
    // A failed read leaves data as it was, and its status is passed on through Answer.
    if (NT_SUCCESS(status))
        std::memcpy(data, &result, sizeof result);
    return Answer(irp, sizeof result, status);
}
