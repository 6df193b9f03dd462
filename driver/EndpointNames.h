// Naming of the audio endpoints and their filter factories: a bounded formatter for WCHAR names,
// the factories' reference strings and device-interface values, the media-category names in the
// registry, and the comparison that tells this device's endpoints in the system's endpoint store.
#pragma once

#include "platform/ks/Ks.h"

#include <initializer_list>

// One argument of FormatName: a NUL-terminated WCHAR string (%s) or a number (%d).
class NameArg {
public:
    NameArg(const WCHAR* text) : text(text) {}
    NameArg(LONG number) : number(number) {}
    NameArg(ULONG number) : number(number) {}

    const WCHAR* text = nullptr;
    LONGLONG number = 0;
};

// Formats `format` into `out` (`capacity` characters, NUL included): %s takes a string argument
// (a null string writes nothing), %d a number, %% a percent sign; arguments are taken in order,
// and a conversion without one writes nothing. The result is always NUL-terminated and cut to
// capacity - 1 characters; false when it had to be cut.
bool FormatName(WCHAR* out, ULONG capacity, const WCHAR* format,
                std::initializer_list<NameArg> args);

// The reference string of a factory named `name`: at most its first 32 characters, upper-cased,
// a no-break space as '_', and only A-Z, 0-9 and '_' kept. `out` holds 33 characters.
constexpr ULONG ReferenceStringChars = 33;
void MakeReferenceString(const WCHAR* name, WCHAR* out);

// The new factory's device-interface values "CLSID" (the kernel-streaming proxy) and, when that
// was written, "FriendlyName" = name; the last status.
NTSTATUS WriteInterfaceRegistryValues(PKSFILTERFACTORY factory, const WCHAR* name);

// Registers the names of the 24 media categories under Control\MediaCategories.
void WritePinCategoryNames();

// Whether `text` begins with the whole of `prefix`, ASCII letters compared without case and every
// other character exactly. False for an empty prefix.
bool WideStringEqualNoCase(const WCHAR* prefix, const WCHAR* text);

// One stored endpoint format (an 8-byte header, then a WAVEFORMATEX; `length` bytes) set to
// `rate`: nothing for a value too short for its wave format or with rate 0; otherwise rewritten
// (nSamplesPerSec := rate, nAvgBytesPerSec := nBlockAlign x rate) when its rate differs, or,
// with alsoNon32Bit, when its samples are not 32-bit. Whether it changed.
bool RewriteStoredFormat(BYTE* value, ULONG length, ULONG rate, bool alsoNon32Bit);
