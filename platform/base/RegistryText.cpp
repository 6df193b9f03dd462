/*
 * Turns a registry store into text and back, and moves that text to and from disk. Writing walks
 * the store's dump and gives a value a readable form when its bytes decode as that form, with
 * plain hex as the fallback. Reading goes line by line: the parse helpers throw Failure, and
 * RegistryFromText catches it and adds the line number. Lines fill a separate store, which
 * replaces the caller's content after the last line. A change to a written form needs its mirror
 * in the matching parse function.
 */
#include "platform/base/RegistryText.h"

#include "platform/base/RegistryData.h"
#include "platform/base/Utf16.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace plat {

namespace {

constexpr std::string_view kSignature = "registry 1";
constexpr std::string_view kEnd = "end";
constexpr char kHexDigits[] = "0123456789abcdef";

bool IsHigh(WCHAR c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLow(WCHAR c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

void AppendHex(std::string& out, unsigned value, int digits) {
    for (int i = digits - 1; i >= 0; --i)
        out.push_back(kHexDigits[(value >> (4 * i)) & 0xF]);
}

// Appends text as UTF-8; escape(c) returns true after writing its own form of a unit.
template <typename Escape>
void AppendText(std::string& out, std::u16string_view text, Escape escape) {
    for (size_t i = 0; i < text.size(); ++i) {
        WCHAR c = text[i];
        // A complete surrogate pair is converted as one character and never reaches escape, so an
        // escape function that sees a surrogate knows it stands alone.
        if (IsHigh(c) && i + 1 < text.size() && IsLow(text[i + 1])) {
            out += Utf16ToUtf8(text.substr(i, 2));
            ++i;
        } else if (!escape(out, c)) {
            out += Utf16ToUtf8(text.substr(i, 1));
        }
    }
}

void AppendQuoted(std::string& out, std::u16string_view text) {
    out.push_back('"');
    AppendText(out, text, [](std::string& o, WCHAR c) {
        switch (c) {
        case u'\\':
            o += "\\\\";
            return true;
        case u'"':
            o += "\\\"";
            return true;
        case u'\n':
            o += "\\n";
            return true;
        case u'\r':
            o += "\\r";
            return true;
        case u'\t':
            o += "\\t";
            return true;
        default:
            if (c < 0x20 || c == 0x7F || IsHigh(c) || IsLow(c)) {
                o += "\\u";
                AppendHex(o, c, 4);
                return true;
            }
            return false;
        }
    });
    out.push_back('"');
}

// Backslashes pass through as they are. The percent sign is itself escaped, so ParseKeyPath can
// take each one it meets as the start of an escape: 50% becomes 50%0025.
void AppendKeyPath(std::string& out, std::u16string_view path) {
    AppendText(out, path, [](std::string& o, WCHAR c) {
        if (c < 0x20 || c == 0x7F || c == u'%' || IsHigh(c) || IsLow(c)) {
            o.push_back('%');
            AppendHex(o, c, 4);
            return true;
        }
        return false;
    });
}

void AppendValue(std::string& out, const RegistryValue& v) {
    if (v.name.empty())
        out.push_back('@');
    else
        AppendQuoted(out, v.name);
    out.push_back('=');
    std::u16string text;
    std::vector<std::u16string> texts;
    if ((v.type == REG_SZ || v.type == REG_EXPAND_SZ) && DecodeRegSz(v.data, text)) {
        out += v.type == REG_SZ ? "sz:" : "expand_sz:";
        AppendQuoted(out, text);
    } else if (v.type == REG_MULTI_SZ && DecodeRegMultiSz(v.data, texts)) {
        out += "multi_sz:";
        for (size_t i = 0; i < texts.size(); ++i) {
            if (i)
                out.push_back(',');
            AppendQuoted(out, texts[i]);
        }
    } else if ((v.type == REG_DWORD && v.data.size() == 4) ||
               (v.type == REG_QWORD && v.data.size() == 8)) {
        out += v.type == REG_DWORD ? "dword:" : "qword:";
        // Stored numbers are little-endian, so the bytes are printed from the last to the first:
        // 0a 00 00 00 becomes 0000000a. The test happens before the decrement, which lets the
        // unsigned index stop at 0.
        for (size_t i = v.data.size(); i-- > 0;)
            AppendHex(out, v.data[i], 2);
    } else {
        // Here the bytes keep their stored order, unlike the numbers above. A REG_DWORD of 3 bytes
        // lands here as hex(4):, and empty data leaves nothing after the colon, which
        // ParseHexBytes reads back as no bytes.
        if (v.type == REG_BINARY) {
            out += "binary:";
        } else {
            out += "hex(" + std::to_string(v.type) + "):";
        }
        for (BYTE b : v.data)
            AppendHex(out, b, 2);
    }
    out.push_back('\n');
}

// Reading.

struct Failure {
    std::string message;
};

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The length must match exactly. Callers ask for at most 8 digits, which is what a 32-bit unsigned
// can hold; ParseValueLine therefore reads a qword in two halves.
unsigned ParseHexNumber(std::string_view s, size_t digits, const char* what) {
    if (s.size() != digits)
        throw Failure{std::string(what) + " needs " + std::to_string(digits) + " hex digits"};
    unsigned value = 0;
    for (char c : s) {
        int d = HexValue(c);
        if (d < 0)
            throw Failure{std::string("bad hex digit in ") + what};
        value = value * 16 + static_cast<unsigned>(d);
    }
    return value;
}

std::vector<BYTE> ParseHexBytes(std::string_view s) {
    if (s.size() % 2 != 0)
        throw Failure{"odd number of hex digits"};
    std::vector<BYTE> out(s.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<BYTE>(ParseHexNumber(s.substr(2 * i, 2), 2, "bytes"));
    return out;
}

// Converts there and back and compares, so text that the conversion could not carry unchanged is
// refused instead of being altered. The callers cut their pieces at ASCII characters, which never
// occur inside a multi-byte UTF-8 sequence, so no character is split.
std::u16string DecodeUtf8Strict(std::string_view s) {
    std::u16string units = Utf8ToUtf16(s);
    if (Utf16ToUtf8(units) != s)
        throw Failure{"text is not valid UTF-8"};
    return units;
}

// Reads a quoted text at s[pos] (the opening quote) and leaves pos after the closing quote.
std::u16string ParseQuoted(std::string_view s, size_t& pos) {
    if (pos >= s.size() || s[pos] != '"')
        throw Failure{"expected '\"'"};
    ++pos;
    std::u16string out;
    size_t run = pos;
    auto flush = [&](size_t end) { out += DecodeUtf8Strict(s.substr(run, end - run)); };
    while (pos < s.size()) {
        char c = s[pos];
        if (c == '"') {
            flush(pos);
            ++pos;
            return out;
        }
        if (c != '\\') {
            ++pos;
            continue;
        }
        flush(pos);
        // A backslash at the very end leaves the loop and is reported as a missing closing quote.
        if (pos + 1 >= s.size())
            break;
        char e = s[pos + 1];
        pos += 2;
        switch (e) {
        case '\\':
            out.push_back(u'\\');
            break;
        case '"':
            out.push_back(u'"');
            break;
        case 'n':
            out.push_back(u'\n');
            break;
        case 'r':
            out.push_back(u'\r');
            break;
        case 't':
            out.push_back(u'\t');
            break;
        case 'u':
            if (pos + 4 > s.size())
                throw Failure{"\\u needs 4 hex digits"};
            // The unit is appended directly, without the UTF-8 check, because it may be a lone
            // surrogate, which UTF-8 cannot carry.
            out.push_back(static_cast<WCHAR>(ParseHexNumber(s.substr(pos, 4), 4, "\\u")));
            pos += 4;
            break;
        default:
            throw Failure{std::string("unknown escape \\") + e};
        }
        run = pos;
    }
    throw Failure{"text without closing '\"'"};
}

std::u16string ParseKeyPath(std::string_view s) {
    std::u16string out;
    size_t run = 0, pos = 0;
    while ((pos = s.find('%', run)) != std::string_view::npos) {
        out += DecodeUtf8Strict(s.substr(run, pos - run));
        // An escape takes 5 characters. In a%0025b the sign is at 1, the digits are at 2 to 5 and
        // the next run starts at 6.
        if (pos + 5 > s.size())
            throw Failure{"'%' needs 4 hex digits"};
        out.push_back(static_cast<WCHAR>(ParseHexNumber(s.substr(pos + 1, 4), 4, "'%'")));
        run = pos + 5;
    }
    out += DecodeUtf8Strict(s.substr(run));
    return out;
}

const char* Describe(RegResult r) {
    switch (r) {
    case RegResult::BadPath:
        return "bad key path";
    case RegResult::NameTooLong:
        return "name too long";
    case RegResult::PathNotFound:
    case RegResult::NotFound:
        return "unknown root";
    default:
        return "key cannot be created";
    }
}

// Needs a line that is not empty and starts with a quote or @, as RegistryFromText checks first.
// The value is stored in key after the whole line has parsed.
void ParseValueLine(std::string_view line, RegistryStore& into, const RegKey& key) {
    size_t pos = 0;
    std::u16string name;
    if (line.front() == '@')
        pos = 1;
    else
        name = ParseQuoted(line, pos);
    if (pos >= line.size() || line[pos] != '=')
        throw Failure{"expected '=' after the value name"};
    ++pos;
    // The search starts behind the equals sign, so a colon in the name is ignored, and it stops at
    // the first colon, so one inside the data, as in a C: path, stays data.
    size_t colon = line.find(':', pos);
    if (colon == std::string_view::npos)
        throw Failure{"expected '<type>:' after '='"};
    std::string_view type = line.substr(pos, colon - pos);
    std::string_view data = line.substr(colon + 1);

    RegistryValue v;
    v.name = name;
    auto quotedOnly = [&](DWORD t) {
        size_t p = 0;
        std::u16string text = ParseQuoted(data, p);
        if (p != data.size())
            throw Failure{"text after the closing '\"'"};
        v.type = t;
        v.data = RegSzData(text);
    };
    if (type == "sz") {
        quotedOnly(REG_SZ);
    } else if (type == "expand_sz") {
        quotedOnly(REG_EXPAND_SZ);
    } else if (type == "multi_sz") {
        std::vector<std::u16string> texts;
        size_t p = 0;
        while (p < data.size()) {
            texts.push_back(ParseQuoted(data, p));
            // In the stored form an empty string ends the list, so it cannot be an element.
            if (texts.back().empty())
                throw Failure{"empty text in a multi_sz list"};
            if (p < data.size() && data[p++] != ',')
                throw Failure{"expected ',' between texts"};
            // A quoted text ends in a quote, so a comma as the last character means that the step
            // above has just consumed it and nothing follows.
            if (p == data.size() && data.back() == ',')
                throw Failure{"text missing after ','"};
        }
        v.type = REG_MULTI_SZ;
        v.data = RegMultiSzData(texts);
    } else if (type == "dword") {
        v.type = REG_DWORD;
        v.data = RegDwordData(ParseHexNumber(data, 8, "dword"));
    } else if (type == "qword") {
        // Checked before the split, because substr throws std::out_of_range for data shorter than
        // 8, and RegistryFromText catches just Failure.
        if (data.size() != 16)
            throw Failure{"qword needs 16 hex digits"};
        ULONGLONG hi = ParseHexNumber(data.substr(0, 8), 8, "qword");
        ULONGLONG lo = ParseHexNumber(data.substr(8), 8, "qword");
        v.type = REG_QWORD;
        v.data = RegQwordData(hi << 32 | lo);
    } else if (type == "binary") {
        v.type = REG_BINARY;
        v.data = ParseHexBytes(data);
    } else if (type.size() > 5 && type.substr(0, 4) == "hex(" && type.back() == ')') {
        std::string_view digits = type.substr(4, type.size() - 5);
        ULONGLONG t = 0;
        for (char c : digits) {
            // The limit before each step is 429496729, so t stays below 4294967300 and cannot
            // overflow 64 bits however many digits come. The few values just above 32 bits, such
            // as 4294967296, are left to the check after the loop.
            if (c < '0' || c > '9' || t > 0xFFFFFFFFULL / 10)
                throw Failure{"bad type number in hex(...)"};
            t = t * 10 + static_cast<ULONGLONG>(c - '0');
        }
        if (t > 0xFFFFFFFFULL)
            throw Failure{"bad type number in hex(...)"};
        v.type = static_cast<DWORD>(t);
        v.data = ParseHexBytes(data);
    } else {
        throw Failure{"unknown value type '" + std::string(type) + "'"};
    }

    RegistryValue existing;
    // @ and a quoted empty name both mean the empty name, so using both in one key counts as a
    // duplicate.
    if (into.QueryValue(key, v.name, existing) == RegResult::Ok)
        throw Failure{"value given twice in one key"};
    if (RegResult r = into.SetValue(key, v.name, v.type, v.data.data(), v.data.size());
        r != RegResult::Ok)
        throw Failure{r == RegResult::NameTooLong ? "value name too long" : "value cannot be set"};
}

} // namespace

std::string RegistryTextError::ToString() const {
    return line ? "line " + std::to_string(line) + ": " + message : message;
}

std::string RegistryToText(const RegistryStore& store) {
    std::string out(kSignature);
    out.push_back('\n');
    for (const RegistryKeyDump& key : store.Dump()) {
        // A key flagged standard is left out when it has no values; another empty key keeps its
        // section line and so survives a round trip.
        if (key.standard && key.values.empty())
            continue;
        out.push_back('[');
        AppendKeyPath(out, key.path);
        out += "]\n";
        for (const RegistryValue& v : key.values)
            AppendValue(out, v);
    }
    out += kEnd;
    out.push_back('\n');
    return out;
}

bool RegistryFromText(std::string_view text, RegistryStore& store, RegistryTextError& error) {
    RegistryStore parsed;
    size_t lineNo = 0;
    bool ended = false;
    RegKey key;
    try {
        size_t start = 0;
        while (start < text.size()) {
            size_t nl = text.find('\n', start);
            std::string_view line = text.substr(
                start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
            start = nl == std::string_view::npos ? text.size() : nl + 1;
            ++lineNo;
            // Removing the carriage return lets files with Windows line ends load. No content is
            // lost, since a quoted text ends in a quote and a key path in a bracket. Leading
            // blanks are kept, so an indented line is refused.
            while (!line.empty() &&
                   (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
                line.remove_suffix(1);
            if (lineNo == 1) {
                if (line != kSignature)
                    throw Failure{"not a registry file (the first line must be \"registry 1\")"};
                continue;
            }
            // Skipped ahead of the test for ended, so blank lines and comments may still follow
            // the end line.
            if (line.empty() || line.front() == ';')
                continue;
            if (ended)
                throw Failure{"text after \"end\""};
            if (line == kEnd) {
                ended = true;
            } else if (line.front() == '[') {
                // The size test refuses [], whose path would be empty. A closing bracket inside
                // the path does no harm, since just the last character counts.
                if (line.back() != ']' || line.size() < 3)
                    throw Failure{"key line must be [path]"};
                std::u16string path = ParseKeyPath(line.substr(1, line.size() - 2));
                if (RegResult r = parsed.CreateKey(nullptr, path, RegistryView::Native, 0, key);
                    r != RegResult::Ok)
                    throw Failure{Describe(r)};
            } else if (line.front() == '"' || line.front() == '@') {
                if (!key)
                    throw Failure{"value before the first key"};
                ParseValueLine(line, parsed, key);
            } else {
                throw Failure{"line is neither a key, a value nor a comment"};
            }
        }
        if (lineNo == 0)
            throw Failure{"the file is empty"};
        if (!ended) {
            ++lineNo;
            throw Failure{"the file ends without \"end\": it is cut short"};
        }
    } catch (const Failure& f) {
        error = RegistryTextError{lineNo, f.message};
        return false;
    }
    store.Replace(std::move(parsed));
    return true;
}

bool LoadRegistryFile(const std::string& path, RegistryStore& store, RegistryTextError& error) {
    std::error_code ec;
    // On Linux a folder can be opened for reading and fails only at the read, so it is caught
    // here. A missing path gives false and is reported by the failed open below.
    if (std::filesystem::is_directory(path, ec)) {
        error = RegistryTextError{0, path + ": is a folder, not a file"};
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = RegistryTextError{0, path + ": cannot be opened"};
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        error = RegistryTextError{0, path + ": cannot be read"};
        return false;
    }
    // A file of 0 bytes (just created to hold the registry) is an empty registry.
    if (text.str().empty()) {
        // This comes before parsing because RegistryFromText refuses an empty text.
        store.Replace(RegistryStore());
        return true;
    }
    if (!RegistryFromText(text.str(), store, error)) {
        error.message = path + ": " + error.message;
        return false;
    }
    return true;
}

bool SaveRegistryFile(const std::string& path, const RegistryStore& store, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path target(path);
    // A bare file name has no folder to create. The error code is ignored, since a folder that
    // could not be made shows up as a failed write below.
    if (target.has_parent_path())
        fs::create_directories(target.parent_path(), ec);
    // The process id keeps two processes that save the same path from sharing a temporary file.
    // Being in the target's folder keeps the rename within one file system.
    std::string temp = path + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        std::string text = RegistryToText(store);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Flushing pushes buffered data out before the test, so a full disk is noticed while the
        // old file is still in place; a failed open is caught by the same test.
        out.flush();
        if (!out) {
            error = temp + ": cannot be written";
            fs::remove(temp, ec);
            return false;
        }
    }
    fs::rename(temp, target, ec);
    if (ec) {
        // The message is read first, because remove overwrites ec.
        error = path + ": " + ec.message();
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

} // namespace plat
