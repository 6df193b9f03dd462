// The USB audio device as the rest of the driver sees it: its 56 operations, in slot order, over
// the USB device runtime, its streaming engine and its MIDI engine.
//
// Model. The device holds no USB logic: every operation forwards to the runtime that the product
// subclass embeds and hands out through the two GetRuntime slots. What the base adds is the
// product's data (stream and MIDI layouts, latency table, clock source), the configuration step
// that follows the runtime's (clock source, rate, MIDI port names, the listener told), the
// generation bookkeeping of applied configurations, and the clock sync state, polled by a 750-ms
// timer while an external clock is selected. The device context owns it, starts, configures and
// stops it, and is its listener.
//
// Applying a stream or MIDI configuration holds the device's spin lock, so the engines receive it
// at DISPATCH_LEVEL; the listener is told afterwards, without the lock. The sync update is guarded
// by an interlocked busy flag.
#pragma once

#include "driver/KernelAllocated.h"
#include "driver/UsbAudioDeviceListener.h"
#include "driver/UsbAudioProtocol.h"
#include "driver/runtime/IRuntimeDevice.h"
#include "driver/runtime/PeriodicTimer.h"
#include "driver/runtime/UsbDeviceRuntime.h"
#include "platform/nt/PnpTypes.h"

#include <atomic>

constexpr ULONG ProductLayoutCount = 3;
constexpr ULONG DeviceKeyPathChars = 256;
constexpr ULONG MidiPortNameChars = 256;

class UsbAudioDevice : public KernelAllocated, public IRuntimeDevice {
public:
    static constexpr ULONG SyncPeriodMs = 750;
    static constexpr ULONG MaxPacketFrames = 64;
    static constexpr ULONG InternalClock = 0;
    // SetState arguments, the device context's states that stop the device.
    static constexpr ULONG StateFailedStart = 0;
    static constexpr ULONG StateStopped = 5;
    static constexpr ULONG StateSurpriseRemoved = 6;
    static constexpr ULONG StatePoweredDown = 8;

    // owner: the device context; keyPath: the registry key of the device's settings (at most 256
    // characters are kept).
    UsbAudioDevice(IDeviceContext* owner, const WCHAR* keyPath);
    // Stops the sync timer.
    virtual ~UsbAudioDevice();
    UsbAudioDevice(const UsbAudioDevice&) = delete;
    UsbAudioDevice& operator=(const UsbAudioDevice&) = delete;

    // 0
    virtual void SetListener(UsbAudioDeviceListener* listener);
    // 1: the runtime's Start (loads the per-device setting).
    virtual NTSTATUS Start(PCM_RESOURCE_LIST resources);
    // 2: the runtime's configuration, then the clock source, the rate, the MIDI port names and
    // the listener's OnRequestEvent. The product's override applies its layouts first.
    virtual NTSTATUS Configure();
    // 3: the runtime's Stop with the state; the sync timer stops; not started any more.
    virtual void SetState(ULONG state);
    // 4: set by a successful Configure, cleared by SetState.
    virtual BOOLEAN IsStarted();
    // 5
    virtual void GetAudioCounts(ULONG* first, ULONG* second);
    // 6: one MIDI port each way.
    void GetMidiPortCounts(ULONG* inputs, ULONG* outputs) override;
    // 7: the engine's configuration.
    virtual NTSTATUS GetStreamConfig(StreamConfig* config);
    // 8: the MIDI engine's port list.
    virtual void GetMidiPortList(MidiConfig* config);
    // 9: the interrupt time in 100-ns units.
    virtual ULONG64 GetInterruptTime();
    // 10
    virtual const WCHAR* GetHardwareId() = 0;
    // 11, 12: idVendor and idProduct of the device descriptor.
    virtual USHORT GetVendorId();
    virtual USHORT GetProductId();
    // 13, 14: the function name of the device's product ID.
    virtual const WCHAR* GetProductNameW();
    virtual const char* GetProductNameA();
    // 15, 16: the function's product words.
    virtual ULONG GetProductValueA();
    virtual ULONG GetProductValueB();
    // 17: the runtime's latencies for the rate, plus the latency table's part and the buffer.
    virtual NTSTATUS GetLatencies(ULONG rate, ULONG bufferFrames, ULONG* input, ULONG* output);
    // 18, 19: the transport's lateness allowance in frames (the per-device setting).
    virtual ULONG GetTransferDelay();
    virtual void SetTransferDelay(ULONG frames);
    // 20: {0, source count, selected source}.
    virtual NTSTATUS GetClockSourceState(UaClockSourceState* state);
    // 21: source 0 only; four zero words.
    virtual NTSTATUS GetClockSourceInfo(ULONG index, UaClockSourceInfo* info);
    // 22: the selected source is not the internal clock.
    BOOLEAN HasExternalClock() override;
    // 23: fills the clock-source list; returns the selected source.
    virtual ULONG GetClockSources(UaClockSources* sources) = 0;
    // 24
    virtual NTSTATUS SetClockSource(ULONG source) = 0;
    // 25: the sync state after an update (1 in sync, 2 the device runs at another configured
    // rate, 0 its clock is not valid).
    virtual ULONG GetSyncState();
    // 26: the last sync state, not updated.
    virtual ULONG GetStatusWord();
    // 27: the runtime's sample rate.
    virtual ULONG GetSampleRate();
    // 28: the engine's rate index; the configuration's generation out.
    ULONG GetRateIndex(LONG* generation) override;
    // 29
    virtual BOOLEAN IsRateSupported(ULONG rate);
    // 30: the index of the configured rate nearest to `rate`; the configuration's generation out.
    ULONG FindNearestRate(ULONG rate, LONG* generation) override;
    // 31: the buffer granularity of a rate index of the configuration.
    virtual ULONG GetBufferGranularity(ULONG rateIndex);
    // 32
    virtual ULONG GetMaxPacketFrames();
    // 33: the runtime's firmware version in format 1.
    virtual NTSTATUS GetFirmwareVersion(ULONG* major, ULONG* minor, ULONG* build, ULONG* fourth);
    // 34, 35: the runtime's pass-through class requests.
    virtual NTSTATUS ControlRequestIn(void* request, void* buffer);
    virtual NTSTATUS ControlRequestOut(void* request, void* buffer);
    // 36, 37: not supported (STATUS_UNSUCCESSFUL).
    NTSTATUS SetDeviceOption(ULONG value) override;
    virtual NTSTATUS PrepareRateChange(ULONG value);
    // 38: a flag that nothing sets.
    virtual BOOLEAN GetBlockFlag();
    // 39: the device runs at USB high speed.
    virtual BOOLEAN IsHighSpeed();
    // 40: E_FAIL.
    virtual HRESULT SetTimedOption(BOOLEAN flag, ULONG value);
    // 41: writes 0; E_NOTIMPL.
    virtual HRESULT GetReservedOption(ULONG* value);
    // 42: 1024 zero bytes (nothing for a null buffer).
    virtual NTSTATUS GetBlock1024(void* buffer);
    // 43, 44: the cells of the record's rows and columns from and to the routing matrix.
    virtual NTSTATUS GetMixerCells(UaMixerMatrix* record);
    virtual NTSTATUS SetMixerCells(const UaMixerMatrix* record);
    // 45, 46: the engine's peaks, read and cleared.
    virtual NTSTATUS GetInputPeaks(ULONG* peaks);
    virtual NTSTATUS GetOutputPeaks(ULONG* peaks);
    // 47, 48: the engine's keep-streaming flag.
    virtual NTSTATUS GetKeepStreaming(BOOLEAN* keep);
    virtual NTSTATUS SetKeepStreaming(BOOLEAN keep);
    // 49: the stream layout of a product index (0x80070057 and product 0's for an index past the
    // table), or a test's layout.
    virtual HRESULT GetStreamLayout(ULONG productIndex, StreamConfig* layout);
    // 50: the MIDI layout with the index as its generation, or a test's layout.
    virtual HRESULT GetMidiLayout(ULONG productIndex, MidiConfig* layout);
    // 51: gives a configuration of a new generation to the engine (an empty one when its rings
    // cannot be had); 1 when the generation is the one in use, 0x80070057 for more than one rate.
    virtual HRESULT ApplyStreamConfig(const StreamConfig& config);
    // 52: gives the MIDI configuration to the MIDI engine.
    virtual HRESULT ApplyMidiConfig(const MidiConfig& config);
    // 53, 54
    virtual UsbDeviceRuntime* GetRuntime() = 0;
    virtual const UsbDeviceRuntime* GetRuntime() const = 0;
    // 55: the sync update, while an external clock is selected.
    virtual void UpdateSyncIfExternal();

    // IRuntimeDevice
    IDeviceContext* GetDeviceContext() override { return owner; }
    const WCHAR* GetRegistryKeyPath() override { return keyPath; }

    // Called by the device context after a start: success.
    NTSTATUS PostStart() { return STATUS_SUCCESS; }
    // Recomputes the sync state (internal clock: 1).
    void UpdateSyncState();

    // The index of the rate nearest to `rate` in an ascending list: the first for a rate at or
    // below it, the last at or above it, the closer neighbour between two (the lower on a tie);
    // 0 for an empty list.
    static ULONG NearestRateIndex(const ULONG* rates, ULONG count, ULONG rate);

    PeriodicTimer& SyncTimer() { return syncTimer; }
    ULONG SelectedClockSource() const override { return selectedSource.load(); }
    LONG StreamGeneration() const { return generationInUse; }
    LONG MidiGeneration() const { return midiGeneration; }

protected:
    // The function index of the device's product ID (the name and value look-up order).
    ULONG FunctionIndex();
    UsbAudioDeviceListener* Listener() const { return listener.load(); }
    void SelectClockSource(ULONG source) { selectedSource.store(source); }

private:
    static void SyncTimerCallback(PVOID context);
    void NameMidiPorts();
    HRESULT CopyMixerCells(UaMixerMatrix* record, bool toMatrix);

    IDeviceContext* owner;
    LONG generationInUse = -1;
    LONG previousGeneration = -1;
    LONG midiGeneration = -1;
    std::atomic<bool> started{false};
    std::atomic<ULONG> selectedSource{InternalClock};
    BOOLEAN blockFlag = FALSE;
    std::atomic<ULONG> syncBusy{0};
    std::atomic<ULONG> lastSyncState{0};
    std::atomic<ULONG> lastNearestRate{0};
    std::atomic<ULONG> lastDeviceRate{0};
    BOOLEAN lastConfigured = FALSE;
    KSPIN_LOCK lock;
    PeriodicTimer syncTimer;
    std::atomic<UsbAudioDeviceListener*> listener{nullptr};
    WCHAR keyPath[DeviceKeyPathChars + 1] = {};

    // The MIDI layout's port names and the tables it points to.
    WCHAR inputPortName[MidiPortNameChars] = {};
    WCHAR outputPortName[MidiPortNameChars] = {};
    const WCHAR* inputPortNames[1] = {inputPortName};
    const WCHAR* outputPortNames[1] = {outputPortName};
};
