// The IASIO methods that the object's construction, destruction and device events rely on.
#include "asio/common/asio/LumenoDriver.h"
#include "platform/win32/Events.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Waits.h"

#include <algorithm>
#include <cstring>

namespace {

// The clock source reported when the kernel driver gives no list.
constexpr char kFallbackClockName[] = "See Control Panel";

template <size_t N>
void CopyText(char (&destination)[N], const char* text) {
    std::strncpy(destination, text, N - 1);
    destination[N - 1] = '\0';
}

} // namespace

ASIOBool LumenoDriver::init(void*) {
    CopyText(errorMessage, kNoHardwareMessage);
    if (!interfacesFound)
        return ASIOFalse;
    bufferSize = maxBufferSize;
    running = false;
    timeInfoMode = false;
    errorMessage[0] = '\0';
    initialized = true;
    return ASIOTrue;
}

void LumenoDriver::getErrorMessage(char* text) {
    if (!text)
        return;
    // The message and its terminator: the caller's buffer may be no larger.
    const size_t length = strnlen(errorMessage, sizeof(errorMessage) - 1);
    std::memcpy(text, errorMessage, length);
    text[length] = '\0';
}

ASIOError LumenoDriver::getChannels(std::int32_t* inputs, std::int32_t* outputs) {
    if (inputs)
        *inputs = totalInputs;
    if (outputs)
        *outputs = totalOutputs;
    return ASE_OK;
}

ASIOError LumenoDriver::getSampleRate(ASIOSampleRate* rate) {
    if (!rate)
        return ASE_InvalidParameter;
    if (!slots[currentInterface].isOpen)
        return ASE_HWMalfunction;
    // The state and the entry it names agree when their generations do; a rate list that keeps
    // changing gives up after a bounded number of rounds.
    for (LONG round = 0; round < kMaxSampleRateRounds; ++round) {
        UaSampleRateState state{};
        UaSampleRateEntry entry{};
        if (!KsGetSampleRateState(currentInterface, &state) ||
            !KsGetSampleRateEntry(currentInterface, state.SelectedIndex, &entry))
            return ASE_NoClock;
        if (entry.Generation == state.Generation) {
            *rate = static_cast<double>(entry.Rate);
            return ASE_OK;
        }
    }
    return ASE_NoClock;
}

ASIOError LumenoDriver::getClockSources(ASIOClockSource* clocks, std::int32_t* count) {
    if (!clocks || !count)
        return ASE_InvalidParameter;
    UaClockSources read{};
    if (!KsGetAsioClockSources(currentInterface, &read)) {
        clocks[0] = ASIOClockSource{0, -1, -1, ASIOTrue, {}};
        CopyText(clocks[0].name, kFallbackClockName);
        *count = 1;
        return ASE_OK;
    }
    clockSources = read;
    clockSources.Count = std::min(clockSources.Count, UaMaxClockSources);
    const LONG reported = static_cast<LONG>(clockSources.Count);
    const LONG capacity = *count;
    *count = reported;
    for (LONG i = 0; i < reported && i < capacity; ++i) {
        const UaClockSourceEntry& source = clockSources.Entries[i];
        ASIOClockSource& clock = clocks[i];
        clock.index = static_cast<std::int32_t>(source.Index);
        clock.associatedChannel = static_cast<std::int32_t>(source.AssociatedChannel);
        clock.associatedGroup = static_cast<std::int32_t>(source.AssociatedGroup);
        clock.isCurrentSource = static_cast<ASIOBool>(source.IsCurrent);
        std::memcpy(clock.name, source.Name, sizeof(clock.name));
        clock.name[sizeof(clock.name) - 1] = '\0';
        if (source.IsCurrent != 0)
            currentClockSource = clock.index;
    }
    return ASE_OK;
}

ASIOError LumenoDriver::stop() {
    std::lock_guard guard(streamLock);
    running = false;
    const bool open = slots[currentInterface].isOpen;
    if (open)
        KsStopAsio(currentInterface);
    threadStop = true;
    if (halfEvents[0] && halfEvents[1]) {
        if (open)
            KsClearAsioEvents(currentInterface);
        SetEvent(halfEvents[0]);
        SetEvent(halfEvents[1]);
        EndBufferSwitchThread(kStopWaitMs);
    }
    return open ? ASE_OK : ASE_HWMalfunction;
}

bool LumenoDriver::EndBufferSwitchThread(DWORD wait) {
    if (bufferSwitchThread) {
        // A host that stops inside its own buffer switch: the thread ends once that returns.
        if (GetCurrentThreadId() == bufferSwitchThreadId.load())
            return false;
        // The thread waits on the events: they close only once it has ended.
        if (WaitForSingleObject(bufferSwitchThread, wait) != WAIT_OBJECT_0)
            return false;
        CloseHandle(bufferSwitchThread);
        bufferSwitchThread = nullptr;
        bufferSwitchThreadId = 0;
    }
    for (HANDLE& event : halfEvents) {
        if (event)
            CloseHandle(event);
        event = nullptr;
    }
    for (void* block : blocksLeftToTheThread)
        FreeChannelBlock(block);
    blocksLeftToTheThread.clear();
    return true;
}

ASIOError LumenoDriver::disposeBuffers() {
    std::lock_guard guard(streamLock);
    stop();
    const LONG inputs = activeInputCount;
    const LONG outputs = activeOutputCount;
    activeInputCount = 0;
    activeOutputCount = 0;
    for (ULONG i = 0; i < interfaceCount; ++i) {
        if (!slots[i].isOpen)
            continue;
        KsClearAsioInputBuffers(i);
        KsClearAsioOutputBuffers(i);
    }
    // A thread that stop could not end may still be inside the host's callback, writing into
    // the blocks: they go once it has ended.
    const bool threadLeft = bufferSwitchThread != nullptr;
    auto letGo = [&](void*& block) {
        if (threadLeft && block)
            blocksLeftToTheThread.push_back(block);
        else
            FreeChannelBlock(block);
        block = nullptr;
    };
    for (LONG k = 0; k < inputs; ++k)
        letGo(inputBlocks[k]);
    for (LONG k = 0; k < outputs; ++k)
        letGo(outputBlocks[k]);
    return ASE_OK;
}
