// The COM server as a host meets it: the module loaded by name, its exports and class factory,
// the object's interfaces and the module's unload rule. The client library's stand-in knows no
// device, so every object is one without hardware.
#include "asio/common/asio/Asio.h"
#include "platform/base/HandleTable.h"
#include "platform/base/RegistryProcess.h"
#include "platform/win32/Modules.h"
#include "tests/outside/PellicorTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// {3C8C7FCA-82E5-42CD-AA27-CB085E4312A8}: the driver's class, and the interface a host asks for.
constexpr CLSID kClass = {
    0x3C8C7FCA, 0x82E5, 0x42CD, {0xAA, 0x27, 0xCB, 0x08, 0x5E, 0x43, 0x12, 0xA8}};
// Differs from kClass in the last byte alone, so a lookup that compared less than the whole
// identifier would accept it.
constexpr CLSID kOtherClass = {
    0x3C8C7FCA, 0x82E5, 0x42CD, {0xAA, 0x27, 0xCB, 0x08, 0x5E, 0x43, 0x12, 0xA9}};

// An aggregating object that only counts what reaches it.
class CountingOuter final : public IUnknown {
public:
    // Refuses even IUnknown, unlike a real outer object. A query that was passed on to it can thus
    // be recognized by its answer as well as by the counter.
    HRESULT QueryInterface(REFIID, void** object) override {
        ++queries;
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    // Only counts and never deletes, because the tests keep these objects in static or automatic
    // storage.
    ULONG Release() override { return --refs; }

    ULONG refs = 1;
    int queries = 0;
};

// Loads the module afresh for each test and holds its factory. The members are public because the
// lambdas in the result table reach them through a LumenoComTest reference.
class LumenoComTest : public ::testing::Test {
public:
    void SetUp() override {
        plat::ResetProcessRegistry();
        ASSERT_TRUE(standIn.IsLoaded());
        // Counted before the module is loaded, so the comparison in TearDown covers everything
        // that loading, using and freeing it opened.
        handlesBefore = plat::HandleTable::Process().Count();
        module = LoadLibraryW(u"Lumeno.dll");
        ASSERT_NE(module, nullptr);
        getClassObject =
            reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
        canUnloadNow =
            reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(module, "DllCanUnloadNow"));
        registerServer =
            reinterpret_cast<LPFNREGISTERSERVER>(GetProcAddress(module, "DllRegisterServer"));
        unregisterServer =
            reinterpret_cast<LPFNREGISTERSERVER>(GetProcAddress(module, "DllUnregisterServer"));
        ASSERT_TRUE(getClassObject && canUnloadNow && registerServer && unregisterServer);
        ASSERT_EQ(getClassObject(kClass, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
                  S_OK);
    }
    // The factory's code lives in the module, so its reference is dropped before FreeLibrary. The
    // module must also agree to being unloaded, which fails if a test left a driver object or a
    // server lock behind. The null checks matter because TearDown runs even when an assertion
    // stopped SetUp.
    void TearDown() override {
        if (factory)
            factory->Release();
        if (module) {
            EXPECT_EQ(canUnloadNow(), S_OK);
            FreeLibrary(module);
        }
        EXPECT_EQ(plat::HandleTable::Process().Count(), handlesBefore);
    }

    // Returns a reference the caller must release, or null on failure. It uses EXPECT because an
    // ASSERT cannot be used in a function that returns a value.
    IASIO* CreateDriver() {
        IASIO* asio = nullptr;
        EXPECT_EQ(factory->CreateInstance(nullptr, kClass, reinterpret_cast<void**>(&asio)), S_OK);
        return asio;
    }

    pellicor::test::StandIn standIn;
    size_t handlesBefore = 0;
    HMODULE module = nullptr;
    LPFNGETCLASSOBJECT getClassObject = nullptr;
    LPFNCANUNLOADNOW canUnloadNow = nullptr;
    LPFNREGISTERSERVER registerServer = nullptr;
    LPFNREGISTERSERVER unregisterServer = nullptr;
    IClassFactory* factory = nullptr;
};

// One call into the module, with the result it must give and whether it hands out a reference.
struct ResultRow {
    const char* what;
    std::function<HRESULT(LumenoComTest&, void** out)> call;
    HRESULT expected;
    bool outSet; // the out pointer holds an interface afterwards (released by the test)
};

TEST_F(LumenoComTest, ExportsAndFactoryAnswer) {
    // Static storage lets the lambdas below use the object without capturing it.
    static CountingOuter outer;
    const ResultRow rows[] = {
        {"class object of another class",
         [](LumenoComTest& t, void** out) {
             return t.getClassObject(kOtherClass, IID_IClassFactory, out);
         },
         CLASS_E_CLASSNOTAVAILABLE, false},
        {"class object as IDispatch",
         [](LumenoComTest& t, void** out) { return t.getClassObject(kClass, IID_IDispatch, out); },
         E_NOINTERFACE, false},
        {"class object as IUnknown",
         [](LumenoComTest& t, void** out) { return t.getClassObject(kClass, IID_IUnknown, out); },
         S_OK, true},
        {"factory as IDispatch",
         [](LumenoComTest& t, void** out) { return t.factory->QueryInterface(IID_IDispatch, out); },
         E_NOINTERFACE, false},
        {"factory query without out",
         [](LumenoComTest& t, void**) { return t.factory->QueryInterface(IID_IUnknown, nullptr); },
         E_POINTER, false},
        {"instance without out",
         [](LumenoComTest& t, void**) {
             return t.factory->CreateInstance(nullptr, kClass, nullptr);
         },
         E_POINTER, false},
        {"aggregated instance asked for its class",
         [](LumenoComTest& t, void** out) {
             // An aggregated object may be requested as IUnknown only, so naming the class here is
             // refused although the same request without an outer object succeeds.
             return t.factory->CreateInstance(&outer, kClass, out);
         },
         E_NOINTERFACE, false},
        {"instance as IDispatch",
         [](LumenoComTest& t, void** out) {
             return t.factory->CreateInstance(nullptr, IID_IDispatch, out);
         },
         E_NOINTERFACE, false},
        {"instance as its class",
         [](LumenoComTest& t, void** out) {
             return t.factory->CreateInstance(nullptr, kClass, out);
         },
         S_OK, true},
        {"aggregated instance as IUnknown",
         [](LumenoComTest& t, void** out) {
             return t.factory->CreateInstance(&outer, IID_IUnknown, out);
         },
         S_OK, true},
        {"register", [](LumenoComTest& t, void**) { return t.registerServer(); }, S_OK, false},
        {"unregister", [](LumenoComTest& t, void**) { return t.unregisterServer(); }, S_OK, false},
    };
    for (const ResultRow& row : rows) {
        SCOPED_TRACE(row.what);
        // A recognizable non-null value, so that a refusal with E_NOINTERFACE is seen to write
        // null instead of leaving the pointer alone.
        void* out = reinterpret_cast<void*>(ULONG_PTR{0xBAD});
        EXPECT_EQ(row.call(*this, &out), row.expected);
        if (row.outSet) {
            ASSERT_NE(out, nullptr);
            static_cast<IUnknown*>(out)->Release();
        } else if (row.expected == E_NOINTERFACE) {
            EXPECT_EQ(out, nullptr);
        }
        EXPECT_EQ(canUnloadNow(), S_OK); // nothing is left alive
    }
    // Every reference taken on the outer object was given back, and the factory refused the class
    // request by itself, without asking the outer object.
    EXPECT_EQ(outer.refs, 1u);
    EXPECT_EQ(outer.queries, 0);
}

TEST_F(LumenoComTest, InterfacesOfTheObject) {
    IUnknown* inner = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&inner)),
              S_OK);
    IASIO* asio = nullptr;
    ASSERT_EQ(inner->QueryInterface(kClass, reinterpret_cast<void**>(&asio)), S_OK);
    ASSERT_NE(asio, nullptr);
    // The object's own IUnknown is separate from the interface it offers, which is what
    // aggregation needs. COM identity still requires that asking any interface for IUnknown gives
    // the same pointer, as checked next.
    EXPECT_NE(static_cast<void*>(asio), static_cast<void*>(inner));
    // The interface's own IUnknown leads back to the one object identity.
    IUnknown* identity = nullptr;
    ASSERT_EQ(asio->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, inner);
    void* none = nullptr;
    EXPECT_EQ(asio->QueryInterface(IID_IDispatch, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(asio->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    // inner + asio + identity: three references on one count.
    EXPECT_EQ(identity->Release(), 2u);
    EXPECT_EQ(asio->Release(), 1u);
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    EXPECT_EQ(inner->Release(), 0u);
    EXPECT_EQ(canUnloadNow(), S_OK);
}

// Two counts are at work here: the inner IUnknown has its own, held by the test, while references
// to the driver interface go to the outer object.
TEST_F(LumenoComTest, AggregatedObjectCountsOnItsOuter) {
    CountingOuter outer;
    IUnknown* inner = nullptr;
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)),
              S_OK);
    IASIO* asio = nullptr;
    ASSERT_EQ(inner->QueryInterface(kClass, reinterpret_cast<void**>(&asio)), S_OK);
    EXPECT_EQ(outer.refs, 2u); // the interface's AddRef went to the outer object
    void* unknown = nullptr;
    EXPECT_EQ(asio->QueryInterface(IID_IUnknown, &unknown), E_NOINTERFACE); // the outer's answer
    EXPECT_EQ(outer.queries, 1);
    // Released before `inner`: this reference is counted on the outer object, so it would not keep
    // the driver object alive once the inner count reaches 0.
    asio->Release();
    EXPECT_EQ(outer.refs, 1u);
    EXPECT_EQ(inner->Release(), 0u);
}

TEST_F(LumenoComTest, CanUnloadOnlyWithoutObjectsAndLocks) {
    // The fixture already holds the factory at this point, so a reference to the factory does not
    // by itself keep the module loaded.
    EXPECT_EQ(canUnloadNow(), S_OK);
    IASIO* asio = CreateDriver();
    ASSERT_NE(asio, nullptr);
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(asio->Release(), 0u);
    EXPECT_EQ(canUnloadNow(), S_FALSE); // the lock holds it
    // Locks are counted, not a flag. This is the second one, so the first unlock leaves one lock
    // and S_FALSE, and the second unlock brings S_OK.
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(canUnloadNow(), S_OK);
}

// Both registration exports report success and must leave the registry as it was, judged by its
// change count and by its contents.
TEST_F(LumenoComTest, RegistrationChangesNothing) {
    plat::RegistryStore& registry = plat::ProcessRegistry();
    const ULONGLONG changes = registry.ChangeCount();
    const std::vector<plat::RegistryKeyDump> before = registry.Dump();
    EXPECT_EQ(registerServer(), S_OK);
    EXPECT_EQ(unregisterServer(), S_OK);
    EXPECT_EQ(registry.ChangeCount(), changes);
    const std::vector<plat::RegistryKeyDump> after = registry.Dump();
    // An ASSERT, because the loop indexes both dumps by the same position.
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(after[i].path, before[i].path);
        EXPECT_EQ(after[i].values, before[i].values);
    }
}

TEST_F(LumenoComTest, ObjectWithoutHardware) {
    IASIO* asio = CreateDriver();
    ASSERT_NE(asio, nullptr);
    char message[128];
    // With the array filled, the comparison below succeeds only if the driver wrote the terminator
    // itself.
    std::memset(message, '#', sizeof(message));
    EXPECT_EQ(asio->init(nullptr), ASIOFalse);
    asio->getErrorMessage(message);
    EXPECT_STREQ(message, "No hardware was found.");
    // Starting from -1 shows that the zeros are really written: without hardware getChannels still
    // succeeds and reports none, whereas getSampleRate fails.
    std::int32_t inputs = -1;
    std::int32_t outputs = -1;
    EXPECT_EQ(asio->getChannels(&inputs, &outputs), ASE_OK);
    EXPECT_EQ(inputs, 0);
    EXPECT_EQ(outputs, 0);
    ASIOSampleRate rate = 0;
    EXPECT_EQ(asio->getSampleRate(&rate), ASE_HWMalfunction);
    // The last reference goes before the log is read, so the counts below include what the object
    // does while it is destroyed.
    EXPECT_EQ(asio->Release(), 0u);
    // The object looked for devices through its own bindings and released them.
    EXPECT_EQ(standIn.log.Count("XCTL_FindDevices"), 1u);
    EXPECT_EQ(standIn.log.Count("XCTL_ReleaseAll"), 1u);
}

} // namespace
