// A host folder of the test's own under the system's temporary folder, seen by the program as
// the Windows folder "C:\<name>" (mounted), and removed afterwards.
#pragma once

#include "VXFramework/Utilities/Storage/StringT.h"
#include "platform/win32/Paths.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace VX::test {

class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string& name)
        : host_(std::filesystem::temp_directory_path() / (name + "_" + std::to_string(getpid()))),
          windows_("C:\\" + name) {
        std::filesystem::create_directories(host_);
        plat::MountFolder(Wide(windows_), host_.string());
    }
    ~TemporaryFolder() {
        plat::MountFolder(Wide(windows_), "");
        std::filesystem::remove_all(host_);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    // The folder as the program names it: "C:\<name>".
    StringT<WCHAR, char> Path() const { return StringT<WCHAR, char>(windows_.c_str()); }
    // The "<folder>\<name>" path of a file in it.
    StringT<WCHAR, char> PathOf(const std::string& file) const {
        return StringT<WCHAR, char>((windows_ + "\\" + file).c_str());
    }
    // Writes a file's bytes; its path as PathOf gives it.
    StringT<WCHAR, char> Write(const std::string& file, const std::string& bytes) const {
        std::ofstream(host_ / file, std::ios::binary) << bytes;
        return PathOf(file);
    }

private:
    static std::u16string Wide(const std::string& text) { return {text.begin(), text.end()}; }

    std::filesystem::path host_;
    std::string windows_;
};

} // namespace VX::test
