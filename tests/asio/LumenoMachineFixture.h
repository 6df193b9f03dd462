// The ASIO driver on the simulated machine: the real driver answers its property requests on the
// control filters of the plugged devices, the stand-in client library knows the devices the test
// adds, and the service step records each device's control-filter path. The driver object is
// released before the machine shuts down, so that the machine's pool report covers it.
#pragma once

#include "platform/win32/MessageBox.h"
#include "sim/service/ClientService.h"
#include "tests/asio/LumenoTestSupport.h"
#include "tests/driver/MachineFixture.h"
#include "tests/driver/device/DeviceLayouts.h"

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace LumenoTest {

// Device variants for further devices: one with 40 inputs, one that runs at 44.1 kHz only, one
// without channels.
class DeviceVariants {
public:
    DeviceVariants() {
        without48k.config.rates = rate44k;
        StreamConfig& none = noChannels.config;
        none.outputChannels = none.hostPlaybackChannels = 0;
        none.playbackSubStreamCount = 0;
        none.playbackSubStreams = nullptr;
        none.outputJackCodes = nullptr;
        none.outputChannelNames = nullptr;
    }

    MachineSim::MoreDevice FortyInputs() const {
        return {TavrinSim::TavrinConfig::WithCapture(3, 8, 2), &fortyInputs.config};
    }
    MachineSim::MoreDevice Without48k() const {
        TavrinSim::TavrinConfig device;
        device.rates = {44100};
        return {device, &without48k.config};
    }

    MachineSim::MoreDevice NoChannels() const { return {{}, &noChannels.config}; }

private:
    MachineTest::DeviceLayout fortyInputs{5, 40};
    MachineTest::DeviceLayout noChannels{7, 0};
    MachineTest::DeviceLayout without48k{6, 0};
    const ULONG rate44k[1] = {44100};
};

// The host's callbacks, recording the messages it is sent from any thread.
class HostMessages {
public:
    HostMessages() { s_current = this; }
    ~HostMessages() { s_current = nullptr; }
    HostMessages(const HostMessages&) = delete;
    HostMessages& operator=(const HostMessages&) = delete;

    ASIOCallbacks* Callbacks() { return &m_callbacks; }
    std::vector<std::int32_t> Taken() {
        std::lock_guard guard(m_lock);
        return std::exchange(m_messages, {});
    }

private:
    static std::int32_t Message(std::int32_t selector, std::int32_t, void*, double*) {
        std::lock_guard guard(s_current->m_lock);
        s_current->m_messages.push_back(selector);
        return 0;
    }

    static inline HostMessages* s_current = nullptr;
    std::mutex m_lock;
    std::vector<std::int32_t> m_messages;
    ASIOCallbacks m_callbacks{nullptr, nullptr, &HostMessages::Message, nullptr};
};

class LumenoMachineTest : public MachineTest::MachineFixture {
protected:
    void SetUp() override {
        MachineFixture::SetUp();
        ASSERT_TRUE(standIn.IsLoaded());
        plat::TakeMessageBoxCalls();
    }
    void TearDown() override {
        driver.reset();
        plat::TakeMessageBoxCalls();
        MachineFixture::TearDown();
    }

    // Boots with `more` further devices plugged beside the product.
    void BootWith(std::vector<MachineSim::MoreDevice> more = {}) {
        MachineSim::MachineOptions options;
        options.moreDevices = std::move(more);
        Boot(std::move(options));
    }
    // The control-filter path of device `i` (0 the machine's own), in the 8-bit form.
    std::u16string Path(size_t i = 0) const {
        const std::vector<std::u16string> paths = machine->ControlPaths();
        return i < paths.size() ? paths[i] : std::u16string();
    }
    // A device of the client library ("dev-<serial>") whose "LastPath" is `path`.
    void AddDevice(ULONG serial, const std::u16string& path) {
        const std::string identity = Identity(serial);
        const ServiceSim::DeviceInfoBlock info = ServiceSim::MakeDeviceInfo(serial);
        ASSERT_EQ(standIn->AddDevice(identity.c_str(), 0), 0);
        ASSERT_EQ(standIn->SetInfo(identity.c_str(), info.data()), 0);
        ASSERT_TRUE(ServiceSim::RecordInstance(info, path));
    }
    static std::string Identity(ULONG serial) { return "dev-" + std::to_string(serial); }

    // Creates the driver object as the class factory does (discovery runs).
    LumenoDriver& Create() {
        driver.emplace();
        return **driver;
    }

    DeviceVariants variants;
    pellicor::test::StandIn standIn;
    std::optional<DriverRef> driver;
};

} // namespace LumenoTest
