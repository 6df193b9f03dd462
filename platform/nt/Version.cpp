/*
 * Keeps a settable system version and a set of hidden routine names, and answers version and
 * routine queries from them. Both sit in one state behind one lock. The version queries work on a
 * copy from GetOsVersion, so a concurrent SetOsVersion cannot give them fields of two versions.
 */
#include "platform/nt/Version.h"

#include <mutex>
#include <set>

namespace {

struct VersionState {
    std::mutex lock;
    NtSim::OsVersion version;
    std::set<std::u16string> absent;
};

VersionState& State() {
    static VersionState& s = *new VersionState;
    return s;
}

struct Routine {
    const char16_t* name;
    PVOID address;
};

const Routine kRoutines[] = {
    {u"RtlIsNtDdiVersionAvailable", reinterpret_cast<PVOID>(&RtlIsNtDdiVersionAvailable)},
    {u"PsGetVersion", reinterpret_cast<PVOID>(&PsGetVersion)},
};

} // namespace

BOOLEAN PsGetVersion(PULONG majorVersion, PULONG minorVersion, PULONG buildNumber,
                     PUNICODE_STRING csdVersion) {
    NtSim::OsVersion v = NtSim::GetOsVersion();
    if (majorVersion)
        *majorVersion = v.major;
    if (minorVersion)
        *minorVersion = v.minor;
    if (buildNumber)
        *buildNumber = v.build;
    // Only Length changes: the string reads as empty, while its buffer and MaximumLength stay as
    // they were.
    if (csdVersion)
        csdVersion->Length = 0;
    return 0;
}

BOOLEAN RtlIsNtDdiVersionAvailable(ULONG version) {
    NtSim::OsVersion v = NtSim::GetOsVersion();
    // Packed like the NTDDI constants, so one comparison orders major, minor, then service pack:
    // 6.1 with service pack 1 gives 0x06010100, which is above NTDDI_WIN7.
    ULONG running = (v.major << 24) | (v.minor << 16) | (v.servicePack << 8);
    return running >= version ? 1 : 0;
}

PVOID MmGetSystemRoutineAddress(PUNICODE_STRING systemRoutineName) {
    // Length counts bytes, hence the division; the name needs no terminator.
    std::u16string name(systemRoutineName->Buffer, systemRoutineName->Length / sizeof(WCHAR));
    VersionState& s = State();
    std::lock_guard lock(s.lock);
    if (s.absent.count(name))
        return nullptr;
    for (const Routine& r : kRoutines)
        if (name == r.name)
            return r.address;
    return nullptr;
}

namespace NtSim {

void SetOsVersion(const OsVersion& version) {
    VersionState& s = State();
    std::lock_guard lock(s.lock);
    s.version = version;
}

OsVersion GetOsVersion() {
    VersionState& s = State();
    std::lock_guard lock(s.lock);
    return s.version;
}

void SetSystemRoutineAbsent(const std::u16string& name, bool absent) {
    VersionState& s = State();
    std::lock_guard lock(s.lock);
    if (absent)
        s.absent.insert(name);
    else
        s.absent.erase(name);
}

void ResetOsVersion() {
    VersionState& s = State();
    std::lock_guard lock(s.lock);
    s.version = OsVersion{};
    s.absent.clear();
}

} // namespace NtSim
