// What a faulty or hostile device sends on its status interrupt endpoint: reports of any length,
// status and content where the runtime expects the 32-byte report whose byte 8 names the rate
// (transport mode 5). A high-speed Tavrin with the interrupt endpoint is plugged once; its
// interrupt IN data is the input's, nothing else. Each input is a run of reports given as the
// status reader asks; a report that stops the reader has it started again for the next input,
// as each configuration of the device does.
//
// Input: entries of a length choice, a status choice, the rate byte's choice and a fill byte.
// Checked: no read outside the reader's buffer (AddressSanitizer), the rate the device is told
// and the one the runtime reports are rates a report can name, the reader reads nothing more once
// a full report or a failed transfer has stopped it, and a reader stopped and started again leaves
// nothing behind (per-input leak checking).
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzDevice.h"
#include "fuzz/FuzzRequests.h"
#include "platform/nt/Sim.h"
#include "sim/usb/UsbBus.h"
#include "tests/driver/runtime/RuntimeDoubles.h"

#include <chrono>
#include <cstdlib>
#include <deque>
#include <memory>

using namespace FuzzDeviceSim;

namespace {

constexpr ULONG kMaxReports = 16;
constexpr ULONG kReportBytes = 32;

struct Report {
    std::vector<UCHAR> bytes;
    USBD_STATUS status;
};

bool IsReportedRate(ULONG rate) {
    return rate == 44100 || rate == 48000 || rate == 96000;
}

struct Rig : FuzzRuntime {
    Rig() : FuzzRuntime(Config()) {
        hidEndpoint = device->Tavrin().Layout().hidEndpoint;
        device->bulkIn = [this](UCHAR endpoint, UCHAR* data, ULONG capacity) {
            return Answer(endpoint, data, capacity);
        };
        Start(5, layout.Config(0, false, 2));
        readerRunning = true;
    }

    static TavrinSim::TavrinConfig Config() {
        TavrinSim::TavrinConfig config = TavrinSim::TavrinConfig::HighSpeed();
        config.rates = {48000, 96000};
        config.hidInterrupt = true;
        return config;
    }

    std::optional<UsbTransferResult> Answer(UCHAR endpoint, UCHAR* data, ULONG capacity) {
        if (endpoint != hidEndpoint)
            return std::nullopt;
        if (reports.empty())
            return UsbTransferResult{UsbAnswer::NoAnswer, USBD_STATUS_PENDING, 0};
        Report& report = reports.front();
        const ULONG length = std::min<ULONG>(capacity, static_cast<ULONG>(report.bytes.size()));
        std::copy_n(report.bytes.begin(), length, data);
        const USBD_STATUS status = report.status;
        reports.pop_front();
        // A full report stops the reader, and so does a failed transfer: the stack reports any
        // failure of the device as one that ends a reader.
        if (!USBD_SUCCESS(status) || length == kReportBytes)
            readerEnds = true;
        return UsbTransferResult{UsbAnswer::Ack, status, length};
    }

    void Settle(ULONG ms) { NtSim::Advance(std::chrono::milliseconds(ms)); }

    UCHAR hidEndpoint = 0;
    bool readerRunning = false;
    std::deque<Report> reports;
    bool readerEnds = false;
};

// Kept for the whole run: its kernel threads outlive any exit-time destruction.
Rig* rig = nullptr;

Report ReadReport(FuzzReader& input) {
    // Lengths: the report's own, a byte's worth (up to the endpoint's room), none.
    const BYTE lengthChoice = input.Byte();
    const ULONG length = lengthChoice % 4 == 3   ? 0
                         : lengthChoice % 4 != 0 ? kReportBytes
                                                 : lengthChoice >> 2;
    // Mostly success; otherwise a failure that a device can cause.
    static constexpr USBD_STATUS kFailures[] = {USBD_STATUS_STALL_PID, USBD_STATUS_DATA_OVERRUN,
                                                USBD_STATUS_DEV_NOT_RESPONDING};
    const BYTE statusChoice = input.Byte();
    const USBD_STATUS status =
        statusChoice % 8 < std::size(kFailures) ? kFailures[statusChoice % 8] : USBD_STATUS_SUCCESS;
    static constexpr UCHAR kRates[] = {44, 48, 96, 0, 88, 192};
    const BYTE rateChoice = input.Byte();
    const UCHAR rate = rateChoice % 8 < std::size(kRates) ? kRates[rateChoice % 8] : rateChoice;
    const BYTE fill = input.Byte();
    Report report{std::vector<UCHAR>(length), status};
    for (ULONG i = 0; i < length; ++i)
        report.bytes[i] = i == 8 ? rate : static_cast<UCHAR>(fill + i);
    return report;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PrepareRuntimeKernel();
    rig = new Rig;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const BYTE* data, size_t size) {
    // A report stopped the reader: it starts again, as it does at each configuration.
    if (!rig->readerRunning) {
        rig->runtime->StartStatusInterrupt();
        rig->readerRunning = true;
    }
    rig->device->Tavrin().ClearRequests();
    rig->readerEnds = false;
    rig->runtimeDevice.options.clear();
    FuzzReader input(data, size);
    while (!input.Empty() && rig->reports.size() < kMaxReports)
        rig->reports.push_back(ReadReport(input));
    rig->device->DataReady();
    for (ULONG ms = 0; ms < 2 * kMaxReports && !rig->reports.empty() && !rig->readerEnds; ++ms)
        rig->Settle(1);
    if (rig->readerEnds) {
        // The reader stops (a full report's work item stops it): what is left is never read.
        rig->Settle(2);
        const size_t left = rig->reports.size();
        rig->device->DataReady();
        rig->Settle(3);
        FUZZ_CHECK(rig->reports.size() == left);
        rig->readerRunning = false;
    }
    rig->reports.clear();
    for (ULONG option : rig->runtimeDevice.options)
        FUZZ_CHECK(option == 0 || IsReportedRate(option));
    ULONG rate = 0;
    bool valid = false;
    FUZZ_CHECK(NT_SUCCESS(rig->runtime->QueryDeviceRate(&rate, &valid)));
    FUZZ_CHECK(!valid || IsReportedRate(rate));
    return 0;
}
