// Arbitrary format bytes through the audio pins' format rules, on a machine booted once: proposed
// formats through the filter's property, caller ranges into the intersection, connection formats
// into pin creation, and stored endpoint-format values into the rate rewrite. Every buffer is
// exactly the input's size, so a read past what the caller gave shows under AddressSanitizer;
// the answers are checked for what they promise.
#include "driver/AudioPinBase.h"
#include "driver/EndpointNames.h"
#include "driver/KsDeviceContext.h"
#include "fuzz/FuzzCheck.h"
#include "platform/base/RegistryProcess.h"
#include "platform/ks/client/KsStreamClient.h"
#include "platform/ks/user/KsUser.h"
#include "platform/nt/DeviceInterface.h"
#include "platform/nt/Sim.h"
#include "sim/machine/Machine.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// One booted machine, an open handle to its multi-channel filter, and the two data ranges of that
// filter's first pin. Every input reuses the same instance, so the cases must leave the handle and
// machine usable for the next one. The range pointers are borrowed from the driver's filter
// descriptors and are valid only while the machine lives.
struct Rig {
    std::unique_ptr<MachineSim::Machine> machine;
    KsStreamClient filter;
    PKSDATARANGE pinRanges[2] = {};

    Rig() {
        NtSim::SetClockMode(NtSim::ClockMode::Stepped);
        plat::ResetProcessRegistry();
        machine = std::make_unique<MachineSim::Machine>();
        FUZZ_CHECK(machine->Boot());
        FUZZ_CHECK(filter.Open(MachineSim::InterfacePath(
                       KSCATEGORY_AUDIO, u"HARLEXTAVRINAUDIOMULTIOUT")) == ERROR_SUCCESS);
        PKSDEVICE device = machine->KsDevice();
        for (PKSFILTERFACTORY f = KsDeviceGetFirstChildFilterFactory(device); f != nullptr;
             f = KsFilterFactoryGetNextSiblingFilterFactory(f)) {
            // The filter is recognised by shape: it has a reference GUID and its first pin offers
            // exactly two ranges. If several match, the last one wins.
            if (f->FilterDescriptor->ReferenceGuid != nullptr &&
                f->FilterDescriptor->PinDescriptors[0].PinDescriptor.DataRangesCount == 2) {
                pinRanges[0] = f->FilterDescriptor->PinDescriptors[0].PinDescriptor.DataRanges[0];
                pinRanges[1] = f->FilterDescriptor->PinDescriptors[0].PinDescriptor.DataRanges[1];
            }
        }
        // Both entries are set together, so checking the first covers the second.
        FUZZ_CHECK(pinRanges[0] != nullptr);
    }
};

// Built on the first call and never deleted, so no teardown of the machine runs at exit.
Rig& TheRig() {
    static Rig* rig = new Rig;
    return *rig;
}

// Sends a private copy as the property value, so the checks afterwards read the bytes as they were
// proposed. A refusal is a valid outcome; only an acceptance is checked.
void Propose(Rig& rig, const std::vector<BYTE>& bytes) {
    KSP_PIN pin{};
    pin.Property.Set = KSPROPSETID_Pin;
    pin.Property.Id = KSPROPERTY_PIN_PROPOSEDATAFORMAT;
    pin.Property.Flags = KSPROPERTY_TYPE_SET;
    std::vector<BYTE> data = bytes;
    DWORD returned = 0;
    if (DeviceIoControl(rig.filter.Filter(), IOCTL_KS_PROPERTY, &pin, sizeof pin,
                        data.empty() ? nullptr : data.data(), static_cast<DWORD>(data.size()),
                        &returned, nullptr)) {
        // Accepted: a PCM or S/PDIF audio format.
        KSDATAFORMAT head;
        FUZZ_CHECK(bytes.size() >= sizeof head);
        std::memcpy(&head, bytes.data(), sizeof head);
        FUZZ_CHECK(head.MajorFormat == KSDATAFORMAT_TYPE_AUDIO);
    }
}

// Bit 7 of `control` asks for the size only (buffer length 0); otherwise the low seven bits give a
// length of 40 to 167. Bit 0 picks the pin's range. For example, 0x05 offers 45 bytes against
// range 1, and 0x80 queries the size against range 0.
void Intersect(Rig& rig, const BYTE* data, size_t size, BYTE control) {
    auto range = std::make_unique<BYTE[]>(size);
    std::memcpy(range.get(), data, size);
    const ULONG bufferSize = (control & 0x80) ? 0 : 40 + (control & 0x7F);
    auto out = std::make_unique<BYTE[]>(bufferSize + 1);
    ULONG dataSize = 0;
    const NTSTATUS status = AudioPin::IntersectDataRange(
        rig.machine->Context(), reinterpret_cast<const KSDATARANGE*>(range.get()),
        static_cast<ULONG>(size), rig.pinRanges[control & 1], bufferSize, out.get(), &dataSize);
    // STATUS_BUFFER_OVERFLOW is a warning code that NT_SUCCESS rejects, so this check and the next
    // never both apply. It may only answer a size query.
    if (status == STATUS_BUFFER_OVERFLOW)
        FUZZ_CHECK(bufferSize == 0 && dataSize >= sizeof(KSDATARANGE));
    if (NT_SUCCESS(status)) {
        FUZZ_CHECK(dataSize <= bufferSize);
        KSDATAFORMAT head;
        std::memcpy(&head, out.get(), sizeof head);
        FUZZ_CHECK(head.FormatSize == dataSize);
    }
}

// The result of the connection is not checked, since arbitrary formats may be refused. The client
// is opened and closed within the call, so no pin carries over to the next input.
void Connect(const std::vector<BYTE>& bytes) {
    if (bytes.size() < sizeof(KSDATAFORMAT))
        return;
    std::vector<BYTE> format = bytes;
    // The layer checks the size field against the request; keep it within.
    KSDATAFORMAT head;
    std::memcpy(&head, format.data(), sizeof head);
    head.FormatSize = static_cast<ULONG>(format.size());
    std::memcpy(format.data(), &head, sizeof head);
    KsStreamClient client;
    FUZZ_CHECK(client.Open(MachineSim::InterfacePath(KSCATEGORY_AUDIO,
                                                     u"HARLEXTAVRINAUDIOOUT12")) == ERROR_SUCCESS);
    client.Connect(0, format.data(), static_cast<ULONG>(format.size()));
    client.Close();
}

// The low seven bits of `control` are the rate in kHz and bit 7 is the rewrite's last argument:
// 0x30 gives 48000 with false, 0xB0 the same rate with true.
void Rewrite(const BYTE* data, size_t size, BYTE control) {
    std::vector<BYTE> value(data, data + size);
    const ULONG rate = (control & 0x7F) * 1000u;
    const bool changed =
        RewriteStoredFormat(value.data(), static_cast<ULONG>(value.size()), rate, control & 0x80);
    if (!changed) {
        // A rewrite that reports no change must leave every byte as it was.
        FUZZ_CHECK(std::equal(value.begin(), value.end(), data));
        return;
    }
    WAVEFORMATEX wave;
    // The WAVEFORMATEX sits 8 bytes into the stored value, so a changed value must hold at least
    // those 8 bytes and the whole structure.
    FUZZ_CHECK(size >= 8 + sizeof wave);
    std::memcpy(&wave, value.data() + 8, sizeof wave);
    FUZZ_CHECK(wave.nSamplesPerSec == rate);
    // With a block of 4 bytes at 48000 Hz this expects 192000.
    FUZZ_CHECK(wave.nAvgBytesPerSec == static_cast<DWORD>(wave.nBlockAlign * rate));
    FUZZ_CHECK(std::memcmp(value.data() + 8 + sizeof wave, data + 8 + sizeof wave,
                           size - 8 - sizeof wave) == 0);
}

} // namespace

// Byte 0 picks the case modulo 4, byte 1 is the control byte that only the intersection and the
// rewrite use, and the rest is the body, which may be empty.
extern "C" int LLVMFuzzerTestOneInput(const BYTE* data, size_t size) {
    if (size < 2)
        return 0;
    Rig& rig = TheRig();
    const BYTE mode = data[0];
    const BYTE control = data[1];
    const BYTE* body = data + 2;
    const size_t length = size - 2;
    switch (mode % 4) {
    case 0:
        Propose(rig, std::vector<BYTE>(body, body + length));
        break;
    case 1:
        Intersect(rig, body, length, control);
        break;
    case 2:
        Connect(std::vector<BYTE>(body, body + length));
        break;
    default:
        Rewrite(body, length, control);
        break;
    }
    return 0;
}
