// The user-mode face: opening device paths, the errors of failed calls, pointer width per
// handle, and the streaming client rendering and capturing through the test driver end to end.
#include "platform/base/Utf16.h"
#include "platform/ks/client/KsStreamClient.h"
#include "platform/nt/PoolControl.h"
#include "platform/win32/Registry.h"
#include "tests/platform/ks/KsFixture.h"

#include <gmock/gmock.h>

namespace {

using KsTestSupport::KsTest;
using KsTestSupport::MakeRequest;

// Exercises the test driver as a user-mode program would: handles are opened from device paths,
// requests go out with DeviceIoControl, and results come back as Win32 errors and bytes. The
// fixture supplies the paths, the open call and the driver's recorded state; GetValue adds one
// property read that several tests repeat, returning the error so that a caller can compare it
// with ERROR_SUCCESS. The tests go from single opens and refused calls, through handle and IRP
// accounting, to two streaming clients that move data while the test advances time step by step.
class KsUserFaceTest : public KsTest {
protected:
    DWORD GetValue(HANDLE handle, ULONG* value) {
        return Property(handle, MakeRequest(kKsTestPropertySet, kKsTestValue, KSPROPERTY_TYPE_GET),
                        sizeof(KSPROPERTY), value, sizeof *value);
    }
};

TEST_F(KsUserFaceTest, ADevicePathOpensInAnyCaseInBothFormsAndFromAStoredPath) {
    std::u16string path = ControlPath();
    ASSERT_FALSE(path.empty());
    std::u16string upper = path, lower = path, dot = path, slashes = path;
    for (char16_t& c : upper)
        c = plat::Utf16ToUpper(c);
    for (char16_t& c : lower)
        c = plat::Utf16FoldCase(c);
    dot[2] = u'.';
    // Turns the prefix into //?/ and leaves the rest of the path alone.
    slashes[0] = slashes[1] = slashes[3] = u'/';
    for (const std::u16string& p : {path, upper, lower, dot, slashes}) {
        HANDLE h = Open(p);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << plat::Utf16ToUtf8(p) << ": " << GetLastError();
        // Starts at 1 so that the 0 expected below must have been written by the call and cannot
        // be a leftover.
        ULONG value = 1;
        EXPECT_EQ(GetValue(h, &value), ERROR_SUCCESS);
        EXPECT_EQ(value, 0u);
        EXPECT_TRUE(CloseHandle(h));
    }

    // As an installer leaves it for a client: the path stored in the registry, read back in
    // 8-bit text and opened with CreateFileA.
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, reinterpret_cast<LPCWSTR>(u"Software\\KsTest"), 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The 8-bit form goes through UTF-8, and the size given to the registry is one more than
    // size() because REG_SZ data includes its terminating zero.
    std::string stored = plat::Utf16ToUtf8(path);
    ASSERT_EQ(RegSetValueExA(key, "LastPath", 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(stored.c_str()),
                             static_cast<DWORD>(stored.size() + 1)),
              ERROR_SUCCESS);
    char read[300] = {};
    // Holds the buffer's capacity on entry; the query replaces it with the number of bytes stored.
    DWORD size = sizeof read;
    ASSERT_EQ(
        RegQueryValueExA(key, "LastPath", nullptr, nullptr, reinterpret_cast<BYTE*>(read), &size),
        ERROR_SUCCESS);
    // The value and key go before the open, which needs nothing but the text in the local buffer.
    // A failed open therefore leaves no key behind for later tests.
    RegDeleteValueW(key, reinterpret_cast<LPCWSTR>(u"LastPath"));
    RegCloseKey(key);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, reinterpret_cast<LPCWSTR>(u"Software\\KsTest"));
    HANDLE h =
        CreateFileA(read, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_TRUE(CloseHandle(h));
}

TEST_F(KsUserFaceTest, FailedCallsSetTheErrorOfTheirStatus) {
    std::u16string path = ControlPath();
    // Keeps the beginning of a real path and changes just its tail, so a lookup that compared only
    // the device part would wrongly succeed.
    std::u16string unknown = path.substr(0, path.size() - 4) + u"0000}";
    EXPECT_EQ(Open(unknown), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Open(u"\\\\?\\ROOT#NOWHERE#0000#{00000000-0000-0000-0000-000000000000}"),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    HANDLE h = Open(path);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Takes the bare KSPROPERTY out of the helper's result, so that the address and sizeof passed
    // below describe the same object.
    KSPROPERTY request =
        MakeRequest(kKsTestPropertySet, kKsTestValue, KSPROPERTY_TYPE_GET).property;
    ULONG value;
    DWORD bytes;
    EXPECT_FALSE(DeviceIoControl(h, IOCTL_KS_PROPERTY, nullptr, sizeof request, &value,
                                 sizeof value, &bytes, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOACCESS) << "a null request with a length";
    EXPECT_FALSE(DeviceIoControl(h, IOCTL_KS_PROPERTY, &request, sizeof request, nullptr,
                                 sizeof value, &bytes, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOACCESS) << "null data with a length";
    EXPECT_FALSE(DeviceIoControl(h, 0x2F0FFF, &request, sizeof request, &value, sizeof value,
                                 &bytes, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION) << "a code the layer does not know";
    // Nothing is outstanding on this handle, since each call above has already returned; a good
    // handle with nothing to cancel gives a different error from the bad handles further down.
    EXPECT_FALSE(CancelIoEx(h, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOT_FOUND);
    // The handle is closed here on purpose: the loop below uses its old value as one of the wrong
    // handles.
    EXPECT_TRUE(CloseHandle(h));

    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // Three ways to be wrong: a file handle already closed, a live handle to an object that is not
    // a file, and null. All three calls have to answer each of them with the same error.
    for (HANDLE wrong : {h, event, static_cast<HANDLE>(nullptr)}) {
        EXPECT_FALSE(DeviceIoControl(wrong, IOCTL_KS_PROPERTY, &request, sizeof request, &value,
                                     sizeof value, &bytes, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        OVERLAPPED overlapped{};
        // The last argument is FALSE so that the call reports at once and does not wait on an
        // operation that was never started.
        EXPECT_FALSE(GetOverlappedResult(wrong, &overlapped, &bytes, FALSE));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(CancelIoEx(wrong, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    CloseHandle(event);
}

TEST_F(KsUserFaceTest, RequestsReuseTheirIrpsAndReleaseTheirHandles) {
    const ULONG irpTag = PoolTag("Irp ");
    // The second round repeats the check on a fresh handle after the first one was closed, so
    // reuse must survive a close.
    for (int round = 0; round < 2; ++round) {
        HANDLE h = Open(ControlPath());
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        ULONG value = 1;
        // This first request may allocate an IRP. The baseline is read after it, so the hundred
        // requests that follow must add nothing to the allocation count.
        ASSERT_EQ(GetValue(h, &value), ERROR_SUCCESS);
        const ULONG64 allocations = NtSim::PoolStats(irpTag).allocations;
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(GetValue(h, &value), ERROR_SUCCESS);
        EXPECT_EQ(NtSim::PoolStats(irpTag).allocations, allocations);
        EXPECT_EQ(NtSim::PoolStats(irpTag).liveBlocks, 0u) << "kept IRPs are not in the report";
        // A kept request holds no reference to the file it was sent on: the close completes.
        EXPECT_TRUE(CloseHandle(h));
    }
}

// A handle on a device path is a file object of the device on top of the stack: the device
// counts it as open from the create until the close, and the device below counts nothing.
TEST_F(KsUserFaceTest, AHandleCountsAsAnOpenFileOfItsDeviceUntilItIsClosed) {
    PDEVICE_OBJECT top = IoGetAttachedDevice(pdo);
    // If nothing were attached above the physical device, both names would mean one object and the
    // two counts below could not be told apart.
    ASSERT_NE(top, pdo);
    // The test compares with this starting count, so files already open on the device do not
    // disturb it.
    const LONG before = top->OpenFiles.load();
    HANDLE first = Open(ControlPath());
    HANDLE second = Open(ControlPath());
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    EXPECT_EQ(top->OpenFiles.load(), before + 2);
    EXPECT_EQ(pdo->OpenFiles.load(), 0);
    EXPECT_TRUE(CloseHandle(first));
    EXPECT_EQ(top->OpenFiles.load(), before + 1);
    EXPECT_TRUE(CloseHandle(second));
    EXPECT_EQ(top->OpenFiles.load(), before);
    // A create the driver refuses leaves no open file behind.
    EXPECT_EQ(Open(ControlPath() + u"\\NoSuchObject"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(top->OpenFiles.load(), before);
}

TEST(KsStatusTable, StatusesMapToTheirDocumentedErrors) {
    // Several statuses share an error, for example both device-not-connected and device-not-ready
    // give ERROR_NOT_READY, so the mapping cannot be run backwards. The last row is a value with
    // no named status, and it must give the fallback error.
    const std::pair<NTSTATUS, DWORD> rows[] = {
        {STATUS_SUCCESS, ERROR_SUCCESS},
        {STATUS_UNSUCCESSFUL, ERROR_GEN_FAILURE},
        {STATUS_INVALID_PARAMETER, ERROR_INVALID_PARAMETER},
        {STATUS_INVALID_PARAMETER_1, ERROR_INVALID_PARAMETER},
        {STATUS_INVALID_DEVICE_REQUEST, ERROR_INVALID_FUNCTION},
        {STATUS_BUFFER_TOO_SMALL, ERROR_INSUFFICIENT_BUFFER},
        {STATUS_BUFFER_OVERFLOW, ERROR_MORE_DATA},
        {STATUS_NOT_FOUND, ERROR_NOT_FOUND},
        {STATUS_PROPSET_NOT_FOUND, ERROR_SET_NOT_FOUND},
        {STATUS_NO_MATCH, ERROR_NO_MATCH},
        {STATUS_CANCELLED, ERROR_OPERATION_ABORTED},
        {STATUS_INSUFFICIENT_RESOURCES, ERROR_NO_SYSTEM_RESOURCES},
        {STATUS_DEVICE_NOT_CONNECTED, ERROR_NOT_READY},
        {STATUS_DEVICE_NOT_READY, ERROR_NOT_READY},
        {STATUS_INVALID_DEVICE_STATE, ERROR_BAD_COMMAND},
        {STATUS_NOT_SUPPORTED, ERROR_NOT_SUPPORTED},
        {STATUS_ACCESS_VIOLATION, ERROR_NOACCESS},
        {STATUS_OBJECT_NAME_NOT_FOUND, ERROR_FILE_NOT_FOUND},
        {STATUS_FILE_CLOSED, ERROR_INVALID_HANDLE},
        {static_cast<NTSTATUS>(0xC0FFEE01), ERROR_MR_MID_NOT_FOUND},
    };
    for (auto [status, error] : rows)
        EXPECT_EQ(KsNtStatusToWin32Error(status), error) << std::hex << status;
}

TEST_F(KsUserFaceTest, AHandleKeepsItsClientsPointerWidth) {
    HANDLE wide = Open(ControlPath());
    HANDLE narrow;
    {
        // The 32-bit setting lasts as long as this object, so it covers the open of the narrow
        // handle and is gone before any request is sent.
        KsSim::ScopedClient32Bit client32;
        narrow = Open(ControlPath());
    }
    ASSERT_NE(narrow, INVALID_HANDLE_VALUE);
    ULONG value;
    EXPECT_EQ(GetValue(narrow, &value), ERROR_SUCCESS) << "32-bit clients send properties";
    EXPECT_EQ(state->last32Bit, 1);
    // The requests alternate narrow, wide, narrow. A width remembered from the last open or the
    // last sender would fail one of the three; only a width kept with the handle passes them all.
    EXPECT_EQ(GetValue(wide, &value), ERROR_SUCCESS);
    EXPECT_EQ(state->last32Bit, 0);
    EXPECT_EQ(GetValue(narrow, &value), ERROR_SUCCESS);
    EXPECT_EQ(state->last32Bit, 1) << "opened 32-bit, whoever sends now";
    CloseHandle(narrow);
    CloseHandle(wide);
}

TEST_F(KsUserFaceTest, AnOverlappedStructureOnASynchronousHandleWaitsAndFillsIt) {
    HANDLE h = Open(ControlPath());
    OVERLAPPED overlapped{};
    KSPROPERTY request =
        MakeRequest(kKsTestPropertySet, kKsTestGetOnly, KSPROPERTY_TYPE_GET).property;
    ULONG value = 0;
    DWORD bytes = 0;
    // The result is checked straight after the call, with no GetOverlappedResult: on a synchronous
    // handle the call returns TRUE once the value and the byte count are in place, not
    // ERROR_IO_PENDING.
    EXPECT_TRUE(DeviceIoControl(h, IOCTL_KS_PROPERTY, &request, sizeof request, &value,
                                sizeof value, &bytes, &overlapped));
    EXPECT_EQ(value, 0x1234u);
    EXPECT_EQ(bytes, 4u);
    CloseHandle(h);
}

TEST_F(KsUserFaceTest, TheStreamingClientRendersAndCaptures1000FramesEach) {
    constexpr ULONG kFrames = 1000;
    constexpr ULONG kBytes = 96;
    // The most requests each client keeps queued at once; completed ones are replaced before time
    // moves on.
    constexpr size_t kDepth = 8;
    KsStreamClient render, capture;
    ASSERT_EQ(render.Open(StreamPath()), ERROR_SUCCESS);
    ASSERT_EQ(capture.Open(StreamPath()), ERROR_SUCCESS);
    KSDATARANGE_AUDIO range{};
    range.DataRange.FormatSize = sizeof range;
    range.DataRange.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    range.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    range.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    std::vector<BYTE> format;
    // The format is negotiated once, on pin 0, and the returned bytes are then used to connect
    // both the render pin 0 and the capture pin 1.
    ASSERT_EQ(render.Intersect(0, &range, sizeof range, &format), ERROR_SUCCESS);
    ASSERT_EQ(render.Connect(0, format.data(), static_cast<ULONG>(format.size())), ERROR_SUCCESS);
    ASSERT_EQ(capture.Connect(1, format.data(), static_cast<ULONG>(format.size())), ERROR_SUCCESS);
    ASSERT_EQ(capture.UseOwnClock(), ERROR_SUCCESS);
    ASSERT_EQ(render.SetState(KSSTATE_RUN), ERROR_SUCCESS);
    ASSERT_EQ(capture.SetState(KSSTATE_RUN), ERROR_SUCCESS);

    // The recording buffer is filled with 0xEE so that stretches the driver did not write show up
    // as wrong data in the comparison below.
    std::vector<BYTE> played(kFrames * kBytes), recorded(kFrames * kBytes, 0xEE);
    ULONG seed = 12345;
    // A generator with a fixed seed gives the same bytes on every run. Bits 16 to 23 are taken
    // because the low bits of such a generator repeat after short cycles; the first byte comes out
    // as 0xDC.
    for (BYTE& b : played)
        b = static_cast<BYTE>((seed = seed * 1103515245 + 12345) >> 16);
    ULONG submitted[2] = {};
    std::vector<KsStreamClient::Completion> done[2];
    // The bound of 2000 steps turns a stalled stream into a failed size check below and not an
    // endless loop.
    for (int ms = 0; ms < 2000 && (done[0].size() < kFrames || done[1].size() < kFrames); ++ms) {
        // Tops the queue up before time advances. Each request gets its own 96-byte slice, so the
        // third one starts at byte 192, and a slice must stay untouched until its request
        // completes.
        while (submitted[0] < kFrames && render.InFlight() < kDepth) {
            ULONG tag;
            ASSERT_EQ(render.Submit(&played[submitted[0]++ * kBytes], kBytes, kBytes, &tag),
                      ERROR_SUCCESS);
        }
        while (submitted[1] < kFrames && capture.InFlight() < kDepth) {
            ULONG tag;
            // The third argument is 0 where render passes kBytes, as a capture buffer holds no
            // data yet; the completion must then report all 96 bytes as used.
            ASSERT_EQ(capture.Submit(&recorded[submitted[1]++ * kBytes], kBytes, 0, &tag),
                      ERROR_SUCCESS);
        }
        AdvanceMs(1);
        render.Poll(&done[0]);
        capture.Poll(&done[1]);
    }
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side ? "capture" : "render");
        ASSERT_EQ(done[side].size(), kFrames);
        for (ULONG i = 0; i < kFrames; ++i) {
            const KsStreamClient::Completion& c = done[side][i];
            // Tags count from 1 on each client in order of submission, so entry 0 must carry tag 1
            // and entry 999 tag 1000. This catches lost, repeated and reordered completions.
            ASSERT_EQ(c.tag, i + 1);
            ASSERT_EQ(c.status, STATUS_SUCCESS);
            ASSERT_EQ(c.dataUsed, kBytes);
        }
    }
    EXPECT_EQ(render.OutOfOrder(), 0u);
    EXPECT_EQ(capture.OutOfOrder(), 0u);
    // The length is asserted first because the comparison after it reads 96000 bytes of the log.
    ASSERT_EQ(state->rendered, played.size());
    EXPECT_EQ(std::memcmp(state->renderLog, played.data(), played.size()), 0);
    // The expected byte depends on its position in the whole stream, so a dropped or repeated
    // frame is caught where it happens, which the reported index shows.
    for (size_t i = 0; i < recorded.size(); ++i)
        ASSERT_EQ(recorded[i], KsTestCaptureByte(i)) << "captured byte " << i;
    // Stamped by the clock at each 1-ms period, never going back.
    for (ULONG i = 1; i < kFrames; ++i)
        ASSERT_GE(done[1][i].presentationTime, done[1][i - 1].presentationTime);
    EXPECT_EQ(render.InFlight() + capture.InFlight(), 0u);
}

} // namespace
