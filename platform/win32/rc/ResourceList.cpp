/*
 * Turns the text of a resource list into entries, one line at a time, and throws a ListError at
 * the first fault. ParseResourceList drives a Parser: it trims each line, passes on its number,
 * skips blank and comment lines, and splits the rest into fields that become keys, numbers and
 * file paths. A VERSION line opens a block, and the lines after it go to VersionLine, which fills
 * the last entry until END. The files named in the list are not opened here.
 */
#include "platform/win32/rc/ResourceList.h"

#include "platform/base/Utf16.h"

#include <set>

namespace plat::rc {

namespace {

// Holds the list's path and folder and the current line number. SetLine must come before a line is
// parsed, since Fail puts that number into its message.
class Parser {
public:
    Parser(const std::string& listPath) : listPath_(listPath) {
        // The folder keeps its slash, so that File can simply join: res/app.list gives res/. A
        // path without a slash gives an empty folder, which leaves names relative to the working
        // folder.
        size_t slash = listPath.find_last_of('/');
        folder_ = slash == std::string::npos ? std::string() : listPath.substr(0, slash + 1);
    }

    [[noreturn]] void Fail(const std::string& what) const {
        throw ListError(listPath_ + ":" + std::to_string(line_) + ": " + what);
    }

    void SetLine(int line) { line_ = line; }

    // Blank-separated fields; a field in double quotes may hold blanks.
    std::vector<std::string> Fields(std::string_view text) const {
        std::vector<std::string> fields;
        size_t i = 0;
        while (true) {
            while (i < text.size() && IsBlank(text[i]))
                ++i;
            if (i == text.size())
                return fields;
            std::string field;
            if (text[i] == '"') {
                field = Quoted(text, i);
                if (i < text.size() && !IsBlank(text[i]))
                    Fail("a quoted field must be followed by a blank");
            } else {
                while (i < text.size() && !IsBlank(text[i]))
                    field.push_back(text[i++]);
            }
            fields.push_back(std::move(field));
        }
    }

    // The text of a quoted field starting at text[i]; i moves past it.
    std::string Quoted(std::string_view text, size_t& i) const {
        std::string field;
        for (++i; i < text.size(); ++i) {
            if (text[i] == '"') {
                ++i;
                return field;
            }
            // A backslash is dropped only before a quote or another backslash: a\"b in the list
            // reads as a"b, while C:\new keeps its backslash.
            if (text[i] == '\\' && i + 1 < text.size() &&
                (text[i + 1] == '"' || text[i + 1] == '\\'))
                ++i;
            field.push_back(text[i]);
        }
        Fail("a quoted field has no closing quote");
    }

    std::optional<DWORD> Number(std::string_view text, DWORD max) const {
        int base = 10;
        if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
            base = 16;
            text.remove_prefix(2);
        }
        return Digits(text, base, max);
    }

    // Empty text, a character that is no digit of the base, or a value above max gives nullopt.
    // The limit is tested after each digit, so 70000 with a max of 65535 fails at its last digit,
    // and value, at most max before the next step, cannot overflow its 64 bits however long the
    // text is.
    static std::optional<DWORD> Digits(std::string_view text, int base, DWORD max) {
        if (text.empty())
            return std::nullopt;
        ULONG64 value = 0;
        for (char c : text) {
            int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : 99;
            if (digit >= base)
                return std::nullopt;
            value = value * ULONG64(base) + ULONG64(digit);
            if (value > max)
                return std::nullopt;
        }
        return DWORD(value);
    }

    // The first character decides: text that starts with a digit must be a whole number, so 3D is
    // an error and not a name. 0 is refused as an ID.
    ResourceKey Key(const std::string& text, const char* what) const {
        ResourceKey key;
        if (text.empty())
            Fail(std::string("an empty ") + what);
        if (text[0] >= '0' && text[0] <= '9') {
            auto id = Number(text, 0xFFFF);
            if (!id || *id == 0)
                Fail(std::string("the ") + what + " " + text + " is not an ID from 1 to 65535");
            key.id = WORD(*id);
        } else {
            key.name = Utf8ToUtf16(text);
        }
        return key;
    }

    WORD Word(const std::string& text, const char* what) const {
        auto value = Number(text, 0xFFFF);
        if (!value)
            Fail(std::string("the ") + what + " " + text + " is not a number from 0 to 65535");
        return WORD(*value);
    }

    // "1.2.3.4" as its two 32-bit halves.
    void Version(const std::string& text, DWORD (&halves)[2]) const {
        WORD parts[4] = {0, 0, 0, 0};
        size_t start = 0;
        for (int i = 0; i < 4 && start <= text.size(); ++i) {
            size_t dot = std::min(text.find('.', start), text.size());
            auto part = Digits(std::string_view(text).substr(start, dot - start), 10, 0xFFFF);
            if (!part)
                Fail("the version " + text + " is not up to four numbers from 0 to 65535");
            parts[i] = WORD(*part);
            start = dot + 1;
        }
        if (start <= text.size())
            Fail("the version " + text + " has more than four numbers");
        halves[0] = DWORD(parts[0]) << 16 | parts[1];
        halves[1] = DWORD(parts[2]) << 16 | parts[3];
    }

    // One line of a VERSION block; false at its END.
    bool VersionLine(std::string_view text, VersionInfo& version) {
        // Any line with an equals sign is taken as a string, even if it begins with a block word
        // such as END. The first sign splits it, so a value may hold others.
        size_t equals = text.find('=');
        if (equals != std::string_view::npos) {
            std::string_view key = Trim(text.substr(0, equals));
            std::string_view value = Trim(text.substr(equals + 1));
            std::string unquoted(value);
            if (!value.empty() && value[0] == '"') {
                size_t i = 0;
                unquoted = Quoted(value, i);
                if (i != value.size())
                    Fail("text after the quoted value");
            }
            if (key.empty())
                Fail("a version string without a key");
            if (version.translations.empty())
                Fail("a version string before the first TRANSLATION");
            version.translations.back().strings.emplace_back(Utf8ToUtf16(key),
                                                             Utf8ToUtf16(unquoted));
            return true;
        }
        std::vector<std::string> f = Fields(text);
        const std::string& word = f[0];
        if (word == "END" && f.size() == 1)
            return false;
        if ((word == "FILEVERSION" || word == "PRODUCTVERSION") && f.size() == 2)
            Version(f[1], word == "FILEVERSION" ? version.fileVersion : version.productVersion);
        else if (word == "FILETYPE" && f.size() == 2 && (f[1] == "APP" || f[1] == "DLL"))
            version.fileType = f[1] == "APP" ? VFT_APP : VFT_DLL;
        else if (word == "TRANSLATION" && f.size() == 3) {
            // Read as hexadecimal without a prefix: 0407 is 1031 in decimal, and 0x0407 is refused
            // at its x.
            auto language = Digits(f[1], 16, 0xFFFF);
            auto codePage = Digits(f[2], 16, 0xFFFF);
            if (!language || !codePage)
                Fail("TRANSLATION takes a language and a code page in hexadecimal");
            version.translations.push_back({WORD(*language), WORD(*codePage), {}});
        } else
            Fail("not a version line: " + std::string(text));
        return true;
    }

    // The carriage return counts as a blank, so that lists with CRLF line ends parse the same.
    static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

    static std::string_view Trim(std::string_view s) {
        while (!s.empty() && IsBlank(s.front()))
            s.remove_prefix(1);
        while (!s.empty() && IsBlank(s.back()))
            s.remove_suffix(1);
        return s;
    }

    std::string File(const std::string& name) const {
        return !name.empty() && name[0] == '/' ? name : folder_ + name;
    }

private:
    std::string listPath_;
    std::string folder_;
    int line_ = 0;
};

// The integer forms of RT_CURSOR, RT_ICON and RT_VERSION. A list line may also give such a number
// as its type, and the duplicate check then treats 3 and ICON as the same type.
constexpr WORD kCursorType = 1;
constexpr WORD kIconType = 3;
constexpr WORD kVersionType = 16;

// Names match without regard to case, so Logo and LOGO count as one resource.
bool SameKey(const ResourceKey& a, const ResourceKey& b) {
    return a.id == b.id && Utf16EqualNoCase(a.name, b.name);
}

} // namespace

std::vector<ListEntry> ParseResourceList(std::string_view text, const std::string& listPath) {
    Parser parser(listPath);
    std::vector<ListEntry> entries;
    bool versionOpen = false; // lines go to the last entry's VERSION block up to END
    int line = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = std::min(text.find('\n', start), text.size());
        std::string_view raw = Parser::Trim(text.substr(start, end - start));
        start = end + 1;
        parser.SetLine(++line);
        if (raw.empty() || raw[0] == '#')
            continue;
        // Tested after the skip above, so blank and comment lines are allowed inside a block too.
        if (versionOpen) {
            versionOpen = parser.VersionLine(raw, *entries.back().version);
            continue;
        }
        std::vector<std::string> f = parser.Fields(raw);
        ListEntry entry;
        entry.line = line;
        const std::string& type = f[0];
        bool image = type == "ICON" || type == "CURSOR";
        if (type == "VERSION") {
            if (f.size() != 2)
                parser.Fail("VERSION takes a name and the lines up to END");
            entry.type.id = kVersionType;
            entry.version.emplace();
        } else if (image) {
            if (f.size() != 5)
                parser.Fail(type + " takes a name, a PNG file and the hot spot's x and y");
            entry.type.id = type == "ICON" ? kIconType : kCursorType;
            entry.hotSpot = {{parser.Word(f[3], "hot spot x"), parser.Word(f[4], "hot spot y")}};
        } else {
            if (f.size() != 3)
                parser.Fail("a resource takes a type, a name and a file");
            entry.type = parser.Key(type, "type");
        }
        entry.name = parser.Key(f[1], "name");
        if (f.size() > 2)
            entry.file = parser.File(f[2]);
        for (const ListEntry& e : entries)
            if (SameKey(e.type, entry.type) && SameKey(e.name, entry.name))
                parser.Fail("a second resource " + f[0] + " " + f[1] + " (the first is on line " +
                            std::to_string(e.line) + ")");
        // The VERSION entry goes into the list at once and is filled in place; entries.back()
        // stays the right target because no entry is added until END.
        versionOpen = entry.version.has_value();
        entries.push_back(std::move(entry));
    }
    // The error carries the number of the last line read, not that of the VERSION line.
    if (versionOpen)
        parser.Fail("a VERSION block without END");
    return entries;
}

} // namespace plat::rc
