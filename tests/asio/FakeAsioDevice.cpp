/*
 * Plays both neighbours of the driver under test: the device below it and the host above it.
 * Property requests end in one script function that answers from a shared state under its lock,
 * and the host's callbacks record what the driver calls, also from its own threads. The callbacks
 * find their recorder through a static pointer, so one host records at a time. The fixture fills
 * the registry, the client library and the device state before it creates the driver, because
 * creation already discovers the interface. It then clears the logs, so a test sees only its own
 * traffic.
 */
#include "tests/asio/FakeAsioDevice.h"

#include "platform/base/RegistryProcess.h"
#include "sim/service/ClientService.h"

#include <chrono>
#include <cstring>

namespace LumenoTest {

namespace {

template <class T>
bool Answer(BYTE* data, ULONG size, const T& value) {
    // A short buffer fails the request and stays untouched; in a larger one only the first
    // sizeof(T) bytes are written.
    if (size < sizeof(T))
        return false;
    std::memcpy(data, &value, sizeof(T));
    return true;
}

// The scripted device: device-set and ASIO-set requests answered from the state.
bool Serve(FakeDeviceState& d, const Request& r, BYTE* data, ULONG size) {
    // Held for the whole request, since the host's thread and the buffer-switch thread can both be
    // sending.
    std::lock_guard guard(d.lock);
    const bool asio = r.Set() == KSPROPSETID_UsbAudioAsio;
    // Checked before anything else, so a listed id fails for reads and writes alike. The set is
    // part of the key because ids count within their set.
    if (d.failing.contains({asio, r.Id()}))
        return false;
    const bool get = r.Flags() == KSPROPERTY_TYPE_GET;
    const ULONG value = r.DataAt<ULONG>(0);
    if (!asio) {
        switch (r.Id()) {
        case KSPROPERTY_UADEVICE_INFO:
            return Answer(data, size, d.info);
        case KSPROPERTY_UADEVICE_VERSION:
            return Answer(data, size, UaDeviceVersion{{7, 0, 0, 3503, 0}, {1, 2, 3, 0}});
        case KSPROPERTY_UADEVICE_SAMPLE_RATE:
            if (get)
                return Answer(data, size, d.rate);
            // A refused rate leaves the state as it was: with 44100 and 48000 listed, setting
            // 96000 fails and the next read still gives the old rate.
            if (!d.rates.contains(value))
                return false;
            d.rate = value;
            return true;
        case KSPROPERTY_UADEVICE_BUFFER_SIZE:
            if (get)
                return Answer(data, size, d.bufferSize);
            if (!d.legalSizes.contains(value))
                return false;
            d.bufferSize = value;
            return true;
        case KSPROPERTY_UADEVICE_SYNC_STATE:
            return Answer(data, size, d.syncState);
        case KSPROPERTY_UADEVICE_SAMPLE_RATE_STATE:
            return Answer(data, size, UaSampleRateState{1, 1, 0, 0});
        case KSPROPERTY_UADEVICE_SAMPLE_RATE_ENTRY:
            return Answer(data, size, UaSampleRateEntry{1, 0, d.rate});
        // Requests without a script entry succeed and leave the buffer as it is.
        default:
            return true;
        }
    }
    switch (r.Id()) {
    case KSPROPERTY_UAASIO_CLOCK_SOURCES: {
        // A write is refused only when both values are non-zero.
        if (!get)
            return value == 0 || r.DataAt<ULONG>(4) == 0;
        UaClockSources sources{};
        sources.Count = 1;
        sources.Entries[0].IsCurrent = 1;
        std::strcpy(sources.Entries[0].Name, "Internal");
        return Answer(data, size, sources);
    }
    case KSPROPERTY_UAASIO_OUTPUT_READY:
        return !d.outputReadyRefused;
    case KSPROPERTY_UAASIO_STATUS:
        return Answer(data, size, d.status);
    case KSPROPERTY_UAASIO_POSITION:
        return Answer(data, size, UaAsioPosition{d.position, 123456789});
    case KSPROPERTY_UAASIO_INPUT_CHANNEL_NAME:
    case KSPROPERTY_UAASIO_OUTPUT_CHANNEL_NAME: {
        UaAsioChannelName name{};
        // The name ends in a single digit, '1' plus the index: output 3 becomes "Out 4". This
        // gives a digit for indices 0 to 8.
        const std::u16string text =
            (r.Id() == KSPROPERTY_UAASIO_INPUT_CHANNEL_NAME ? u"In " : u"Out ") +
            std::u16string(1, static_cast<char16_t>(u'1' + r.Index()));
        // Copies no terminator; the zero-initialised rest of the name ends the string.
        std::copy(text.begin(), text.end(), name.Name);
        name.Group = 0;
        return Answer(data, size, name);
    }
    case KSPROPERTY_UAASIO_CAN_SAMPLE_RATE:
        return d.rates.contains(value);
    case KSPROPERTY_UAASIO_LATENCIES:
        // The two values differ so that a mix-up shows: a buffer of 512 gives 542 and 552.
        return Answer(data, size, UaAsioLatencies{d.bufferSize + 30, d.bufferSize + 40});
    case KSPROPERTY_UAASIO_BUFFER_SIZE_RANGE:
        return Answer(data, size, UaAsioBufferSizeRange{64, 4096, d.bufferSize, 0});
    default:
        return true;
    }
}

} // namespace

RecordingHost* RecordingHost::s_current = nullptr;

RecordingHost::RecordingHost() {
    // The callbacks have no context argument, so they reach the object through this pointer. A
    // second host would take over the calls of the first.
    s_current = this;
    callbacks = {&BufferSwitch, &RateChanged, &Message, &SwitchTimeInfo};
}

RecordingHost::~RecordingHost() {
    // The callbacks use the pointer without a check, so the driver must have stopped calling
    // before the host goes away.
    s_current = nullptr;
}

std::vector<std::pair<std::int32_t, std::int32_t>> RecordingHost::Messages() {
    std::lock_guard guard(m_lock);
    return m_messages;
}

void RecordingHost::ClearMessages() {
    std::lock_guard guard(m_lock);
    m_messages.clear();
}

std::vector<std::int32_t> RecordingHost::Switches() {
    std::lock_guard guard(m_lock);
    return m_switches;
}

std::vector<std::uint32_t> RecordingHost::TimeFlags() {
    std::lock_guard guard(m_lock);
    return m_timeFlags;
}

bool RecordingHost::WaitSwitches(size_t n) {
    std::unique_lock guard(m_lock);
    // Waits for at least n switches, as the thread may already be past n when the test looks.
    // Returns false after 20 seconds.
    return m_changed.wait_for(guard, std::chrono::seconds(20),
                              [&] { return m_switches.size() >= n; });
}

void RecordingHost::Record(std::int32_t index, const ASIOTime* time) {
    size_t n;
    {
        std::lock_guard guard(m_lock);
        n = m_switches.size();
    }
    // Called without the lock and before the switch is recorded. The hook may therefore block the
    // driver's thread while the test reads the lists, and once WaitSwitches(n) returns, the hook
    // of switch n - 1, counted from 0, is done.
    if (onSwitch)
        onSwitch(n);
    std::lock_guard guard(m_lock);
    m_switches.push_back(index);
    // Only the time-info callback passes a time, so this list can be shorter than the list of
    // switches.
    if (time)
        m_timeFlags.push_back(time->timeInfo.flags);
    m_changed.notify_all();
}

void RecordingHost::BufferSwitch(std::int32_t index, ASIOBool) {
    s_current->Record(index, nullptr);
}

void RecordingHost::RateChanged(ASIOSampleRate) {}

std::int32_t RecordingHost::Message(std::int32_t selector, std::int32_t value, void*, double*) {
    // Answered without being recorded, so Messages() does not show this question.
    if (selector == kAsioSupportsTimeInfo)
        return s_current->timeInfoAnswer;
    {
        std::lock_guard guard(s_current->m_lock);
        s_current->m_messages.emplace_back(selector, value);
    }
    // The lock is released by now, so the hook may call Messages() itself.
    if (s_current->onMessage)
        s_current->onMessage(selector);
    return selector == kAsioBufferSizeChange ? s_current->bufferSizeChangeAnswer.load() : 1;
}

ASIOTime* RecordingHost::SwitchTimeInfo(ASIOTime* time, std::int32_t index, ASIOBool) {
    s_current->Record(index, time);
    return time;
}

void FakeAsioDeviceTest::SetUp() {
    plat::ResetProcessRegistry();
    ASSERT_TRUE(standIn.IsLoaded());
    ASSERT_TRUE(ServiceSim::SeedInstallerValues());
    const ServiceSim::DeviceInfoBlock block = ServiceSim::MakeDeviceInfo(1);
    ASSERT_EQ(standIn->AddDevice("dev-1", 0), 0);
    ASSERT_EQ(standIn->SetInfo("dev-1", block.data()), 0);
    // The same info block goes to the library and to the recorded instance, so both describe one
    // device.
    ASSERT_TRUE(ServiceSim::RecordInstance(block, u"\\\\?\\fake#asio#control"));
    fake.AddPath(kFakePath);
    device.info.InputChannels = device.inputs;
    device.info.OutputChannels = device.outputs;
    device.info.ProductId = 0x1234;
    device.info.One = 1;
    device.info.ProductValueA = 0x217;
    std::strcpy(device.info.ProductName, "Tavrin");
    for (ULONG i = 0; i < UaInfoMaxChannels; ++i) {
        // The offsets make each code tell its direction and channel: 103 is input 3, 203 is output
        // 3.
        device.info.InputJackCodes[i] = 100 + i;
        device.info.OutputJackCodes[i] = 200 + i;
    }
    device.info.ProductValueB = 0x60;
    // Must be in place before NewDriver, whose discovery already sends requests.
    fake.SetScript(
        [this](const Request& r, BYTE* data, ULONG size) { return Serve(device, r, data, size); });
    NewDriver();
}

void FakeAsioDeviceTest::NewDriver() {
    // The old object is gone before the next one is built, and the plain pointer is cleared so
    // that a failed check below does not leave it dangling.
    driverRef.reset();
    driver = nullptr;
    driverRef.emplace();
    ASSERT_TRUE(*driverRef);
    driver = &**driverRef;
    ASSERT_TRUE(driver->interfacesFound);
    ASSERT_EQ(driver->init(nullptr), ASIOTrue);
    // Settles before clearing; otherwise late work from init could still land in the emptied log.
    standIn.Settle();
    standIn.log.Clear();
    fake.Clear();
}

void FakeAsioDeviceTest::TearDown() {
    // The driver goes first, so it does not outlive the registry contents it was created with.
    driverRef.reset();
    plat::ResetProcessRegistry();
}

std::vector<Request> FakeAsioDeviceTest::AsioRequests(ULONG id) const {
    std::vector<Request> found;
    // Keeps the order in which the requests arrived, which lets tests index the result by switch.
    for (const Request& r : fake.Requests())
        if (r.Set() == KSPROPSETID_UsbAudioAsio && r.Id() == id)
            found.push_back(r);
    return found;
}

} // namespace LumenoTest
