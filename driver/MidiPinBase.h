// The common part of the MIDI streaming pins: the KSPIN, the event format the pin speaks (kernel
// MIDI stream events or DirectMusic events, chosen by the connection format at creation), the
// port it serves and its stream client of the MIDI client manager, which exists from ACQUIRE
// (coming from STOP) to STOP. Also the format routines both pins share.
#pragma once

#include "driver/KsFilterBase.h"
#include "driver/midi/MidiStreamClient.h"
#include "platform/ks/Ks.h"

#include <atomic>

class KsDeviceContext;

class MidiPinBase : public KsPinContext {
public:
    enum EventFormat : ULONG {
        MusicEvents = 0,       // KSMUSICFORMAT
        DirectMusicEvents = 1, // DMUS_EVENTHEADER
    };
    static constexpr ULONG IntersectionBytes = 64;

    MidiPinBase(PKSPIN pin, ULONG eventFormat) : pin(pin), eventFormat(eventFormat) {}

    // A client exists and runs.
    bool IsClientRunning() override;
    virtual bool HasClient();

    PKSPIN Pin() const { return pin; }
    ULONG Format() const { return eventFormat; }
    ULONG Port() const { return port; }

    // Success for a connection format of sub-format MIDI or DirectMusic, else STATUS_NO_MATCH.
    static NTSTATUS DispatchSetDataFormat(PKSPIN pin, PKSDATAFORMAT oldFormat,
                                          PKSMULTIPLE_ITEM oldAttributeList,
                                          const KSDATARANGE* dataRange,
                                          const KSATTRIBUTE_LIST* attributeRange);
    // A copy of the first 64 bytes of the caller's range, which must be of music or have no
    // specifier (STATUS_INVALID_PARAMETER otherwise).
    static NTSTATUS IntersectDataFormat(PVOID context, PIRP irp, PKSP_PIN pinRequest,
                                        PKSDATARANGE dataRange, PKSDATARANGE matchingDataRange,
                                        ULONG dataBufferSize, PVOID data, PULONG dataSize);
    // The event format a connection format asks for.
    static ULONG EventFormatOf(const KSDATAFORMAT* format);
    // Whether the device context is missing or beyond the started state.
    static bool DeviceGone(KsDeviceContext* context);
    // A pin may be created while its device is started and its context in the started state.
    static bool MayCreate(PKSPIN pin);
    // Adds a new pin context to the pin's bag (deleting it when the bag refuses), makes it the
    // pin's context and counts the pin on its filter.
    static NTSTATUS Install(PKSPIN pin, MidiPinBase* self);
    // The context of the pin's filter (null without one).
    static KsFilterBase* FilterOf(PKSPIN pin);
    // The factory's port of the direction (NoMidiPort without a factory context).
    static ULONG FactoryPort(PKSPIN pin, bool input);

protected:
    // The client as the pin's callers see it: read at DISPATCH_LEVEL by processing and the owner
    // slots while state changes replace it.
    MidiStreamClient* LoadClient() const;
    void StoreClient(MidiStreamClient* stream);
    // Spins until the interlocked count of users of the client falls to 0 (they hold no lock
    // and finish promptly); PASSIVE_LEVEL.
    static void WaitUntilIdle(const LONG& users);

    // Whether the pin is in RUN as far as its processing, drains and owner slots go: cleared by
    // a state change before it waits for them to let go of the frames and the client.
    std::atomic<bool> active{false};
    PKSPIN pin;
    ULONG eventFormat;
    ULONG port = 0xFFFFFFFF;
    MidiStreamClient* client = nullptr;
};
