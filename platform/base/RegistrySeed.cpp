/*
 * Wraps a RegistryStore in chained calls that fill a tree. Key opens or creates a key and keeps it
 * in key_; the typed calls encode their data with the RegistryData.h functions, or pass it on as
 * it is, and end in Raw, which does the writing. Key must therefore come before the first value.
 */
#include "platform/base/RegistrySeed.h"

#include "platform/base/RegistryData.h"
#include "platform/base/Utf16.h"

#include <stdexcept>

namespace plat {

RegistrySeed::RegistrySeed(RegistryStore& store) : store_(store) {}

RegistrySeed& RegistrySeed::Key(std::u16string_view rootedPath, RegistryView view) {
    // CreateKey assigns key_ only on success, so after a throw the key chosen before stays
    // current. Options of 0 make new keys stable, so a new key directly below a volatile one is
    // refused.
    if (store_.CreateKey(nullptr, rootedPath, view, 0, key_) != RegResult::Ok)
        throw std::invalid_argument("registry seed: bad key path " + Utf16ToUtf8(rootedPath));
    return *this;
}

RegistrySeed& RegistrySeed::String(std::u16string_view name, std::u16string_view text) {
    return Raw(name, REG_SZ, RegSzData(text));
}

RegistrySeed& RegistrySeed::ExpandString(std::u16string_view name, std::u16string_view text) {
    return Raw(name, REG_EXPAND_SZ, RegSzData(text));
}

RegistrySeed& RegistrySeed::MultiString(std::u16string_view name,
                                        std::initializer_list<std::u16string_view> texts) {
    std::vector<std::u16string> list;
    for (std::u16string_view t : texts)
        list.emplace_back(t);
    return Raw(name, REG_MULTI_SZ, RegMultiSzData(list));
}

RegistrySeed& RegistrySeed::Dword(std::u16string_view name, DWORD value) {
    return Raw(name, REG_DWORD, RegDwordData(value));
}

RegistrySeed& RegistrySeed::Qword(std::u16string_view name, ULONGLONG value) {
    return Raw(name, REG_QWORD, RegQwordData(value));
}

RegistrySeed& RegistrySeed::Binary(std::u16string_view name, const std::vector<BYTE>& bytes) {
    return Raw(name, REG_BINARY, bytes);
}

RegistrySeed& RegistrySeed::Raw(std::u16string_view name, DWORD type,
                                const std::vector<BYTE>& bytes) {
    // Without this check SetValue would report the null key as KeyDeleted, and the caller would
    // see only a refused value.
    if (!key_)
        throw std::logic_error("registry seed: a value before the first Key()");
    if (store_.SetValue(key_, name, type, bytes.data(), bytes.size()) != RegResult::Ok)
        throw std::invalid_argument("registry seed: value " + Utf16ToUtf8(name) + " refused");
    return *this;
}

} // namespace plat
