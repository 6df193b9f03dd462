// The per-device setting in the registry under a value name built from the hardware ID and the
// USB topology address, and the mode-5 status interrupt.
#include "driver/runtime/UsbDeviceRuntime.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr ULONG kSettingTag = PoolTag("Trpt");
constexpr ULONG kHardwareIdTag = PoolTag("VxDe");
// The property query is offered two bytes less than this, which keeps the last WCHAR for a
// terminator.
constexpr ULONG kHardwareIdBytes = 512;
// Only this many characters of the hardware ID enter the name, so anything after them makes no
// difference to which value is used.
constexpr size_t kHardwareIdChars = 21;
constexpr size_t kNameChars = 256;

// Appends within a bounded wide buffer (always terminated).
class NameWriter {
public:
    explicit NameWriter(WCHAR* out) : out_(out) {}
    // Stops at the count, at a terminator in the text or at the end of the buffer, whichever comes
    // first. The test on at_ + 1 keeps the last of the 256 slots for the terminating 0, so text
    // that doesn't fit is cut without an error.
    void Append(const WCHAR* text, size_t count) {
        for (size_t i = 0; i < count && text[i] != 0 && at_ + 1 < kNameChars; ++i)
            out_[at_++] = text[i];
        out_[at_] = 0;
    }
    // Digits come out lowest first and are then written backwards: 305 is stored as 5, 0, 3 and
    // appended as "305". Ten slots hold the largest ULONG, 4294967295, and the do loop runs once
    // for 0, so that it appends "0".
    void Append(ULONG value) {
        WCHAR digits[10];
        size_t n = 0;
        do {
            digits[n++] = static_cast<WCHAR>(u'0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (n > 0 && at_ + 1 < kNameChars)
            out_[at_++] = digits[--n];
        out_[at_] = 0;
    }
    void Dot() { Append(u".", 1); }

private:
    WCHAR* out_;
    size_t at_ = 0;
};

// Closes the key on every return path; a handle still null after a failed open is left alone.
class KeyHandle {
public:
    ~KeyHandle() {
        if (handle != nullptr)
            ZwClose(handle);
    }
    HANDLE handle = nullptr;
};

// The attributes point to the name and the name points to the path's characters, with no copy
// made: all three must stay alive until the registry call returns.
void KeyAttributes(OBJECT_ATTRIBUTES* attributes, UNICODE_STRING* name, const WCHAR* path) {
    RtlInitUnicodeString(name, path);
    InitializeObjectAttributes(attributes, name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr,
                               nullptr);
}

} // namespace

// Builds the name once and keeps it in valueName. While that is still empty, after a failed
// allocation or property query, the next call tries again; callers must treat an empty name as a
// failure.
const WCHAR* UsbDeviceRuntime::DeviceKeyName() {
    if (valueName[0] != 0)
        return valueName;
    auto* id =
        static_cast<WCHAR*>(ExAllocatePoolWithTag(NonPagedPool, kHardwareIdBytes, kHardwareIdTag));
    if (id == nullptr)
        return valueName;
    ULONG length = 0;
    const NTSTATUS status =
        IoGetDeviceProperty(context->GetPhysicalDeviceObject(), DevicePropertyHardwareID,
                            kHardwareIdBytes - sizeof(WCHAR), id, &length);
    if (NT_SUCCESS(status)) {
        // The device's text may lack a terminator, so one is set after what was returned. A full
        // 510 bytes gives index 255, the last WCHAR of the 512-byte block.
        id[std::min<ULONG>(length, kHardwareIdBytes - sizeof(WCHAR)) / sizeof(WCHAR)] = 0;
        NameWriter name(valueName);
        name.Append(id, kHardwareIdChars);
        USB_TOPOLOGY_ADDRESS address = {};
        if (NT_SUCCESS(transport.GetTopologyAddress(&address))) {
            // Each part follows a dot, zeros included, so the name always has nine numbers here: a
            // device on port 3 of the root hub of controller 0, 20, 0 with no hub between adds
            // ".0.20.0.3.0.0.0.0.0".
            for (ULONG part :
                 {address.PciBusNumber, address.PciDeviceNumber, address.PciFunctionNumber,
                  ULONG{address.RootHubPortNumber}, ULONG{address.HubPortNumber[0]},
                  ULONG{address.HubPortNumber[1]}, ULONG{address.HubPortNumber[2]},
                  ULONG{address.HubPortNumber[3]}, ULONG{address.HubPortNumber[4]}}) {
                name.Dot();
                name.Append(part);
            }
        }
    }
    ExFreePoolWithTag(id, kHardwareIdTag);
    return valueName;
}

// Every failure on the way, from a missing name to a value of the wrong shape, ends in
// DefaultTransferDelay, so the caller gets a usable delay and no error.
ULONG UsbDeviceRuntime::ReadSettings() {
    const WCHAR* name = DeviceKeyName();
    if (name[0] == 0)
        return DefaultTransferDelay;
    UNICODE_STRING keyName;
    OBJECT_ATTRIBUTES attributes;
    KeyAttributes(&attributes, &keyName, device->GetRegistryKeyPath());
    KeyHandle key;
    if (!NT_SUCCESS(ZwOpenKey(&key.handle, KEY_READ, &attributes)))
        return DefaultTransferDelay;
    UNICODE_STRING value;
    RtlInitUnicodeString(&value, name);
    ULONG needed = 0;
    // Asks without a buffer just to learn the size; the two "too small" statuses are therefore the
    // expected answer, and any other one means there is nothing to read.
    NTSTATUS status =
        ZwQueryValueKey(key.handle, &value, KeyValueFullInformation, nullptr, 0, &needed);
    if ((status != STATUS_BUFFER_TOO_SMALL && status != STATUS_BUFFER_OVERFLOW) || needed == 0)
        return DefaultTransferDelay;
    auto* info = static_cast<PKEY_VALUE_FULL_INFORMATION>(
        ExAllocatePoolWithTag(NonPagedPool, needed, kSettingTag));
    if (info == nullptr)
        return DefaultTransferDelay;
    ULONG length = 0;
    status = ZwQueryValueKey(key.handle, &value, KeyValueFullInformation, info, needed, &length);
    ULONG result = DefaultTransferDelay;
    // Only a REG_DWORD whose four bytes lie inside what was read, and a sensible frame count.
    if (NT_SUCCESS(status) && length == needed && info->Type == REG_DWORD &&
        info->DataLength == sizeof(ULONG) && info->DataOffset <= length &&
        length - info->DataOffset >= sizeof(ULONG)) {
        ULONG frames = 0;
        // Copied bytewise, as the data offset comes from the record and need not suit a ULONG
        // access.
        std::memcpy(&frames, reinterpret_cast<const UCHAR*>(info) + info->DataOffset,
                    sizeof(frames));
        // A count above the maximum is dropped in favour of the default, not cut down to the
        // maximum.
        if (frames <= MaxTransferDelay)
            result = frames;
    }
    ExFreePoolWithTag(info, kSettingTag);
    return result;
}

// Saves the transport's current allowance under the name ReadSettings looks up. ZwCreateKey opens
// the key, or creates it if it doesn't exist yet.
NTSTATUS UsbDeviceRuntime::WriteSettings() {
    const WCHAR* name = DeviceKeyName();
    if (name[0] == 0)
        return STATUS_UNSUCCESSFUL;
    UNICODE_STRING keyName;
    OBJECT_ATTRIBUTES attributes;
    KeyAttributes(&attributes, &keyName, device->GetRegistryKeyPath());
    KeyHandle key;
    NTSTATUS status =
        ZwCreateKey(&key.handle, KEY_WRITE | KEY_READ, &attributes, 0, nullptr, 0, nullptr);
    if (!NT_SUCCESS(status))
        return status;
    UNICODE_STRING value;
    RtlInitUnicodeString(&value, name);
    // A negative allowance is saved as 0; cast directly, -3 would become 4294967293.
    ULONG frames = static_cast<ULONG>(std::max<LONG>(transport.LatenessAllowance(), 0));
    return ZwSetValueKey(key.handle, &value, 0, REG_DWORD, &frames, sizeof(frames));
}

// The status interrupt (transport mode 5).

void UsbDeviceRuntime::StartStatusInterrupt() {
    // Cleared before the interrupt starts, as a report arriving early would otherwise be wiped.
    // Until one comes, 0 stands for "unknown": ProgramRate then accepts any rate and
    // QueryDeviceRate reports none as valid.
    reportedRate.store(0);
    transport.StartStatusIn(OnStatusInterrupt, 1, this);
    UCHAR command[32] = {0xFF, 0xF1, 0x21};
    transport.ClassRequestEx(true, 9, 0x0200, 5, command, sizeof(command));
}

// Takes the rate code from byte 8 of a 32-byte report and ignores other lengths. An unknown code
// leaves the stored rate as it was, but still leads to StatusReported.
void UsbDeviceRuntime::OnStatusInterrupt(PVOID context, const UCHAR* buffer, ULONG length) {
    auto* self = static_cast<UsbDeviceRuntime*>(context);
    if (length != 32)
        return;
    switch (buffer[8]) {
    case 44:
        self->reportedRate.store(44100);
        break;
    case 48:
        self->reportedRate.store(48000);
        break;
    case 96:
        self->reportedRate.store(96000);
        break;
    default:
        break;
    }
    // StatusReported waits on a mutex without a timeout, which is only allowed below
    // DISPATCH_LEVEL; at raised IRQL it goes through a work item.
    if (KeGetCurrentIrql() == PASSIVE_LEVEL)
        self->StatusReported();
    else
        self->QueueWork(Work::StatusReport, 0);
}

// Ends the status transfer after a report, then hands the stored rate to the device if the runtime
// is still configured. The mutex is released before that call, so the device's code doesn't run
// under it.
void UsbDeviceRuntime::StatusReported() {
    KeWaitForSingleObject(&statusMutex, Executive, KernelMode, FALSE, nullptr);
    transport.StopStatusIn();
    KeReleaseMutex(&statusMutex, FALSE);
    if (configured.load())
        device->SetDeviceOption(reportedRate.load());
}
