// Seeding: creates keys and values the way an installer leaves them, for tests and for the
// simulated machine. Each call works on the key chosen last with Key(); a path or value that the
// store refuses throws std::invalid_argument, since a bad seed is a fault of the caller.
//
//   RegistrySeed(ProcessRegistry())
//       .Key(u"HKLM\\SOFTWARE\\Example")
//       .String(u"Path", u"C:\\Example")
//       .Dword(u"Count", 3);
#pragma once

#include "platform/base/RegistryStore.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

class RegistrySeed {
public:
    explicit RegistrySeed(RegistryStore& store);

    // A rooted path (see RegistryStore.h), created when missing.
    RegistrySeed& Key(std::u16string_view rootedPath, RegistryView view = RegistryView::Native);

    RegistrySeed& String(std::u16string_view name, std::u16string_view text);
    RegistrySeed& ExpandString(std::u16string_view name, std::u16string_view text);
    RegistrySeed& MultiString(std::u16string_view name,
                              std::initializer_list<std::u16string_view> texts);
    RegistrySeed& Dword(std::u16string_view name, DWORD value);
    RegistrySeed& Qword(std::u16string_view name, ULONGLONG value);
    RegistrySeed& Binary(std::u16string_view name, const std::vector<BYTE>& bytes);
    // Any type with exactly these bytes.
    RegistrySeed& Raw(std::u16string_view name, DWORD type, const std::vector<BYTE>& bytes);

    const RegKey& Current() const { return key_; }

private:
    RegistryStore& store_;
    RegKey key_;
};

} // namespace plat
