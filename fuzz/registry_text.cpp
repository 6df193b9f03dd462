// The registry's text file: any input either loads whole or leaves the store as it was, and what
// loads saves back to text that loads to the same store.
#include "platform/base/RegistryText.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    plat::RegistryStore store;
    const std::string before = plat::RegistryToText(store);
    plat::RegistryTextError error;
    if (!plat::RegistryFromText(text, store, error)) {
        if (plat::RegistryToText(store) != before)
            std::abort();
        return 0;
    }
    const std::string saved = plat::RegistryToText(store);
    plat::RegistryStore again;
    if (!plat::RegistryFromText(saved, again, error) || plat::RegistryToText(again) != saved)
        std::abort();
    return 0;
}
