// The registry's text file: a human-readable, diff-friendly form of a store that keeps every
// value byte for byte.
//
//   registry 1
//   ; comment
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Example]
//   @=sz:"default value"
//   "Path"=sz:"C:\\Program Files\\Example"
//   "Count"=dword:0000000a
//   "Big"=qword:0000000100000000
//   "Blob"=binary:0102ff
//   "List"=multi_sz:"one","two"
//   "Home"=expand_sz:"%USERPROFILE%"
//   "Odd"=hex(1):610062
//   end
//
// One section per key (also for keys without values), one value per line in the key's value
// order; "@" is the default value. Texts are UTF-8 in double quotes, with \\, \", \n, \r, \t and
// \uXXXX for other control characters and for surrogates without a partner. sz, expand_sz and
// multi_sz are used only when the bytes are exactly that form (terminators included), dword and
// qword only for 4 and 8 bytes; anything else is written as hex(<type in decimal>):<bytes>. In a
// key path, "%" followed by four hex digits stands for a character that cannot be written as is
// (a control character, "%" itself, a lone surrogate). The first line names the format and the
// last line is "end", so a cut file is noticed. Volatile keys are not written.
#pragma once

#include "platform/base/RegistryStore.h"

#include <string>
#include <string_view>

namespace plat {

struct RegistryTextError {
    size_t line = 0; // 1-based; 0 when the failure is not about a line (a file that cannot be read)
    std::string message;

    std::string ToString() const;
};

std::string RegistryToText(const RegistryStore& store);

// Parses text and, only when all of it is valid, replaces the store's content with it; on failure
// the store is unchanged and error says where.
bool RegistryFromText(std::string_view text, RegistryStore& store, RegistryTextError& error);

// A file of 0 bytes loads as an empty registry; a folder is refused as one.
bool LoadRegistryFile(const std::string& path, RegistryStore& store, RegistryTextError& error);
// Writes through a temporary file in the same folder that replaces path at the end; creates the
// folder when missing.
bool SaveRegistryFile(const std::string& path, const RegistryStore& store, std::string& error);

} // namespace plat
