// The client-library binding over the builds of the stand-in: which file it loads, what each
// wrapper answers with and without the library or an entry point, and what its destruction does
// to the library.
#include "tests/outside/PellicorTestSupport.h"

#include "platform/base/RegistryProcess.h"

#include <memory>
#include <optional>

namespace pellicor::test {
namespace {

using VX::ParamDescriptor;
using VX::PellicorInterface;
using VX::Variant;

std::u16string ExecutablePath() {
    WCHAR path[1024];
    DWORD length = GetModuleFileNameW(nullptr, path, 1024);
    return std::u16string(path, length);
}

class PellicorBindingTest : public ::testing::Test {
protected:
    void SetUp() override { plat::ResetProcessRegistry(); }
    void TearDown() override {
        plat::SetModuleAbsent(u"Pellicor.dll", false);
        plat::SetExecutablePath(m_executable);
    }

private:
    std::u16string m_executable = ExecutablePath();
};

struct BindingCase {
    const char* what;
    const char16_t* path;  // null: the default file beside the executable
    const char16_t* build; // the build the test controls; null when nothing loads
    const char* name;      // its name in the log
    bool infoExported;
    bool releaseExported;
};

const BindingCase kBindingCases[] = {
    {"library absent", nullptr, nullptr, "", false, false},
    {"full library from the default folder", nullptr, u"Pellicor.dll", "Pellicor", true, true},
    {"full library by path", u"C:\\Program Files\\Ostrum\\Pellicor.dll", u"Pellicor.dll",
     "Pellicor", true, true},
    {"without XCTL_GetDeviceInfo", u"C:\\Program Files\\Ostrum\\PellicorNoInfo.dll",
     u"PellicorNoInfo.dll", "PellicorNoInfo", false, true},
    {"without XCTL_ReleaseAll", u"C:\\Program Files\\Ostrum\\PellicorNoRelease.dll",
     u"PellicorNoRelease.dll", "PellicorNoRelease", true, false},
};

TEST_F(PellicorBindingTest, EachBuildLoadsAndAnswersAsItsExportsAllow) {
    for (const BindingCase& c : kBindingCases) {
        SCOPED_TRACE(c.what);
        plat::SetModuleAbsent(u"Pellicor.dll", c.build == nullptr);
        std::optional<StandIn> sim;
        if (c.build) {
            sim.emplace(c.build);
            ASSERT_TRUE(sim->IsLoaded());
            ASSERT_EQ((*sim)->AddDevice("dev-1", 0), 0);
            std::vector<BYTE> info = InfoBlock(true);
            ASSERT_EQ((*sim)->SetInfo("dev-1", info.data()), 0);
        }
        auto lib = std::make_unique<PellicorInterface>(c.path);
        ASSERT_EQ(lib->GetModule() != nullptr, c.build != nullptr);

        Variant device = Text("dev-1");
        Batches batches;
        ParamDescriptor name;
        name.id = -8;
        Variant out;
        BYTE info[256] = {};
        const std::int32_t fail = c.build ? 0 : -1; // what a working call gives, or -1
        EXPECT_EQ(lib->FindDevices(nullptr, 0, &out), fail);
        EXPECT_EQ(lib->ConnectDevice(&device, &Batches::Callback, &batches), fail);
        EXPECT_EQ(lib->RequestParamValue(&device, name), fail);
        EXPECT_EQ(lib->GetParamValue(&device, &name, &out), fail);
        EXPECT_EQ(lib->GetParamRanges(&device, 1, 2), fail);
        EXPECT_EQ(lib->GetParamValues(&device, 1, 2), fail);
        EXPECT_EQ(lib->SetParamValues(&device, 3), fail);
        EXPECT_EQ(lib->IsDeviceConnected(&device), c.build != nullptr);
        EXPECT_EQ(lib->GetDeviceInfo(&device, info), c.infoExported ? 0 : -1);
        EXPECT_EQ(info[VX::Xctl::kDeviceInfoWatchFlag], c.infoExported ? 1 : 0);
        if (!c.build)
            continue;

        // The one-element request, as the library received it.
        EXPECT_EQ(sim->log.Count("XCTL_RequestParamValues(dev-1, [-8]) -> 0"), 1u);
        // Any answer but 0 means not connected.
        (*sim)->SetPlugged("dev-1", 0);
        EXPECT_FALSE(lib->IsDeviceConnected(&device));
        (*sim)->SetPlugged("dev-1", 1);
        (*sim)->FailEntry("XCTL_IsDeviceConnected", -5);
        EXPECT_FALSE(lib->IsDeviceConnected(&device));
        EXPECT_EQ(sim->log.Count("XCTL_IsDeviceConnected(dev-1) -> 1"), 1u);
        EXPECT_EQ(sim->log.Count("XCTL_IsDeviceConnected(dev-1) -> -5"), 1u);

        // Shutdown as the owner does it: disconnect, then destroy the binding.
        sim->Settle();
        sim->Release();
        sim->log.Clear();
        EXPECT_EQ(lib->DisconnectDevice(&device), 0);
        lib.reset();
        std::vector<std::string> expected = {"XCTL_DisconnectDevice(dev-1) -> 0"};
        if (c.releaseExported)
            expected.push_back("XCTL_ReleaseAll() -> 0");
        expected.push_back(std::string("unload ") + c.name);
        EXPECT_EQ(sim->log.Lines(), expected);
    }
}

// Destroying a binding leaves the library alone while another binding still uses it: only the
// last one releases it.
TEST_F(PellicorBindingTest, OnlyTheLastBindingReleasesTheLibrary) {
    StandIn sim;
    ASSERT_TRUE(sim.IsLoaded());
    sim->AddDevice("dev-1", 0);
    sim->AddDevice("dev-2", 0);
    auto first = std::make_unique<PellicorInterface>(u"Pellicor.dll");
    auto second = std::make_unique<PellicorInterface>(u"Pellicor.dll");
    Variant one = Text("dev-1"), two = Text("dev-2");
    Batches batches;
    ASSERT_EQ(first->ConnectDevice(&one, &Batches::Callback, &batches), 0);
    ASSERT_EQ(second->ConnectDevice(&two, &Batches::Callback, &batches), 0);
    sim.Settle();
    second->DisconnectDevice(&two);
    second.reset();
    EXPECT_EQ(sim.log.Count("XCTL_ReleaseAll"), 0u);

    std::size_t before = batches.Count();
    sim->SetValue("dev-1", 9, nullptr, 1);
    sim.Settle();
    EXPECT_EQ(batches.Count(), before + 1);

    sim.Release();
    first->DisconnectDevice(&one);
    first.reset();
    EXPECT_EQ(sim.log.Count("XCTL_ReleaseAll"), 1u);
    EXPECT_EQ(sim.log.IndexOf("unload Pellicor"), static_cast<long>(sim.log.Lines().size()) - 1);
}

// The default file lies beside the executable; a folder too long for the default file's name
// loads nothing rather than a cut name.
TEST_F(PellicorBindingTest, DefaultPathFollowsTheExecutableAndNeverCutsIt) {
    StandIn sim;
    ASSERT_TRUE(sim.IsLoaded());
    struct Case {
        const char* what;
        std::u16string executable;
        bool loads;
    };
    const std::u16string longFolder = u"C:\\" + std::u16string(300, u'd');
    const Case cases[] = {
        {"short folder", u"C:\\Program Files\\Ostrum\\Tavrin.exe", true},
        {"forward slashes", u"C:/Tools/Tavrin.exe", true},
        {"folder plus name just fits", longFolder.substr(0, 247) + u"\\x.exe", true},
        {"folder plus name one too long", longFolder.substr(0, 248) + u"\\x.exe", false},
        // A cut to 260 characters would leave "...\\Pellicor", which names the same module.
        {"room for the name without extension", longFolder.substr(0, 251) + u"\\x.exe", false},
        {"executable path itself too long", longFolder + u"\\x.exe", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plat::SetExecutablePath(c.executable);
        PellicorInterface lib(static_cast<const WCHAR*>(nullptr));
        EXPECT_EQ(lib.GetModule() != nullptr, c.loads);
        PellicorInterface narrow(static_cast<const char*>(nullptr));
        EXPECT_EQ(narrow.GetModule() != nullptr, c.loads);
    }
}

} // namespace
} // namespace pellicor::test
