// The generated parameter modules: defaults, routing of IDs, the messages of wrong IDs, and
// negative IDs sent to the device.
#include "DeviceControl/GeneratedCode/Engine/Inc/NegativeParamIDTranslator.h"
#include "DeviceControl/GeneratedCode/Engine/Inc/RootModule.h"
#include "tests/DeviceControl/EngineTestSupport.h"
#include "tests/VXFramework/ExceptionMessage.h"
#include "tests/outside/PellicorTestSupport.h"

#include "platform/base/RegistryProcess.h"

#include <climits>

namespace engine::test {
namespace {

using pellicor::test::Bool;
using pellicor::test::Double;
using pellicor::test::Int;
using VX::ParamDescriptor;
using VX::RCPtr;
using VX::Variant;
using VX::VariantType;
using VX::test::MessageOf;

// The first parameter ID in these tests. The device's eleven parameters have offsets 0 to 10, so
// their IDs run from 1000 to 1010.
constexpr std::int32_t F = 1000;

Variant List(std::vector<Variant> elements) {
    Variant v;
    v.SetElements(elements.data(), static_cast<ULONG>(elements.size()));
    return v;
}

// The element types of a list, in order.
std::vector<std::int32_t> ElementTypes(const Variant& list) {
    // Looks at one level only. A variant that is not a list must fail at index 0 and so give an
    // empty vector, which the scalar cases below rely on.
    std::vector<std::int32_t> types;
    Variant element;
    for (ULONG i = 0; list.GetElement(i, element) == 0; ++i)
        types.push_back(element.GetType());
    return types;
}

// A device module at F, at the top of its tree.
RCPtr<LDevice> PlacedDevice() {
    RCPtr<LDevice> device = LDevice::Create();
    device->SetFirstParamID(nullptr, F, 0);
    return device;
}

// Asks the leaf that owns each ID for its default. The type is compared beside the value, so the
// test does not depend on whether Variant equality tells types apart.
TEST(ParameterModuleTest, EachParameterHasItsDefaultInItsForm) {
    RCPtr<LDevice> device = PlacedDevice();
    struct Case {
        std::int32_t offset;
        Variant value;
        // Raw type codes: as the case at offset 5 shows, 2 is what Int gives, 1 what Bool gives
        // and 5 what Double gives. Scalars and empty values have no entries.
        std::vector<std::int32_t> elementTypes;
    };
    const Case cases[] = {
        {0, Variant(), {}},       {1, Variant(), {}},
        {2, Int(256), {}},        {3, List({Int(64), Int(4096), Int(32)}), {2, 2, 2}},
        {4, Double(44100.0), {}}, {5, List({Int(0), Bool(false), Double(44100.0)}), {2, 1, 5}},
        {6, Int(0), {}},          {7, List({List({Int(0), Int(0x73706466)})}), {VariantType::List}},
        {8, Bool(true), {}},      {9, Bool(false), {}},
        {10, Bool(false), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        RCPtr<LParameterizedModule> module = device->GetModuleForParamID(F + c.offset);
        ASSERT_TRUE(module);
        Variant value = module->GetParamValueDefault(F + c.offset);
        EXPECT_EQ(value.GetType(), c.value.GetType());
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(ElementTypes(value), c.elementTypes);
    }
    // The one clock source is itself [int32 0, int32 "spdf"].
    Variant sources = device->GetModuleForParamID(F + 7)->GetParamValueDefault(F + 7), source;
    // ElementTypes does not descend into nested lists, so the inner list is taken out before its
    // own types are checked.
    ASSERT_EQ(sources.GetElement(0, source), 0);
    EXPECT_EQ(ElementTypes(source), (std::vector<std::int32_t>{2, 2}));
}

// Taken as an unsigned offset from 1000, 999 becomes 4294967295 and INT_MIN becomes 2147482648.
// Both lie far above 10, so a single upper bound turns away IDs on either side, where a signed
// INT_MIN - 1000 would overflow.
TEST(ParameterModuleTest, IdsRouteToTheirLeafByUnsignedOffset) {
    RCPtr<LDevice> device = PlacedDevice();
    // These raw pointers are only compared for identity, never followed.
    const LParameterizedModule* versions = device->GetVersions().Get();
    const LParameterizedModule* properties = device->GetDriverStandardProperties().Get();
    const LParameterizedModule* status = device->GetAudioStatus().Get();
    struct Case {
        std::int32_t id;
        const LParameterizedModule* owner;
    };
    // The ranges are 1000 to 1001 for versions, 1002 to 1008 for properties and 1009 to 1010 for
    // status. The cases take both ends of each range and the nearest ID outside the whole, 999 and
    // 1011.
    const Case cases[] = {
        {1000, versions},   {1001, versions},   {1002, properties},     {1003, properties},
        {1008, properties}, {1009, status},     {1010, status},         {1011, nullptr},
        {999, nullptr},     {INT_MIN, nullptr}, {INT_MIN + 5, nullptr}, {INT_MAX, nullptr},
        {-1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(device->GetModuleForParamID(c.id).Get(), c.owner);
    }
    // The root routes the same way, and only its device's run.
    RCPtr<LRootModule> root = LRootModule::Create(true);
    root->SetFirstParamID(nullptr, F, 0);
    EXPECT_EQ(root->GetModuleForParamID(1003).Get(),
              root->GetDeviceModule()->GetDriverStandardProperties().Get());
    for (std::int32_t id : {999, 1011, INT_MIN, INT_MAX})
        EXPECT_FALSE(root->GetModuleForParamID(id)) << id;
}

// A translator that claims every negative ID for an ID outside its module.
class StrayTranslator : public LNegativeParamIDTranslator {
public:
    using LNegativeParamIDTranslator::LNegativeParamIDTranslator;
    // Answering 0 claims the ID. The result is five below the leaf's first ID: 995 for versions,
    // 997 for properties and 1004 for status. The last is a valid ID of the device, but none of
    // the three belongs to the leaf that asked.
    int Translate(const ParamDescriptor&, const Variant&, ParamDescriptor& translated) override {
        translated.id = GetModule()->GetFirstParamID() - 5;
        translated.key.Clear();
        return 0;
    }
};

template <class Leaf>
void ClaimStrayIds(const RCPtr<Leaf>& leaf) {
    // The leaf takes ownership of the translator, which is built with a pointer back to that same
    // leaf. The concrete leaf type is needed here, so callers cast down from the interface first.
    leaf->SetNegativeParamIDTranslator(std::make_unique<StrayTranslator>(leaf.Get()));
}

// Compares whole messages. The paths and numbers in them are plain text of the expectation, so a
// change to any of them in a module's message fails its case.
TEST(ParameterModuleTest, WrongIdsRaiseTheirMessages) {
    RCPtr<LDevice> device = PlacedDevice();
    RCPtr<IVersions> versions = device->GetVersions();
    RCPtr<IDriverStandardProperties> properties = device->GetDriverStandardProperties();
    RCPtr<IAudioStatus> status = device->GetAudioStatus();
    const std::string src = "..\\..\\DeviceControl\\GeneratedCode\\Engine\\Src\\";
    const std::string inc =
        "device\\devicecontrol\\generatedcode\\engine\\inc\\RootModuleInterface";
    struct Case {
        std::function<void()> action;
        std::string message;
    };
    // The first four cases place a new module under the device at a wrong ID: status belongs at F
    // + 9 and gets F + 8, versions at F and gets F + 1, properties at F + 2 and gets F. The
    // lambdas capture by reference and run only in the loop below, while the locals still exist.
    const Case cases[] = {
        {[&] { LAudioStatus::Create()->SetFirstParamID(device.Get(), F + 8, 0); },
         "Logic Error : Invalid FirstParamID : LAudioStatus::SetFirstParamID : " + src +
             "AudioStatus : Line 72"},
        {[&] { LVersions::Create()->SetFirstParamID(device.Get(), F + 1, 0); },
         "Logic Error : Invalid FirstParamID : LVersions::SetFirstParamID : " + src +
             "Versions : Line 72"},
        {[&] { LDriverStandardProperties::Create()->SetFirstParamID(device.Get(), F, 0); },
         "Logic Error : Invalid FirstParamID : LDriverStandardProperties::SetFirstParamID : " +
             src + "DriverStandardProperties : Line 72"},
        {[&] { RCPtr<LDevice>(new LDevice())->SetFirstParamID(device.Get(), F + 1, 0); },
         "Logic Error : Invalid FirstParamID : LDevice::SetFirstParamID : " + src +
             "Device : Line 72"},
        {[&] { versions->GetParamValueLocal(Descriptor(F + 2)); },
         "Logic Error : LVersions::GetParamValueLocal : " + src + "Versions : Line 96"},
        {[&] { properties->GetParamValueLocal(Descriptor(F + 1)); },
         "Logic Error : LDriverStandardProperties::GetParamValueLocal : " + src +
             "DriverStandardProperties : Line 121"},
        {[&] { status->GetParamValueLocal(Descriptor(F + 11)); },
         "Logic Error : LAudioStatus::GetParamValueLocal : " + src + "AudioStatus : Line 96"},
        {[&] { device->SetParamValueLocal(Descriptor(F + 2), Int(1), true); },
         "Logic Error : LParameterizedModule::SetParamValueLocal : " + inc + " : Line 102"},
        {[&] { device->GetParamValueLocal(Descriptor(-1)); },
         "Logic Error : LParameterizedModule::GetParamValueLocal : " + inc + " : Line 116"},
        {[&] {
             // The stray translator turns -130 into 995, which LVersions then fails to find among
             // its own IDs. The translator stays on the leaf for the rest of the test; the later
             // cases ask these leaves only for defaults.
             ClaimStrayIds(RCPtr<LVersions>::DynamicCast(versions));
             versions->SetParamValueLocal(Descriptor(-130), Int(1), true);
         },
         "Logic Error : LVersions::SetParamValueLocal : " + src + "Versions : Line 170"},
        {[&] {
             ClaimStrayIds(RCPtr<LDriverStandardProperties>::DynamicCast(properties));
             properties->SetParamValueLocal(Descriptor(-200), Int(1), true);
         },
         "Logic Error : LDriverStandardProperties::SetParamValueLocal : " + src +
             "DriverStandardProperties : Line 220"},
        {[&] {
             ClaimStrayIds(RCPtr<LAudioStatus>::DynamicCast(status));
             status->SetParamValueLocal(Descriptor(-129), Int(1), true);
         },
         "Logic Error : LAudioStatus::SetParamValueLocal : " + src + "AudioStatus : Line 170"},
        {[&] { versions->GetParamValueDefault(F + 2); },
         "Logic Error : LVersions::GetParamValueDefault : " + src + "Versions : Line 224"},
        {[&] { properties->GetParamValueDefault(F + 9); },
         "Logic Error : LDriverStandardProperties::GetParamValueDefault : " + src +
             "DriverStandardProperties : Line 320"},
        {[&] { status->GetParamValueDefault(F + 11); },
         "Logic Error : LAudioStatus::GetParamValueDefault : " + src + "AudioStatus : Line 224"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MessageOf(c.action), c.message);
    // A module without parameters lets the translatable band through.
    EXPECT_EQ(device->SetParamValueLocal(Descriptor(-130), Int(1), true), -1);
    // Reading -256 gives an empty value, whereas -1 in the cases above raises a message: only IDs
    // inside the band are passed over quietly.
    EXPECT_EQ(device->GetParamValueLocal(Descriptor(-256)), Variant());
}

// A leaf sends values of translatable negative IDs to the device (unless they came from it) and
// answers 1, since the generated translator claims none; other IDs that are not its own give -1.
TEST(ParameterModuleTest, LeavesSendTranslatableNegativeIdsToTheDevice) {
    plat::ResetProcessRegistry();
    pellicor::test::StandIn sim;
    ASSERT_TRUE(sim.IsLoaded());
    sim->AddDevice("dev-1", F);
    RCPtr<LDeviceCommunicationInterface> comm = LDeviceCommunicationInterface::Create();
    ASSERT_EQ(comm->Initialize(), 0);
    RCPtr<LParamCache> cache = LParamCache::Create(11);
    RCPtr<LRootModule> root = LRootModule::Create(false);
    // Attach hands the root its cache and the initialized communication, so it comes before
    // ConnectDevice.
    root->Attach(nullptr, nullptr, cache, comm, F);
    ASSERT_EQ(root->ConnectDevice(pellicor::test::Text("dev-1")), 0);
    // The leaf is driven directly, outside the root lock that deliveries take, so the device's
    // own answers to the connection are held off first.
    comm->EnableReceiver(false);
    // F + 2 lies in the driver standard properties, so F + 9, which belongs to the audio status,
    // is a foreign ID for this leaf.
    RCPtr<LParameterizedModule> leaf = root->GetModuleForParamID(F + 2);
    ASSERT_TRUE(leaf);
    struct Case {
        std::int32_t id;
        bool fromDevice;
        int result;
        bool sent;
    };
    // A value for -130 is sent on only when it did not come from the device, which would otherwise
    // get its own value back; the answer is 1 either way. -300 and -2 lie outside the band and F +
    // 9 is foreign, so they give -1. F + 2 is the leaf's own and gives 0 with nothing sent.
    const Case cases[] = {
        {-130, false, 1, true}, {-130, true, 1, false},    {-300, false, -1, false},
        {-2, false, -1, false}, {F + 9, false, -1, false}, {F + 2, true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Cleared for each case, so that the counts below cover this one call.
        sim.log.Clear();
        EXPECT_EQ(leaf->SetParamValueLocal(Descriptor(c.id), Int(512), c.fromDevice), c.result);
        // The first count takes in calls with any arguments and the second only the exact one.
        // Together they show that the expected call was made and no other beside it.
        EXPECT_EQ(sim.log.Count("XCTL_SetParamValue"), c.sent ? 1u : 0u);
        EXPECT_EQ(sim.log.Count("XCTL_SetParamValue(dev-1, -130, int32 512)"), c.sent ? 1u : 0u);
    }
    root->Detach();
}

// The generated translator claims no ID and answers with the ID before the module's first, in
// 32-bit arithmetic that wraps: a first ID of INT_MIN gives INT_MAX, which the module does not own.
TEST(ParameterModuleTest, TheTranslatorsUnclaimedIdWrapsAtTheLowestFirstId) {
    class Module : public LParameterizedModule {
    public:
        Module() : LParameterizedModule(2) {}
    };
    // The first IDs 1000, 0 and INT_MIN should give 999, -1 and INT_MAX.
    for (std::int32_t first : {F, 0, INT_MIN}) {
        SCOPED_TRACE(first);
        RCPtr<LParameterizedModule> module(new Module());
        module->SetFirstParamID(nullptr, first, 0);
        LNegativeParamIDTranslator translator(module.Get());
        ParamDescriptor translated;
        // The output starts with an ID and a key that are both wrong, so the checks below show
        // that Translate overwrites them even when it answers -1.
        translated.id = 7;
        translated.key = Int(3);
        EXPECT_EQ(translator.Translate(Descriptor(-130), Int(1), translated), -1);
        // INT_MIN is handled apart because first - 1 would overflow a signed integer in the test
        // itself, which C++ leaves undefined.
        EXPECT_EQ(translated.id, first == INT_MIN ? INT_MAX : first - 1);
        // One below the first ID is the unsigned offset 4294967295 even after the wrap from
        // INT_MIN to INT_MAX, so the module cannot take the unclaimed ID for one of its own.
        EXPECT_FALSE(module->IsOwnParamID(translated.id));
        EXPECT_EQ(translated.key.GetType(), VariantType::Empty);
    }
}

} // namespace
} // namespace engine::test
