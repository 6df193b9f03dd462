// createBuffers: the host's channels activated, one block of two halves each, handed to the
// kernel driver as the buffer lists of every open interface.
#include "asio/common/asio/LumenoDriver.h"

#include <cstdint>
#include <limits>

namespace {

// A half of n frames is n x 4 bytes and a channel's block two halves.
constexpr std::int32_t kMaxBufferFrames = std::numeric_limits<std::int32_t>::max() / 8;

} // namespace

// Works in stages: check the request, drop the old buffers, set and read back the size on the open
// interfaces, allocate a block per channel, then hand the addresses to the kernel driver.
ASIOError LumenoDriver::createBuffers(ASIOBufferInfo* infos, std::int32_t count, std::int32_t size,
                                      ASIOCallbacks* callbacks) {
    // Everything the host hands in is checked before anything changes.
    if (count < 0 || (count > 0 && !infos) || !callbacks || !callbacks->bufferSwitch ||
        !callbacks->asioMessage || size <= 0 || size > kMaxBufferFrames)
        return ASE_InvalidParameter;
    // Indexed by direction, then channel, so input 3 and output 3 may both be requested, but input
    // 3 twice is refused.
    bool taken[2][kMaxChannels] = {};
    LONG wanted[2] = {};
    for (std::int32_t k = 0; k < count; ++k) {
        const int input = infos[k].isInput != ASIOFalse ? 1 : 0;
        const LONG total = input ? totalInputs : totalOutputs;
        const std::int32_t channel = infos[k].channelNum;
        // The range test comes first because the channel indexes the array in the next test.
        if (channel < 0 || channel >= total || taken[input][channel] || ++wanted[input] > total)
            return ASE_InvalidParameter;
        taken[input][channel] = true;
    }

    // The lock has to be recursive: disposeBuffers, and stop inside it, take it again on this
    // thread.
    std::lock_guard guard(streamLock);
    // Buffers of an earlier call go first (this also stops a running stream).
    disposeBuffers();
    hostCallbacks = callbacks;
    activeInputCount = 0;
    activeOutputCount = 0;
    bufferSize = size;
    for (ULONG i = 0; i < interfaceCount; ++i)
        if (slots[i].isOpen && !KsSetDeviceBufferSize(i, static_cast<ULONG>(size)))
            return ASE_InvalidParameter;
    // Reads the size back, since an accepted set does not prove that the interface uses it. A
    // failed read is let pass; only a differing size refuses the call.
    for (ULONG i = 0; i < interfaceCount; ++i) {
        ULONG read = 0;
        if (slots[i].isOpen && KsGetDeviceBufferSize(i, &read) && read != static_cast<ULONG>(size))
            return ASE_InvalidParameter;
    }

    // For 256 frames a half is 1024 bytes, the block 2048, and the second half starts at offset
    // 1024.
    const size_t halfBytes = static_cast<size_t>(size) * sizeof(std::int32_t);
    bool allocationFailed = false;
    for (std::int32_t k = 0; k < count; ++k) {
        ASIOBufferInfo& info = infos[k];
        const bool input = info.isInput != ASIOFalse;
        // A reference, so the increment below advances the member count that disposeBuffers later
        // uses to find the blocks.
        LONG& active = input ? activeInputCount : activeOutputCount;
        (input ? activeInputs : activeOutputs)[active] = info.channelNum;
        void* block = AllocateChannelBlock(2 * halfBytes);
        (input ? inputBlocks : outputBlocks)[active] = block;
        // Counted even when the allocation failed: the entry then holds null, and the loop still
        // gives every remaining info defined pointers before disposeBuffers undoes it all.
        ++active;
        info.buffers[0] = block;
        info.buffers[1] = block ? static_cast<BYTE*>(block) + halfBytes : nullptr;
        allocationFailed = allocationFailed || !block;
    }
    if (allocationFailed) {
        disposeBuffers();
        return ASE_NoMemory;
    }

    asioTime.timeInfo.systemTime = {};
    asioTime.timeInfo.samplePosition = {};
    asioTime.timeCode.timeCodeSamples = {};
    pendingTimeFlags = 0;
    timeInfoRate = sampleRate;
    // The host is asked only if it supplied the time info callback; a null one leaves the mode
    // off, and the buffer-switch thread then calls plain bufferSwitch.
    timeInfoMode = callbacks->bufferSwitchTimeInfo &&
                   callbacks->asioMessage(kAsioSupportsTimeInfo, 0, nullptr, nullptr) != 0;
    if (timeInfoMode) {
        asioTime.timeInfo.speed = 1.0;
        asioTime.timeInfo.sampleRate = sampleRate;
        asioTime.timeInfo.flags = kSystemTimeValid | kSamplePositionValid | kSampleRateValid;
        asioTime.timeCode.speed = 1.0;
        asioTime.timeCode.flags = kTcValid | kTcRunning;
    }

    // The buffer lists, interface by interface through the driver-wide channel map.
    LONG inputBase = 0;
    LONG outputBase = 0;
    for (ULONG i = 0; i < interfaceCount; ++i) {
        InterfaceSlot& slot = slots[i];
        // A closed interface does not move the bases, so channel numbers run over the mapped
        // channels of open interfaces only.
        if (!slot.isOpen)
            continue;
        auto fill = [&](UaAsioBufferList& list, ULONG channels, LONG base, const LONG* activeList,
                        LONG activeCount, void* const* blocks) {
            // Clearing first leaves address 0 for each mapped channel the host did not activate.
            list = {};
            list.BytesPerHalf = static_cast<ULONG>(halfBytes);
            for (ULONG m = 0; m < channels; ++m)
                for (LONG a = 0; a < activeCount; ++a)
                    if (activeList[a] == base + static_cast<LONG>(m) && blocks[a]) {
                        const ULONG_PTR start = reinterpret_cast<ULONG_PTR>(blocks[a]);
                        // Channel m owns entries 2m and 2m + 1, one per half. With base 8, host
                        // channel 10 is m = 2 and fills entries 4 and 5.
                        list.Buffers[2 * m] = start;
                        list.Buffers[2 * m + 1] = start + halfBytes;
                    }
        };
        UaAsioBufferList list;
        fill(list, slot.mappedInputs, inputBase, activeInputs, activeInputCount, inputBlocks);
        KsSetAsioInputBuffers(i, &list);
        fill(list, slot.mappedOutputs, outputBase, activeOutputs, activeOutputCount, outputBlocks);
        KsSetAsioOutputBuffers(i, &list);
        inputBase += static_cast<LONG>(slot.mappedInputs);
        outputBase += static_cast<LONG>(slot.mappedOutputs);
    }
    return ASE_OK;
}
