// What the KS test driver (a shared object the PnP manager loads, or code linked into a fuzz
// target or benchmark) declares and what its tests read and steer: its GUIDs and property ids,
// the log of its dispatch calls, its counters and its switches.
//
// The driver has one static filter (the "control" filter: property, node and event tests,
// parked requests) and, from every start, a factory "Streamer" (KSCREATE_ITEM_FREEONSTOP) whose
// filter has a render pin (0), a capture pin (1, which does not initiate processing), a bridge
// (2) and a pin whose range has wildcards (3). Process clones every frame at the leading edge.
// While running, a streaming pin's 1-ms timer plays the device: it consumes (render) or fills
// (capture) BytesPerMs bytes of its clones, deleting each clone whose frame is done, and asks for
// processing (asynchronously) once it has no clone left.
#pragma once

#include "platform/ks/Ks.h"

inline constexpr GUID kKsTestControlGuid = {
    0x2B5C0A11, 0x7E41, 0x4D2A, {0x93, 0x1C, 0x55, 0x0E, 0x6A, 0x12, 0x90, 0x3F}};
inline constexpr GUID kKsTestControlCategory = {
    0x2B5C0A12, 0x7E41, 0x4D2A, {0x93, 0x1C, 0x55, 0x0E, 0x6A, 0x12, 0x90, 0x3F}};
inline constexpr GUID kKsTestStreamCategoryA = {
    0x2B5C0A13, 0x7E41, 0x4D2A, {0x93, 0x1C, 0x55, 0x0E, 0x6A, 0x12, 0x90, 0x3F}};
inline constexpr GUID kKsTestStreamCategoryB = {
    0x2B5C0A14, 0x7E41, 0x4D2A, {0x93, 0x1C, 0x55, 0x0E, 0x6A, 0x12, 0x90, 0x3F}};
inline constexpr GUID kKsTestPropertySet = {
    0x2B5C0A20, 0x7E41, 0x4D2A, {0x93, 0x1C, 0x55, 0x0E, 0x6A, 0x12, 0x90, 0x3F}};
inline constexpr GUID kKsTestNodeSet = {
    0x2B5C0A21, 0x7E41, 0x4D2A, {0x93, 0x1C, 0x55, 0x0E, 0x6A, 0x12, 0x90, 0x3F}};
inline constexpr GUID kKsTestEventSet = {
    0x2B5C0A22, 0x7E41, 0x4D2A, {0x93, 0x1C, 0x55, 0x0E, 0x6A, 0x12, 0x90, 0x3F}};
inline constexpr GUID kKsTestPinSet = {
    0x2B5C0A23, 0x7E41, 0x4D2A, {0x93, 0x1C, 0x55, 0x0E, 0x6A, 0x12, 0x90, 0x3F}};

inline constexpr char16_t kKsTestStreamerReference[] = u"Streamer";
inline constexpr char16_t kKsTestHardwareId[] = u"ROOT\\KSTEST";

// Items of kKsTestPropertySet on the control filter.
enum KsTestProperty : ULONG {
    kKsTestValue = 0,    // get, set: a ULONG of the filter (MinData 4)
    kKsTestSized = 1,    // get: echoes the 8 request bytes after the KSPROPERTY (32 / 8)
    kKsTestGetOnly = 2,  // get: 0x1234 (MinData 4)
    kKsTestPark = 3,     // get: parks the request (MinData 16) with KsCancelRoutine
    kKsTestRelease = 4,  // set: completes the oldest parked request with these 16 bytes
    kKsTestParkOwn = 5,  // get: parks the request with the driver's own cancel routine
    kKsTestBlock = 6,    // get: waits for BlockGate while BlockArmed; answers the callers inside
    kKsTestBlockSet = 7, // set: as kKsTestBlock
};
// Item 0 of kKsTestNodeSet answers 100 + the node id; item 0 of kKsTestPinSet 1000 + the pin id.
// Event 0 of kKsTestEventSet is enabled with the layer's default handling.

struct KsTestCall {
    char name[24];
    UCHAR irql;
    ULONG a;
    ULONG b;
    ULONG c;
};

constexpr ULONG kKsTestNoRefusal = 0xFFFFFFFF;
constexpr ULONG kKsTestRenderLogBytes = 1 << 20;

struct KsTestDriverState {
    // Device, filter and pin dispatch calls, oldest first.
    LONG callCount;
    KsTestCall calls[1024];

    LONG openFilters;     // control and streaming filters open
    LONG processCalls[4]; // per pin id
    UCHAR processIrql;    // the IRQL of the last Process call
    LONG clonesMade;
    LONG cancelCallbacks; // clones' cancel callbacks
    LONG driverCancels;   // the driver's own cancel routine
    LONG blockedNow;
    LONG maxBlocked;
    LONG filterContextNull;  // filter and pin creates that found Context null
    LONG handlerCalls;       // property handlers of the control filter, its nodes and the pins
    LONG last32Bit;          // IoIs32bitProcess of the last control-filter request
    PKSFILTER controlFilter; // the last control filter made
    PKSPIN pins[4];          // the last pin made of each id

    // Switches.
    LONG leaveParked;          // a control filter leaves its parked requests when it closes
    LONG failFilterCreate;     // a control filter's create fails (after adding to its bag)
    ULONG refuseState;         // SetDeviceState refuses moves to this state
    LONG attemptDuringProcess; // the first Process call takes one frame and asks for more
    LONG holdBackClones;       // finished clones are deleted in pairs, the newer first
    ULONG bytesPerMs;          // the device's rate, per streaming pin
    LONG blockArmed;
    KEVENT blockGate;

    // What the render pins consumed, in order, and the capture pins produced.
    ULONG rendered;
    UCHAR renderLog[kKsTestRenderLogBytes];
    ULONGLONG captured;
};

// The byte a capture pin writes at stream position `position`.
inline UCHAR KsTestCaptureByte(ULONGLONG position) {
    return static_cast<UCHAR>(position * 7 + 3);
}

// The driver's entry, and its state (cleared and its event made new when `reset`).
NTSTATUS KsTestDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath);
KsTestDriverState* KsTestDriverStateOf(bool reset);

// The module's exported form of KsTestDriverStateOf.
using KsTestDriverStateFunction = KsTestDriverState* (*)(bool reset);
