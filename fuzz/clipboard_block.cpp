// Another program's clipboard block read by the clipboard service, over arbitrary bytes: bit 0 of
// the first byte picks the format (set: CF_TEXT, clear: CF_UNICODETEXT), the rest is the block,
// exactly that size and with no terminator unless the bytes hold one. Checked beyond the
// sanitizers: an empty block gives nothing; a UTF-16 block gives exactly its whole units before
// the first zero; a UTF-8 block gives at most one character per byte before its first zero, and
// exactly those bytes when they are ASCII.
#include "VXFramework/System/ClipBoard.h"
#include "VXFramework/Utilities/Storage/WrapperStringable.h"
#include "fuzz/FuzzCheck.h"
#include "platform/user32/Clipboard.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

using namespace VX;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static RCPtr<LClipboard> clipboard = LClipboard::Create();
    const bool utf8 = data[0] & 1;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    plat::ExternalClipboardWrite(utf8 ? CF_TEXT : CF_UNICODETEXT, bytes);

    RCPtr<LRefCountedObject> content = clipboard->GetText();
    FUZZ_CHECK(!content == bytes.empty());
    if (!content)
        return 0;
    auto* text = dynamic_cast<LWrapperStringable<>*>(content.Get());
    FUZZ_CHECK(text);
    const std::u16string_view read(text->c_str(), text->GetLength());
    if (!utf8) {
        std::u16string units(bytes.size() / 2, u'\0');
        std::memcpy(units.data(), bytes.data(), units.size() * 2);
        FUZZ_CHECK(read == std::u16string_view(units).substr(0, units.find(u'\0')));
        return 0;
    }
    const std::string_view before = bytes.substr(0, bytes.find('\0'));
    FUZZ_CHECK(read.size() <= before.size());
    bool ascii = true;
    for (char c : before)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii)
        FUZZ_CHECK(read == std::u16string(before.begin(), before.end()));
    return 0;
}
