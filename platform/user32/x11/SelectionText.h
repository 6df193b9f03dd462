// Text between the CLIPBOARD selection and the clipboard's blocks: what another program's
// selection data become (the CF_UNICODETEXT and CF_TEXT blocks, each ending with its terminator
// inside the block, ill-formed UTF-8 as U+FFFD), and what our text is sent as (UTF-8, or Latin-1
// with "?" for other characters). Texts are limited to kMaxSelectionText bytes either way.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plat::x11 {

constexpr size_t kMaxSelectionText = 256 * 1024;

enum class SelectionEncoding { Utf8, Latin1 };

struct ClipboardTexts {
    std::string unicode; // UTF-16LE units and a 16-bit terminator
    std::string ansi;    // Latin-1 ("?" for other characters) and a terminator
};
ClipboardTexts TextsFromSelection(std::string_view bytes, SelectionEncoding encoding);

// The text of a CF_UNICODETEXT block (up to its first terminator, within `size` bytes).
std::u16string TextOfBlock(const void* block, size_t size);
std::string SelectionFromText(std::u16string_view text, SelectionEncoding encoding);

} // namespace plat::x11
