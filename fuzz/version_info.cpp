// VerQueryValueW over arbitrary blocks and queries: whatever the block says, every answer lies
// inside it, and nothing outside it is read. The input is one byte n, n UTF-16 units of the
// query, then the block. The block is copied into a buffer of exactly the size its root claims
// (its first word, zero-filled past the input), so that the sanitizer sees any read beyond it.
#include "FuzzCheck.h"

#include "platform/base/Utf16.h"
#include "platform/win32/Version.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Whether the query names a string of a string table, whose length counts characters.
bool NamesAString(std::u16string_view query) {
    std::vector<std::u16string_view> parts;
    for (size_t start = 0; start <= query.size();) {
        size_t end = std::min(query.find(u'\\', start), query.size());
        if (end > start)
            parts.push_back(query.substr(start, end - start));
        start = end + 1;
    }
    return parts.size() == 3 && plat::Utf16EqualNoCase(parts[0], u"StringFileInfo");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    if (size < 1)
        return 0;
    size_t units = data[0];
    if (size < 1 + 2 * units + 2)
        return 0;
    std::u16string query(units, u'\0');
    std::memcpy(query.data(), data + 1, 2 * units);
    query.resize(plat::Utf16LengthBounded(query.c_str(), units));
    const unsigned char* input = data + 1 + 2 * units;
    size_t inputSize = size - 1 - 2 * units;

    WORD claimed;
    std::memcpy(&claimed, input, sizeof claimed);
    std::vector<BYTE> block(std::max<size_t>(claimed, 2), 0);
    std::memcpy(block.data(), input, std::min(block.size(), inputSize));
    std::memcpy(block.data(), &claimed, sizeof claimed);

    LPVOID value = nullptr;
    UINT length = 12345;
    if (!VerQueryValueW(block.data(), query.c_str(), &value, &length)) {
        FUZZ_CHECK(length == 0);
        return 0;
    }
    auto* first = static_cast<const BYTE*>(value);
    size_t bytes = size_t(length) * (NamesAString(query) ? 2 : 1);
    FUZZ_CHECK(first >= block.data() && first <= block.data() + block.size());
    FUZZ_CHECK(bytes <= size_t(block.data() + block.size() - first));
    volatile unsigned sum = 0; // reads every byte of the answer
    for (size_t i = 0; i < bytes; ++i)
        sum = sum + first[i];
    return 0;
}
