// The context of every audio and MIDI filter: the KSFILTER, the number of pins created on it, and
// its capture and render pins in two lists that one spin lock guards. Also the base of the pin
// contexts those lists hold, and the attachment of a factory's context to the factory.
#pragma once

#include "driver/KsObject.h"
#include "platform/ks/Ks.h"

#include <atomic>

// What a filter asks of the pins on its lists; the context of every audio and MIDI pin.
class KsPinContext : public KsObject {
public:
    // The pin's stream client exists and runs.
    virtual bool IsClientRunning() = 0;
};

class KsFilterBase : public KsObject {
public:
    explicit KsFilterBase(PKSFILTER filter);
    ~KsFilterBase() override;

    PKSFILTER Filter() const { return filter; }
    // Pin create and close.
    void CountPin() { pinCount.fetch_add(1); }
    void UncountPin() { pinCount.fetch_sub(1); }
    LONG PinCount() const { return pinCount.load(); }

    // The pin's context must be a KsPinContext while it is listed. STATUS_INSUFFICIENT_RESOURCES
    // without memory for the node.
    NTSTATUS AddCapturePin(PKSPIN pin) { return Add(&capturePins, pin); }
    NTSTATUS AddRenderPin(PKSPIN pin) { return Add(&renderPins, pin); }
    void RemoveCapturePin(PKSPIN pin) { Remove(&capturePins, pin); }
    void RemoveRenderPin(PKSPIN pin) { Remove(&renderPins, pin); }
    // Some listed pin's client runs.
    bool AnyPinRunning();
    // Whether the pin is on the capture-pin list. When it is, `whileListed` (if any) runs on it
    // under the filter's lock, so that a close, which takes the pin off the list under that lock
    // first, sees what it did.
    using PinVisitor = void (*)(PKSPIN pin, PVOID context);
    bool HasCapturePin(PKSPIN pin, PinVisitor whileListed = nullptr, PVOID context = nullptr);

private:
    struct PinNode {
        PinNode* next;
        PKSPIN pin;
    };

    NTSTATUS Add(PinNode** list, PKSPIN pin);
    void Remove(PinNode** list, PKSPIN pin);
    static void FreeList(PinNode* node);

    PKSFILTER filter;
    std::atomic<LONG> pinCount{0};
    PinNode* capturePins = nullptr;
    PinNode* renderPins = nullptr;
    KSPIN_LOCK lock;
};

// Adds `context` to the factory's object bag (freed with DeleteKsObject) and makes it the
// factory's context, under the device mutex. STATUS_UNSUCCESSFUL when the bag refuses; the caller
// then still owns the context.
NTSTATUS AttachToObjectBag(PKSFILTERFACTORY factory, KsObject* context);
