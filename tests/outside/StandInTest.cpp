// The stand-in client library as its clients rely on it: callbacks on its own thread, checked
// sets, refused bad input, synchronous disconnect and release, scripted remote answers, and no
// thread left behind at its unload.
#include "tests/outside/PellicorTestSupport.h"

#include <cstring>
#include <memory>

namespace pellicor::test {
namespace {

using VX::ParamDescriptor;
using VX::Variant;
using VX::VariantType;

// The id base handed to AddDevice, so F + n addresses the parameter n places above it: F + 4 is id
// 104. Negative ids are used as they are, without the base.
constexpr std::int32_t F = 100;

class StandInTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here ends SetUp and keeps the test body from running, so the tests can
        // use sim and lib without checking the load again.
        ASSERT_TRUE(sim.IsLoaded());
        ASSERT_EQ(sim->AddDevice("dev-1", F), 0);
        ASSERT_EQ(sim->AddDevice("dev-2", F), 0);
    }

    // Connects dev-1 and waits for its first batch.
    void Connect() {
        // Expects an empty `batches`, because the count after the wait must be exactly one. A test
        // that connects more than once has to clear the lists first. A failed assertion returns
        // only from this helper, not from the test that called it.
        ASSERT_EQ(lib.ConnectDevice(&device, &Batches::Callback, &batches), 0);
        sim.Settle();
        ASSERT_EQ(batches.Count(), 1u);
    }

    // Fills in nothing of the descriptor but the id and hands back the library's own result, so
    // callers can check a refusal as well as a success.
    std::int32_t Set(std::int32_t id, const Variant& value) {
        ParamDescriptor descriptor;
        descriptor.id = id;
        return lib.SetParamValue(&device, &descriptor, &value);
    }
    // Returns whatever the call left in a Variant that began empty. A caller that must tell a
    // failed read from an empty value passes `result`; the others rely on comparing the value.
    Variant Get(std::int32_t id, std::int32_t* result = nullptr) {
        ParamDescriptor descriptor;
        descriptor.id = id;
        Variant out;
        std::int32_t r = lib.GetParamValue(&device, &descriptor, &out);
        if (result)
            *result = r;
        return out;
    }

    // First, so that it outlives the library's deliveries: a batch echoed by the test's last set
    // may still be on its way when the test ends.
    Batches batches;
    // Built before `lib` and so destroyed after it: the test's own reference to the module and its
    // control API stays until the client has let go.
    StandIn sim;
    VX::PellicorInterface lib{u"Pellicor.dll"};
    Variant device = Text("dev-1");
};

TEST_F(StandInTest, CallbacksComeOnTheLibraryThreadInRequestOrder) {
    Connect();
    EXPECT_EQ(batches.Ids(0), std::vector<std::int32_t>{-2});
    EXPECT_TRUE(batches.Value(0).GetBool());

    VX::ParamRanges ranges;
    // A range is a first id and a count: {100, 11} asks for 100 to 110, which come back as one
    // batch of eleven elements and not as eleven batches.
    VX::ParamRange all{F, 11};
    ranges.SetRanges(&all, 1);
    ASSERT_EQ(lib.RequestParamRanges(&device, &ranges), 0);
    ParamDescriptor name;
    name.id = -8;
    ASSERT_EQ(lib.RequestParamValue(&device, name), 0);
    sim.Settle();

    ASSERT_EQ(batches.Count(), 3u);
    std::vector<std::int32_t> eleven;
    for (std::int32_t i = 0; i < 11; ++i)
        eleven.push_back(F + i);
    EXPECT_EQ(batches.Ids(1), eleven);
    EXPECT_EQ(batches.Ids(2), std::vector<std::int32_t>{-8});
    EXPECT_STREQ(batches.Value(2).GetString(), "Tavrin");
    // The list is read without its lock. That works because Settle has returned with the queue
    // drained and nothing has been requested since.
    for (std::thread::id thread : batches.threads)
        EXPECT_NE(thread, std::this_thread::get_id());
    EXPECT_EQ(DeliveryThreadCount(), 1);
}

// A client's set: what the device takes, what it refuses, and the echo of what it took.
TEST_F(StandInTest, SetsAreCheckedStoredAndEchoed) {
    const BYTE block[24] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                            13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    // Builds a value that holds only the address of the caller's bytes, by writing the fields
    // directly. `block` must therefore stay alive for as long as the cases are used.
    auto reference = [](const void* bytes, std::size_t size) {
        Variant v;
        v.m_data.pointer = const_cast<void*>(bytes);
        v.m_size = size;
        v.m_type = VariantType::ExternalBytes;
        return v;
    };
    struct Case {
        const char* what;
        std::int32_t id;
        Variant value;
        bool accepted;
        Variant stored; // the value the device holds afterwards
    };
    // 100 lies between 64 and 128 and is nearer to 128 (28 away against 36), so 128 is stored; 20
    // and 5000 are pulled to the ends, 32 and 2048. A refused row names what a fresh device holds:
    // Double(256) fails for its type, although 256 as an integer is taken, and leaves 128.
    const Case cases[] = {
        {"buffer size snaps to the nearer power of two", F + 2, Int(100), true, Int(128)},
        {"buffer size below the range", F + 2, Int(20), true, Int(32)},
        {"buffer size above the range", F + 2, Int(5000), true, Int(2048)},
        {"buffer size as a double", F + 2, Double(256), false, Int(128)},
        {"supported rate", F + 4, Double(96000), true, Double(96000)},
        {"unknown rate", F + 4, Double(12345), false, Double(48000)},
        {"clock source in range", F + 6, Int(1), true, Int(1)},
        {"clock source out of range", F + 6, Int(2), false, Int(0)},
        {"read-only version", F, Int(9), false, Int(0x00010002)},
        {"device name", -8, Text("Studio"), true, Text("Studio")},
        {"device name as a number", -8, Int(3), false, Text("Tavrin")},
        {"monitoring flag", -240, Bool(true), true, Bool(true)},
        {"monitoring block by reference", -242, reference(block, 24), true, Variant()},
        {"monitoring block of 23 bytes", -242, reference(block, 23), false, Variant()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a newly added device, so nothing set by an earlier row shows in a
        // later one. Without this the refused double would read back 2048 from the row before it.
        // The lists are emptied because Connect insists on a count of one.
        sim->Reset();
        sim->AddDevice("dev-1", F);
        batches.lists.clear();
        Connect();
        std::int32_t result = Set(c.id, c.value);
        sim.Settle();
        // The ready batch is number 0, so an accepted set brings the count to two with an echo
        // that holds just the id that was set. A refused set must queue nothing, which leaves the
        // count at one.
        if (c.accepted) {
            EXPECT_EQ(result, 0);
            ASSERT_EQ(batches.Count(), 2u);
            EXPECT_EQ(batches.Ids(1), std::vector<std::int32_t>{c.id});
        } else {
            EXPECT_LT(result, 0);
            EXPECT_EQ(batches.Count(), 1u);
        }
        Variant now = Get(c.id);
        // The block was passed by address but must read back as the library's own bytes, hence the
        // check that the two pointers differ. The `stored` column is not used for this id. After
        // the refused 23 bytes the device still yields 24, with other content, so the comparison
        // must be equal exactly when the set was accepted.
        if (c.id == -242) {
            std::size_t size = 0;
            const void* bytes = now.GetData(size);
            ASSERT_EQ(size, 24u);
            EXPECT_EQ(now.GetType(), VariantType::Bytes);
            EXPECT_NE(bytes, static_cast<const void*>(block));
            EXPECT_EQ(std::memcmp(bytes, block, 24) == 0, c.accepted);
        } else {
            EXPECT_EQ(now, c.stored);
            if (c.accepted) {
                // The echo carries the value as stored, not as sent: a set of 100 is echoed as
                // 128.
                EXPECT_EQ(batches.Value(1), c.stored);
            }
        }
    }
}

// Each clock source is [type code, index], as the driver-backed build gives them: the internal
// clock's code is 0, and each entry's index is one that F+6 takes.
TEST_F(StandInTest, ClockSourcesAreATypeCodeThenAnIndex) {
    // The sets below need a connection; without one the device refuses them.
    Connect();
    const Variant sources = Get(F + 7);
    ASSERT_EQ(sources.GetElementCount(), 2u);
    const std::int32_t codes[] = {0, 0x73706466}; // internal, 'spdf'
    for (ULONG i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        Variant entry, code, index;
        ASSERT_GE(sources.GetElement(i, entry), 0);
        ASSERT_EQ(entry.GetElementCount(), 2u);
        ASSERT_GE(entry.GetElement(0, code), 0);
        ASSERT_GE(entry.GetElement(1, index), 0);
        EXPECT_EQ(code, Int(codes[i]));
        EXPECT_EQ(index, Int(static_cast<std::int32_t>(i)));
        // The index read from the list is fed straight back as the setting, which ties the two
        // parameters together: an entry whose index F + 6 refused would fail here.
        EXPECT_EQ(Set(F + 6, index), 0);
        EXPECT_EQ(Get(F + 6), index);
    }
    sim.Settle(); // the echoes delivered while the batches are still here
    // One ready batch and one echo for each of the two sets. The first set writes 0, which a fresh
    // device already holds, so a set that changes nothing is echoed too.
    EXPECT_EQ(batches.Count(), 3u);
}

// Reads without connecting first, since only sets depend on a connection. The bytes are copied out
// with memcpy because the returned pointer need not be aligned for 32-bit integers.
TEST_F(StandInTest, LatenciesReadAsEightBytes) {
    std::int32_t result = -1;
    Variant latencies = Get(-244, &result);
    ASSERT_EQ(result, 0);
    std::size_t size = 0;
    const void* bytes = latencies.GetData(size);
    EXPECT_EQ(latencies.GetType(), VariantType::Bytes);
    ASSERT_EQ(size, 8u);
    std::int32_t pair[2];
    std::memcpy(pair, bytes, 8);
    EXPECT_GT(pair[0], 0);
    EXPECT_GT(pair[1], 0);
}

TEST_F(StandInTest, BadInputIsRefusedAndChangesNothing) {
    Connect();
    Variant unknown = Text("dev-9");
    Variant number = Int(1);
    Variant garbage;
    const BYTE junk[] = {5, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0};
    garbage.SetBytes(junk, sizeof(junk));
    garbage.m_type = VariantType::List; // a list whose only record claims 5 bytes
    ParamDescriptor rate;
    rate.id = F + 4;
    Variant value = Double(96000);
    // A marker that several of the refused calls below receive as their output. It must still be
    // 77 at the end, so a refusal may not clear or overwrite the caller's variable.
    Variant out = Int(77);
    BYTE info[256];
    struct Case {
        const char* what;
        std::int32_t result;
    };
    // The calls run while this array is being initialised, in the order of its rows, so all of
    // them are over before the first result is checked. The state checks after the loop therefore
    // cover their combined effect.
    const Case cases[] = {
        {"find without out", lib.FindDevices(nullptr, 0, nullptr)},
        {"find with a count and no filter", lib.FindDevices(nullptr, 1, &out)},
        {"remote find in mode 2", lib.FindRemoteDevices(nullptr, 0, &out, 2)},
        {"connect without callback", lib.ConnectDevice(&device, nullptr, nullptr)},
        {"connect an unknown device", lib.ConnectDevice(&unknown, &Batches::Callback, &batches)},
        {"connect a number", lib.ConnectDevice(&number, &Batches::Callback, &batches)},
        {"ranges that are no list", lib.RequestParamRanges(&device, &number)},
        {"malformed ranges", lib.RequestParamRanges(&device, &garbage)},
        {"malformed descriptors", lib.RequestParamValues(&device, &garbage)},
        {"get without out", lib.GetParamValue(&device, &rate, nullptr)},
        {"get from an unknown device", lib.GetParamValue(&unknown, &rate, &out)},
        {"set without descriptor", lib.SetParamValue(&device, nullptr, &value)},
        {"set on an unknown device", lib.SetParamValue(&unknown, &rate, &value)},
        {"disconnect an unknown device", lib.DisconnectDevice(&unknown)},
        {"disconnect a device not connected", lib.DisconnectDevice(&unknown)},
        {"info of an unknown device", lib.GetDeviceInfo(&unknown, info)},
        {"info without block", lib.GetDeviceInfo(&device, nullptr)},
    };
    for (const Case& c : cases)
        EXPECT_LT(c.result, 0) << c.what;
    sim.Settle();
    // Only the batch from Connect: a refused request queues no delivery, not even an empty one.
    EXPECT_EQ(batches.Count(), 1u);
    EXPECT_EQ(out, Int(77));
    EXPECT_EQ(Get(F + 4), Double(48000));
    EXPECT_TRUE(lib.IsDeviceConnected(&device));
}

// The connection survives the unplugging: the batch for the return arrives without a second
// ConnectDevice. The total of three (ready, gone, back) also shows that the set refused in between
// left no echo.
TEST_F(StandInTest, UnplugAndReplugAreDeliveredAndSeen) {
    Connect();
    ASSERT_EQ(sim->SetPlugged("dev-1", 0), 0);
    sim.Settle();
    EXPECT_FALSE(lib.IsDeviceConnected(&device));
    EXPECT_LT(Set(F + 2, Int(256)), 0);
    Variant found;
    ASSERT_EQ(lib.FindDevices(nullptr, 0, &found), 0);
    EXPECT_EQ(found.GetElementCount(), 1u); // dev-2 only
    ASSERT_EQ(sim->SetPlugged("dev-1", 1), 0);
    sim.Settle();
    ASSERT_EQ(batches.Count(), 3u);
    EXPECT_EQ(batches.Value(1), Bool(false));
    EXPECT_EQ(batches.Value(2), Bool(true));
    EXPECT_TRUE(lib.IsDeviceConnected(&device));
}

// The same code, -5, answers a set before the first connection and after the disconnect. Reads
// keep working afterwards, and they show 256, so the refused 512 was not stored.
TEST_F(StandInTest, ADeviceTakesSetsOnlyWhileConnected) {
    EXPECT_EQ(Set(F + 2, Int(256)), -5); // never connected
    Connect();
    EXPECT_EQ(Set(F + 2, Int(256)), 0);
    ASSERT_EQ(lib.DisconnectDevice(&device), 0);
    EXPECT_EQ(Set(F + 2, Int(512)), -5);
    EXPECT_EQ(Get(F + 2), Int(256));
}

TEST_F(StandInTest, DeviceReadyWithoutValuePlaysTheMissingProcess) {
    // Empties the ready value before connecting. The first batch still comes with id -2, so its
    // arrival alone does not mean that the device is ready; the type of its value has to be looked
    // at.
    ASSERT_EQ(sim->SetValue("dev-1", -2, nullptr, 0), 0);
    Connect();
    EXPECT_EQ(batches.Ids(0), std::vector<std::int32_t>{-2});
    EXPECT_EQ(batches.Value(0).GetType(), VariantType::Empty);
}

TEST_F(StandInTest, RemoteQueriesFollowTheScriptThenTheDefault) {
    const char* one[] = {"remote-1"};
    const char* two[] = {"remote-1", "remote-2"};
    // Scripted answers are used up one per call, in order: the first call gives 0 and one device,
    // the second gives -7. From the third call on the default applies, 1 with two devices, however
    // often it is asked.
    sim->ScriptRemote(0, one, 1);
    sim->ScriptRemote(-7, nullptr, 0);
    sim->SetRemoteDefault(1, two, 2);
    Variant out = Int(5);
    EXPECT_EQ(lib.FindRemoteDevices(nullptr, 0, &out, 0), 0);
    EXPECT_EQ(out.GetElementCount(), 1u);
    Variant before = out;
    EXPECT_EQ(lib.FindRemoteDevices(nullptr, 0, &out, 1), -7);
    // A failing query leaves the caller's earlier answer in place.
    EXPECT_EQ(out, before);
    EXPECT_EQ(lib.FindRemoteDevices(nullptr, 0, &out, 1), 1);
    EXPECT_EQ(lib.FindRemoteDevices(nullptr, 0, &out, 0), 1);
    Variant second;
    ASSERT_EQ(out.GetElement(1, second), 0);
    EXPECT_STREQ(second.GetString(), "remote-2");
    // The log holds each call with its arguments, so only the second and third calls match; the
    // first and fourth were made in mode 0.
    EXPECT_EQ(sim.log.Count("XCTL_FindRemoteDevices(count=0, mode=1)"), 2u);
}

// After DisconnectDevice returns, no callback of that connection runs or will run, even when one
// was running on the library's thread during the call.
TEST_F(StandInTest, DisconnectWaitsOutARunningCallback) {
    struct Slow {
        static void Callback(void* context, const Variant*, const Variant*) {
            auto* self = static_cast<Slow*>(context);
            // Raised before the counter, so a test that sees `entered` above zero knows that
            // `inside` has been set. The sleep then keeps the callback running while the test
            // disconnects.
            self->inside = true;
            self->entered.store(self->entered + 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            self->inside = false;
        }
        std::atomic<bool> inside{false};
        std::atomic<int> entered{0};
    } slow;
    ASSERT_EQ(lib.ConnectDevice(&device, &Slow::Callback, &slow), 0);
    // With the ready batch these make up to six deliveries of 30 ms each, so some are still
    // waiting when the disconnect comes. The final check for fewer than six shows that those were
    // dropped and not delivered first.
    for (int i = 0; i < 5; ++i)
        sim->SetValue("dev-1", F + 9, nullptr, 1);
    while (slow.entered == 0)
        std::this_thread::yield();
    ASSERT_EQ(lib.DisconnectDevice(&device), 0);
    EXPECT_FALSE(slow.inside);
    int seen = slow.entered;
    sim.Settle();
    EXPECT_EQ(slow.entered, seen);
    EXPECT_LT(seen, 6);
}

// A callback may disconnect its own device or release everything: the library does not wait for
// its own thread, and afterwards nothing more is delivered.
TEST_F(StandInTest, CallbacksMayDisconnectOrReleaseFromTheLibraryThread) {
    struct SelfCall {
        static void Callback(void* context, const Variant* device, const Variant*) {
            auto* self = static_cast<SelfCall*>(context);
            ++self->calls;
            // A null `releaseAll` selects the disconnect. `result` starts at 1, so the 0 expected
            // later can only come from a call that returned on the library's thread.
            self->result = self->releaseAll ? self->releaseAll() : self->disconnect(device);
        }
        VX::Xctl::DisconnectDevice disconnect;
        VX::Xctl::ReleaseAll releaseAll;
        std::atomic<int> calls{0};
        std::atomic<std::int32_t> result{1};
    };
    auto disconnect = reinterpret_cast<VX::Xctl::DisconnectDevice>(
        GetProcAddress(lib.GetModule(), "XCTL_DisconnectDevice"));
    auto releaseAll =
        reinterpret_cast<VX::Xctl::ReleaseAll>(GetProcAddress(lib.GetModule(), "XCTL_ReleaseAll"));
    ASSERT_TRUE(disconnect && releaseAll);
    for (bool release : {false, true}) {
        SCOPED_TRACE(release ? "release" : "disconnect");
        SelfCall self{disconnect, release ? releaseAll : nullptr};
        ASSERT_EQ(lib.ConnectDevice(&device, &SelfCall::Callback, &self), 0);
        // This batch may be queued before or after the first callback ends its own connection.
        // Either way it must not arrive, so the count of calls stays at one.
        sim->SetValue("dev-1", F + 9, nullptr, 1);
        sim.Settle();
        EXPECT_EQ(self.calls, 1);
        EXPECT_EQ(self.result, 0);
        // This tells whether the device is plugged in, not whether a callback is registered: it
        // holds although the connection is gone, which the failing disconnect below confirms.
        EXPECT_TRUE(lib.IsDeviceConnected(&device));
        EXPECT_LT(lib.DisconnectDevice(&device), 0); // nothing left to disconnect
    }
    // The thread that released from inside ended by itself and is joined by the next release.
    releaseAll();
    releaseAll();
    EXPECT_TRUE(TasksSettle([] { return DeliveryThreadCount() == 0; }));
}

// Whether or not the library was released, its unload leaves no thread of it running.
TEST(StandInUnloadTest, NothingRunsAfterTheUnload) {
    for (const char16_t* build : {u"Pellicor.dll", u"PellicorNoRelease.dll"}) {
        auto sim = std::make_unique<StandIn>(build);
        ASSERT_TRUE(sim->IsLoaded());
        (*sim)->AddDevice("dev-1", F);
        // Held by pointer so that the test chooses the moment of the unload. The test's own
        // reference is given up first, which makes `lib.reset()` the one that unloads the module,
        // while `batches` still exists for any last delivery.
        auto lib = std::make_unique<VX::PellicorInterface>(build);
        Batches batches;
        Variant device = Text("dev-1");
        ASSERT_EQ(lib->ConnectDevice(&device, &Batches::Callback, &batches), 0);
        sim->Settle();
        EXPECT_EQ(DeliveryThreadCount(), 1);
        sim->Release();
        lib.reset();
        EXPECT_EQ(sim->log.Count(std::string("unload ")), 1u);
        EXPECT_TRUE(TasksSettle([] { return DeliveryThreadCount() == 0; }));
    }
}

} // namespace
} // namespace pellicor::test
