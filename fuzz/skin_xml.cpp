// The skin reader on arbitrary bytes: the first byte picks the language the FontLocale
// elements match (7 or 9), the rest is the document, parsed in skin mode on a fresh factory.
// Checked beyond the sanitizers: the parse gives 0 or E_FAIL, and the factory's descriptors and
// lookups stay whole (FuzzControlFactory.h).
#include "fuzz/FuzzControlFactory.h"

#include <cstddef>
#include <cstdint>

using namespace VX;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    RCPtr<LControlFactory> factory = LControlFactory::Create(u"Fuzz");
    factory->SetResourceFolder(u"::");
    factory->PrepareStringTableParse((data[0] & 1) ? 7 : 9);
    factory->PrepareSkinParse();
    HRESULT result = factory->ParseXML(data + 1, ULONG(size - 1));
    FUZZ_CHECK(result == 0 || result == E_FAIL);
    fuzz::CheckFactory(*factory);
    return 0;
}
