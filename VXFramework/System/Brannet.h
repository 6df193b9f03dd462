// The settings library: the outside module "Brannet.dll" that reads and writes the program's
// settings files, loaded at run time and bound by export name.
//
// IBrannet is the program's view of it: texts are wide here and UTF-8 at the library, handles
// are the library's 32-bit file handles, results are 0 on success and negative on failure
// (E_FAIL while the library or the export is missing). CBrannetProxy loads the module and calls
// its exports; LBrannet is the counted object the application owns, forwarding to its proxy.
// Out-values are set before anything else can fail (the default value, a handle of 0, a count
// of 0, the default or an empty text), so a caller that ignores results still reads sound
// values. The program keeps its files open for its whole life and never writes or closes them
// itself: the library keeps every value it is given in its file. UI thread only.
#pragma once

#include "VXFramework/ObjectBase/RefCountedObject.h"
#include "VXFramework/Utilities/Storage/StringT.h"
#include "platform/win32/Modules.h"

#include <cstdint>
#include <memory>

namespace VX {

// The settings files of the program, their keys and their defaults.
namespace Settings {
inline constexpr const WCHAR* kVersion = u"1_0_0";
// In the common application-data folder.
inline constexpr const WCHAR* kAppSettingsFile = u"AppSettings.ini";
inline constexpr const WCHAR* kRendererTypeKey = u"RendererType";
inline constexpr LONG kDefaultRendererType = 1;
// In the user's local application-data folder.
inline constexpr const WCHAR* kUserSettingsFile = u"UserSettings.ini";
inline constexpr const WCHAR* kCurrentSkinIndexKey = u"CurrentSkinIndex";
inline constexpr LONG kDefaultSkinIndex = 0;
} // namespace Settings

// The library's exports (C calling convention; UTF-8, zero-terminated texts; int32 results, 0
// success, negative failure; -2: the buffer was too small and needed holds the size required,
// terminator included).
namespace BrannetExports {
using OpenIniFile = std::int32_t (*)(const char* path, const char* version,
                                     const char* applicationName, std::int32_t* handle);
using WriteIniFile = std::int32_t (*)(std::int32_t handle);
using CloseIniFile = std::int32_t (*)(std::int32_t handle, std::int32_t flag);
using DoesNodeExist = bool (*)(std::int32_t handle, const char* node);
using GetIniValueInt = std::int32_t (*)(std::int32_t handle, const char* key,
                                        std::int32_t defaultValue, std::int32_t* value);
using SetIniValueInt = std::int32_t (*)(std::int32_t handle, const char* key, std::int32_t value);
using GetIniValueStr = std::int32_t (*)(std::int32_t handle, const char* key,
                                        const char* defaultText, char* buffer,
                                        std::int32_t bufferSize, std::int32_t* needed);
using SetIniValueStr = std::int32_t (*)(std::int32_t handle, const char* key, const char* text);
using GetKeyCount = std::int32_t (*)(std::int32_t handle, const char* section, std::int32_t* count);
using GetKeyNameAt = std::int32_t (*)(std::int32_t handle, const char* section, std::int32_t index,
                                      char* buffer, std::int32_t bufferSize, std::int32_t* needed);
using GetArrayCount = std::int32_t (*)(std::int32_t handle, const char* array, std::int32_t* count);
using SetArrayCount = std::int32_t (*)(std::int32_t handle, const char* array, std::int32_t count);
using GetArrayItemAt = std::int32_t (*)(std::int32_t handle, const char* array, std::int32_t index,
                                        char* buffer, std::int32_t bufferSize,
                                        std::int32_t* needed);
using SetArrayItemAt = std::int32_t (*)(std::int32_t handle, const char* array, std::int32_t index,
                                        const char* text);
using RemoveArrayItemAt = std::int32_t (*)(std::int32_t handle, const char* array,
                                           std::int32_t index);

// The result that asks for a larger buffer.
inline constexpr std::int32_t kBufferTooSmall = -2;
} // namespace BrannetExports

class IBrannet {
public:
    using Text = StringT<WCHAR, char>;

    // Loads "<folder>\Brannet.dll" (by name alone for an empty folder) and binds its exports: 0
    // when every export was found, 1 when loaded already, E_FAIL when the module does not load
    // or an export is missing (the others stay bound).
    virtual HRESULT Load(const Text& folder) = 0;
    // 0, 1 when not loaded, E_FAIL when the module could not be freed (it is forgotten anyway).
    virtual HRESULT Unload() = 0;
    // handle: 0 unless the file opened.
    virtual HRESULT OpenIniFile(const Text& path, const Text& version, const Text& applicationName,
                                LONG& handle) = 0;
    virtual HRESULT WriteIniFile(LONG handle) = 0;
    virtual bool DoesNodeExist(LONG handle, const Text& node) = 0;
    virtual HRESULT CloseIniFile(LONG handle, LONG flag) = 0;
    // value: the stored value, else the default.
    virtual HRESULT GetIniValueInt(LONG handle, const Text& key, LONG defaultValue,
                                   LONG& value) = 0;
    virtual HRESULT SetIniValueInt(LONG handle, const Text& key, LONG value) = 0;
    // text: the stored text (its first 1,023 bytes of UTF-8), else the default.
    virtual HRESULT GetIniValueStr(LONG handle, const Text& key, const Text& defaultText,
                                   Text& text) = 0;
    virtual HRESULT SetIniValueStr(LONG handle, const Text& key, const Text& text) = 0;
    virtual HRESULT GetKeyCount(LONG handle, const Text& section, LONG& count) = 0;
    // name: empty unless found.
    virtual HRESULT GetKeyNameAt(LONG handle, const Text& section, LONG index, Text& name) = 0;
    virtual HRESULT GetArrayCount(LONG handle, const Text& array, LONG& count) = 0;
    virtual HRESULT SetArrayCount(LONG handle, const Text& array, LONG count) = 0;
    // text: empty unless found.
    virtual HRESULT GetArrayItemAt(LONG handle, const Text& array, LONG index, Text& text) = 0;
    virtual HRESULT SetArrayItemAt(LONG handle, const Text& array, LONG index,
                                   const Text& text) = 0;
    virtual HRESULT RemoveArrayItemAt(LONG handle, const Text& array, LONG index) = 0;

protected:
    ~IBrannet() = default;
};

// Loads the library and calls its exports. Texts it reads are cut to their first 1,023 bytes; a
// library that asks for a larger buffer gets one of the size it names, between 1 byte and 1 MiB.
class CBrannetProxy : public IBrannet {
public:
    CBrannetProxy() = default;
    CBrannetProxy(const CBrannetProxy&) = delete;
    CBrannetProxy& operator=(const CBrannetProxy&) = delete;

    HRESULT Load(const Text& folder) override;
    HRESULT Unload() override;
    HRESULT OpenIniFile(const Text& path, const Text& version, const Text& applicationName,
                        LONG& handle) override;
    HRESULT WriteIniFile(LONG handle) override;
    bool DoesNodeExist(LONG handle, const Text& node) override;
    HRESULT CloseIniFile(LONG handle, LONG flag) override;
    HRESULT GetIniValueInt(LONG handle, const Text& key, LONG defaultValue, LONG& value) override;
    HRESULT SetIniValueInt(LONG handle, const Text& key, LONG value) override;
    HRESULT GetIniValueStr(LONG handle, const Text& key, const Text& defaultText,
                           Text& text) override;
    HRESULT SetIniValueStr(LONG handle, const Text& key, const Text& text) override;
    HRESULT GetKeyCount(LONG handle, const Text& section, LONG& count) override;
    HRESULT GetKeyNameAt(LONG handle, const Text& section, LONG index, Text& name) override;
    HRESULT GetArrayCount(LONG handle, const Text& array, LONG& count) override;
    HRESULT SetArrayCount(LONG handle, const Text& array, LONG count) override;
    HRESULT GetArrayItemAt(LONG handle, const Text& array, LONG index, Text& text) override;
    HRESULT SetArrayItemAt(LONG handle, const Text& array, LONG index, const Text& text) override;
    HRESULT RemoveArrayItemAt(LONG handle, const Text& array, LONG index) override;
    // Unloads a loaded module.
    virtual ~CBrannetProxy();

    // The largest buffer granted to a library that answers -2.
    static constexpr std::int32_t kMaxNeededSize = 1 << 20;

private:
    HMODULE module = nullptr;
    BrannetExports::OpenIniFile openIniFile = nullptr;
    BrannetExports::WriteIniFile writeIniFile = nullptr;
    BrannetExports::CloseIniFile closeIniFile = nullptr;
    BrannetExports::DoesNodeExist doesNodeExist = nullptr;
    BrannetExports::GetIniValueInt getIniValueInt = nullptr;
    BrannetExports::SetIniValueInt setIniValueInt = nullptr;
    BrannetExports::GetIniValueStr getIniValueStr = nullptr;
    BrannetExports::SetIniValueStr setIniValueStr = nullptr;
    BrannetExports::GetKeyCount getKeyCount = nullptr;
    BrannetExports::GetKeyNameAt getKeyNameAt = nullptr;
    BrannetExports::GetArrayCount getArrayCount = nullptr;
    BrannetExports::SetArrayCount setArrayCount = nullptr;
    BrannetExports::GetArrayItemAt getArrayItemAt = nullptr;
    BrannetExports::SetArrayItemAt setArrayItemAt = nullptr;
    BrannetExports::RemoveArrayItemAt removeArrayItemAt = nullptr;
};

// The application's settings library: a counted object over its own proxy.
class LBrannet : public IBrannet, public virtual LRefCountedObject {
public:
    static RCPtr<LBrannet> Create();

    HRESULT Load(const Text& folder) override;
    HRESULT Unload() override;
    HRESULT OpenIniFile(const Text& path, const Text& version, const Text& applicationName,
                        LONG& handle) override;
    HRESULT WriteIniFile(LONG handle) override;
    bool DoesNodeExist(LONG handle, const Text& node) override;
    HRESULT CloseIniFile(LONG handle, LONG flag) override;
    HRESULT GetIniValueInt(LONG handle, const Text& key, LONG defaultValue, LONG& value) override;
    HRESULT SetIniValueInt(LONG handle, const Text& key, LONG value) override;
    HRESULT GetIniValueStr(LONG handle, const Text& key, const Text& defaultText,
                           Text& text) override;
    HRESULT SetIniValueStr(LONG handle, const Text& key, const Text& text) override;
    HRESULT GetKeyCount(LONG handle, const Text& section, LONG& count) override;
    HRESULT GetKeyNameAt(LONG handle, const Text& section, LONG index, Text& name) override;
    HRESULT GetArrayCount(LONG handle, const Text& array, LONG& count) override;
    HRESULT SetArrayCount(LONG handle, const Text& array, LONG count) override;
    HRESULT GetArrayItemAt(LONG handle, const Text& array, LONG index, Text& text) override;
    HRESULT SetArrayItemAt(LONG handle, const Text& array, LONG index, const Text& text) override;
    HRESULT RemoveArrayItemAt(LONG handle, const Text& array, LONG index) override;

protected:
    LBrannet();
    ~LBrannet() override;

private:
    std::unique_ptr<CBrannetProxy> proxy;
};

} // namespace VX
