// Resources compiled into a module: FindResourceW and its companions over each module's resource
// section (platform/win32/ResourceSection.h), which the build makes from a resource list with
// vx_resources (cmake/Targets.cmake) and which registers itself when the module is loaded.
//
// Types and names are integer IDs (MAKEINTRESOURCEW, or a text "#102") or texts, matched without
// regard to letter case. A null module is the program. The data lives in the module image:
// LoadResource and LockResource give its address, valid until the module is unloaded, and
// nothing needs freeing.
//
// ICON and CURSOR resources (types RT_ICON and RT_CURSOR) hold the image's hot spot, two 16-bit
// words x and y, followed by a PNG file; plat::FindImageResource gives both parts.
//
// Fault sites (platform/base/UserFaults.h): "LoadResource" (null, ERROR_NOT_ENOUGH_MEMORY) and
// "LockResource" (null); the first by resource name ("#102" for an integer name).
#pragma once

#include "platform/base/Types.h"
#include "platform/win32/GlobalMemory.h"

#include <span>
#include <vector>

struct HRSRC__;
using HRSRC = HRSRC__*;

#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define IS_INTRESOURCE(p) ((reinterpret_cast<ULONG_PTR>(p) >> 16) == 0)

#define RT_CURSOR MAKEINTRESOURCEW(1)
#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_VERSION MAKEINTRESOURCEW(16)

// Null with ERROR_RESOURCE_DATA_NOT_FOUND when the module has no resources (or is not a loaded
// module), ERROR_RESOURCE_TYPE_NOT_FOUND when none has the type, ERROR_RESOURCE_NAME_NOT_FOUND
// when none of the type has the name; ERROR_INVALID_PARAMETER for a null name or type.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
// The resource's bytes as a handle for LockResource; null with ERROR_RESOURCE_NAME_NOT_FOUND
// for a resource handle that names no resource of the module.
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
// The address of the bytes (the handle itself); null for null.
LPVOID LockResource(HGLOBAL data);
// The size in bytes; 0 with ERROR_RESOURCE_NAME_NOT_FOUND for an unknown resource handle.
DWORD SizeofResource(HMODULE module, HRSRC resource);

namespace plat {

// The image and hot spot of an ICON or CURSOR resource.
struct ImageResource {
    std::span<const BYTE> png;
    int hotSpotX = 0;
    int hotSpotY = 0;
};
// False with the last error of FindResourceW when the module has no such resource, and with
// ERROR_INVALID_DATA when it is too short to hold a hot spot.
bool FindImageResource(HMODULE module, LPCWSTR name, LPCWSTR type, ImageResource& image);

// Copies a resource's bytes while the module cannot go away (a module unloaded on another
// thread meanwhile makes it fail with ERROR_RESOURCE_DATA_NOT_FOUND, never read freed memory).
// False with FindResourceW's last error.
bool CopyResource(HMODULE module, LPCWSTR name, LPCWSTR type, std::vector<BYTE>& bytes);

// Registers the resource section of the module that holds it for the life of the object. The
// source that the resource compiler generates for a module holds one.
class ModuleResources {
public:
    ModuleResources(const BYTE* begin, const BYTE* end);
    ~ModuleResources();
    ModuleResources(const ModuleResources&) = delete;
    ModuleResources& operator=(const ModuleResources&) = delete;

private:
    const BYTE* begin_;
};

} // namespace plat
