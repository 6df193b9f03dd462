/*
 * Walks the loaded shared objects and reopens those whose path contains _dri.so with RTLD_NOLOAD,
 * so that RTLD_NODELETE pins them without loading anything new.
 */
#include "platform/user32/x11/GlDriver.h"

#include <cstring>
#include <dlfcn.h>
#include <link.h>

namespace plat::x11 {

void KeepGlDriverLoaded() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            const char* name = info->dlpi_name;
            if (name && std::strstr(name, "_dri.so"))
                dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

} // namespace plat::x11
