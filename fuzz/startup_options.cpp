// The debug-log options of the start-up command line on arbitrary input: the bytes are UTF-16
// units of a command line, scanned as start-up scans it (UTF-8, upper-cased). Checked beyond the
// sanitizers: the debug target's port changes only to a port from 1 to 65535, and the host only
// together with it.
#include "VXFramework/Application/ApplicationBaseWin.h"
#include "VXFramework/Utilities/Debug/DebugStream.h"
#include "fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string units(size / 2, u'\0');
    std::memcpy(units.data(), data, units.size() * 2);
    DebugOutputSettings& settings = GetDebugOutputSettings();
    settings.host = "UNCHANGED";
    settings.port = -1;
    VX::ScanDebugOptions(VX::StringT<WCHAR, char>(units.c_str()));
    if (settings.port == -1)
        FUZZ_CHECK(settings.host == "UNCHANGED");
    else
        FUZZ_CHECK(settings.port >= 1 && settings.port <= 65535);
    return 0;
}
