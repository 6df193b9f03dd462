// The stand-in settings library on arbitrary settings files. The first byte picks what is changed
// after the open (bits 0-3: which value, bit 4: a new key of awkward characters, bit 5: an array
// item); the rest is the file.
// Checked beyond the sanitizers: a file that does not open is one the format refuses, and stays
// byte for byte as it was, also after sets on the failed handle; a file that opens reads back
// every value it holds, its text re-read gives the same document, and after each change the file
// holds exactly the document with that change: nothing else lost or altered.
#include "fuzz/FuzzCheck.h"
#include "outside/Brannet/SettingsStore.h"
#include "platform/win32/Paths.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using brannet::SettingsDocument;
using brannet::SettingsStore;

constexpr const char* kPath = "C:\\Settings\\Fuzz.ini";

// The file on a drive C of its own, removed at exit (the path outlives the static destructors).
const fs::path& File() {
    static const fs::path& file = *[] {
        std::string pattern = (fs::temp_directory_path() / "vx-fuzz-settings-XXXXXX").string();
        FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
        plat::SetDriveRoot(u'C', pattern);
        fs::create_directories(fs::path(pattern) / "Settings");
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(File().parent_path().parent_path(), ignored);
        });
        return new fs::path(fs::path(pattern) / "Settings" / "Fuzz.ini");
    }();
    return file;
}

std::string ReadFile() {
    std::ifstream in(File(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Text(SettingsStore& store, std::int32_t handle, const std::string& key) {
    std::int32_t needed = 0;
    FUZZ_CHECK(store.GetText(handle, key.c_str(), "", nullptr, 0, &needed) ==
               brannet::kBufferTooSmall);
    FUZZ_CHECK(needed >= 1);
    std::string text(static_cast<std::size_t>(needed), '\0');
    FUZZ_CHECK(store.GetText(handle, key.c_str(), "", text.data(), needed, &needed) == 0);
    text.pop_back();
    return text;
}

// The file holds the expected document.
void CheckFile(const SettingsDocument& expected) {
    auto document = brannet::ParseSettings(ReadFile());
    FUZZ_CHECK(document && *document == expected);
}

void SetValue(SettingsDocument& document, const std::string& key, const std::string& value) {
    for (auto& entry : document.values)
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    document.values.emplace_back(key, value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::uint8_t choice = data[0];
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    {
        std::ofstream out(File(), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        FUZZ_CHECK(out.good());
    }
    SettingsStore store;
    std::int32_t handle = -1;
    const std::int32_t opened = store.Open(kPath, "1_0_0", "Fuzz", &handle);
    const auto parsed = brannet::ParseSettings(bytes);
    if (opened != 0) {
        FUZZ_CHECK(opened == brannet::kNotSettings && !parsed && handle == 0);
        FUZZ_CHECK(store.SetInt(handle, "CurrentSkinIndex", 1) < 0);
        FUZZ_CHECK(store.Write(handle) < 0);
        FUZZ_CHECK(ReadFile() == bytes);
        return 0;
    }
    FUZZ_CHECK(parsed && handle > 0);
    SettingsDocument expected = *parsed;
    if (bytes.empty()) {
        expected.version = "1_0_0";
        expected.application = "Fuzz";
    }
    FUZZ_CHECK(brannet::ParseSettings(brannet::FormatSettings(expected)) == expected);

    std::int32_t keys = 0;
    FUZZ_CHECK(store.KeyCount(handle, "", &keys) == 0);
    FUZZ_CHECK(keys >= 0 && static_cast<std::size_t>(keys) <= expected.values.size());
    for (const auto& [key, value] : expected.values) {
        FUZZ_CHECK(Text(store, handle, key) == value);
        std::int32_t number = 0;
        const std::int32_t read = store.GetInt(handle, key.c_str(), 77, &number);
        FUZZ_CHECK(read == 0 || (read == brannet::kNotANumber && number == 77));
    }
    for (const auto& [name, items] : expected.arrays) {
        std::int32_t count = 0;
        FUZZ_CHECK(store.ArrayCount(handle, name.c_str(), &count) == 0);
        FUZZ_CHECK(static_cast<std::size_t>(count) == items.size());
    }

    if (!expected.values.empty()) {
        const std::string key = expected.values[(choice & 0x0F) % expected.values.size()].first;
        FUZZ_CHECK(store.SetInt(handle, key.c_str(), -choice) == 0);
        SetValue(expected, key, std::to_string(-choice));
        CheckFile(expected);
    }
    if (choice & 0x10) {
        const std::string key = "k=\n\\;[]" + std::to_string(choice);
        FUZZ_CHECK(store.SetText(handle, key.c_str(), "v\r\n=;[") == 0);
        SetValue(expected, key, "v\r\n=;[");
        CheckFile(expected);
        FUZZ_CHECK(Text(store, handle, key) == "v\r\n=;[");
    }
    if (choice & 0x20) {
        const std::string name = expected.arrays.empty() ? "list" : expected.arrays.front().first;
        std::int32_t count = 0;
        FUZZ_CHECK(store.ArrayCount(handle, name.c_str(), &count) == 0);
        FUZZ_CHECK(store.SetArrayItemAt(handle, name.c_str(), count, "item") == 0);
        if (count == 0)
            expected.arrays.emplace_back(name, std::vector<std::string>{"item"});
        else
            expected.arrays.front().second.push_back("item");
        CheckFile(expected);
    }
    FUZZ_CHECK(store.Write(handle) == 0);
    CheckFile(expected);
    return 0;
}
