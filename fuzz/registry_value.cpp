// Registry values of any size and content read through LRegistryKey::GetValue. The first byte
// picks the type (bit 0: REG_SZ or REG_BINARY); the rest is the value's data. Checked: the read
// either fails with E_FAIL and leaves the result as it was, or gives a well-formed Variant (a
// string for REG_SZ, its text ending at its size; a known type for a record); no key stays open.
#include "VXFramework/Utilities/Storage/RegistryKey.h"
#include "fuzz/FuzzCheck.h"

#include "platform/base/RegistryProcess.h"
#include "platform/base/RegistrySeed.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace VX;

namespace {} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("VX_REGISTRY_FILE", "", 1); // the registry stays in memory
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    if (size == 0)
        return 0;
    const DWORD type = (data[0] & 1) ? REG_SZ : REG_BINARY;
    plat::RegistrySeed(plat::ProcessRegistry())
        .Key(u"HKLM\\SOFTWARE\\Fuzz")
        .Raw(u"Value", type, std::vector<BYTE>(data + 1, data + size));

    static const RCPtr<LRegistryKey> key =
        LRegistryKey::Create(2, StringT<WCHAR, char>("SOFTWARE\\Fuzz"));
    Variant sentinel;
    sentinel.SetInt(0x5EE);
    Variant result;
    result.Assign(sentinel);
    const HRESULT hr = key->GetValue(StringT<WCHAR, char>("Value"), result);
    FUZZ_CHECK(plat::OpenRegistryKeyCount() == 0);
    if (hr != S_OK) {
        FUZZ_CHECK(hr == E_FAIL);
        FUZZ_CHECK(type == REG_BINARY);
        FUZZ_CHECK(result == sentinel);
        return 0;
    }
    const std::int32_t t = result.GetType();
    FUZZ_CHECK(t >= VariantType::Empty && t <= VariantType::List &&
               t != VariantType::ExternalBlock && t != VariantType::ExternalBytes);
    if (type == REG_SZ)
        FUZZ_CHECK(t == VariantType::String);
    if (t == VariantType::String) {
        const char* text = result.GetString();
        FUZZ_CHECK(text != nullptr && result.m_size >= 1);
        FUZZ_CHECK(std::strlen(text) + 1 == result.m_size);
    }
    if (t == VariantType::List) {
        for (ULONG i = 0, n = result.GetElementCount(); i < n; ++i) {
            Variant element;
            result.GetElement(i, element);
        }
    }
    return 0;
}
