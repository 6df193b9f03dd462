// The running system's version as drivers ask for it, and system routines looked up by name.
// Tests set the version (10.0 by default; 5.1, 6.0, 6.1, 6.2 for drivers' branches, with a
// service pack) and can make a routine absent, as on an older system.
#pragma once

#include "platform/nt/Strings.h"

#include <string>

constexpr ULONG NTDDI_WINXP = 0x05010000;
constexpr ULONG NTDDI_WS03 = 0x05020000;
constexpr ULONG NTDDI_VISTA = 0x06000000;
constexpr ULONG NTDDI_VISTASP1 = 0x06000100;
constexpr ULONG NTDDI_WIN7 = 0x06010000;
constexpr ULONG NTDDI_WIN8 = 0x06020000;
constexpr ULONG NTDDI_WIN10 = 0x0A000000;

// FALSE, as a free (not checked) build answers. Each pointer may be null.
BOOLEAN PsGetVersion(PULONG majorVersion, PULONG minorVersion, PULONG buildNumber,
                     PUNICODE_STRING csdVersion);
// Whether the running system is at least the NTDDI version (major, minor, service pack).
BOOLEAN RtlIsNtDdiVersionAvailable(ULONG version);
// The address of a routine this layer exports by that name, or null (also when made absent).
PVOID MmGetSystemRoutineAddress(PUNICODE_STRING systemRoutineName);

namespace NtSim {

struct OsVersion {
    ULONG major = 10;
    ULONG minor = 0;
    ULONG build = 19045;
    ULONG servicePack = 0;
};
void SetOsVersion(const OsVersion& version);
OsVersion GetOsVersion();
// Makes MmGetSystemRoutineAddress answer null for the routine (or not again).
void SetSystemRoutineAbsent(const std::u16string& name, bool absent);
// Back to 10.0 with every routine present.
void ResetOsVersion();

} // namespace NtSim
