// The render streaming pin of an audio endpoint (and, as pin 1 of a digital output, its S/PDIF
// pass-through pin). Frames flow without a copy: the pin clones the frame at the leading edge,
// hands the client at most the engine's largest transfer straight from the frame, and completes
// the frame by deleting the clone once all its bytes have been written. At most one transfer is
// outstanding; the client's ProcessPeriod report ends it.
#pragma once

#include "driver/AudioPinBase.h"

class PinStreamClient;

class AudioRenderPin final : public AudioPinBase {
public:
    static const KSPIN_DISPATCH Dispatch;

    AudioRenderPin(PKSPIN pin, KsDeviceContext* context) : AudioPinBase(pin, context) {}

    static NTSTATUS DispatchCreate(PKSPIN pin, PIRP irp);

    NTSTATUS Process() override;
    void Reset() override;
    void FlushClones();
    NTSTATUS SetDeviceState(KSSTATE to, KSSTATE from) override;
    HRESULT FormatChanged();

    // KsPinContext and AudioPinBase
    bool IsClientRunning() override;
    bool IsCapture() override { return false; }
    bool HasClient() override;
    void SetChannelOffset(ULONG first) override;

    // StreamClientListener
    void ProcessPeriod(StreamClient* client) override;
    void FormatChanged(StreamClient* client, LONG generation) override;
    void StatusChanged(StreamClient* client, ULONG bits) override;

    bool IsPassThrough() const { return passThrough; }
    LONG Outstanding() const { return outstanding.load(); }

private:
    NTSTATUS Attach() override;
    void Detach() override;
    NTSTATUS SelectRate();
    // `bytes` of the current clone are written: the clone goes (completing its frame) once none
    // is left, and the play offset moves on. Lock held.
    void FinishTransfer(ULONG bytes);
    void FlushClonesLocked();

    PinStreamClient* client = nullptr;
    std::atomic<LONG> outstanding{0};
    std::atomic<LONG> cloneRemaining{0};
    void* transferBuffer = nullptr; // the client's one buffer pointer
    bool passThrough = false;
};
