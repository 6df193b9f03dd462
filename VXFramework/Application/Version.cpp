/*
 * Reads the version resource of a module's file and, separately, opens documents through the
 * shell. The Version constructor finds the file name, loads the whole version block into memory
 * and picks one language and code page entry from it; each failure on the way throws. The chosen
 * entry is kept as a pointer into the block, so the block must live as long as that pointer is
 * used. GetValue joins the entry's two numbers into the path of a string table and looks the name
 * up there.
 */
#include "VXFramework/Application/Version.h"

#include "VXFramework/Application/FrameworkApp.h"
#include "VXFramework/ObjectBase/Exception.h"
#include "platform/user32/Windows.h"
#include "platform/win32/Locale.h"
#include "platform/win32/Modules.h"
#include "platform/win32/Shell.h"
#include "platform/win32/Version.h"

#include <cstring>
#include <new>
#include <string>
#include <string_view>

namespace VX {

namespace {

using Text = StringT<WCHAR, char>;

constexpr const char* kOperation = "VX::Version::Version";
constexpr const char* kSource = "Application\\Version";
constexpr DWORD kModuleNameLength = 520;
constexpr WORD kEnglish = 9;
// One entry is two 16-bit words, the language first and the code page second.
constexpr UINT kTranslationBytes = 4;

// The id is the number shown in the message text; the line goes into the exception's source
// location.
struct VersionError {
    int id;
    int line;
};
constexpr VersionError kNoTranslationList{900, 128};
constexpr VersionError kBlockNotRead{901, 133};
constexpr VersionError kNoVersionBlock{902, 143};
constexpr VersionError kNoModuleFileName{903, 148};

constexpr const char16_t* kStartupErrorFormat =
    u"The application encountered problems during startup and will now close.  (Error code = %d)";

// The format's first "%d" takes the number and "%%" is one percent sign; everything else stays
// as written. The format may come from a translated file, so it is never handed to a printf.
std::u16string FillNumber(std::u16string_view format, int number) {
    std::u16string text;
    bool numberDone = false;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char16_t next = i + 1 < format.size() ? format[i + 1] : u'\0';
        if (format[i] == u'%' && next == u'd' && !numberDone) {
            for (char digit : std::to_string(number))
                text += static_cast<char16_t>(digit);
            numberDone = true;
            ++i;
        } else if (format[i] == u'%' && next == u'%') {
            text += u'%';
            ++i;
        } else {
            text += format[i];
        }
    }
    return text;
}

// The framework's "EXCEPTION_ID" text while the application has a framework string table that
// holds it, else the start-up text.
[[noreturn]] void ThrowVersionError(const VersionError& error) {
    Text format = kStartupErrorFormat;
    LFrameworkApp* app = GetFrameworkApp();
    RCPtr<LStringTable> strings = app ? app->GetFrameworkStringTable() : nullptr;
    if (strings)
        strings->GetString(u"EXCEPTION_ID", format);
    const Text detail = FillNumber(format.c_str(), error.id).c_str();
    ThrowException<std::runtime_error>({kOperation, kSource, error.line},
                                       StringT<char, WCHAR>(detail).c_str());
}

// Copied byte by byte, since a byte pointer promises no alignment for a WORD.
WORD ReadWord(const BYTE* at) {
    WORD value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// The first entry whose primary language is the user's, else the system's, else English, else
// the first entry.
const BYTE* ChooseTranslation(const BYTE* list, UINT count) {
    const WORD wanted[] = {PRIMARYLANGID(GetUserDefaultLangID()),
                           PRIMARYLANGID(GetSystemDefaultLangID()), kEnglish};
    // The languages form the outer loop, so preference beats position: for an English user, a list
    // of 0x0407 and 0x0409 yields the second entry. The fallback needs at least one entry, which
    // the constructor checks beforehand.
    for (WORD primary : wanted)
        for (UINT i = 0; i < count; ++i)
            if (PRIMARYLANGID(ReadWord(list + i * kTranslationBytes)) == primary)
                return list + i * kTranslationBytes;
    return list;
}

// Exactly four lowercase digits with leading zeros: code page 1200 is 0x04b0 and gives "04b0".
void AppendHex4(Text& text, WORD value) {
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    for (int shift = 12; shift >= 0; shift -= 4)
        text.Append(static_cast<WCHAR>(kDigits[(value >> shift) & 0xF]));
}

} // namespace

Version::Version(HMODULE module) {
    WCHAR path[kModuleNameLength] = {};
    if (GetModuleFileNameW(module, path, kModuleNameLength) == 0)
        ThrowVersionError(kNoModuleFileName);
    const std::u16string_view fullPath(path);
    const std::size_t cut = fullPath.find_last_of(u"\\/");
    // Keeps what follows the last separator of either kind, or the whole text if there is none.
    const std::u16string fileName(cut == std::u16string_view::npos ? fullPath
                                                                   : fullPath.substr(cut + 1));

    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(fileName.c_str(), &handle);
    if (size == 0)
        ThrowVersionError(kNoVersionBlock);
    // The non-throwing form returns null, so running out of memory is reported through
    // ThrowException with this operation's name like the other failures.
    block.reset(new (std::nothrow) BYTE[size]);
    if (!block)
        ThrowException<std::bad_alloc>({kOperation, kSource, 0});
    if (!GetFileVersionInfoW(fileName.c_str(), handle, size, block.get()))
        ThrowVersionError(kBlockNotRead);

    LPVOID list = nullptr;
    UINT length = 0;
    // A list without a whole entry is no translation list: there would be nothing to point at.
    if (!VerQueryValueW(block.get(), u"\\VarFileInfo\\Translation", &list, &length) ||
        length < kTranslationBytes)
        ThrowVersionError(kNoTranslationList);
    // The length is in bytes: 8 means two entries, and an incomplete one at the end is left out by
    // the division.
    translation = ChooseTranslation(static_cast<const BYTE*>(list), length / kTranslationBytes);
}

WORD Version::GetLanguage() const {
    return ReadWord(translation);
}

WORD Version::GetCodePage() const {
    return ReadWord(translation + sizeof(WORD));
}

Text Version::GetValue(const Text& name) const {
    Text query = u"\\StringFileInfo\\";
    AppendHex4(query, GetLanguage());
    AppendHex4(query, GetCodePage());
    query.Append(WCHAR(u'\\'));
    query.Append(name);
    LPVOID value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.get(), query.c_str(), &value, &length) || !value)
        return {};
    Text text;
    text.Assign(static_cast<const WCHAR*>(value), length);
    return text;
}

HRESULT OpenDocument(const StringT<WCHAR, char>& document) {
    HINSTANCE result =
        ShellExecuteW(nullptr, u"open", document.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // ShellExecuteW returns a status number typed as a handle; values above 32 mean success.
    return reinterpret_cast<ULONG_PTR>(result) > 32 ? S_OK : E_FAIL;
}

} // namespace VX
