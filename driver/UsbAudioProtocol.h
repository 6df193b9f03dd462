// The control filter's published interface: what a user-mode program sends and receives through
// IOCTL_KS_PROPERTY on a handle of the control filter. The kernel driver and its user-mode clients
// include this one header. Every value is little-endian; the layouts below hold for 32-bit and
// 64-bit clients alike, except where a field is pointer-sized (noted).
#pragma once

#include "platform/ks/KsRecords.h"

// The system's common GUID: the reference string of the control filter's device interface, the
// name of the common registry key.
inline constexpr GUID UsbAudioCommonGuid = {
    0x3C8C7FCA, 0x82E5, 0x42CD, {0xAA, 0x27, 0xCB, 0x08, 0x5E, 0x43, 0x12, 0xA8}};

// Property sets of the control filter; the event sets carry the same GUIDs.
inline constexpr GUID KSPROPSETID_UsbAudioDevice = {
    0x55A8C0F3, 0x67A0, 0x4AF8, {0x9C, 0x0D, 0xEC, 0x86, 0xAE, 0x3F, 0x67, 0x89}};
inline constexpr GUID KSPROPSETID_UsbAudioAsio = {
    0xEC564D60, 0x879D, 0x44B9, {0x8A, 0xFF, 0x9B, 0x96, 0x56, 0xA8, 0x0B, 0x36}};
inline constexpr GUID KSPROPSETID_UsbAudioRequest = {
    0x3961234E, 0xB801, 0x4B28, {0x8F, 0xAA, 0x5B, 0xB5, 0xDC, 0x0E, 0xF6, 0x10}};
inline constexpr GUID KSPROPSETID_UsbAudioMidiPort = {
    0xA0634132, 0x2F7F, 0x4FDA, {0x93, 0xBA, 0xEA, 0x6D, 0x7D, 0x1B, 0xDD, 0x0D}};

// Raised on every open control filter after device changes (rate, buffer size, ASIO start and
// stop, clock and sync state, topology, stream resets).
inline constexpr GUID KSEVENTSETID_UsbAudioDevice = KSPROPSETID_UsbAudioDevice;
// Raised when the device has finished configuring.
inline constexpr GUID KSEVENTSETID_UsbAudioRequest = KSPROPSETID_UsbAudioRequest;
// Can be enabled; never raised.
inline constexpr GUID KSEVENTSETID_UsbAudioMidiPort = KSPROPSETID_UsbAudioMidiPort;
// The one event of each set.
constexpr ULONG KSEVENT_UA_CHANGED = 0;

// Items of KSPROPSETID_UsbAudioDevice (ids 3 and 6 do not exist).
enum KSPROPERTY_UADEVICE : ULONG {
    KSPROPERTY_UADEVICE_INFO = 0,               // get: UaDeviceInfo
    KSPROPERTY_UADEVICE_VERSION = 1,            // get: UaDeviceVersion
    KSPROPERTY_UADEVICE_HOST_MODE = 2,          // set: ULONG, not read
    KSPROPERTY_UADEVICE_SAMPLE_RATE = 4,        // get, set: ULONG Hz
    KSPROPERTY_UADEVICE_BUFFER_SIZE = 5,        // get, set: ULONG frames per half buffer
    KSPROPERTY_UADEVICE_NOTIFY_EVENT = 7,       // set: UaNotifyEvent
    KSPROPERTY_UADEVICE_NOTIFY_EVENT_CLEAR = 8, // set: ULONG, not read
    KSPROPERTY_UADEVICE_STREAMING = 9,          // get: ULONG 0 or 1
    KSPROPERTY_UADEVICE_SYNC_STATE = 10,        // get: ULONG 0, 1 (locked) or 2
    KSPROPERTY_UADEVICE_RESERVED11 = 11,        // set: UaTimedOption
    KSPROPERTY_UADEVICE_CLOCK_SOURCE = 12,      // get, set: UaClockSourceState
    KSPROPERTY_UADEVICE_CLOCK_SOURCE_INFO = 13, // get (UaIndexRequest): UaClockSourceInfo
    KSPROPERTY_UADEVICE_SAMPLE_RATE_STATE = 14, // get: UaSampleRateState
    KSPROPERTY_UADEVICE_SAMPLE_RATE_ENTRY = 15, // get (UaIndexRequest): UaSampleRateEntry
    KSPROPERTY_UADEVICE_RESERVED16 = 16,        // set: ULONG
    KSPROPERTY_UADEVICE_FLAG17 = 17,            // get: ULONG 0 or 1
    KSPROPERTY_UADEVICE_HIGH_SPEED = 18,        // get: ULONG 0 or 1
    KSPROPERTY_UADEVICE_RESERVED19 = 19,        // get: UaBlock1024
    KSPROPERTY_UADEVICE_RESERVED20 = 20,        // get: ULONG
    KSPROPERTY_UADEVICE_MIXER_MATRIX = 21,      // get, set: UaMixerMatrix
    KSPROPERTY_UADEVICE_INPUT_PEAKS = 22,       // get: UaPeaks
    KSPROPERTY_UADEVICE_OUTPUT_PEAKS = 23,      // get: UaPeaks
    KSPROPERTY_UADEVICE_KEEP_STREAMING = 24,    // get, set: ULONG boolean
};

// A request that names an entry: the property header, then the entry's index.
struct UaIndexRequest {
    KSPROPERTY Property;
    ULONG Index;
    ULONG Reserved;
};
static_assert(sizeof(KSPROPERTY) == 24);
static_assert(sizeof(UaIndexRequest) == 32 && offsetof(UaIndexRequest, Index) == 24);

// Four-character jack codes of a channel.
constexpr ULONG UaJackLine = 0x6C696E65;         // "line": an analogue line jack
constexpr ULONG UaJackSpdif = 0x73706466;        // "spdf": S/PDIF
constexpr ULONG UaJackSpdifOptical = 0x7370646F; // "spdo": optical S/PDIF

constexpr ULONG UaInfoMaxChannels = 36;

struct UaDeviceInfo {
    ULONG InputChannels;  // capture channels the host sees
    ULONG OutputChannels; // playback channels the host sees
    ULONG ProductId;      // USB idProduct
    ULONG One;            // always 1
    ULONG ProductValueA;
    char ProductName[32];                     // 8-bit, NUL-terminated within the field
    ULONG InputJackCodes[UaInfoMaxChannels];  // the first min(inputs, 36) channels
    ULONG OutputJackCodes[UaInfoMaxChannels]; // the first min(outputs, 36) channels
    ULONG ProductValueB;
};
static_assert(sizeof(UaDeviceInfo) == 344);
static_assert(offsetof(UaDeviceInfo, ProductValueA) == 16 &&
              offsetof(UaDeviceInfo, ProductName) == 20 &&
              offsetof(UaDeviceInfo, InputJackCodes) == 52 &&
              offsetof(UaDeviceInfo, OutputJackCodes) == 196 &&
              offsetof(UaDeviceInfo, ProductValueB) == 340);

struct UaDeviceVersion {
    ULONG Driver[5];   // 7, 0, 0, 3503, 0
    ULONG Firmware[4]; // major, minor, build from the USB device release number; 0
};
static_assert(sizeof(UaDeviceVersion) == 36);

struct UaTimedOption {
    USHORT Flag;
    USHORT Value;
};
static_assert(sizeof(UaTimedOption) == 4);

// A user event handle in the first pointer-sized field: 4 bytes from a 32-bit client, 8 from a
// 64-bit one.
struct UaNotifyEvent {
    union {
        ULONG Handle32;
        ULONG64 Handle64;
    };
};
static_assert(sizeof(UaNotifyEvent) == 8);

struct UaClockSourceState {
    ULONG FirstWord;   // 0
    ULONG SourceCount; // clock sources of the device
    ULONG Selected;    // the selected source
};
static_assert(sizeof(UaClockSourceState) == 12);

struct UaClockSourceInfo {
    ULONG Words[4];
};
static_assert(sizeof(UaClockSourceInfo) == 16);

struct UaSampleRateState {
    ULONG Generation;    // the stream configuration's
    ULONG RateCount;     // rates of the configuration
    ULONG SelectedIndex; // the current rate, or the ASIO rate when that is usable
    ULONG LockedIndex;   // 0xFFFFFFFF when the rate is free
};
static_assert(sizeof(UaSampleRateState) == 16);

struct UaSampleRateEntry {
    ULONG Generation;
    ULONG Index;
    ULONG Rate; // Hz
};
static_assert(sizeof(UaSampleRateEntry) == 12);

struct UaBlock1024 {
    BYTE Bytes[1024];
};
static_assert(sizeof(UaBlock1024) == 1024);

constexpr ULONG UaMatrixSize = 64;

// Rows FirstRow .. FirstRow + RowCount - 1 and, in each, columns FirstColumn .. FirstColumn +
// ColumnCount - 1 are read or written, each cell at its own place. A cell is a gain: signed 64-bit
// fixed point with 32 fraction bits (1.0 = 0x1'0000'0000).
struct UaMixerMatrix {
    ULONG FirstRow;
    ULONG RowCount;
    ULONG FirstColumn;
    ULONG ColumnCount;
    LONGLONG Cells[UaMatrixSize][UaMatrixSize];
};
static_assert(sizeof(UaMixerMatrix) == 32784 && offsetof(UaMixerMatrix, Cells) == 16);

constexpr ULONG UaPeakCount = 64;

struct UaPeaks {
    ULONG Peak[UaPeakCount];
};
static_assert(sizeof(UaPeaks) == 256);

// The clock-source list of KSPROPSETID_UsbAudioAsio item 0.
struct UaClockSourceEntry {
    ULONG Index;
    ULONG AssociatedChannel;
    ULONG AssociatedGroup;
    ULONG IsCurrent;
    char Name[32];
};
constexpr ULONG UaMaxClockSources = 12;
struct UaClockSources {
    ULONG Count;
    UaClockSourceEntry Entries[UaMaxClockSources];
};
static_assert(sizeof(UaClockSourceEntry) == 48);
static_assert(sizeof(UaClockSources) == 580 && offsetof(UaClockSources, Entries) == 4);

// ---- The ASIO set as its user-mode client (the ASIO driver) uses it ----------------------------
// Records whose layout follows the client's pointer width are templates on the pointer type:
// ULONG for a 32-bit client, ULONG64 for a 64-bit one; the native form uses ULONG_PTR.

// Items of KSPROPSETID_UsbAudioAsio.
enum KSPROPERTY_UAASIO : ULONG {
    KSPROPERTY_UAASIO_CLOCK_SOURCES = 0,        // get, set: UaClockSources
    KSPROPERTY_UAASIO_RUNNING = 1,              // get: ULONG 0 or 1
    KSPROPERTY_UAASIO_RESERVED2 = 2,            // always fails
    KSPROPERTY_UAASIO_INPUT_BUFFERS = 3,        // set: UaAsioBufferListT
    KSPROPERTY_UAASIO_OUTPUT_BUFFERS = 4,       // set: UaAsioBufferListT
    KSPROPERTY_UAASIO_EVENTS = 5,               // set: UaAsioEventsT
    KSPROPERTY_UAASIO_EVENTS_CLEAR = 6,         // set: ULONG, not read
    KSPROPERTY_UAASIO_INPUT_BUFFERS_CLEAR = 7,  // set: ULONG, not read
    KSPROPERTY_UAASIO_OUTPUT_BUFFERS_CLEAR = 8, // set: ULONG, not read
    KSPROPERTY_UAASIO_OUTPUT_READY = 9,         // set: ULONG half, 0 or 1
    KSPROPERTY_UAASIO_START = 10,               // set: ULONG, not read
    KSPROPERTY_UAASIO_STOP = 11,                // set: ULONG, not read
    KSPROPERTY_UAASIO_STATUS = 12,              // get: ULONG status bits, cleared by the read
    KSPROPERTY_UAASIO_WAIT = 13,                // get: parks the request
    KSPROPERTY_UAASIO_WAIT_RELEASE = 14,        // set: ULONG, not read
    KSPROPERTY_UAASIO_POSITION = 15,            // get: UaAsioPosition
    KSPROPERTY_UAASIO_INPUT_CHANNEL_NAME = 16,  // get (UaIndexRequest): UaAsioChannelName
    KSPROPERTY_UAASIO_OUTPUT_CHANNEL_NAME = 17, // get (UaIndexRequest): UaAsioChannelName
    KSPROPERTY_UAASIO_CAN_SAMPLE_RATE = 18,     // set: ULONG Hz
    KSPROPERTY_UAASIO_LATENCIES = 19,           // get: UaAsioLatencies
    KSPROPERTY_UAASIO_BUFFER_SIZE_RANGE = 20,   // get: UaAsioBufferSizeRange
};

// Bits of KSPROPERTY_UAASIO_STATUS.
constexpr ULONG UaAsioStatusBufferSizeChanged = 0x10;
constexpr ULONG UaAsioStatusResetNeeded = 0x20;
constexpr ULONG UaAsioStatusSyncState2 = 0x40; // sync state 2 seen at output-ready
constexpr ULONG UaAsioStatusSyncState0 = 0x80; // sync state 0 seen at output-ready

// Channels of one control-filter instance that an ASIO client can map, per direction.
constexpr ULONG UaAsioMaxChannels = 20;

// The buffers of one direction: the start of half h of channel c at entry c x 2 + h (0 for a
// channel and half without a buffer), then the bytes of every half buffer. 164 bytes from a
// 32-bit client (size at 160), 328 from a 64-bit one (size at 320, then 4 bytes of padding).
template <class Pointer>
struct UaAsioBufferListT {
    Pointer Buffers[2 * UaAsioMaxChannels];
    ULONG BytesPerHalf;
};
using UaAsioBufferList32 = UaAsioBufferListT<ULONG>;
using UaAsioBufferList64 = UaAsioBufferListT<ULONG64>;
using UaAsioBufferList = UaAsioBufferListT<ULONG_PTR>;
static_assert(sizeof(UaAsioBufferList32) == 164 &&
              offsetof(UaAsioBufferList32, BytesPerHalf) == 160);
static_assert(sizeof(UaAsioBufferList64) == 328 &&
              offsetof(UaAsioBufferList64, BytesPerHalf) == 320);

// The two half-buffer events, half 0's then half 1's, each in a pointer-sized field; 16 bytes
// from either client (a 32-bit client's last 8 bytes are not read).
template <class Pointer>
struct UaAsioEventsT {
    union {
        Pointer Half[2];
        ULONG64 Space[2];
    };
};
static_assert(sizeof(UaAsioEventsT<ULONG>) == 16 && sizeof(UaAsioEventsT<ULONG64>) == 16);

struct UaAsioPosition {
    ULONG64 SamplePosition; // at the end of the last completed half; 0 while not running
    ULONG64 SystemTimeNs;   // of the request, from the performance counter
};
static_assert(sizeof(UaAsioPosition) == 16);

constexpr ULONG UaAsioChannelNameLength = 64;

struct UaAsioChannelName {
    WCHAR Name[UaAsioChannelNameLength]; // UTF-16, zero-filled after the name
    ULONG Group;
};
static_assert(sizeof(UaAsioChannelName) == 132 && offsetof(UaAsioChannelName, Group) == 128);

struct UaAsioLatencies {
    ULONG Input;  // frames
    ULONG Output; // frames
};
static_assert(sizeof(UaAsioLatencies) == 8);

struct UaAsioBufferSizeRange {
    ULONG Minimum;
    ULONG Maximum;
    ULONG Preferred; // the global buffer size
    ULONG Granularity;
};
static_assert(sizeof(UaAsioBufferSizeRange) == 16);

// ---- The USB request set ------------------------------------------------------------------------

// Items of KSPROPSETID_UsbAudioRequest.
enum KSPROPERTY_UAREQUEST : ULONG {
    KSPROPERTY_UAREQUEST_TRANSFER = 0, // get (device to host), set (host to device)
};

// The tag every transfer request carries; any other value is refused.
constexpr ULONG UaRequestTag = 4096;
// The data buffer of a transfer holds at least this much.
constexpr ULONG UaRequestMinData = 128;

// One USB class-interface control request. The data buffer receives (get) or supplies (set)
// Length bytes; the 52 bytes after the block are not read.
struct UaRequestTransfer {
    KSPROPERTY Property;
    ULONG Tag; // UaRequestTag
    UCHAR Request;
    UCHAR Reserved1;
    USHORT Value;
    USHORT Index;
    USHORT Reserved2;
    ULONG Length; // bytes to transfer
    BYTE Unused[52];
};
static_assert(sizeof(UaRequestTransfer) == 96 && offsetof(UaRequestTransfer, Tag) == 24 &&
              offsetof(UaRequestTransfer, Request) == 28 &&
              offsetof(UaRequestTransfer, Value) == 30 &&
              offsetof(UaRequestTransfer, Index) == 32 &&
              offsetof(UaRequestTransfer, Length) == 36);

// ---- The MIDI port set --------------------------------------------------------------------------
// Raw byte ports over the device's external MIDI jacks: raw port n of a direction is the n-th port
// of that direction whose jack id is negative. When the driver is done with a write buffer it
// inverts every bit of the buffer's first byte (the write-completion mark).

// Items of KSPROPSETID_UsbAudioMidiPort.
enum KSPROPERTY_UAMIDIPORT : ULONG {
    KSPROPERTY_UAMIDIPORT_OUTPUT_COUNT = 0, // get: ULONG raw output ports
    KSPROPERTY_UAMIDIPORT_INPUT_COUNT = 1,  // get: ULONG raw input ports
    KSPROPERTY_UAMIDIPORT_EVENT = 2,        // set: UaNotifyEvent
    KSPROPERTY_UAMIDIPORT_EVENT_CLEAR = 3,  // set: ULONG, not read
    KSPROPERTY_UAMIDIPORT_OPEN_OUTPUT = 4,  // set: ULONG port
    KSPROPERTY_UAMIDIPORT_OPEN_INPUT = 5,   // set: ULONG port
    KSPROPERTY_UAMIDIPORT_CLOSE_OUTPUT = 6, // set: ULONG port
    KSPROPERTY_UAMIDIPORT_CLOSE_INPUT = 7,  // set: ULONG port
    KSPROPERTY_UAMIDIPORT_CLOSE_ALL = 8,    // set: ULONG, not read
    KSPROPERTY_UAMIDIPORT_OPEN_OUTPUTS = 9, // get: ULONG mask of open output ports
    KSPROPERTY_UAMIDIPORT_OPEN_INPUTS = 10, // get: ULONG mask of open input ports
    KSPROPERTY_UAMIDIPORT_INPUT_READY = 11, // get: ULONG mask of ports with a message to read
    KSPROPERTY_UAMIDIPORT_READ = 12,        // get (UaMidiPortReadRequest): UaMidiPortReadResult
    KSPROPERTY_UAMIDIPORT_WRITE = 13,       // set: UaMidiPortWrite
};

// Raw ports counted per direction.
constexpr ULONG UaMidiPortMaxPorts = 32;
// Buffers a port holds for the device at once.
constexpr ULONG UaMidiPortWriteSlots = 16;
// A READ copies at most this many bytes.
constexpr ULONG UaMidiPortReadLimit = 4096;

// Addresses are 8-byte fields; a 32-bit client's pointer is the low half.
struct UaMidiPortWrite {
    ULONG Port;
    ULONG Reserved1;
    ULONG64 Buffer;
    ULONG Length;
    ULONG Reserved2;
};
static_assert(sizeof(UaMidiPortWrite) == 24 && offsetof(UaMidiPortWrite, Buffer) == 8 &&
              offsetof(UaMidiPortWrite, Length) == 16);

struct UaMidiPortReadRequest {
    KSPROPERTY Property;
    ULONG Port;
    ULONG Reserved1;
    ULONG64 Buffer;
    ULONG Length;
    ULONG Reserved2;
};
static_assert(sizeof(UaMidiPortReadRequest) == 48 && offsetof(UaMidiPortReadRequest, Port) == 24 &&
              offsetof(UaMidiPortReadRequest, Buffer) == 32 &&
              offsetof(UaMidiPortReadRequest, Length) == 40);

struct UaMidiPortReadResult {
    ULONG64 Time;   // the message's arrival, 100-ns units of the performance counter
    ULONG Bytes;    // copied into the buffer
    ULONG Complete; // 1: a short message whole; 0: a part of a System Exclusive message
};
static_assert(sizeof(UaMidiPortReadResult) == 16);
