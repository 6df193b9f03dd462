// The share modes of open files, as Windows enforces them: every open of a host file, by
// CreateFile or by _wsopen_s, records the access it was granted and the access it lets others
// have (FILE_SHARE_READ, FILE_SHARE_WRITE, FILE_SHARE_DELETE). A new open is refused with
// ERROR_SHARING_VIOLATION when it asks for an access that an open of the same file does not share,
// or does not share an access that such an open has; an open with none of the three accesses
// (attributes only) takes no part. Files are told apart by the host's device and inode numbers.
// An open is checked, made and recorded under one lock, so that two opens cannot both pass.
#pragma once

#include "platform/base/Types.h"

#include <functional>
#include <string>

namespace plat {

// An open's access and sharing, both as FILE_SHARE_* bits.
struct ShareMode {
    DWORD access;
    DWORD share;
};

// Opens the host file at path through `open` (a descriptor, or -1 with errno set) once the share
// modes of the file's opens allow it; the descriptor is recorded with the mode until
// EndShare(descriptor). ERROR_SUCCESS with the descriptor; ERROR_SHARING_VIOLATION with nothing
// opened; or ERROR_GEN_FAILURE when `open` failed (errno as it left it).
DWORD OpenShared(const std::string& path, ShareMode mode, const std::function<int()>& open,
                 int& descriptor);
// Forgets the open of a descriptor that OpenShared gave (nothing for another descriptor); called
// before the descriptor is closed.
void EndShare(int descriptor);

} // namespace plat
