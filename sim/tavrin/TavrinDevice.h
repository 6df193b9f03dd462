// The simulated Tavrin: a USB device on the simulated bus, driven by its own descriptor set.
//
// Model. The device answers the default control pipe from its descriptors and a table of class
// requests: standard requests (descriptors, configuration, interface settings), the sampling
// frequency of its streaming endpoints (Audio 1.0) or of its clock source (Audio 2.0), and the
// canned answers of the driver's device-query modes. Its sample clock (the nominal rate of the
// last accepted SET_CUR, drifted by the config's ppm) ticks per bus interval: the ticks drain
// the playback FIFO that OUT packets fill, size and fill the capture packets, and give the
// feedback value. Every OUT packet goes to the OUT log, every control request to the request
// log, every MIDI OUT transfer to the MIDI log. The config's faults bend these answers.
//
// The bus calls the device from one thread at a time; tests read and steer it from any thread.
#pragma once

#include "sim/tavrin/CaptureSource.h"
#include "sim/tavrin/DeviceClock.h"
#include "sim/tavrin/DeviceFifo.h"
#include "sim/tavrin/MidiPort.h"
#include "sim/tavrin/OutLog.h"
#include "sim/tavrin/TavrinDescriptors.h"
#include "sim/usb/UsbDevice.h"

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

namespace TavrinSim {

struct ControlRecord {
    LONGLONG time;
    ULONG frame;
    UsbSim::UsbSetup setup;
    std::vector<UCHAR> data; // OUT: the host's bytes; IN: the answer
    UsbSim::UsbAnswer answer;
};

// A scripted answer to a class request addressed to an interface: matched on bmRequestType,
// bRequest, wValue and wIndex; an IN request gets `bytes` (cut to wLength), an OUT one is taken.
struct ScriptedRequest {
    UCHAR bmRequestType;
    UCHAR bRequest;
    USHORT wValue;
    USHORT wIndex;
    std::vector<UCHAR> bytes;
    UsbSim::UsbAnswer answer = UsbSim::UsbAnswer::Ack;
};

class TavrinDevice final : public UsbSim::UsbDevice {
public:
    explicit TavrinDevice(TavrinConfig config = TavrinConfig::Product());
    ~TavrinDevice() override;

    void Attach(UsbSim::UsbDeviceSite* site) override;
    bool IsHighSpeed() const override { return config_.highSpeed; }
    const std::vector<UCHAR>& DeviceDescriptor() const override { return set_.device; }
    const std::vector<UCHAR>* Configuration(UCHAR value) const override;
    UsbSim::UsbControlResult Control(const UsbSim::UsbSetup& setup, UCHAR* data,
                                     const UsbSim::UsbBusTime& at) override;
    void StartOfFrame(const UsbSim::UsbBusTime& at) override;
    UsbSim::UsbPacketResult IsoOut(UCHAR endpoint, const UCHAR* data, ULONG length,
                                   const UsbSim::UsbBusTime& at) override;
    UsbSim::UsbPacketResult IsoIn(UCHAR endpoint, UCHAR* data, ULONG capacity,
                                  const UsbSim::UsbBusTime& at) override;
    UsbSim::UsbTransferResult BulkOut(UCHAR endpoint, const UCHAR* data, ULONG length,
                                      const UsbSim::UsbBusTime& at) override;
    UsbSim::UsbTransferResult BulkIn(UCHAR endpoint, UCHAR* data, ULONG capacity,
                                     const UsbSim::UsbBusTime& at) override;

    const TavrinConfig& Config() const { return config_; }
    const TavrinDescriptorSet& Descriptors() const { return set_; }
    const TavrinLayout& Layout() const { return set_.layout; }
    SampleFormat PlaybackFormat() const;

    OutLog& Log() { return log_; }
    MidiPort& Midi() { return midi_; }
    std::vector<ControlRecord> Requests() const;
    void ClearRequests();
    // Class-interface requests answered from the script (before the device's own table); a
    // later entry for the same request replaces the earlier one.
    void Script(ScriptedRequest request);

    bool Attached() const { return site_.load() != nullptr; }
    UCHAR ActiveConfiguration() const;
    UCHAR ActiveSetting(UCHAR interface) const;
    // The clock's nominal rate, and the last rate accepted on an endpoint (0: none).
    ULONG SampleRate() const;
    ULONG EndpointRate(UCHAR endpoint) const;
    ULONG FeedbackValue() const;
    void SetDrift(double ppm);
    DeviceFifo Fifo() const;
    // Capture stream k: frames sent so far and the pattern's value at a frame.
    ULONG64 CaptureFramesSent(size_t k) const;
    LONG ExpectedCapture(size_t k, UCHAR channel, ULONG64 frame) const;

    // MIDI IN data for the host: whole or partial packets, or an error for one transfer.
    void InjectMidiIn(std::vector<UCHAR> bytes);
    void InjectMidiInError(USBD_STATUS status);

    void SetFaults(TavrinFaults faults);
    ULONG DescriptorReads() const;

private:
    using Answer = UsbSim::UsbControlResult;
    struct ClassHandler;
    static const ClassHandler kClassHandlers[];

    Answer Standard(const UsbSim::UsbSetup& setup, UCHAR* data);
    Answer GetDescriptor(const UsbSim::UsbSetup& setup, UCHAR* data);
    Answer SetInterface(UCHAR interface, UCHAR setting);
    Answer Endpoint(const UsbSim::UsbSetup& setup, UCHAR* data);
    Answer SetClockRate(const UsbSim::UsbSetup& setup, UCHAR* data);
    Answer GetClockRate(const UsbSim::UsbSetup& setup, UCHAR* data);
    Answer GetClockValid(const UsbSim::UsbSetup& setup, UCHAR* data);
    Answer SetClockSelector(const UsbSim::UsbSetup& setup, UCHAR* data);
    Answer GetClockSelector(const UsbSim::UsbSetup& setup, UCHAR* data);
    Answer GetStatusBlock(const UsbSim::UsbSetup& setup, UCHAR* data);
    Answer StartStatusReports(const UsbSim::UsbSetup& setup, UCHAR* data);
    const ScriptedRequest* FindScripted(const UsbSim::UsbSetup& setup) const;

    bool RateSupported(ULONG rate) const;
    void SetRate(ULONG rate);
    const PacketFault* FindPacketFault(UCHAR endpoint, ULONG frame) const;
    int CaptureIndex(UCHAR endpoint) const;
    void NotifyDataReady();

    const TavrinConfig config_;
    const TavrinDescriptorSet set_;
    // Per configuration value: the settings of each interface number.
    std::map<UCHAR, std::map<UCHAR, UCHAR>> settings_;

    std::atomic<UsbSim::UsbDeviceSite*> site_{nullptr};
    mutable std::recursive_mutex lock_;
    TavrinFaults faults_;
    ULONG descriptorReads_ = 0;
    std::vector<ControlRecord> requests_;
    std::vector<ScriptedRequest> script_;
    UCHAR configuration_ = 0;
    std::map<UCHAR, UCHAR> active_; // interface → setting
    DeviceClock clock_;
    std::map<UCHAR, ULONG> endpointRates_;
    UCHAR clockSelector_ = 1;
    DeviceFifo fifo_;
    std::optional<ULONG64> drainedTo_; // playback: intervals before this one are drained
    std::vector<CaptureSource> captures_;
    std::vector<std::optional<ULONG64>> tickedTo_; // capture: intervals before this one ticked
    std::deque<std::vector<UCHAR>> statusReports_;
    OutLog log_;
    MidiPort midi_;
};

} // namespace TavrinSim
