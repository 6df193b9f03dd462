// The text of a settings file, and the document it holds.
//
// A file is UTF-8 lines ending in "\n" (a "\r" before it is accepted):
//   BRANNET;1;<version>;<application>     the header: format 1, then what the file was written for
//   <key>=<value>                          one value
//   <array>[]=<item>                       one item of an array, in order
// Keys, values, array names and header fields escape "\" "=" ";" "[" and the line breaks as "\\"
// "\=" "\;" "\[" "\n" "\r", so that any text a caller stores reads back unchanged. Blank lines are
// skipped. Anything else (another header or format, a line without "=", an unknown escape, an
// empty or repeated key, a NUL byte, more than kMaxFileSize bytes) is not a settings file: Parse
// refuses it whole, so that a file the library did not write is never overwritten with less than it
// held.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brannet {

struct SettingsDocument {
    std::string version;
    std::string application;
    // In file order; keys are unique and not empty.
    std::vector<std::pair<std::string, std::string>> values;
    // In file order; names are unique and not empty, arrays have at least one item.
    std::vector<std::pair<std::string, std::vector<std::string>>> arrays;

    bool operator==(const SettingsDocument&) const = default;
};

// The largest file the library reads.
inline constexpr std::size_t kMaxFileSize = 16u << 20;

// The document of a file's bytes; none when they are not a settings file. Empty bytes are an
// empty document.
std::optional<SettingsDocument> ParseSettings(std::string_view bytes);
// The bytes of a document; Parse gives the document back.
std::string FormatSettings(const SettingsDocument& document);

std::string Escape(std::string_view text);

} // namespace brannet
