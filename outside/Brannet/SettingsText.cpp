/*
 * Turns a settings document into text and back. Reading cuts the bytes into lines, takes the first
 * as the header and passes later lines that are not blank to the entry parser, which adds them to
 * the document; one refused line drops the whole result. Separators are looked for in the escaped
 * text and the pieces are unescaped only afterwards, so an escaped separator inside a key does not
 * split it. No state outlives a call.
 */
#include "outside/Brannet/SettingsText.h"

#include <algorithm>

namespace brannet {

namespace {

constexpr std::string_view kHeader = "BRANNET;1;";
constexpr std::string_view kArraySuffix = "[]";

// The text of an escaped field; none for an unknown or cut escape.
std::optional<std::string> Unescape(std::string_view field) {
    std::string text;
    text.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        char c = field[i];
        if (c != '\\') {
            text += c;
            continue;
        }
        // Steps onto the character after the backslash; a field that ends in a lone backslash has
        // none and is refused.
        if (++i == field.size())
            return std::nullopt;
        switch (field[i]) {
        case '\\':
        case '=':
        case ';':
        case '[':
            text += field[i];
            break;
        case 'n':
            text += '\n';
            break;
        case 'r':
            text += '\r';
            break;
        default:
            return std::nullopt;
        }
    }
    return text;
}

// The position of the first character c that no "\" escapes; npos when none.
std::size_t FindUnescaped(std::string_view line, char c) {
    // A backslash skips the character after it, whatever that is: in a\=b=c the "=" at 2 is passed
    // over and 4 is returned for "=". Whether the escape is a known one is left to Unescape.
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\')
            ++i;
        else if (line[i] == c)
            return i;
    }
    return std::string_view::npos;
}

bool ParseHeader(std::string_view line, SettingsDocument& document) {
    if (line.substr(0, kHeader.size()) != kHeader)
        return false;
    line.remove_prefix(kHeader.size());
    // For BRANNET;1;2.0;App the rest is 2.0;App, so the split is at 3. Either field may be empty,
    // but a further unescaped ";" is refused below.
    std::size_t split = FindUnescaped(line, ';');
    if (split == std::string_view::npos)
        return false;
    auto version = Unescape(line.substr(0, split));
    auto application = Unescape(line.substr(split + 1));
    if (!version || !application || FindUnescaped(line.substr(split + 1), ';') != line.npos)
        return false;
    // The document is written only after both fields have passed.
    document.version = std::move(*version);
    document.application = std::move(*application);
    return true;
}

template <class Entries>
auto FindName(Entries& entries, const std::string& name) {
    return std::find_if(entries.begin(), entries.end(),
                        [&](const auto& entry) { return entry.first == name; });
}

bool ParseEntry(std::string_view line, SettingsDocument& document) {
    // Only the first unescaped "=" splits the line, so a=b=c has the key a and the value b=c.
    std::size_t split = FindUnescaped(line, '=');
    if (split == std::string_view::npos || split == 0)
        return false;
    std::string_view name = line.substr(0, split);
    // "[" stands unescaped only in the suffix "[]" of an array's item.
    const std::size_t bracket = FindUnescaped(name, '[');
    const bool item = bracket != name.npos;
    // The bracket must open the last two characters of the name. For rates[]=48000 the name has 7
    // characters and the bracket is at 5, and 5 + 2 = 7 makes it an item of rates. For a[0]=1, 1 +
    // 2 is not 4, so the line is refused. With a\[]=x no bracket is unescaped, and the line is a
    // plain value named a[].
    if (item && (bracket + kArraySuffix.size() != name.size() || name.back() != ']'))
        return false;
    if (item)
        name.remove_suffix(kArraySuffix.size());
    auto key = Unescape(name);
    auto value = Unescape(line.substr(split + 1));
    // The key is tested again after the suffix is cut, since []=x gets past the test for a leading
    // "=".
    if (!key || !value || key->empty())
        return false;
    if (item) {
        // The items of one array stand together.
        if (!document.arrays.empty() && document.arrays.back().first == *key) {
            // Tested before the search for repeats, which would otherwise refuse the second item
            // of every array.
            document.arrays.back().second.push_back(std::move(*value));
            return true;
        }
        if (FindName(document.arrays, *key) != document.arrays.end())
            return false;
        document.arrays.emplace_back(std::move(*key), std::vector<std::string>{std::move(*value)});
        return true;
    }
    // Values and arrays are searched separately, so a value and an array may share a name.
    if (FindName(document.values, *key) != document.values.end())
        return false;
    document.values.emplace_back(std::move(*key), std::move(*value));
    return true;
}

} // namespace

std::string Escape(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\\':
        case '=':
        case ';':
        case '[':
            escaped += '\\';
            escaped += c;
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\r':
            escaped += "\\r";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

std::optional<SettingsDocument> ParseSettings(std::string_view bytes) {
    SettingsDocument document;
    if (bytes.empty())
        return document;
    // A file of exactly kMaxFileSize bytes is still read.
    if (bytes.size() > kMaxFileSize || bytes.find('\0') != bytes.npos)
        return std::nullopt;
    bool header = true;
    while (!bytes.empty()) {
        std::size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        // A last line without a line break is taken too: the rest is consumed and the loop ends.
        bytes.remove_prefix(end == bytes.npos ? bytes.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // The header must be the very first line; a blank line before it is refused, while blank
        // lines after it are skipped.
        if (header) {
            if (!ParseHeader(line, document))
                return std::nullopt;
            header = false;
        } else if (!line.empty() && !ParseEntry(line, document)) {
            return std::nullopt;
        }
    }
    return document;
}

std::string FormatSettings(const SettingsDocument& document) {
    // The header is written even for an empty document, so the result is never empty.
    std::string text(kHeader);
    text += Escape(document.version) + ";" + Escape(document.application) + "\n";
    for (const auto& [key, value] : document.values)
        text += Escape(key) + "=" + Escape(value) + "\n";
    // An array's name exists only on the lines of its items, so an array without items would leave
    // no trace in the text.
    for (const auto& [name, items] : document.arrays)
        for (const std::string& item : items)
            text += Escape(name) + "[]=" + Escape(item) + "\n";
    return text;
}

} // namespace brannet
