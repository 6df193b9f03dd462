/*
 * Builds and stores the names that endpoints are known by. A small bounded writer underlies both
 * the formatting of names and the registry paths made from category GUIDs, so neither can run past
 * its buffer. The category table supplies the GUIDs handed out for endpoints and the names
 * registered for them. Other functions reduce a name to a reference string, write an interface's
 * registry values, compare name prefixes and adjust the rate in a stored wave format.
 */
#include "driver/EndpointNames.h"

#include "driver/EndpointDescription.h"
#include "platform/ks/KsMedia.h"
#include "platform/nt/DeviceInterface.h"
#include "platform/nt/RtlRegistry.h"

namespace {

constexpr WCHAR kProxyClsid[] = u"{17CCA71B-ECD7-11D0-B908-00A0C9223196}";
constexpr WCHAR kCategoriesKey[] = u"\\MediaCategories\\";
// 32 hex digits, 4 hyphens and 2 braces.
constexpr ULONG kGuidChars = 38; // braces included
// The bytes that precede the WAVEFORMATEX in a stored format value.
constexpr ULONG kValueHeaderBytes = 8;

// The categories share everything after the second field, so a row needs only the two parts that
// vary.
constexpr GUID Category(ULONG data1, USHORT data2) {
    return {data1, data2, 0x4684, {0x80, 0x8A, 0x6E, 0x48, 0x1F, 0x5F, 0xA0, 0x41}};
}

// Counts characters without the NUL; callers that need a byte size for the registry add one and
// multiply by the character size.
ULONG Length(const WCHAR* text) {
    ULONG n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

// Appends one character when it fits; `cut` remembers what did not.
struct Writer {
    WCHAR* out;
    // In characters, with the NUL included. It must be at least 1, since the owner writes the NUL
    // at out[length] when done.
    ULONG capacity;
    ULONG length = 0;
    bool cut = false;

    void Put(WCHAR c) {
        // One place stays free for the NUL: with a capacity of 4 the third character is still
        // stored and the fourth only sets cut.
        if (length + 1 < capacity)
            out[length++] = c;
        else
            cut = true;
    }
    void PutNumber(LONGLONG value) {
        WCHAR digits[24];
        ULONG n = 0;
        // Negating in unsigned arithmetic also works for the lowest LONGLONG, whose positive value
        // does not fit the signed type. A 64-bit magnitude has at most 20 digits, so the array of
        // 24 is enough.
        ULONGLONG magnitude = value < 0 ? 0 - static_cast<ULONGLONG>(value) : value;
        do {
            digits[n++] = static_cast<WCHAR>(u'0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (value < 0)
            Put(u'-');
        // The digits were gathered lowest first, 120 as 0, 2, 1, and are written back to front.
        while (n > 0)
            Put(digits[--n]);
    }
    // Writes exactly the given number of digits, highest first: 0x2A with 4 digits gives 002A.
    // Higher bits are dropped.
    void PutHex(ULONGLONG value, int digits) {
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
            Put(static_cast<WCHAR>(u"0123456789ABCDEF"[(value >> shift) & 0xF]));
    }
};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
void AppendGuid(Writer& w, const GUID& guid) {
    w.Put(u'{');
    w.PutHex(guid.Data1, 8);
    w.Put(u'-');
    w.PutHex(guid.Data2, 4);
    w.Put(u'-');
    w.PutHex(guid.Data3, 4);
    w.Put(u'-');
    for (int i = 0; i < 8; ++i) {
        // The last group is split after two bytes, as the text form of a GUID requires.
        if (i == 2)
            w.Put(u'-');
        w.PutHex(guid.Data4[i], 2);
    }
    w.Put(u'}');
}

// Only a to z change; accented and other letters stay as they are.
WCHAR FoldAscii(WCHAR c) {
    return c >= u'a' && c <= u'z' ? static_cast<WCHAR>(c - u'a' + u'A') : c;
}

} // namespace

const MediaCategory MediaCategories[MediaCategoryCount] = {
    {Category(0x6E7982E0, 0x055C), u"Multichannel"},
    {Category(0x6E7982E1, 0x055C), u"Line 1/2"},
    {Category(0x6E7982E2, 0x055C), u"Line 3/4"},
    {Category(0x6E7982E3, 0x055C), u"Line 5/6"},
    {Category(0x6E7982E4, 0x055C), u"Line 7/8"},
    {Category(0x6E7982EC, 0x055C), u"Line 9/10"},
    {Category(0x6E7982ED, 0x055C), u"Line 11/12"},
    {Category(0x6E7982EE, 0x055C), u"Line 13/14"},
    {Category(0x6E7982EF, 0x055C), u"Line 15/16"},
    {Category(0x6E7982E5, 0x055C), u"ADAT"},
    {Category(0x6E7982E6, 0x055C), u"S/PDIF"},
    {Category(0x6E7982E7, 0x055C), u"Monitor"},
    {Category(0x6E7982E8, 0x055C), u"ADAT (1)"},
    {Category(0x6E7982E9, 0x055C), u"ADAT (2)"},
    {Category(0x6E7982EA, 0x055C), u"ADAT (3)"},
    {Category(0x6E7982EB, 0x055C), u"ADAT (4)"},
    {Category(0x6E7982EB, 0x155C), u"Output"},
    {Category(0x6E7982EB, 0x255C), u"Input"},
    {Category(0x6E7982E0, 0x2550), u"Reamp Out 1/2"},
    {Category(0x6E7982E1, 0x2550), u"Main Out 1/2"},
    {Category(0x6E7982E2, 0x2550), u"Guitar In"},
    {Category(0x6E7982E3, 0x2550), u"Mic In"},
    {Category(0x6E7982E4, 0x2550), u"Rig In"},
    {Category(0x6E7982E5, 0x2550), u"Line In"},
};

const GUID* LinePairCategory(ULONG k) {
    const ULONG index = k < MediaCategoryLinePairs ? k : MediaCategoryLinePairs - 1;
    return &MediaCategories[MediaCategoryFirstLinePair + index].guid;
}

bool FormatName(WCHAR* out, ULONG capacity, const WCHAR* format,
                std::initializer_list<NameArg> args) {
    if (capacity == 0)
        return false;
    Writer w{out, capacity};
    const NameArg* next = args.begin();
    for (const WCHAR* p = format; *p != 0; ++p) {
        if (*p != u'%') {
            w.Put(*p);
            continue;
        }
        const WCHAR conversion = p[1];
        // A lone % at the end is kept as text; stepping over it would run past the NUL.
        if (conversion == 0) {
            w.Put(u'%');
            break;
        }
        ++p;
        if (conversion == u'%') {
            w.Put(u'%');
            continue;
        }
        // Each conversion except %% uses up one argument, even an unknown letter, which prints
        // nothing. With no argument left it prints nothing either.
        const NameArg* arg = next != args.end() ? next++ : nullptr;
        if (arg == nullptr)
            continue;
        if (conversion == u's') {
            for (const WCHAR* s = arg->text; s != nullptr && *s != 0; ++s)
                w.Put(*s);
        } else if (conversion == u'd') {
            w.PutNumber(arg->number);
        }
    }
    out[w.length] = 0;
    return !w.cut;
}

void MakeReferenceString(const WCHAR* name, WCHAR* out) {
    ULONG length = 0;
    for (ULONG i = 0; i < EndpointNameChars && name[i] != 0; ++i) {
        WCHAR c = FoldAscii(name[i]);
        if (c == 0x00A0)
            c = u'_';
        if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_')
            out[length++] = c;
    }
    out[length] = 0;
}

NTSTATUS WriteInterfaceRegistryValues(PKSFILTERFACTORY factory, const WCHAR* name) {
    HANDLE key = nullptr;
    NTSTATUS status =
        IoOpenDeviceInterfaceRegistryKey(KsFilterFactoryGetSymbolicLink(factory), KEY_WRITE, &key);
    if (!NT_SUCCESS(status))
        return status;
    UNICODE_STRING clsid = RTL_CONSTANT_STRING(u"CLSID");
    status =
        ZwSetValueKey(key, &clsid, 0, REG_SZ, const_cast<WCHAR*>(kProxyClsid), sizeof(kProxyClsid));
    // FriendlyName is written only after CLSID succeeded; the first failure is what the caller
    // gets, and the key is closed either way.
    if (NT_SUCCESS(status)) {
        UNICODE_STRING friendly = RTL_CONSTANT_STRING(u"FriendlyName");
        status = ZwSetValueKey(key, &friendly, 0, REG_SZ, const_cast<WCHAR*>(name),
                               (Length(name) + 1) * sizeof(WCHAR));
    }
    ZwClose(key);
    return status;
}

void WritePinCategoryNames() {
    for (const MediaCategory& category : MediaCategories) {
        // The size of the key text already counts its NUL, so prefix, GUID and terminator fit
        // exactly.
        WCHAR path[sizeof(kCategoriesKey) / sizeof(WCHAR) + kGuidChars];
        Writer w{path, sizeof(path) / sizeof(WCHAR)};
        for (const WCHAR* p = kCategoriesKey; *p != 0; ++p)
            w.Put(*p);
        AppendGuid(w, category.guid);
        path[w.length] = 0;
        // The path is relative to the Control key of the current control set. Results are not
        // checked, so a failed write does not keep the remaining categories from being registered.
        RtlWriteRegistryValue(RTL_REGISTRY_CONTROL, path, u"Name", REG_SZ,
                              const_cast<WCHAR*>(category.name),
                              (Length(category.name) + 1) * sizeof(WCHAR));
        ULONG display = 0;
        RtlWriteRegistryValue(RTL_REGISTRY_CONTROL, path, u"Display", REG_DWORD, &display,
                              sizeof(display));
    }
}

bool WideStringEqualNoCase(const WCHAR* prefix, const WCHAR* text) {
    if (prefix == nullptr || text == nullptr || prefix[0] == 0)
        return false;
    for (ULONG i = 0; prefix[i] != 0; ++i) {
        if (text[i] == 0 || FoldAscii(text[i]) != FoldAscii(prefix[i]))
            return false;
    }
    return true;
}

bool RewriteStoredFormat(BYTE* value, ULONG length, ULONG rate, bool alsoNon32Bit) {
    if (length < kValueHeaderBytes + sizeof(WAVEFORMATEX))
        return false;
    WAVEFORMATEX wave;
    // Copied out and back because the structure may lie unaligned in the value. Anything stored
    // after the WAVEFORMATEX stays untouched.
    std::memcpy(&wave, value + kValueHeaderBytes, sizeof wave);
    if (wave.nSamplesPerSec == 0)
        return false;
    // With alsoNon32Bit set, a format of another depth counts as changed even when its rate
    // already matches.
    const bool rewrite = wave.nSamplesPerSec != rate || (alsoNon32Bit && wave.wBitsPerSample != 32);
    if (!rewrite)
        return false;
    wave.nSamplesPerSec = rate;
    // The byte rate must follow the sample rate: a block of 8 bytes at 48000 gives 384000.
    wave.nAvgBytesPerSec = wave.nBlockAlign * rate;
    std::memcpy(value + kValueHeaderBytes, &wave, sizeof wave);
    return true;
}
