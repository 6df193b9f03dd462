/*
 * Keeps one registry store for the whole process, built once in State, which also registers the
 * save at exit. A flush compares the store's change count with the count last saved and writes
 * only when they differ. An empty file name turns flushing off, and both a failed load and a reset
 * rely on that.
 */
#include "platform/base/RegistryProcess.h"

#include "platform/base/DataFolder.h"
#include "platform/base/RegistryText.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace plat {

namespace {

struct ProcessState {
    RegistryStore store;
    std::mutex fileLock; // guards file and saved
    std::string file;
    ULONGLONG saved = 0;
};

std::string DefaultFile() {
    if (const char* env = std::getenv("VX_REGISTRY_FILE"))
        return env;
    std::string folder = PlatformDataFolder();
    return folder.empty() ? folder : (std::filesystem::path(folder) / "Registry.txt").string();
}

void SaveAtExit() {
    std::string error;
    if (!FlushProcessRegistry(&error))
        std::fprintf(stderr, "registry: changes not saved: %s\n", error.c_str());
}

ProcessState& State() {
    // Never destroyed: modules may still use the registry while the process ends.
    static ProcessState* state = [] {
        auto* s = new ProcessState;
        s->file = DefaultFile();
        if (!s->file.empty() && std::filesystem::exists(s->file)) {
            RegistryTextError error;
            if (!LoadRegistryFile(s->file, s->store, error)) {
                std::fprintf(stderr, "registry: %s; starting empty, the file is left untouched\n",
                             error.ToString().c_str());
                // With no file name, later flushes return early and cannot overwrite the file that
                // failed to load.
                s->file.clear();
            }
        }
        // Taken after the load, so that changes made by loading do not count as unsaved.
        s->saved = s->store.ChangeCount();
        std::atexit(SaveAtExit);
        return s;
    }();
    return *state;
}

} // namespace

RegistryStore& ProcessRegistry() {
    return State().store;
}

std::string ProcessRegistryFile() {
    ProcessState& s = State();
    std::lock_guard guard(s.fileLock);
    return s.file;
}

bool FlushProcessRegistry(std::string* error) {
    ProcessState& s = State();
    std::lock_guard guard(s.fileLock);
    // Read before the save: a change made by another thread during the write leaves saved behind
    // the count, so the next flush writes again.
    ULONGLONG changes = s.store.ChangeCount();
    if (s.file.empty() || changes == s.saved)
        return true;
    std::string why;
    if (!SaveRegistryFile(s.file, s.store, why)) {
        if (error)
            *error = why;
        return false;
    }
    s.saved = changes;
    return true;
}

void ResetProcessRegistry() {
    ProcessState& s = State();
    std::lock_guard guard(s.fileLock);
    s.file.clear();
    s.store.Clear();
    // Clear raises the count, so it is read again here.
    s.saved = s.store.ChangeCount();
}

} // namespace plat
