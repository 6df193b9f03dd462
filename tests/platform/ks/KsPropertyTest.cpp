// Property requests through the user-mode face: the layer's refusals before any handler runs,
// routing to the filter's, a pin's and a node's tables and to the layer's own sets, and a GET
// that a handler parks and completes later.
#include "tests/platform/ks/KsFixture.h"

#include <gmock/gmock.h>

#include <array>

namespace {

using KsTestSupport::KsControlTest;
using KsTestSupport::MakeRequest;
using KsTestSupport::PcmConnect;
using KsTestSupport::Request;

using KsPropertyTest = KsControlTest;

// One row of the refusal table. The requestLength is passed apart from the Request object, so a
// row can declare fewer bytes than the object holds, and nullData keeps dataLength as it is, so
// the pointer and the length can disagree.
struct Refusal {
    const char* what;
    GUID set;
    ULONG id;
    ULONG flags;
    ULONG requestLength;
    ULONG dataLength;
    bool nullData;
    DWORD error;
    DWORD bytes; // what DeviceIoControl reports
};

constexpr ULONG kGet = KSPROPERTY_TYPE_GET;
constexpr ULONG kSet = KSPROPERTY_TYPE_SET;
constexpr ULONG kNode = KSPROPERTY_TYPE_TOPOLOGY;
constexpr GUID kUnknownSet = {0x0BADBAD0, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};

// Each row breaks one rule with the rest of the request in order, so the error points at that
// rule. A KSPROPERTY is 24 bytes (a 16-byte GUID and two ULONGs) and a KSNODEPROPERTY 32. The
// kKsTestSized row sends 24 bytes where the item asks for 24 + 8 = 32, with data long enough. A
// GET of 0 bytes is a size query: it fails with ERROR_MORE_DATA but reports the item's 4 bytes,
// while a SET of 0 bytes is simply too short.
const Refusal kRefusals[] = {
    {"request shorter than a KSPROPERTY", kKsTestPropertySet, kKsTestValue, kGet, 16, 4, false,
     ERROR_INVALID_PARAMETER, 0},
    {"no direction", kKsTestPropertySet, kKsTestValue, 0, 24, 4, false, ERROR_INVALID_PARAMETER, 0},
    {"two directions", kKsTestPropertySet, kKsTestValue, kGet | kSet, 24, 4, false,
     ERROR_INVALID_PARAMETER, 0},
    {"unknown set", kUnknownSet, 0, kGet, 24, 4, false, ERROR_SET_NOT_FOUND, 0},
    {"unknown item", kKsTestPropertySet, 99, kGet, 24, 4, false, ERROR_NOT_FOUND, 0},
    {"set of a get-only item", kKsTestPropertySet, kKsTestGetOnly, kSet, 24, 4, false,
     ERROR_INVALID_FUNCTION, 0},
    {"get of a set-only item", kKsTestPropertySet, kKsTestRelease, kGet, 24, 16, false,
     ERROR_INVALID_FUNCTION, 0},
    {"request below the item's minimum", kKsTestPropertySet, kKsTestSized, kGet, 24, 8, false,
     ERROR_INVALID_PARAMETER, 0},
    {"get data below the minimum", kKsTestPropertySet, kKsTestValue, kGet, 24, 2, false,
     ERROR_INSUFFICIENT_BUFFER, 0},
    {"set data below the minimum", kKsTestPropertySet, kKsTestValue, kSet, 24, 0, false,
     ERROR_INSUFFICIENT_BUFFER, 0},
    {"get of 0 bytes: the size", kKsTestPropertySet, kKsTestValue, kGet, 24, 0, false,
     ERROR_MORE_DATA, 4},
    {"null data with a length", kKsTestPropertySet, kKsTestValue, kGet, 24, 4, true, ERROR_NOACCESS,
     0},
    {"node request shorter than a KSNODEPROPERTY", kKsTestNodeSet, 0, kGet | kNode, 24, 4, false,
     ERROR_INVALID_PARAMETER, 0},
    {"node beyond the filter's", kKsTestNodeSet, 0, kGet | kNode, 32, 4, false,
     ERROR_INVALID_PARAMETER, 0},
    {"node set asked of the filter", kKsTestNodeSet, 0, kGet, 24, 4, false, ERROR_SET_NOT_FOUND, 0},
};

TEST_F(KsPropertyTest, RefusalsComeBeforeAnyHandler) {
    for (const Refusal& r : kRefusals) {
        SCOPED_TRACE(r.what);
        Request request = MakeRequest(r.set, r.id, r.flags);
        // The control filter describes nodes 0 and 1, so 5 is out of range. A row that declares 24
        // bytes ends before this field.
        request.extra[0] = 5; // the node id of node requests
        std::array<BYTE, 16> data{};
        LONG handlers = state->handlerCalls;
        // A start value that no row expects makes the expected 0 prove that the call wrote the
        // count.
        DWORD bytes = 0xFFFF;
        EXPECT_EQ(Property(control, request, r.requestLength, r.nullData ? nullptr : data.data(),
                           r.dataLength, &bytes),
                  r.error);
        EXPECT_EQ(bytes, r.bytes);
        EXPECT_EQ(state->handlerCalls, handlers);
    }
}

// SetValue keeps the 4 bytes in the context of the filter behind this handle and GetValue copies
// them back, so both requests have to go through the same handle.
TEST_F(KsPropertyTest, HandlersGetTheDataAndAnswerTheirDirection) {
    ULONG value = 7;
    EXPECT_EQ(Property(control, MakeRequest(kKsTestPropertySet, kKsTestValue, kSet), 24, &value, 4),
              ERROR_SUCCESS);
    // Cleared so that the 7 checked below can only come from the driver. GetValue sets no
    // Information itself, so the reported 4 bytes are the layer's doing.
    value = 0;
    DWORD bytes = 0;
    EXPECT_EQ(Property(control, MakeRequest(kKsTestPropertySet, kKsTestValue, kGet), 24, &value, 4,
                       &bytes),
              ERROR_SUCCESS);
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(bytes, 4u);

    // GetSized copies back the 8 bytes that follow the KSPROPERTY and sets Information to 8. The
    // two extra ULONGs are those bytes, so the request length is 24 + 8 = 32.
    Request sized = MakeRequest(kKsTestPropertySet, kKsTestSized, kGet);
    sized.extra[0] = 0x11223344;
    sized.extra[1] = 0x55667788;
    ULONG echo[2] = {};
    EXPECT_EQ(Property(control, sized, 32, echo, sizeof echo, &bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes, 8u);
    EXPECT_EQ(echo[0], 0x11223344u);
    EXPECT_EQ(echo[1], 0x55667788u);

    // A GET's data larger than the item's comes back only as far as the handler says.
    BYTE large[12];
    // Of the 12 bytes offered, 8 are answered; byte 8 is the first past the answer and would lose
    // its fill if more were copied back.
    std::memset(large, 0xEE, sizeof large);
    EXPECT_EQ(Property(control, sized, 32, large, sizeof large, &bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes, 8u);
    EXPECT_EQ(large[8], 0xEE);
}

// The length of the data selects the form of a basic support answer: a ULONG gets the access flags
// alone, a KSPROPERTY_DESCRIPTION gets the whole description, and 0 bytes get its size. No support
// handler is registered for the item, so the flags follow from its having both a get and a set
// handler.
TEST_F(KsPropertyTest, SupportQueriesAnswerFromTheTables) {
    EXPECT_EQ(Property(control, MakeRequest(kKsTestPropertySet, 0, KSPROPERTY_TYPE_SETSUPPORT), 24,
                       nullptr, 0),
              ERROR_SUCCESS);
    EXPECT_EQ(
        Property(control, MakeRequest(kUnknownSet, 0, KSPROPERTY_TYPE_SETSUPPORT), 24, nullptr, 0),
        ERROR_SET_NOT_FOUND);
    Request basic = MakeRequest(kKsTestPropertySet, kKsTestValue, KSPROPERTY_TYPE_BASICSUPPORT);
    ULONG access = 0;
    EXPECT_EQ(Property(control, basic, 24, &access, sizeof access), ERROR_SUCCESS);
    EXPECT_EQ(access, kGet | kSet);
    KSPROPERTY_DESCRIPTION description{};
    DWORD bytes = 0;
    EXPECT_EQ(Property(control, basic, 24, &description, sizeof description, &bytes),
              ERROR_SUCCESS);
    EXPECT_EQ(bytes, sizeof description);
    EXPECT_EQ(description.AccessFlags, kGet | kSet | KSPROPERTY_TYPE_BASICSUPPORT);
    EXPECT_EQ(description.DescriptionSize, sizeof description);
    EXPECT_EQ(Property(control, basic, 24, nullptr, 0, &bytes), ERROR_MORE_DATA);
    EXPECT_EQ(bytes, sizeof description);
}

TEST_F(KsPropertyTest, RequestsRouteToTheFilterThePinAndTheNodes) {
    // Both nodes share one table and GetNode answers 100 plus the id, so 100 and 101 show that the
    // id in the request reached the handler.
    for (ULONG node : {0u, 1u}) {
        Request request = MakeRequest(kKsTestNodeSet, 0, kGet | kNode);
        request.extra[0] = node;
        ULONG value = 0;
        EXPECT_EQ(Property(control, request, 32, &value, sizeof value), ERROR_SUCCESS);
        EXPECT_EQ(value, 100 + node);
    }

    HANDLE filter = Open(StreamPath());
    ASSERT_NE(filter, INVALID_HANDLE_VALUE) << GetLastError();
    auto connect = PcmConnect(1);
    HANDLE pin = nullptr;
    ASSERT_EQ(KsCreatePin(filter, &connect.connect, GENERIC_READ, &pin), ERROR_SUCCESS);
    ULONG value = 0;
    EXPECT_EQ(Property(pin, MakeRequest(kKsTestPinSet, 0, kGet), 24, &value, sizeof value),
              ERROR_SUCCESS);
    EXPECT_EQ(value, 1001u);
    EXPECT_EQ(Property(filter, MakeRequest(kKsTestPinSet, 0, kGet), 24, &value, sizeof value),
              ERROR_SET_NOT_FOUND)
        << "a pin's set is not the filter's";
    EXPECT_EQ(Property(pin, MakeRequest(KSPROPSETID_Pin, KSPROPERTY_PIN_CTYPES, kGet), 24, &value,
                       sizeof value),
              ERROR_SET_NOT_FOUND)
        << "nor the filter's sets a pin's";

    // The layer's own answers from the descriptors.
    ULONG pins = 0;
    EXPECT_EQ(Property(filter, MakeRequest(KSPROPSETID_Pin, KSPROPERTY_PIN_CTYPES, kGet), 24, &pins,
                       sizeof pins),
              ERROR_SUCCESS);
    EXPECT_EQ(pins, 4u);
    Request pinRequest = MakeRequest(KSPROPSETID_Pin, KSPROPERTY_PIN_DATAFLOW, kGet);
    pinRequest.extra[0] = 1;
    EXPECT_EQ(Property(filter, pinRequest, sizeof(KSP_PIN), &value, sizeof value), ERROR_SUCCESS);
    EXPECT_EQ(value, static_cast<ULONG>(KSPIN_DATAFLOW_OUT));
    // Only the property id changes; the set and pin 1 stay as they were. The pin opened above is
    // the one current instance, so it has to stay open until this check is done.
    pinRequest.property.Id = KSPROPERTY_PIN_CINSTANCES;
    KSPIN_CINSTANCES instances{};
    EXPECT_EQ(Property(filter, pinRequest, sizeof(KSP_PIN), &instances, sizeof instances),
              ERROR_SUCCESS);
    EXPECT_EQ(instances.PossibleCount, 1u);
    EXPECT_EQ(instances.CurrentCount, 1u);
    pinRequest.extra[0] = 9;
    EXPECT_EQ(Property(filter, pinRequest, sizeof(KSP_PIN), &instances, sizeof instances),
              ERROR_INVALID_PARAMETER)
        << "a pin id beyond the filter's";

    pinRequest = MakeRequest(KSPROPSETID_Pin, KSPROPERTY_PIN_DATARANGES, kGet);
    DWORD bytes = 0;
    EXPECT_EQ(Property(filter, pinRequest, sizeof(KSP_PIN), nullptr, 0, &bytes), ERROR_MORE_DATA);
    // The size query answers with a header and one audio range, and the buffer is sized from it.
    // One byte less is refused with a different error, since only a length of 0 asks for the size.
    EXPECT_EQ(bytes, sizeof(KSMULTIPLE_ITEM) + sizeof(KSDATARANGE_AUDIO));
    std::vector<BYTE> ranges(bytes);
    EXPECT_EQ(Property(filter, pinRequest, sizeof(KSP_PIN), ranges.data(), bytes - 1),
              ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(Property(filter, pinRequest, sizeof(KSP_PIN), ranges.data(), bytes), ERROR_SUCCESS);
    KSMULTIPLE_ITEM head;
    KSDATARANGE_AUDIO range;
    std::memcpy(&head, ranges.data(), sizeof head);
    std::memcpy(&range, ranges.data() + sizeof head, sizeof range);
    EXPECT_EQ(head.Size, bytes);
    EXPECT_EQ(head.Count, 1u);
    EXPECT_EQ(range.DataRange.SubFormat, KSDATAFORMAT_SUBTYPE_PCM);
    EXPECT_EQ(range.MaximumSampleFrequency, 48000u);

    // The answer is a KSMULTIPLE_ITEM with the entries directly behind it, so a struct of a header
    // and an array matches it. Entry 1 leads from node 0 to pin 2 of the filter itself, which
    // KSFILTER_NODE stands for.
    struct Topology {
        KSMULTIPLE_ITEM head;
        KSTOPOLOGY_CONNECTION connections[2];
    } topology{};
    EXPECT_EQ(Property(filter,
                       MakeRequest(KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_CONNECTIONS, kGet), 24,
                       &topology, sizeof topology),
              ERROR_SUCCESS);
    EXPECT_EQ(topology.head.Count, 2u);
    EXPECT_EQ(topology.connections[1].ToNode, KSFILTER_NODE);
    EXPECT_EQ(topology.connections[1].ToNodePin, 2u);
    struct Nodes {
        KSMULTIPLE_ITEM head;
        GUID types[1];
    } nodes{};
    EXPECT_EQ(Property(filter, MakeRequest(KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_NODES, kGet),
                       24, &nodes, sizeof nodes),
              ERROR_SUCCESS);
    EXPECT_EQ(nodes.head.Size, sizeof nodes);
    EXPECT_EQ(nodes.types[0], KSNODETYPE_DAC);

    EXPECT_TRUE(CloseHandle(pin));
    EXPECT_TRUE(CloseHandle(filter));
}

TEST_F(KsPropertyTest, AParkedGetCompletedLaterReturnsItsBytesAndInformation) {
    // The handle has to be overlapped: on a synchronous one DeviceIoControl would not return while
    // the request is parked, and this thread could never send the release.
    HANDLE overlappedControl = Open(ControlPath(), FILE_FLAG_OVERLAPPED);
    ASSERT_NE(overlappedControl, INVALID_HANDLE_VALUE);
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    Request park = MakeRequest(kKsTestPropertySet, kKsTestPark, kGet);
    BYTE parked[20];
    std::memset(parked, 0xEE, sizeof parked);
    DWORD bytes = 0;
    EXPECT_FALSE(DeviceIoControl(overlappedControl, IOCTL_KS_PROPERTY, &park, sizeof(KSPROPERTY),
                                 parked, 16, &bytes, &overlapped));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    EXPECT_FALSE(GetOverlappedResult(overlappedControl, &overlapped, &bytes, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);

    BYTE answer[16];
    for (int i = 0; i < 16; ++i)
        answer[i] = static_cast<BYTE>(i + 1);
    // Each open control filter has its own context and parked list, so this SET finds an empty
    // list and SetRelease answers STATUS_NOT_FOUND.
    EXPECT_EQ(Property(control, MakeRequest(kKsTestPropertySet, kKsTestRelease, kSet), 24, answer,
                       sizeof answer),
              ERROR_NOT_FOUND)
        << "another handle's filter has nothing parked";
    // The release goes through the handle that parked the GET, because SetRelease searches only
    // the list of the filter it was sent to.
    EXPECT_TRUE(DeviceIoControl(overlappedControl, IOCTL_KS_PROPERTY,
                                &(park = MakeRequest(kKsTestPropertySet, kKsTestRelease, kSet)),
                                sizeof(KSPROPERTY), answer, sizeof answer, &bytes, nullptr));
    // SetRelease completes the parked IRP before it returns, so a wait of 0 ms is enough.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(GetOverlappedResult(overlappedControl, &overlapped, &bytes, TRUE));
    EXPECT_EQ(bytes, 16u);
    EXPECT_EQ(std::memcmp(parked, answer, 16), 0);
    EXPECT_EQ(parked[16], 0xEE) << "nothing beyond the caller's length";
    CloseHandle(event);
    EXPECT_TRUE(CloseHandle(overlappedControl));
}

} // namespace
