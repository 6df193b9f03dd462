// The ASIO driver's handling of what devices report: arbitrary device-information records of up
// to four interfaces into the channel map, and an arbitrary client-library information block and
// "LastPath" value into the instance lookup. Input: a byte of open slots (bits 0-3) and slot count
// (bits 4-5, plus one), the records (344 bytes each, zero-filled when short), the 256-byte block,
// then the value's bytes. Checked: the map stays within its 80 entries and 20 per direction and
// interface, its totals count exactly the mapped channels, and each entry names an open slot and
// its handle; a path that is read fits the caller's 260 bytes with its NUL.
#include "asio/common/asio/InterfaceRegistry.h"
#include "asio/common/asio/LumenoDriver.h"
#include "fuzz/FuzzCheck.h"
#include "platform/base/RegistryProcess.h"
#include "sim/service/ClientService.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Takes up to `count` bytes into out (zero-filled beyond the input).
void Take(const unsigned char*& data, size_t& size, void* out, size_t count) {
    const size_t n = std::min(size, count);
    std::memset(out, 0, count);
    std::memcpy(out, data, n);
    data += n;
    size -= n;
}

void CheckMap(const LumenoDriver& d, const KernelDeviceHandle* const* handles,
              const LONG* interfaces, const LONG* locals, LONG total, bool inputs) {
    FUZZ_CHECK(total >= 0 && total <= static_cast<LONG>(kMaxChannels));
    LONG mapped = 0;
    for (ULONG i = 0; i < d.interfaceCount; ++i) {
        const InterfaceSlot& slot = d.slots[i];
        const ULONG count = inputs ? slot.mappedInputs : slot.mappedOutputs;
        const ULONG reported = inputs ? slot.info.InputChannels : slot.info.OutputChannels;
        FUZZ_CHECK(count <= kMaxInterfaceChannels && count <= reported);
        FUZZ_CHECK(slot.isOpen || count == 0);
        mapped += static_cast<LONG>(count);
    }
    FUZZ_CHECK(mapped == total);
    for (LONG g = 0; g < total; ++g) {
        const LONG slot = interfaces[g];
        FUZZ_CHECK(slot >= 0 && slot < static_cast<LONG>(d.interfaceCount));
        FUZZ_CHECK(d.slots[slot].isOpen);
        FUZZ_CHECK(handles[g] == &d.slots[slot].handle);
        FUZZ_CHECK(locals[g] >= 0 && locals[g] < static_cast<LONG>(kMaxInterfaceChannels));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("VX_REGISTRY_FILE", "", 1); // the registry stays in memory
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    if (size == 0)
        return 0;
    // One driver object for the whole run: the client library knows no device, so it holds no
    // interface of its own; each input fills its slots.
    static LumenoDriver* driver = new LumenoDriver(nullptr);
    LumenoDriver& d = *driver;
    const unsigned char flags = *data++;
    --size;
    d.interfaceCount = ((flags >> 4) & 3) + 1;
    for (ULONG i = 0; i < kMaxInterfaces; ++i) {
        d.slots[i].isOpen = i < d.interfaceCount && ((flags >> i) & 1) != 0;
        Take(data, size, &d.slots[i].info, sizeof(UaDeviceInfo));
    }
    d.BuildChannelMap();
    CheckMap(d, d.inputHandle, d.inputInterface, d.inputLocal, d.totalInputs, true);
    CheckMap(d, d.outputHandle, d.outputInterface, d.outputLocal, d.totalOutputs, false);

    // The instance lookup: the block names the key, the rest is "LastPath" as stored.
    ServiceSim::DeviceInfoBlock block;
    Take(data, size, block.data(), block.size());
    plat::ResetProcessRegistry();
    plat::RegKey key;
    const std::u16string path =
        std::u16string(ServiceSim::kCommonKey) + u"\\" + ServiceSim::InstanceKey(block);
    plat::RegistryStore& registry = plat::ProcessRegistry();
    if (registry.CreateKey(nullptr, path, plat::RegistryView::Wow64_32, 0, key) ==
        plat::RegResult::Ok)
        registry.SetValue(key, u"LastPath", REG_SZ, data, static_cast<DWORD>(size));
    // Exactly the caller's 260 bytes, so that a write past them is seen.
    auto destination = std::make_unique<char[]>(kRegistryPathLimit);
    if (ReadInstanceLastPath(block.data(), destination.get()) == 0)
        FUZZ_CHECK(strnlen(destination.get(), kRegistryPathLimit) < kRegistryPathLimit);
    return 0;
}
