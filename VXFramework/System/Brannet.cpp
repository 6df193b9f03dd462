/*
 * Carries each settings call to the library: wide texts are made narrow, the bound export is
 * called, and its out-value is passed on only when the result allows it. Load must fill the
 * function pointers first; until then, and again after Unload, calls are turned away without
 * reaching the library. The three text reads share one helper that deals with buffer sizes.
 * LBrannet adds no logic of its own, so a change in behaviour belongs in CBrannetProxy.
 */
#include "VXFramework/System/Brannet.h"

#include <algorithm>
#include <vector>

namespace VX {

namespace {

using Narrow = StringT<char, WCHAR>;

// The fixed buffer of a text read; its last byte ends every text a library gives.
constexpr std::int32_t kTextBufferSize = 1024;

// A text export, called as call(buffer, size, needed): first with the fixed buffer, then, when
// the library asks for more (-2), once with a buffer of the size it names, if that size is
// sane. text is replaced only by the text of a call that succeeded, cut to its first 1,023
// bytes (a character cut in two is dropped by the conversion).
template <class Call>
HRESULT ReadText(const Call& call, IBrannet::Text& text) {
    char buffer[kTextBufferSize];
    // A library that reports success without writing anything then yields an empty text, not
    // leftover stack bytes.
    buffer[0] = 0;
    std::int32_t needed = 0;
    const std::int32_t result = call(buffer, kTextBufferSize, &needed);
    if (result == 0) {
        // A library that filled all 1,024 bytes may have left no terminator.
        buffer[kTextBufferSize - 1] = 0;
        text = IBrannet::Text(buffer);
        return 0;
    }
    // Other results end here with text untouched, even positive ones, which the number reads
    // accept as success. A -2 that names 0 bytes or more than 1,048,576 is returned as it is,
    // which bounds the allocation below.
    if (result != BrannetExports::kBufferTooSmall || needed < 1 ||
        needed > CBrannetProxy::kMaxNeededSize)
        return result;
    std::vector<char> larger(static_cast<size_t>(needed), 0);
    std::int32_t neededAgain = 0;
    // The stored text may have grown since the first call; a second -2 is returned like any
    // failure, so there are at most two calls.
    const std::int32_t again = call(larger.data(), needed, &neededAgain);
    if (again != 0)
        return again;
    // With needed at 3,000 the index is 1,023, the same cut as in the fixed buffer; a smaller
    // needed gives the last byte of the vector. The check above keeps needed at 1 or more, so the
    // index cannot be negative.
    larger[std::min(needed, kTextBufferSize) - 1] = 0;
    text = IBrannet::Text(larger.data());
    return 0;
}

// The cast takes its type from the field passed as fn, and nothing compares it with the library: a
// wrong signature in BrannetExports shows only when the export is called. An unknown name leaves
// the field null.
template <class Fn>
void Bind(HMODULE module, Fn& fn, const char* name) {
    fn = reinterpret_cast<Fn>(GetProcAddress(module, name));
}

} // namespace

// When an export is missing the module stays loaded, so E_FAIL does not mean that nothing works:
// each method tests its own pointer. Another Load then returns 1 until Unload is called.
HRESULT CBrannetProxy::Load(const Text& folder) {
    if (module)
        return 1;
    Text path = folder;
    // "C:\App" and "C:\App\" both give "C:\App\Brannet.dll". An empty folder has no last character
    // to test and gets no backslash, which would point at the root of the drive.
    if (!path.IsEmpty() && path.c_str()[path.GetLength() - 1] != u'\\')
        path.Append(u'\\');
    path.Append(Text(u"Brannet.dll"));
    module = LoadLibraryW(path.c_str());
    if (!module)
        return E_FAIL;
    // A new export needs its field, a line here, a place in the check below and a reset in Unload.
    Bind(module, openIniFile, "OpenIniFile");
    Bind(module, writeIniFile, "WriteIniFile");
    Bind(module, closeIniFile, "CloseIniFile");
    Bind(module, doesNodeExist, "DoesNodeExist");
    Bind(module, getIniValueInt, "GetIniValueInt");
    Bind(module, setIniValueInt, "SetIniValueInt");
    Bind(module, getIniValueStr, "GetIniValueStr");
    Bind(module, setIniValueStr, "SetIniValueStr");
    Bind(module, getKeyCount, "GetKeyCount");
    Bind(module, getKeyNameAt, "GetKeyNameAt");
    Bind(module, getArrayCount, "GetArrayCount");
    Bind(module, setArrayCount, "SetArrayCount");
    Bind(module, getArrayItemAt, "GetArrayItemAt");
    Bind(module, setArrayItemAt, "SetArrayItemAt");
    Bind(module, removeArrayItemAt, "RemoveArrayItemAt");
    const bool all = openIniFile && writeIniFile && closeIniFile && doesNodeExist &&
                     getIniValueInt && setIniValueInt && getIniValueStr && setIniValueStr &&
                     getKeyCount && getKeyNameAt && getArrayCount && setArrayCount &&
                     getArrayItemAt && setArrayItemAt && removeArrayItemAt;
    return all ? 0 : E_FAIL;
}

HRESULT CBrannetProxy::Unload() {
    if (!module)
        return 1;
    const BOOL freed = FreeLibrary(module);
    // Cleared whatever FreeLibrary answered: the pointers may now lead into unmapped code, and the
    // null tests in the other methods are what stops a call through them. Load can then start
    // afresh.
    module = nullptr;
    openIniFile = nullptr;
    writeIniFile = nullptr;
    closeIniFile = nullptr;
    doesNodeExist = nullptr;
    getIniValueInt = nullptr;
    setIniValueInt = nullptr;
    getIniValueStr = nullptr;
    setIniValueStr = nullptr;
    getKeyCount = nullptr;
    getKeyNameAt = nullptr;
    getArrayCount = nullptr;
    setArrayCount = nullptr;
    getArrayItemAt = nullptr;
    setArrayItemAt = nullptr;
    removeArrayItemAt = nullptr;
    return freed ? 0 : E_FAIL;
}

// After an explicit Unload this does nothing, so the module is not freed twice.
CBrannetProxy::~CBrannetProxy() {
    Unload();
}

HRESULT CBrannetProxy::OpenIniFile(const Text& path, const Text& version,
                                   const Text& applicationName, LONG& handle) {
    handle = 0;
    if (!module || !openIniFile)
        return E_FAIL;
    std::int32_t opened = 0;
    // The narrow texts are temporaries that live only until this statement ends, so the library
    // must not keep their pointers.
    const std::int32_t result =
        openIniFile(path.ToNarrow(), version.ToNarrow(), applicationName.ToNarrow(), &opened);
    // A failed open leaves handle at 0 even if the library stored something in opened.
    if (result >= 0)
        handle = opened;
    return result;
}

HRESULT CBrannetProxy::WriteIniFile(LONG handle) {
    if (!module || !writeIniFile)
        return E_FAIL;
    return writeIniFile(handle);
}

// False also covers a missing library or export; a caller cannot tell that from an absent node.
bool CBrannetProxy::DoesNodeExist(LONG handle, const Text& node) {
    if (!module || !doesNodeExist)
        return false;
    return doesNodeExist(handle, node.ToNarrow());
}

HRESULT CBrannetProxy::CloseIniFile(LONG handle, LONG flag) {
    if (!module || !closeIniFile)
        return E_FAIL;
    return closeIniFile(handle, flag);
}

HRESULT CBrannetProxy::GetIniValueInt(LONG handle, const Text& key, LONG defaultValue,
                                      LONG& value) {
    value = defaultValue;
    if (!module || !getIniValueInt)
        return E_FAIL;
    // Starts at the default, so a success that writes nothing still gives it. With a default of 1,
    // a result of -1 leaves 1 in value whatever read holds.
    std::int32_t read = defaultValue;
    const std::int32_t result = getIniValueInt(handle, key.ToNarrow(), defaultValue, &read);
    if (result >= 0)
        value = read;
    return result;
}

HRESULT CBrannetProxy::SetIniValueInt(LONG handle, const Text& key, LONG value) {
    if (!module || !setIniValueInt)
        return E_FAIL;
    return setIniValueInt(handle, key.ToNarrow(), value);
}

HRESULT CBrannetProxy::GetIniValueStr(LONG handle, const Text& key, const Text& defaultText,
                                      Text& text) {
    text = defaultText;
    if (!module || !getIniValueStr)
        return E_FAIL;
    // Converted once into named locals, because ReadText may run the lambda twice and both calls
    // use them by reference.
    const Narrow key8 = key.ToNarrow();
    const Narrow default8 = defaultText.ToNarrow();
    return ReadText(
        [&](char* buffer, std::int32_t size, std::int32_t* needed) {
            return getIniValueStr(handle, key8, default8, buffer, size, needed);
        },
        text);
}

HRESULT CBrannetProxy::SetIniValueStr(LONG handle, const Text& key, const Text& text) {
    if (!module || !setIniValueStr)
        return E_FAIL;
    return setIniValueStr(handle, key.ToNarrow(), text.ToNarrow());
}

HRESULT CBrannetProxy::GetKeyCount(LONG handle, const Text& section, LONG& count) {
    count = 0;
    if (!module || !getKeyCount)
        return E_FAIL;
    std::int32_t read = 0;
    const std::int32_t result = getKeyCount(handle, section.ToNarrow(), &read);
    if (result >= 0)
        count = read;
    return result;
}

// An empty name can come from a failed read or from the library itself; only the result tells
// which.
HRESULT CBrannetProxy::GetKeyNameAt(LONG handle, const Text& section, LONG index, Text& name) {
    name.Clear();
    if (!module || !getKeyNameAt)
        return E_FAIL;
    const Narrow section8 = section.ToNarrow();
    return ReadText(
        [&](char* buffer, std::int32_t size, std::int32_t* needed) {
            return getKeyNameAt(handle, section8, index, buffer, size, needed);
        },
        name);
}

HRESULT CBrannetProxy::GetArrayCount(LONG handle, const Text& array, LONG& count) {
    count = 0;
    if (!module || !getArrayCount)
        return E_FAIL;
    std::int32_t read = 0;
    const std::int32_t result = getArrayCount(handle, array.ToNarrow(), &read);
    if (result >= 0)
        count = read;
    return result;
}

// The count goes to the library without a range check, as do the indices of the item methods.
HRESULT CBrannetProxy::SetArrayCount(LONG handle, const Text& array, LONG count) {
    if (!module || !setArrayCount)
        return E_FAIL;
    return setArrayCount(handle, array.ToNarrow(), count);
}

HRESULT CBrannetProxy::GetArrayItemAt(LONG handle, const Text& array, LONG index, Text& text) {
    text.Clear();
    if (!module || !getArrayItemAt)
        return E_FAIL;
    const Narrow array8 = array.ToNarrow();
    return ReadText(
        [&](char* buffer, std::int32_t size, std::int32_t* needed) {
            return getArrayItemAt(handle, array8, index, buffer, size, needed);
        },
        text);
}

HRESULT CBrannetProxy::SetArrayItemAt(LONG handle, const Text& array, LONG index,
                                      const Text& text) {
    if (!module || !setArrayItemAt)
        return E_FAIL;
    return setArrayItemAt(handle, array.ToNarrow(), index, text.ToNarrow());
}

HRESULT CBrannetProxy::RemoveArrayItemAt(LONG handle, const Text& array, LONG index) {
    if (!module || !removeArrayItemAt)
        return E_FAIL;
    return removeArrayItemAt(handle, array.ToNarrow(), index);
}

RCPtr<LBrannet> LBrannet::Create() {
    return RCPtr<LBrannet>(new LBrannet());
}

// The proxy is made here and never replaced, so the forwarding methods use it without a null test.
LBrannet::LBrannet() : proxy(std::make_unique<CBrannetProxy>()) {}

// Destroying the proxy unloads the module, so handles and files must not be used through this
// library once the last reference is gone.
LBrannet::~LBrannet() = default;

// This and the methods below pass arguments and results through unchanged; a method added to
// IBrannet needs a forwarder here besides its working version in the proxy.
HRESULT LBrannet::Load(const Text& folder) {
    return proxy->Load(folder);
}
HRESULT LBrannet::Unload() {
    return proxy->Unload();
}
HRESULT LBrannet::OpenIniFile(const Text& path, const Text& version, const Text& applicationName,
                              LONG& handle) {
    return proxy->OpenIniFile(path, version, applicationName, handle);
}
HRESULT LBrannet::WriteIniFile(LONG handle) {
    return proxy->WriteIniFile(handle);
}
bool LBrannet::DoesNodeExist(LONG handle, const Text& node) {
    return proxy->DoesNodeExist(handle, node);
}
HRESULT LBrannet::CloseIniFile(LONG handle, LONG flag) {
    return proxy->CloseIniFile(handle, flag);
}
HRESULT LBrannet::GetIniValueInt(LONG handle, const Text& key, LONG defaultValue, LONG& value) {
    return proxy->GetIniValueInt(handle, key, defaultValue, value);
}
HRESULT LBrannet::SetIniValueInt(LONG handle, const Text& key, LONG value) {
    return proxy->SetIniValueInt(handle, key, value);
}
HRESULT LBrannet::GetIniValueStr(LONG handle, const Text& key, const Text& defaultText,
                                 Text& text) {
    return proxy->GetIniValueStr(handle, key, defaultText, text);
}
HRESULT LBrannet::SetIniValueStr(LONG handle, const Text& key, const Text& text) {
    return proxy->SetIniValueStr(handle, key, text);
}
HRESULT LBrannet::GetKeyCount(LONG handle, const Text& section, LONG& count) {
    return proxy->GetKeyCount(handle, section, count);
}
HRESULT LBrannet::GetKeyNameAt(LONG handle, const Text& section, LONG index, Text& name) {
    return proxy->GetKeyNameAt(handle, section, index, name);
}
HRESULT LBrannet::GetArrayCount(LONG handle, const Text& array, LONG& count) {
    return proxy->GetArrayCount(handle, array, count);
}
HRESULT LBrannet::SetArrayCount(LONG handle, const Text& array, LONG count) {
    return proxy->SetArrayCount(handle, array, count);
}
HRESULT LBrannet::GetArrayItemAt(LONG handle, const Text& array, LONG index, Text& text) {
    return proxy->GetArrayItemAt(handle, array, index, text);
}
HRESULT LBrannet::SetArrayItemAt(LONG handle, const Text& array, LONG index, const Text& text) {
    return proxy->SetArrayItemAt(handle, array, index, text);
}
HRESULT LBrannet::RemoveArrayItemAt(LONG handle, const Text& array, LONG index) {
    return proxy->RemoveArrayItemAt(handle, array, index);
}

} // namespace VX
