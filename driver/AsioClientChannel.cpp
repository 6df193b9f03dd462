#include "driver/AsioClientChannel.h"

#include "driver/KsDeviceContext.h"

std::atomic<ULONG> AsioClientChannel::globalBufferSize{DefaultBufferSize};
std::atomic<ULONG> AsioClientChannel::globalSampleRate{DefaultSampleRate};

void AsioClientChannel::ResetGlobals() {
    globalBufferSize.store(DefaultBufferSize, std::memory_order_relaxed);
    globalSampleRate.store(DefaultSampleRate, std::memory_order_relaxed);
}

AsioClientChannel::AsioClientChannel(KsDeviceContext* context) : context(context) {}

AsioClientChannel::~AsioClientChannel() {
    if (context != nullptr)
        context->RaiseDeviceEvent();
}

bool AsioClientChannel::IsRunning() {
    return client != nullptr && client->IsRunning();
}

ULONG AsioClientChannel::GetBufferSize() {
    const ULONG own = bufferSize.load();
    return owner == nullptr || own == 0 ? GlobalBufferSize() : own;
}

ULONG AsioClientChannel::NearestBufferSize(ULONG frames) {
    if (context == nullptr || !context->IsDeviceStarted())
        return 0;
    if (IsRunning())
        return bufferSize.load();
    StreamConfig snapshot;
    ULONG rateIndex = 0;
    if (!context->ConfigSnapshot(&snapshot, &rateIndex) || snapshot.periodFrames == nullptr ||
        rateIndex >= snapshot.rateCount)
        return 0;
    const ULONG minimum = snapshot.periodFrames[rateIndex];
    ULONG maximum = snapshot.maxPeriodFrames;
    if (client != nullptr && mappedFrames < maximum)
        maximum = mappedFrames;
    const ULONG granularity = context->Device()->GetBufferGranularity(rateIndex);
    if (minimum > maximum)
        return 0;
    if (frames <= minimum)
        return minimum;
    if (frames >= maximum)
        return maximum;
    // The candidates: the minimum, then steps of the granularity (or doublings without one), up
    // to the maximum.
    ULONG64 previous = minimum;
    for (;;) {
        const ULONG64 candidate = granularity >= 1 ? previous + granularity : previous * 2;
        if (candidate > maximum || candidate <= previous)
            return 0;
        if (candidate == frames)
            return frames;
        if (candidate > frames)
            return static_cast<ULONG>(candidate - frames <= frames - previous ? candidate
                                                                              : previous);
        previous = candidate;
    }
}

bool AsioClientChannel::IsLegalBufferSize(ULONG frames) {
    return NearestBufferSize(frames) == frames;
}

NTSTATUS AsioClientChannel::SetBufferSize(ULONG frames) {
    if (!IsLegalBufferSize(frames))
        return STATUS_UNSUCCESSFUL;
    if (owner == nullptr) {
        if (globalBufferSize.exchange(frames) == frames)
            return STATUS_SUCCESS;
        context->SetAsioStatusBits(StatusBufferSizeChanged);
    } else if (bufferSize.load() == frames) {
        return STATUS_SUCCESS;
    }
    bufferSize.store(frames);
    ComputeSubPeriods();
    context->RaiseDeviceEvent();
    return STATUS_SUCCESS;
}

void AsioClientChannel::OnSampleRateChanged(ULONG rate) {
    globalSampleRate.store(rate, std::memory_order_relaxed);
    if (IsRunning() || IsLegalBufferSize(bufferSize.load()))
        return;
    const ULONG global = GlobalBufferSize();
    SetBufferSize(IsLegalBufferSize(global) ? global : NearestBufferSize(bufferSize.load()));
}

void AsioClientChannel::ComputeSubPeriods() {
    const ULONG limit = config.minLeadFrames;
    ULONG factor = 1;
    if (limit != 0) {
        for (ULONG frames = bufferSize.load(); frames > limit; frames /= 2)
            factor *= 2;
    }
    subFactor = factor;
    subFrames = mappedFrames / factor;
}
