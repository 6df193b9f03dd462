// The ASIO driver's registry lookups against registries seeded row by row: the composed paths of
// the common key, the views they read, and the instance keys' "LastPath".
#include "asio/common/asio/InterfaceRegistry.h"

#include "platform/base/RegistryProcess.h"
#include "sim/service/ClientService.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace {

using plat::RegistryView;

// A text value under the common key, as UTF-16 with the terminator unless told otherwise.
void Put(RegistryView view, const std::u16string& subKey, const std::u16string& name,
         const std::u16string& text, bool terminated = true) {
    plat::RegistryStore& registry = plat::ProcessRegistry();
    std::u16string path = ServiceSim::kCommonKey;
    // An empty subKey writes to the common key itself. Anything else goes below it after a
    // backslash, and may name several levels, as the instance paths do.
    if (!subKey.empty())
        path += u"\\" + subKey;
    plat::RegKey key;
    // A failed ASSERT returns only from this helper: the test is marked as failed, but the row
    // that called it still goes on to its lookups.
    ASSERT_EQ(registry.CreateKey(nullptr, path, view, 0, key), plat::RegResult::Ok);
    // The stored size decides whether the NUL is part of the value: "Pellicor.dll" is 13 units
    // with it and 12 without. An empty text without it is stored with size zero.
    const size_t units = text.size() + (terminated ? 1 : 0);
    // c_str() is terminated in either case, so reading the extra unit stays inside the string's
    // buffer.
    ASSERT_EQ(registry.SetValue(key, name, REG_SZ, text.c_str(), units * sizeof(WCHAR)),
              plat::RegResult::Ok);
}

void PutDword(RegistryView view, const std::u16string& subKey, const std::u16string& name) {
    plat::RegKey key;
    ASSERT_EQ(plat::ProcessRegistry().CreateKey(
                  nullptr, std::u16string(ServiceSim::kCommonKey) + u"\\" + subKey, view, 0, key),
              plat::RegResult::Ok);
    // No row compares the number; what counts is the type REG_DWORD where the lookup expects text.
    const DWORD value = 7;
    ASSERT_EQ(plat::ProcessRegistry().SetValue(key, name, REG_DWORD, &value, sizeof(value)),
              plat::RegResult::Ok);
}

std::u16string Repeat(size_t n, char16_t c) {
    return std::u16string(n, c);
}

// Cuts each UTF-16 unit to one char, which is right only for ASCII such as the paths seeded here.
std::string Narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

class RegistryLookupTest : public ::testing::Test {
protected:
    // The registry belongs to the whole process, so it is emptied on both sides of a test: values
    // of an earlier test must not answer here, nor these answer in a later one.
    void SetUp() override { plat::ResetProcessRegistry(); }
    void TearDown() override { plat::ResetProcessRegistry(); }
};

struct CommonRow {
    const char* what;
    // Runs in the loop, after the registry has been emptied. The lambdas capture locals of the
    // test by reference, so rows must not outlive the test body.
    std::function<void()> seed;
    // No value means that the lookup must report failure, not that the result is ignored.
    std::optional<std::string> library;      // "SoftwarePath\DeviceInterfaceLib", own view
    std::optional<std::string> controlPanel; // "SoftwarePath\ControlPanelApp", 32-bit view
};

TEST_F(RegistryLookupTest, CommonKeyPaths) {
    const auto N = RegistryView::Native;
    const auto W = RegistryView::Wow64_32;
    const std::u16string folder246 = u"C:\\" + Repeat(243, u'f'); // 246 characters
    const CommonRow rows[] = {
        {"no common key", [] {}, std::nullopt, std::nullopt},
        {"both values in both views",
         [&] {
             // Each lookup reads the folder in its own view, so the folder goes into both, while
             // each file name goes only where its lookup looks.
             for (RegistryView view : {N, W})
                 Put(view, u"", u"SoftwarePath", u"C:\\Tavrin");
             Put(N, u"", u"DeviceInterfaceLib", u"Pellicor.dll");
             Put(W, u"", u"ControlPanelApp", u"Tavrin.exe");
         },
         "C:\\Tavrin\\Pellicor.dll", "C:\\Tavrin\\Tavrin.exe"},
        {"only SoftwarePath",
         [&] {
             // A folder without a file name must fail as a whole; the bare folder is not an
             // acceptable answer.
             for (RegistryView view : {N, W})
                 Put(view, u"", u"SoftwarePath", u"C:\\Tavrin");
         },
         std::nullopt, std::nullopt},
        {"only the file values",
         [&] {
             Put(N, u"", u"DeviceInterfaceLib", u"Pellicor.dll");
             Put(W, u"", u"ControlPanelApp", u"Tavrin.exe");
         },
         std::nullopt, std::nullopt},
        {"values only in the 64-bit view are not seen by the 32-bit lookup",
         [&] {
             // All three values are present, so the view alone accounts for the control panel
             // lookup finding nothing.
             Put(N, u"", u"SoftwarePath", u"C:\\Tavrin");
             Put(N, u"", u"DeviceInterfaceLib", u"Pellicor.dll");
             Put(N, u"", u"ControlPanelApp", u"Tavrin.exe");
         },
         "C:\\Tavrin\\Pellicor.dll", std::nullopt},
        {"values only in the 32-bit view are not seen by the own-view lookup",
         [&] {
             Put(W, u"", u"SoftwarePath", u"C:\\Tavrin");
             Put(W, u"", u"DeviceInterfaceLib", u"Pellicor.dll");
             Put(W, u"", u"ControlPanelApp", u"Tavrin.exe");
         },
         std::nullopt, "C:\\Tavrin\\Tavrin.exe"},
        {"SoftwarePath of exactly 260 bytes leaves no room",
         [&] {
             // Even the one-letter file name cannot fit: 259 characters, a backslash, "P" and the
             // NUL make 262 bytes.
             Put(N, u"", u"SoftwarePath", u"C:\\" + Repeat(256, u'f')); // 259 + NUL
             Put(N, u"", u"DeviceInterfaceLib", u"P");
         },
         std::nullopt, std::nullopt},
        {"SoftwarePath over 260 bytes",
         [&] {
             // Here the folder alone is too long, 403 characters, before anything is appended.
             Put(N, u"", u"SoftwarePath", u"C:\\" + Repeat(400, u'f'));
             Put(N, u"", u"DeviceInterfaceLib", u"P");
         },
         std::nullopt, std::nullopt},
        {"a composed path of exactly 260 bytes",
         [&] {
             Put(N, u"", u"SoftwarePath", folder246);
             Put(N, u"", u"DeviceInterfaceLib", u"Pellicor.dll"); // 246 + 1 + 12 + NUL
         },
         Narrow(folder246) + "\\Pellicor.dll", std::nullopt},
        {"a composed path one byte over",
         [&] {
             // 247 + 1 + 12 + NUL is 261 bytes. The lookup has to fail rather than return a path
             // cut short.
             Put(N, u"", u"SoftwarePath", folder246 + u"g");
             Put(N, u"", u"DeviceInterfaceLib", u"Pellicor.dll");
         },
         std::nullopt, std::nullopt},
        {"unterminated values are terminated",
         [&] {
             Put(N, u"", u"SoftwarePath", u"C:\\Tavrin", false);
             Put(N, u"", u"DeviceInterfaceLib", u"Pellicor.dll", false);
         },
         "C:\\Tavrin\\Pellicor.dll", std::nullopt},
        {"a value that is not text",
         [&] {
             Put(N, u"", u"SoftwarePath", u"C:\\Tavrin");
             PutDword(N, u"", u"DeviceInterfaceLib");
         },
         std::nullopt, std::nullopt},
    };
    for (const CommonRow& row : rows) {
        SCOPED_TRACE(row.what);
        // The fixture empties the registry only around the whole test. Without this, "only
        // SoftwarePath" would still find the file names of the row before it.
        plat::ResetProcessRegistry();
        row.seed();
        char path[kPathBufferSize];
        const bool library = ReadCommonPath(0, "DeviceInterfaceLib", path);
        EXPECT_EQ(library, row.library.has_value());
        // Both are checked because a wrong result is already reported above; comparing then would
        // read an empty optional or a buffer that may not have been filled.
        if (library && row.library) {
            EXPECT_EQ(std::string(path), *row.library);
        }
        // Reuses the buffer of the first lookup, so its content means something only if this call
        // succeeds.
        const bool panel = ReadCommonPath(KEY_WOW64_32KEY, "ControlPanelApp", path);
        EXPECT_EQ(panel, row.controlPanel.has_value());
        if (panel && row.controlPanel) {
            EXPECT_EQ(std::string(path), *row.controlPanel);
        }
    }
}

// Identifier A = bytes 0..15 and B = bytes 152..167 of the information block, in byte order.
ServiceSim::DeviceInfoBlock KnownInfo() {
    ServiceSim::DeviceInfoBlock info{};
    // Every byte of the two identifiers differs, so a reversed order, a swap of A and B or a
    // shifted offset changes the key text.
    for (BYTE i = 0; i < 16; ++i) {
        info[i] = i;
        info[152 + i] = static_cast<BYTE>(0xF0 + i);
    }
    // 0xEE occurs in neither identifier, so reading one byte too far or too early would put EE
    // into the key.
    info[16] = 0xEE;  // beyond identifier A
    info[151] = 0xEE; // before identifier B
    return info;
}
const std::u16string kKnownInstance =
    u"000102030405060708090A0B0C0D0E0F\\Instances\\F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF";

struct InstanceRow {
    const char* what;
    std::function<void()> seed;
    // An empty string is a success with an empty path, distinct from no value, which stands for a
    // nonzero result.
    std::optional<std::string> lastPath;
};

TEST_F(RegistryLookupTest, InstanceLastPath) {
    const auto N = RegistryView::Native;
    const auto W = RegistryView::Wow64_32;
    // 4 + 255 characters; with the NUL they fill the 260-byte destination exactly.
    const std::u16string path259 = u"\\\\?\\" + Repeat(255, u'p');
    const InstanceRow rows[] = {
        {"no instance key", [] {}, std::nullopt},
        {"identifiers in byte order",
         [&] { Put(W, kKnownInstance, u"LastPath", u"\\\\?\\usb#control"); }, "\\\\?\\usb#control"},
        {"identifiers in the wrong order",
         [&] {
             // Both identifiers have their bytes reversed, so a lookup that turned them round
             // would find this key and fail the row.
             Put(W,
                 u"0F0E0D0C0B0A09080706050403020100\\Instances\\FFFEFDFCFBFAF9F8F7F6F5F4F3F2F1F0",
                 u"LastPath", u"x");
         },
         std::nullopt},
        {"instance key without LastPath", [&] { Put(W, kKnownInstance, u"Other", u"x"); },
         std::nullopt},
        {"LastPath only in the 64-bit view",
         [&] { Put(N, kKnownInstance, u"LastPath", u"\\\\?\\usb#control"); }, std::nullopt},
        {"unterminated LastPath",
         [&] { Put(W, kKnownInstance, u"LastPath", u"\\\\?\\usb#control", false); },
         "\\\\?\\usb#control"},
        {"259 characters and the NUL", [&] { Put(W, kKnownInstance, u"LastPath", path259); },
         Narrow(path259)},
        {"260 characters without a NUL",
         [&] { Put(W, kKnownInstance, u"LastPath", path259 + u"q", false); }, std::nullopt},
        {"longer than 260 bytes", [&] { Put(W, kKnownInstance, u"LastPath", path259 + u"qq"); },
         std::nullopt},
        {"not text", [&] { PutDword(W, kKnownInstance, u"LastPath"); }, std::nullopt},
        {"empty, without even a NUL", [&] { Put(W, kKnownInstance, u"LastPath", u"", false); }, ""},
    };
    const ServiceSim::DeviceInfoBlock info = KnownInfo();
    for (const InstanceRow& row : rows) {
        SCOPED_TRACE(row.what);
        plat::ResetProcessRegistry();
        row.seed();
        char destination[260];
        // No expected path begins with '#', so a first byte still holding it shows that a failed
        // lookup did not write there.
        std::memset(destination, '#', sizeof(destination));
        // Zero is success here, unlike the bool of ReadCommonPath.
        const LONG result = ReadInstanceLastPath(info.data(), destination);
        EXPECT_EQ(result == 0, row.lastPath.has_value()) << "result " << result;
        if (row.lastPath && result == 0) {
            EXPECT_EQ(std::string(destination), *row.lastPath);
        }
        if (!row.lastPath) {
            EXPECT_EQ(destination[0], '#'); // left alone
        }
    }
}

TEST_F(RegistryLookupTest, InstanceKeysOfTheServiceStep) {
    // 32 hexadecimal digits for 16 bytes, and the NUL.
    char a[33];
    char b[33];
    const ServiceSim::DeviceInfoBlock info = KnownInfo();
    FormatInstanceIdentifier(&info[0], a);
    FormatInstanceIdentifier(&info[152], b);
    EXPECT_STREQ(a, "000102030405060708090A0B0C0D0E0F");
    EXPECT_STREQ(b, "F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF");
    // The driver's formatting and the service's key are held against the same digits, so a failure
    // shows which of the two has moved.
    EXPECT_EQ(ServiceSim::InstanceKey(info), kKnownInstance);

    // Devices the service recorded are found by their own blocks only.
    const ServiceSim::DeviceInfoBlock first = ServiceSim::MakeDeviceInfo(1);
    const ServiceSim::DeviceInfoBlock second = ServiceSim::MakeDeviceInfo(2);
    ASSERT_TRUE(ServiceSim::RecordInstance(first, u"\\\\?\\one"));
    char destination[260] = {};
    EXPECT_EQ(ReadInstanceLastPath(first.data(), destination), 0);
    EXPECT_STREQ(destination, "\\\\?\\one");
    // The destination still holds the first device's path, so only the result tells that nothing
    // was found.
    EXPECT_NE(ReadInstanceLastPath(second.data(), destination), 0);
    // A key that was opened is the caller's to close; a device without a record yields nullptr.
    HKEY key = OpenInstanceKey(first.data());
    ASSERT_NE(key, nullptr);
    RegCloseKey(key);
    EXPECT_EQ(OpenInstanceKey(second.data()), nullptr);
}

} // namespace
