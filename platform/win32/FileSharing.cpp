#include "platform/win32/FileSharing.h"

#include "platform/base/Status.h"

#include <map>
#include <mutex>
#include <sys/stat.h>

namespace {

constexpr DWORD kAccesses = 0x7; // read, write, delete as FILE_SHARE_* bits

struct OpenFile {
    dev_t device;
    ino_t inode;
    plat::ShareMode mode;
};

// The recorded opens, by descriptor.
struct ShareTable {
    std::mutex lock;
    std::map<int, OpenFile> opens;
};

ShareTable& Table() {
    static ShareTable* table = new ShareTable; // used by opens and closes until the process ends
    return *table;
}

// Whether an open in `mode` may exist beside one in `other`.
bool Compatible(plat::ShareMode mode, plat::ShareMode other) {
    if (!(mode.access & kAccesses) || !(other.access & kAccesses))
        return true;
    return (mode.access & ~other.share & kAccesses) == 0 &&
           (other.access & ~mode.share & kAccesses) == 0;
}

} // namespace

namespace plat {

DWORD OpenShared(const std::string& path, ShareMode mode, const std::function<int()>& open,
                 int& descriptor) {
    descriptor = -1;
    ShareTable& table = Table();
    std::lock_guard guard(table.lock);
    struct stat existing;
    if (::stat(path.c_str(), &existing) == 0)
        for (const auto& [fd, file] : table.opens)
            if (file.device == existing.st_dev && file.inode == existing.st_ino &&
                !Compatible(mode, file.mode))
                return ERROR_SHARING_VIOLATION;
    const int fd = open();
    if (fd < 0)
        return ERROR_GEN_FAILURE;
    struct stat opened;
    if (::fstat(fd, &opened) == 0)
        table.opens[fd] = OpenFile{opened.st_dev, opened.st_ino, mode};
    descriptor = fd;
    return ERROR_SUCCESS;
}

void EndShare(int descriptor) {
    ShareTable& table = Table();
    std::lock_guard guard(table.lock);
    table.opens.erase(descriptor);
}

} // namespace plat
