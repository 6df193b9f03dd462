/*
 * Finds devices in the registry by walking two levels of sub-keys whose names are hexadecimal
 * identifiers, and turns each pair of names into bytes of an information block and a text
 * identity. The way back spells a block's bytes out as a key path again and reads the text stored
 * there. Both directions go through a small owning key wrapper in which a key that fails to open
 * acts as an empty one, so a missing branch yields no records instead of an error. Nothing is
 * cached between calls, so they may come in any order.
 */
#include "outside/Pellicor/ServiceRegistry.h"

#include "platform/win32/Registry.h"

#include <cstring>

namespace pellicor {

namespace {

constexpr char16_t kCommonKey[] =
    u"Software\\Ostrum\\Audio\\Drivers\\{3C8C7FCA-82E5-42CD-AA27-CB085E4312A8}";
// Sub-key names are at most 255 characters.
constexpr DWORD kKeyNameSize = 256;
// The longest path read from "LastPath", in characters.
constexpr DWORD kPathLimit = 1024;
constexpr std::size_t kIdentifierSize = VX::Xctl::kDeviceInfoIdentifierSize;

// The 16 bytes that 32 hexadecimal digits spell into out; false for any other text.
bool ParseIdentifier(const std::u16string& text, BYTE* out) {
    // Checked first, so that text[2 * i + 1] below stays inside the text.
    if (text.size() != 2 * kIdentifierSize)
        return false;
    auto digit = [](char16_t c) -> int {
        if (c >= u'0' && c <= u'9')
            return c - u'0';
        if (c >= u'A' && c <= u'F')
            return c - u'A' + 10;
        if (c >= u'a' && c <= u'f')
            return c - u'a' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < kIdentifierSize; ++i) {
        const int high = digit(text[2 * i]);
        const int low = digit(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        // The first digit is the high half: "3C" gives 3 << 4 | 12 = 0x3C. Bytes are written as
        // they are read, so a bad digit further on returns false with out partly changed.
        out[i] = static_cast<BYTE>(high << 4 | low);
    }
    return true;
}

// The reverse of ParseIdentifier, in upper case. Registry key names compare without regard to
// case, so a key recorded in lower case is still found.
std::u16string Identifier(const BYTE* bytes) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    std::u16string text;
    for (std::size_t i = 0; i < kIdentifierSize; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0xF];
    }
    return text;
}

// A key below parent for reading in the 32-bit view, closed with the object.
class Key {
public:
    // A null parent, which is what Get() gives for a key that did not open, is passed over, so
    // keys can be chained without a check between them.
    Key(HKEY parent, const std::u16string& path) {
        if (parent && RegOpenKeyExW(parent, reinterpret_cast<LPCWSTR>(path.c_str()), 0,
                                    KEY_READ | KEY_WOW64_32KEY, &m_key) != ERROR_SUCCESS)
            m_key = nullptr;
    }
    ~Key() {
        if (m_key)
            RegCloseKey(m_key);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    HKEY Get() const { return m_key; }

    std::vector<std::u16string> SubKeys() const {
        std::vector<std::u16string> names;
        // A key that did not open gives an empty list; otherwise the loop ends at the first index
        // the call does not serve.
        for (DWORD index = 0; m_key; ++index) {
            char16_t name[kKeyNameSize];
            // Set anew on each pass, because the call takes the buffer size in it and leaves the
            // name's length, without the NUL, in its place.
            DWORD length = kKeyNameSize;
            if (RegEnumKeyExW(m_key, index, reinterpret_cast<LPWSTR>(name), &length, nullptr,
                              nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            names.emplace_back(name, length);
        }
        return names;
    }

    std::optional<std::u16string> Text(const char16_t* name) const {
        std::vector<char16_t> text(kPathLimit);
        DWORD type = 0;
        // In bytes, here 2048 for 1024 characters; a longer value makes the query fail and so
        // counts as missing.
        DWORD size = kPathLimit * sizeof(char16_t);
        if (!m_key ||
            RegQueryValueExW(m_key, reinterpret_cast<LPCWSTR>(name), nullptr, &type,
                             reinterpret_cast<BYTE*>(text.data()), &size) != ERROR_SUCCESS ||
            type != REG_SZ)
            return std::nullopt;
        std::u16string value(text.data(), size / sizeof(char16_t));
        // The stored size may or may not include a terminating NUL. Without one, find gives npos
        // and substr keeps the whole text.
        return value.substr(0, value.find(u'\0'));
    }

private:
    HKEY m_key = nullptr;
};

// Dropping the high byte loses nothing, since callers pass names ParseIdentifier has accepted,
// which are plain ASCII digits. Their case stays as recorded.
std::string Narrow(const std::u16string& digits) {
    return std::string(digits.begin(), digits.end());
}

} // namespace

std::vector<Registration> ReadRegistrations() {
    std::vector<Registration> found;
    Key common(HKEY_LOCAL_MACHINE, kCommonKey);
    for (const std::u16string& a : common.SubKeys()) {
        Registration registration;
        BYTE* info = registration.info.data();
        if (!ParseIdentifier(a, info + VX::Xctl::kDeviceInfoIdentifierA))
            continue;
        Key instances(common.Get(), a + u"\\Instances");
        for (const std::u16string& b : instances.SubKeys()) {
            // The record is shared by all instances below one A. Bytes left by a rejected name do
            // no harm, because the next accepted name overwrites all 16 before the record is
            // copied into the list.
            if (!ParseIdentifier(b, info + VX::Xctl::kDeviceInfoIdentifierB) ||
                !Key(instances.Get(), b).Text(u"LastPath"))
                continue;
            info[VX::Xctl::kDeviceInfoWatchFlag] = 1;
            registration.identity = Narrow(a) + ":" + Narrow(b);
            found.push_back(registration);
        }
    }
    return found;
}

std::optional<std::u16string> ReadLastPath(const DeviceInfo& info) {
    const std::u16string instance = std::u16string(kCommonKey) + u"\\" +
                                    Identifier(info.data() + VX::Xctl::kDeviceInfoIdentifierA) +
                                    u"\\Instances\\" +
                                    Identifier(info.data() + VX::Xctl::kDeviceInfoIdentifierB);
    // The temporary key stays open until the text has been copied out, and closes at the end of
    // the statement.
    return Key(HKEY_LOCAL_MACHINE, instance).Text(u"LastPath");
}

} // namespace pellicor
