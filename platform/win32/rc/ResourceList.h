// The resource list of a module, as vx_resources hands it to the resource compiler. One entry a
// line; blank lines and lines starting with "#" are skipped; a field with blanks is written in
// double quotes (with \" and \\ inside). File names are relative to the list's folder.
//
//   <type> <name> <file>              the file's bytes, as they are
//   ICON <name> <png> <x> <y>         an image with its hot spot (RT_ICON)
//   CURSOR <name> <png> <x> <y>       the same as a cursor (RT_CURSOR)
//   VERSION <name>                    a version block (RT_VERSION), described by the lines up to
//     FILEVERSION 1.2.3.4             END: the fixed file and product versions (up to four
//     PRODUCTVERSION 1.2.3.4          numbers each, 0 for those left out), the file type
//     FILETYPE APP                    (APP or DLL), then per translation its language and code
//     TRANSLATION 0407 04B0           page in hexadecimal, followed by its strings as
//     CompanyName = Veltro GmbH       "key = value" (the value taken to the end of the line,
//   END                               trimmed, or in double quotes).
//
// A type or name that is a number (decimal, or hexadecimal after "0x") is an integer ID from 1
// to 65535; any other text is a name. Texts are UTF-8.
#pragma once

#include "platform/win32/ResourceSection.h"
#include "platform/win32/Version.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plat::rc {

struct VersionTranslation {
    WORD language = 0;
    WORD codePage = 0;
    std::vector<std::pair<std::u16string, std::u16string>> strings;
};

struct VersionInfo {
    DWORD fileVersion[2] = {0, 0}; // most and least significant halves
    DWORD productVersion[2] = {0, 0};
    DWORD fileType = VFT_APP;
    std::vector<VersionTranslation> translations;
};

struct ListEntry {
    ResourceKey type;
    ResourceKey name;
    std::string file; // absolute or relative to the working folder; empty for VERSION
    std::optional<std::pair<WORD, WORD>> hotSpot;
    std::optional<VersionInfo> version;
    int line = 0;
};

// A fault in the list: "<list>:<line>: <what>".
struct ListError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Parses a list; `listPath` names it in errors and locates the files.
std::vector<ListEntry> ParseResourceList(std::string_view text, const std::string& listPath);

} // namespace plat::rc
