// The string-table reader on arbitrary bytes: the first byte picks the language (7, 9, 0x11 or
// 0x7C04), the rest is the document, parsed in string-table mode on a fresh factory, then parsed
// again as loading again does. Checked beyond the sanitizers: the parse gives 0 or E_FAIL, both
// parses match as many Locale elements, and every table copy is whole and in order
// (FuzzControlFactory.h).
#include "fuzz/FuzzControlFactory.h"

#include <cstddef>
#include <cstdint>

using namespace VX;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    static const LONG kLocales[] = {7, 9, 0x11, 0x7C04};
    LONG locale = kLocales[data[0] & 3];
    RCPtr<LControlFactory> factory = LControlFactory::Create(u"Fuzz");
    LONG matched[2] = {};
    HRESULT results[2] = {};
    for (int round = 0; round < 2; ++round) {
        factory->PrepareStringTableParse(locale);
        results[round] = factory->ParseXML(data + 1, ULONG(size - 1));
        FUZZ_CHECK(results[round] == 0 || results[round] == E_FAIL);
        matched[round] = factory->GetMatchedLocales();
    }
    FUZZ_CHECK(results[0] == results[1]);
    FUZZ_CHECK(matched[0] == matched[1]);
    fuzz::CheckFactory(*factory);
    return 0;
}
