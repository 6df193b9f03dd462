// The device context's rewrite of the system's audio endpoint store: when the device's rate
// changes, the formats stored for this device's render and capture endpoints take the new rate,
// so that the system's audio engine opens them at the rate the device runs.
#include "driver/EndpointNames.h"
#include "driver/KsDeviceContext.h"
#include "platform/nt/RtlRegistry.h"

#include <cstring>

namespace {

constexpr ULONG kKeyInfoTag = PoolTag("VXUD");
constexpr ULONG kPathTag = PoolTag("Unic");
// The name starts 16 bytes into KEY_BASIC_INFORMATION, which leaves 518 bytes, or 259 characters,
// more than the 255 a key name can have.
constexpr ULONG kKeyInfoBytes = 534;
// 175 characters with the terminator. The longer tree path takes 83, the separator 1 and the
// Properties suffix 11, which leaves 79 for the endpoint's key name.
constexpr ULONG kPathBytes = 350;
constexpr ULONG kValueBytes = 64;
constexpr ULONG kInstanceChars = 128;
constexpr ULONG kInstancePrefixChars = 4; // such as "{1}."
// Put in the type field before a query. It is no registry type, so finding it there afterwards
// means that the query stored no typed value.
constexpr ULONG kNoType = 0xFFFFFFFF;

constexpr WCHAR kCaptureTree[] =
    u"\\Registry\\Machine\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Capture";
constexpr WCHAR kRenderTree[] =
    u"\\Registry\\Machine\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Render";
constexpr WCHAR kInstanceValue[] = u"{b3f8fa53-0004-438e-9003-51a46e139bfc},2";
const WCHAR* const kFormatValues[3] = {u"{e4870e26-3cc5-4cd2-ba46-ca0a9a70ed04},0",
                                       u"{f19f064d-082c-4e27-bc73-6882a1bb8e4c},0",
                                       u"{3d6e1656-2e50-4c4c-8d85-d0acae3c6c68},2"};

struct FormatsWork {
    PIO_WORKITEM item;
    KsDeviceContext* context;
    ULONG rate;
};

// A value read with its length and type first (RTL_QUERY_REGISTRY_DIRECT, positive size).
struct alignas(8) ValueBuffer {
    // On input the size of the whole buffer, 64 bytes; on output the length of the data alone, at
    // most the 56 bytes behind the two header fields.
    ULONG length;
    ULONG type;
    BYTE data[kValueBytes - 2 * sizeof(ULONG)];
};
static_assert(sizeof(ValueBuffer) == kValueBytes);

// The capacity counts the terminator, the length does not. When the text does not fit, path and
// length keep their values and the caller drops that endpoint.
bool AppendPath(WCHAR* path, ULONG capacity, ULONG& length, const WCHAR* text, ULONG chars) {
    if (length + chars + 1 > capacity)
        return false;
    std::memcpy(path + length, text, chars * sizeof(WCHAR));
    length += chars;
    path[length] = 0;
    return true;
}

ULONG Chars(const WCHAR* text) {
    ULONG n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

} // namespace

// Registry calls need PASSIVE_LEVEL. A call above it packs its arguments into nonpaged memory and
// returns; the work item then calls this method again at PASSIVE_LEVEL, where both trees are
// walked with two shared scratch buffers. Above PASSIVE_LEVEL, STATUS_SUCCESS does not say that
// the formats were rewritten.
NTSTATUS KsDeviceContext::UpdateEndpointFormats(ULONG rate) {
    if (shortHardwareId == nullptr)
        return STATUS_UNSUCCESSFUL;
    if (KeGetCurrentIrql() > PASSIVE_LEVEL) {
        auto* work = static_cast<FormatsWork*>(
            ExAllocatePoolWithTag(NonPagedPool, sizeof(FormatsWork), DeviceWorkTag));
        if (work == nullptr)
            return STATUS_SUCCESS;
        // Taken before the item is queued, so that device removal waits for the worker, which uses
        // this context.
        if (!NT_SUCCESS(AcquireRemoveLock(work))) {
            ExFreePoolWithTag(work, DeviceWorkTag);
            return STATUS_SUCCESS;
        }
        work->item = IoAllocateWorkItem(device->FunctionalDeviceObject);
        if (work->item == nullptr) {
            ReleaseRemoveLock(work);
            ExFreePoolWithTag(work, DeviceWorkTag);
            return STATUS_SUCCESS;
        }
        work->context = this;
        work->rate = rate;
        IoQueueWorkItem(work->item, UpdateEndpointFormatsWorkItem, DelayedWorkQueue, work);
        return STATUS_SUCCESS;
    }
    PVOID keyInfo = ExAllocatePoolWithTag(PagedPool, kKeyInfoBytes, kKeyInfoTag);
    auto* path = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, kPathBytes, kPathTag));
    NTSTATUS status = STATUS_INSUFFICIENT_RESOURCES;
    if (keyInfo != nullptr && path != nullptr) {
        status = UpdateEndpointTree(kCaptureTree, rate, keyInfo, path);
        status = UpdateEndpointTree(kRenderTree, rate, keyInfo, path);
    }
    if (keyInfo != nullptr)
        ExFreePoolWithTag(keyInfo, kKeyInfoTag);
    if (path != nullptr)
        ExFreePoolWithTag(path, kPathTag);
    return status;
}

void KsDeviceContext::UpdateEndpointFormatsWorkItem(PDEVICE_OBJECT, PVOID context) {
    auto* work = static_cast<FormatsWork*>(context);
    KsDeviceContext* self = work->context;
    const PIO_WORKITEM item = work->item;
    // The device may have left the started state while the item waited; its endpoints are then
    // left alone.
    if (self->State() == Started)
        self->UpdateEndpointFormats(work->rate);
    ExFreePoolWithTag(work, DeviceWorkTag);
    // The block is already freed; its address is passed just as the tag that the acquire used. The
    // context is not touched after this, and the work item was copied out for the last call.
    self->ReleaseRemoveLock(work);
    IoFreeWorkItem(item);
}

NTSTATUS KsDeviceContext::UpdateEndpointTree(const WCHAR* tree, ULONG rate, PVOID keyInfo,
                                             PWSTR path) {
    UNICODE_STRING treeName;
    RtlInitUnicodeString(&treeName, tree);
    OBJECT_ATTRIBUTES attributes;
    // The calling thread may belong to a user process; a kernel handle keeps the key out of that
    // process's handle table.
    InitializeObjectAttributes(&attributes, &treeName, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE,
                               nullptr, nullptr);
    HANDLE key = nullptr;
    NTSTATUS status = ZwOpenKey(&key, KEY_READ | KEY_WRITE, &attributes);
    if (!NT_SUCCESS(status))
        return status;
    const ULONG pathChars = kPathBytes / sizeof(WCHAR);
    const ULONG treeChars = Chars(tree);
    const ULONG idChars = Chars(shortHardwareId);
    for (ULONG index = 0;; ++index) {
        std::memset(keyInfo, 0, kKeyInfoBytes);
        ULONG resultLength = 0;
        status =
            ZwEnumerateKey(key, index, KeyBasicInformation, keyInfo, kKeyInfoBytes, &resultLength);
        if (!NT_SUCCESS(status))
            break;
        const auto* basic = static_cast<const KEY_BASIC_INFORMATION*>(keyInfo);
        ULONG length = 0;
        path[0] = 0;
        if (!AppendPath(path, pathChars, length, tree, treeChars) ||
            !AppendPath(path, pathChars, length, u"\\", 1) ||
            !AppendPath(path, pathChars, length, basic->Name, basic->NameLength / sizeof(WCHAR)) ||
            !AppendPath(path, pathChars, length, u"\\Properties", 11))
            continue;

        WCHAR instanceText[kInstanceChars] = {};
        // The maximum is 254 of the array's 256 bytes, so the character count is at most 127 and
        // the terminator written below stays inside the array.
        UNICODE_STRING instance{0, sizeof(instanceText) - sizeof(WCHAR), instanceText};
        ValueBuffer values[3];
        // Entry 0 reads the instance string, entries 1 to 3 the formats, and entry 4 stays zero to
        // end the table. Without the REQUIRED flag a missing value does not fail the query.
        RTL_QUERY_REGISTRY_TABLE table[5] = {};
        table[0] = {nullptr,
                    RTL_QUERY_REGISTRY_DIRECT,
                    const_cast<PWSTR>(kInstanceValue),
                    &instance,
                    0,
                    nullptr,
                    0};
        for (ULONG v = 0; v < 3; ++v) {
            values[v] = {};
            values[v].length = kValueBytes;
            values[v].type = kNoType;
            table[v + 1] = {nullptr,
                            RTL_QUERY_REGISTRY_DIRECT,
                            const_cast<PWSTR>(kFormatValues[v]),
                            &values[v],
                            0,
                            nullptr,
                            0};
        }
        if (!NT_SUCCESS(
                RtlQueryRegistryValues(RTL_REGISTRY_ABSOLUTE, path, table, nullptr, nullptr)))
            continue;
        // The instance string from its fifth character must hold the whole short hardware ID.
        const ULONG instanceChars = instance.Length / sizeof(WCHAR);
        // Checked before the comparison, which starts at the fifth character: an ID of 20
        // characters needs a string of at least 24. An empty ID matches no endpoint.
        if (instanceChars < kInstancePrefixChars + idChars || idChars == 0)
            continue;
        instanceText[instanceChars] = 0;
        if (!WideStringEqualNoCase(shortHardwareId, instanceText + kInstancePrefixChars))
            continue;
        for (ULONG v = 0; v < 3; ++v) {
            ValueBuffer& value = values[v];
            // A value that was not there, or is too short for its wave format, stays as it is.
            if (value.type == kNoType || value.length > sizeof(value.data))
                continue;
            if (RewriteStoredFormat(value.data, value.length, rate, v == 2))
                RtlWriteRegistryValue(RTL_REGISTRY_ABSOLUTE, path, kFormatValues[v], value.type,
                                      value.data, value.length);
        }
    }
    ZwClose(key);
    return status;
}
