// The driver-backed client library ("PellicorDevice") on a booted machine: the values it reads
// from the kernel driver through the device's control filter, the sets it sends, the batches its
// watch thread delivers after the filter's events, a surprise removal and a re-plug, and its
// release leaving no thread and no open filter.
#include "DeviceControl/GeneratedCode/Engine/Inc/PellicorInterface.h"
#include "driver/TestHooks.h"
#include "platform/win32/Registry.h"
#include "sim/service/ClientService.h"
#include "tests/driver/MachineFixture.h"
#include "tests/outside/PellicorTestSupport.h"

#include <cstring>
#include <optional>

namespace pellicor::test {
namespace {

using VX::ParamDescriptor;
using VX::Variant;
using VX::VariantType;

constexpr std::int32_t F = 0;

using DeviceControl = testsupport::StandInModule<PellicorLibraryControl>;

Variant List(std::initializer_list<Variant> elements) {
    std::vector<Variant> items(elements);
    Variant list;
    list.SetElements(items.data(), static_cast<ULONG>(items.size()));
    return list;
}

Variant Bytes(const void* bytes, std::size_t size) {
    Variant v;
    v.SetBytes(bytes, size);
    return v;
}

// Threads of the library by name: its delivery thread and its watch threads.
int LibraryThreads(const char* name) {
    int count = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return -1;
    while (dirent* entry = readdir(tasks)) {
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string line;
        std::getline(comm, line);
        count += entry->d_name[0] != '.' && line == name;
    }
    closedir(tasks);
    return count;
}

// Holds the first thread that reaches a named point of the library there until the test lets it
// go, so that another call can be made at exactly that moment.
class PausePoint {
public:
    explicit PausePoint(std::string point) : m_point(std::move(point)) {}

    static void Hook(void* context, const char* point) {
        auto* self = static_cast<PausePoint*>(context);
        std::unique_lock lock(self->m_lock);
        if (self->m_point != point || self->m_reached)
            return;
        self->m_reached = true;
        self->m_changed.notify_all();
        self->m_changed.wait(lock, [&] { return self->m_released; });
    }
    bool AwaitReached() {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_reached; });
    }
    void Release() {
        std::lock_guard lock(m_lock);
        m_released = true;
        m_changed.notify_all();
    }

private:
    const std::string m_point;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_reached = false;
    bool m_released = false;
};

class PellicorDeviceTest : public MachineTest::MachineFixture {
protected:
    void SetUp() override {
        MachineFixture::SetUp();
        MachineSim::MachineOptions options = Options();
        options.seed = [] {
            ASSERT_TRUE(ServiceSim::SeedInstallerValues(ServiceSim::ProgramInstallerValues()));
        };
        Boot(std::move(options));
        // The service's step: the device's control filter recorded under its instance key.
        ASSERT_TRUE(ServiceSim::RecordInstance(info, machine->ControlPath()));
        control.emplace(u"PellicorDevice.dll");
        ASSERT_TRUE(control->IsLoaded());
        lib.emplace(u"C:\\Program Files\\Ostrum\\Tavrin\\PellicorDevice.dll");
        Variant found;
        ASSERT_EQ(lib->FindDevices(nullptr, 0, &found), 0);
        ASSERT_EQ(found.GetElementCount(), 1u);
        ASSERT_EQ(found.GetElement(0, device), 0);
    }
    virtual MachineSim::MachineOptions Options() { return {}; }
    void TearDown() override {
        // A thread held at a pause point is let go first: the library's end joins its threads.
        if (pause)
            pause->Release();
        // The library closes its filters before the machine goes.
        lib.reset();
        control.reset();
        MachineFixture::TearDown();
    }

    void Settle() { ASSERT_EQ((*control)->WaitIdle(5000), 0); }
    // Holds the first library thread that reaches the point until the test (or the end of the
    // test, whatever way it ends) lets it go.
    PausePoint& PauseAt(const char* point) {
        pause.emplace(point);
        (*control)->SetPauseHook(&PausePoint::Hook, &*pause);
        return *pause;
    }
    std::optional<PausePoint> pause;
    // Waits until `count` batches have arrived.
    bool AwaitBatches(std::size_t count) {
        return TasksSettle([&] { return batches.Count() >= count; });
    }

    // Connects and asks for the eleven values, as the engine does.
    void ConnectAndRequest() {
        ASSERT_EQ(lib->ConnectDevice(&device, &Batches::Callback, &batches), 0);
        VX::ParamRanges ranges;
        VX::ParamRange all{F, 11};
        ranges.SetRanges(&all, 1);
        ASSERT_EQ(lib->RequestParamRanges(&device, &ranges), 0);
        Settle();
        ASSERT_EQ(batches.Count(), 2u);
    }

    std::int32_t Set(std::int32_t id, const Variant& value) {
        ParamDescriptor descriptor;
        descriptor.id = id;
        return lib->SetParamValue(&device, &descriptor, &value);
    }
    Variant Get(std::int32_t id, std::int32_t* result = nullptr) {
        ParamDescriptor descriptor;
        descriptor.id = id;
        Variant out;
        std::int32_t r = lib->GetParamValue(&device, &descriptor, &out);
        if (result)
            *result = r;
        return out;
    }
    // The value of an ID in batch i; empty when the batch lacks it.
    Variant ValueIn(std::size_t i, std::int32_t id) {
        std::vector<std::int32_t> ids = batches.Ids(i);
        for (ULONG e = 0; e < ids.size(); ++e)
            if (ids[e] == id)
                return batches.Value(i, e);
        return Variant();
    }
    // The driver's buffer size, read through a handle of the test's own.
    ULONG DriverBufferSize() {
        HANDLE other = OpenControl();
        ULONG frames = 0;
        EXPECT_EQ(Get(other, KSPROPERTY_UADEVICE_BUFFER_SIZE, frames), ERROR_SUCCESS);
        CloseControl(other);
        return frames;
    }
    using MachineFixture::Get;
    using MachineFixture::Set;

    const ServiceSim::DeviceInfoBlock info = ServiceSim::MakeDeviceInfo(1);
    std::optional<DeviceControl> control;
    std::optional<VX::PellicorInterface> lib;
    Variant device;
    Batches batches;
};

TEST_F(PellicorDeviceTest, TheDeviceIsTheRecordedOneAndIsWatched) {
    EXPECT_STREQ(device.GetString(),
                 "01000000A4A5A6A7A8A9AAABACADAEAF:010000004B5B6B7B8B9BABBBCBDBEBFB");
    BYTE block[VX::Xctl::kDeviceInfoSize];
    ASSERT_EQ(lib->GetDeviceInfo(&device, block), 0);
    EXPECT_EQ(std::memcmp(block, info.data(), 16), 0);
    EXPECT_EQ(std::memcmp(block + 152, info.data() + 152, 16), 0);
    EXPECT_EQ(block[VX::Xctl::kDeviceInfoWatchFlag], 1);
    EXPECT_STREQ((*control)->Name(), "PellicorDevice");
}

// The program's installation: this library, a braced product code and its uninstall entry, read
// as the control panel reads them (the common key in the process's view, the entry in either).
TEST_F(PellicorDeviceTest, TheProgramsSeedNamesThisLibraryAndItsVersion) {
    auto text = [](const std::u16string& key, const char16_t* name, REGSAM view) {
        HKEY opened = nullptr;
        std::u16string value;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, reinterpret_cast<LPCWSTR>(key.c_str()), 0,
                          KEY_READ | view, &opened) != ERROR_SUCCESS)
            return value;
        char16_t data[128] = {};
        DWORD type = 0, size = sizeof(data) - sizeof(char16_t);
        if (RegQueryValueExW(opened, reinterpret_cast<LPCWSTR>(name), nullptr, &type,
                             reinterpret_cast<BYTE*>(data), &size) == ERROR_SUCCESS &&
            type == REG_SZ)
            value = data;
        RegCloseKey(opened);
        return value;
    };
    const std::u16string common =
        u"Software\\Ostrum\\Audio\\Drivers\\{3C8C7FCA-82E5-42CD-AA27-CB085E4312A8}";
    EXPECT_EQ(text(common, u"DeviceInterfaceLib", 0), u"PellicorDevice.dll");
    const std::u16string code = text(common, u"ProductCode", 0);
    ASSERT_EQ(code.size(), 38u);
    EXPECT_EQ(code.front(), u'{');
    EXPECT_EQ(code.back(), u'}');
    const std::u16string entry =
        u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + code;
    for (REGSAM view : {REGSAM(0), KEY_WOW64_64KEY})
        EXPECT_EQ(text(entry, u"DisplayVersion", view), u"7.0.0.3503");
}

TEST_F(PellicorDeviceTest, ConnectGivesReadyThenTheElevenValues) {
    ConnectAndRequest();
    EXPECT_EQ(batches.Ids(0), std::vector<std::int32_t>{-2});
    EXPECT_EQ(batches.Value(0), Bool(true));
    std::vector<std::int32_t> eleven;
    for (std::int32_t i = 0; i < 11; ++i)
        eleven.push_back(F + i);
    ASSERT_EQ(batches.Ids(1), eleven);
    const Variant expected[] = {
        Int(3503),       ValueIn(1, F + 1), // the firmware's, from the device's release number
        Int(512),        List({Int(64), Int(4096), Int(32)}),
        Double(48000.0), List({Int(0), Int(-1), Double(48000.0)}),
        Int(0),          List({List({Int(0), Int(0)})}),
        Int(1),          Bool(false),
        Bool(false),
    };
    for (std::int32_t i = 0; i < 11; ++i)
        EXPECT_EQ(batches.Value(1, i), expected[i]) << "F+" << i;
    EXPECT_EQ(ValueIn(1, F + 1).GetType(), VariantType::Int32);
    for (std::thread::id thread : batches.threads)
        EXPECT_NE(thread, std::this_thread::get_id());

    Variant name = Get(-8);
    ASSERT_EQ(name.GetType(), VariantType::String);
    EXPECT_GT(std::strlen(name.GetString()), 0u);
    EXPECT_TRUE(lib->IsDeviceConnected(&device));
    EXPECT_EQ(LibraryThreads("PellicorWatch"), 1);
}

// F+2 544 reaches the driver (a second handle reads it), is echoed, and lengthens the latencies.
TEST_F(PellicorDeviceTest, ABufferSizeSetReachesTheDriverAndIsEchoed) {
    ConnectAndRequest();
    std::int32_t result = -1;
    Variant before = Get(-244, &result);
    ASSERT_EQ(result, 0);
    std::size_t size = 0;
    const void* bytes = before.GetData(size);
    ASSERT_EQ(before.GetType(), VariantType::Bytes);
    ASSERT_EQ(size, 8u);
    std::int32_t shorter[2];
    std::memcpy(shorter, bytes, 8);

    ASSERT_EQ(Set(F + 2, Int(544)), 0);
    EXPECT_EQ(DriverBufferSize(), 544u);
    Settle();
    ASSERT_EQ(batches.Count(), 3u);
    EXPECT_EQ(batches.Ids(2), std::vector<std::int32_t>{F + 2});
    EXPECT_EQ(batches.Value(2), Int(544));
    EXPECT_EQ(Get(F + 2), Int(544));

    Variant after = Get(-244);
    bytes = after.GetData(size);
    ASSERT_EQ(size, 8u);
    std::int32_t longer[2];
    std::memcpy(longer, bytes, 8);
    EXPECT_GT(longer[0], shorter[0]);
    EXPECT_GT(longer[1], shorter[1]);
}

// What the device takes, what it refuses, and that a refusal changes and delivers nothing.
TEST_F(PellicorDeviceTest, SetsAreCheckedByTheDriverAndRefusalsChangeNothing) {
    ConnectAndRequest();
    const BYTE block[24] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                            13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    Variant referenced;
    referenced.m_data.pointer = const_cast<BYTE*>(block);
    referenced.m_size = sizeof(block);
    referenced.m_type = VariantType::ExternalBytes;
    struct Case {
        const char* what;
        std::int32_t id;
        Variant value;
        bool accepted;
        Variant stored; // the value read afterwards
    };
    const Case cases[] = {
        {"buffer size off the granularity", F + 2, Int(100), false, Int(512)},
        {"buffer size as a double", F + 2, Double(544.0), false, Int(512)},
        {"unsupported rate", F + 4, Double(44100.0), false, Double(48000.0)},
        {"fractional rate", F + 4, Double(48000.5), false, Double(48000.0)},
        {"rate 0", F + 4, Double(0.0), false, Double(48000.0)},
        {"rate of 2^32", F + 4, Double(4294967296.0), false, Double(48000.0)},
        {"the supported rate again", F + 4, Int(48000), true, Double(48000.0)},
        {"the selected clock again", F + 6, Int(0), false, Int(0)},
        {"a clock that does not exist", F + 6, Int(3), false, Int(0)},
        {"a negative clock", F + 6, Int(-1), false, Int(0)},
        {"read-only version", F, Int(9), false, Int(3503)},
        {"read-only streaming flag", F + 9, Bool(true), false, Bool(false)},
        {"device name", -8, Text("Studio"), false, Get(-8)},
        {"monitoring flag", -240, Bool(true), true, Bool(true)},
        {"monitoring flag as a number", -241, Int(1), false, Bool(false)},
        {"monitoring block by reference", -242, referenced, true, Bytes(block, 24)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t count = batches.Count();
        const std::int32_t result = Set(c.id, c.value);
        Settle();
        if (c.accepted) {
            EXPECT_EQ(result, 0);
            ASSERT_EQ(batches.Count(), count + 1);
            EXPECT_EQ(ValueIn(count, c.id), c.stored);
        } else {
            EXPECT_LT(result, 0);
            EXPECT_EQ(batches.Count(), count);
        }
        EXPECT_EQ(Get(c.id), c.stored);
    }
    EXPECT_EQ(DriverBufferSize(), 512u);
}

// A change another client makes reaches the connection as one batch of what changed.
TEST_F(PellicorDeviceTest, ADeviceEventDeliversTheChangedValuesAsOneBatch) {
    ConnectAndRequest();
    HANDLE other = OpenControl();
    ASSERT_EQ(Set(other, KSPROPERTY_UADEVICE_BUFFER_SIZE, ULONG{256}), ERROR_SUCCESS);
    ASSERT_TRUE(AwaitBatches(3));
    Settle();
    ASSERT_EQ(batches.Count(), 3u);
    EXPECT_EQ(batches.Ids(2), std::vector<std::int32_t>{F + 2});
    EXPECT_EQ(batches.Value(2), Int(256));
}

TEST_F(PellicorDeviceTest, SurpriseRemovalThenReplugReopensTheFilter) {
    ConnectAndRequest();
    machine->Unplug();
    ASSERT_TRUE(AwaitBatches(3));
    Settle();
    EXPECT_EQ(batches.Ids(2), std::vector<std::int32_t>{-2});
    EXPECT_EQ(batches.Value(2), Bool(false));
    EXPECT_FALSE(lib->IsDeviceConnected(&device));
    EXPECT_LT(Set(F + 2, Int(544)), 0);
    std::int32_t result = 0;
    Get(F + 2, &result);
    EXPECT_LT(result, 0);
    EXPECT_EQ(Get(-2), Bool(false));

    ASSERT_TRUE(machine->Replug());
    ASSERT_TRUE(ServiceSim::RecordInstance(info, machine->ControlPath()));
    ASSERT_TRUE(AwaitBatches(5));
    Settle();
    EXPECT_EQ(batches.Ids(3), std::vector<std::int32_t>{-2});
    EXPECT_EQ(batches.Value(3), Bool(true));
    EXPECT_EQ(batches.Ids(4).size(), 11u);
    EXPECT_EQ(ValueIn(4, F + 2), Int(512));
    EXPECT_TRUE(lib->IsDeviceConnected(&device));
    ASSERT_EQ(Set(F + 2, Int(544)), 0);
    EXPECT_EQ(DriverBufferSize(), 544u);
}

// A connection made while a disconnect ends the device's last one, between that disconnect's
// finding no connection left and its stopping the device: the new connection keeps the watch and
// the open filter.
TEST_F(PellicorDeviceTest, AConnectionMadeWhileTheLastOneEndsKeepsTheDeviceWatched) {
    ConnectAndRequest();
    PausePoint& gone = PauseAt("last connection gone");
    std::int32_t disconnected = -100;
    std::thread disconnecting([&] { disconnected = lib->DisconnectDevice(&device); });
    ASSERT_TRUE(gone.AwaitReached());
    Batches second;
    const std::int32_t connected = lib->ConnectDevice(&device, &Batches::Callback, &second);
    gone.Release();
    disconnecting.join();
    (*control)->SetPauseHook(nullptr, nullptr);
    ASSERT_EQ(disconnected, 0);
    ASSERT_EQ(connected, 0);
    Settle();

    EXPECT_TRUE(lib->IsDeviceConnected(&device));
    EXPECT_EQ(LibraryThreads("PellicorWatch"), 1);
    EXPECT_EQ(OpenControlFilters().size(), 1u);
    ASSERT_EQ(second.Count(), 1u);
    EXPECT_EQ(second.Value(0), Bool(true));
    // The watch delivers another client's change to the new connection.
    HANDLE other = OpenControl();
    ASSERT_EQ(Set(other, KSPROPERTY_UADEVICE_BUFFER_SIZE, ULONG{256}), ERROR_SUCCESS);
    CloseControl(other);
    ASSERT_TRUE(TasksSettle([&] { return second.Count() >= 2; }));
    EXPECT_EQ(second.Ids(1), std::vector<std::int32_t>{F + 2});
}

// A lost filter reopened by a new connection before the watch tries the path again: the
// connections that were told [-2 = false] are told [-2 = true] and the values too.
TEST_F(PellicorDeviceTest, AConnectionThatReopensTheFilterTellsTheOtherConnections) {
    ConnectAndRequest();
    PausePoint& lost = PauseAt("watch lost");
    machine->Unplug();
    ASSERT_TRUE(lost.AwaitReached());
    ASSERT_TRUE(machine->Replug());
    ASSERT_TRUE(ServiceSim::RecordInstance(info, machine->ControlPath()));
    Batches second;
    const std::int32_t connected = lib->ConnectDevice(&device, &Batches::Callback, &second);
    lost.Release();
    (*control)->SetPauseHook(nullptr, nullptr);
    ASSERT_EQ(connected, 0);

    ASSERT_TRUE(AwaitBatches(5));
    Settle();
    ASSERT_EQ(batches.Count(), 5u);
    EXPECT_EQ(batches.Ids(2), std::vector<std::int32_t>{-2});
    EXPECT_EQ(batches.Value(2), Bool(false));
    EXPECT_EQ(batches.Ids(3), std::vector<std::int32_t>{-2});
    EXPECT_EQ(batches.Value(3), Bool(true));
    EXPECT_EQ(batches.Ids(4).size(), 11u);
    EXPECT_EQ(ValueIn(4, F + 2), Int(static_cast<std::int32_t>(DriverBufferSize())));
    ASSERT_EQ(second.Count(), 1u);
    EXPECT_EQ(second.Value(0), Bool(true));
    EXPECT_TRUE(lib->IsDeviceConnected(&device));
}

// Records that name no device are passed over; a device whose path no longer opens is not found
// and cannot be connected; requests from a client that is not connected, and malformed ones,
// are refused.
TEST_F(PellicorDeviceTest, BadRecordsAndBadRequestsAreRefused) {
    const std::u16string common =
        u"Software\\Ostrum\\Audio\\Drivers\\{3C8C7FCA-82E5-42CD-AA27-CB085E4312A8}\\";
    auto record = [&](const std::u16string& instance, DWORD type, const void* data, DWORD size) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(
                      HKEY_LOCAL_MACHINE, reinterpret_cast<LPCWSTR>((common + instance).c_str()), 0,
                      nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        if (data) {
            EXPECT_EQ(RegSetValueExW(key, reinterpret_cast<LPCWSTR>(u"LastPath"), 0, type,
                                     static_cast<const BYTE*>(data), size),
                      ERROR_SUCCESS);
        }
        RegCloseKey(key);
    };
    const std::u16string path = machine->ControlPath();
    const DWORD pathBytes = static_cast<DWORD>((path.size() + 1) * sizeof(char16_t));
    const std::u16string hex(32, u'C');
    record(u"not-hexadecimal-digits-at-all-00\\Instances\\" + hex, REG_SZ, path.c_str(), pathBytes);
    record(hex + u"\\Instances\\" + hex.substr(1), REG_SZ, path.c_str(), pathBytes);
    const DWORD number = 7;
    record(hex + u"\\Instances\\" + std::u16string(32, u'D'), REG_DWORD, &number, 4);
    record(hex + u"\\Instances\\" + std::u16string(32, u'E'), REG_SZ, nullptr, 0);
    const ServiceSim::DeviceInfoBlock stale = ServiceSim::MakeDeviceInfo(2);
    ASSERT_TRUE(ServiceSim::RecordInstance(stale, u"\\\\?\\USB#gone#{0}\\x"));

    Variant found;
    ASSERT_EQ(lib->FindDevices(nullptr, 0, &found), 0);
    ASSERT_EQ(found.GetElementCount(), 1u);
    Variant only;
    ASSERT_EQ(found.GetElement(0, only), 0);
    EXPECT_EQ(only, device);

    Variant gone = Text("02000000A4A5A6A7A8A9AAABACADAEAF:020000004B5B6B7B8B9BABBBCBDBEBFB");
    Variant unknown = Text("dev-9");
    Variant number7 = Int(7);
    VX::ParamRanges ranges;
    VX::ParamRange all{F, 11};
    ranges.SetRanges(&all, 1);
    VX::ParamRanges negative;
    VX::ParamRange backwards{F, -1};
    negative.SetRanges(&backwards, 1);
    struct Case {
        const char* what;
        std::int32_t result;
        std::int32_t expected;
    };
    const Case before[] = {
        {"connect a device that is gone", lib->ConnectDevice(&gone, &Batches::Callback, &batches),
         -3},
        {"connect an unknown device", lib->ConnectDevice(&unknown, &Batches::Callback, &batches),
         -2},
        {"connect a number", lib->ConnectDevice(&number7, &Batches::Callback, &batches), -2},
        {"request before connecting", lib->RequestParamRanges(&device, &ranges), -5},
        {"set before connecting", Set(F + 2, Int(544)), -5},
    };
    for (const Case& c : before)
        EXPECT_EQ(c.result, c.expected) << c.what;
    EXPECT_FALSE(lib->IsDeviceConnected(&gone));

    ConnectAndRequest();
    EXPECT_EQ(lib->RequestParamRanges(&device, &negative), -1);
    // Every ID there is, from two ranges over all IDs but -1, in one batch.
    VX::ParamRanges everything;
    VX::ParamRange widest[] = {{INT32_MIN, INT32_MAX}, {-1, INT32_MAX}};
    everything.SetRanges(widest, 2);
    ASSERT_EQ(lib->RequestParamRanges(&device, &everything), 0);
    Settle();
    ASSERT_EQ(batches.Count(), 3u);
    EXPECT_EQ(batches.Ids(2), (std::vector<std::int32_t>{-244, -242, -241, -240, -8, -2, 0, 1, 2, 3,
                                                         4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(DriverBufferSize(), 512u);
}

// A device that offers a second clock takes it through F+6 (with the first words read back).
class PellicorDeviceClockTest : public PellicorDeviceTest {
protected:
    MachineSim::MachineOptions Options() override {
        MachineSim::MachineOptions options;
        options.clockSources = &kClocks;
        return options;
    }
    static constexpr const char* kNames[] = {"Internal", "S/PDIF"};
    static constexpr TestClockSources kClocks = {kNames, 2, nullptr};
};

TEST_F(PellicorDeviceClockTest, AnotherClockIsSelectedAndEchoed) {
    ConnectAndRequest();
    ASSERT_EQ(Set(F + 6, Int(1)), 0);
    Settle();
    ASSERT_EQ(batches.Count(), 3u);
    EXPECT_EQ(ValueIn(2, F + 6), Int(1));
    HANDLE other = OpenControl();
    UaClockSourceState state{};
    ASSERT_EQ(Get(other, KSPROPERTY_UADEVICE_CLOCK_SOURCE, state), ERROR_SUCCESS);
    EXPECT_EQ(state.Selected, 1u);
    EXPECT_EQ(Get(F + 6), Int(1));
    EXPECT_LT(Set(F + 6, Int(2)), 0);
    ASSERT_EQ(Set(F + 6, Int(0)), 0);
    EXPECT_EQ(Get(F + 6), Int(0));
}

// The program boots its machine in real time: the kernel's own threads run beside the library's.
class PellicorDeviceRealTimeTest : public PellicorDeviceTest {
protected:
    MachineSim::MachineOptions Options() override {
        MachineSim::MachineOptions options;
        options.clock = NtSim::ClockMode::RealTime;
        return options;
    }
};

TEST_F(PellicorDeviceRealTimeTest, SetsEventsAndAReplugWorkWhileTheKernelRuns) {
    ConnectAndRequest();
    ASSERT_EQ(Set(F + 2, Int(544)), 0);
    Settle();
    ASSERT_EQ(batches.Count(), 3u);
    EXPECT_EQ(batches.Value(2), Int(544));
    HANDLE other = OpenControl();
    ASSERT_EQ(Set(other, KSPROPERTY_UADEVICE_BUFFER_SIZE, ULONG{256}), ERROR_SUCCESS);
    CloseControl(other);
    ASSERT_TRUE(AwaitBatches(4));
    EXPECT_EQ(batches.Value(3), Int(256));

    machine->Unplug();
    ASSERT_TRUE(AwaitBatches(5));
    EXPECT_EQ(batches.Value(4), Bool(false));
    ASSERT_TRUE(machine->Replug());
    ASSERT_TRUE(ServiceSim::RecordInstance(info, machine->ControlPath()));
    ASSERT_TRUE(AwaitBatches(7));
    Settle();
    EXPECT_EQ(batches.Value(5), Bool(true));
    EXPECT_EQ(batches.Ids(6).size(), 11u);
    // The driver may have been loaded afresh for the new device: the value is its own.
    EXPECT_EQ(ValueIn(6, F + 2), Int(static_cast<std::int32_t>(DriverBufferSize())));
}

// The missing driver-interface process: remote queries fail and the first batch's -2 is empty.
TEST_F(PellicorDeviceTest, AMissingDriverInterfaceProcessGivesAnEmptyReadyValue) {
    (*control)->SetRemoteDefault(-7, nullptr, 0);
    Variant remote;
    EXPECT_EQ(lib->FindRemoteDevices(nullptr, 0, &remote, 1), -7);
    ASSERT_EQ(lib->ConnectDevice(&device, &Batches::Callback, &batches), 0);
    Settle();
    ASSERT_EQ(batches.Count(), 1u);
    EXPECT_EQ(batches.Ids(0), std::vector<std::int32_t>{-2});
    EXPECT_EQ(batches.Value(0).GetType(), VariantType::Empty);
}

// Releasing the library ends its delivery and watch threads and closes its filter; a later
// connection works again.
TEST_F(PellicorDeviceTest, ReleaseAllLeavesNoThreadAndNoOpenFilter) {
    auto releaseAll =
        reinterpret_cast<VX::Xctl::ReleaseAll>(GetProcAddress(lib->GetModule(), "XCTL_ReleaseAll"));
    ASSERT_NE(releaseAll, nullptr);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        batches.lists.clear();
        ConnectAndRequest();
        EXPECT_EQ(LibraryThreads("PellicorWatch"), 1);
        EXPECT_EQ(LibraryThreads("PellicorDeliver"), 1);
        EXPECT_EQ(OpenControlFilters().size(), 1u);
        ASSERT_EQ(releaseAll(), 0);
        EXPECT_TRUE(TasksSettle([] {
            return LibraryThreads("PellicorWatch") == 0 && LibraryThreads("PellicorDeliver") == 0;
        }));
        EXPECT_TRUE(OpenControlFilters().empty());
        EXPECT_FALSE(lib->IsDeviceConnected(&device));
    }
}

// A disconnect waits out the device's watch and closes its filter.
TEST_F(PellicorDeviceTest, TheLastDisconnectClosesTheFilter) {
    ConnectAndRequest();
    ASSERT_EQ(lib->DisconnectDevice(&device), 0);
    EXPECT_TRUE(OpenControlFilters().empty());
    EXPECT_TRUE(TasksSettle([] { return LibraryThreads("PellicorWatch") == 0; }));
    EXPECT_LT(Set(F + 2, Int(544)), 0);
    EXPECT_LT(lib->DisconnectDevice(&device), 0);
}

} // namespace
} // namespace pellicor::test
