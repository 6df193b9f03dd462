/*
 * Holds one module handle, null until set, without owning or freeing the module.
 */
#include "VXFramework/Application/ResourceModule.h"

namespace VX {

namespace {

HMODULE g_resourceModule = nullptr;

} // namespace

HMODULE GetResourceModule() {
    return g_resourceModule;
}

void SetResourceModule(HMODULE module) {
    g_resourceModule = module;
}

} // namespace VX
