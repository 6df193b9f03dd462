// Stand-ins for the owners of stream clients, as the pins and the ASIO channel drive them: a
// render pin that hands over numbered buffers one after the other, a capture pin that takes its
// client's filled buffers, and an ASIO channel that alternates halves. Their samples are functions
// of the running frame number, so a test can check what the device received.
#pragma once

#include "tests/driver/engine/EngineTestSupport.h"

#include <array>
#include <vector>

namespace EngineTest {

// Sample c of frame n of a render stream: small, distinct, never 0.
inline USHORT RenderSample(ULONG64 n, ULONG c) {
    return static_cast<USHORT>(1 + (n * 4 + c) % 30011);
}

// A render pin with `channels` interleaved 16-bit channels from `firstChannel`. Feed queues
// buffers until one has to wait; with `feeding`, every buffer written queues the next.
class RenderPinStandIn final : public RecordingClientListener {
public:
    RenderPinStandIn(AudioClientManager& manager, ULONG frames, ULONG channels = 4,
                     ULONG firstChannel = 0)
        : manager(manager), frames(frames), channels(channels), firstChannel(firstChannel) {
        for (auto& buffer : buffers)
            buffer.resize(size_t{frames} * channels * 2);
        onPeriod = [this](StreamClient*) {
            if (feeding)
                Feed();
        };
    }
    ~RenderPinStandIn() { Close(); }

    HRESULT Open() {
        client = manager.CreatePinClient(this);
        if (client == nullptr)
            return E_OUTOFMEMORY;
        StreamConfig config;
        manager.GetStreamConfig(&config);
        return client->Configure(config, frames, 2, channels, firstChannel);
    }
    void Close() {
        manager.RemovePinClient(client);
        client = nullptr;
    }

    // Hands over the next buffer.
    HRESULT QueueNext() {
        std::vector<BYTE>& buffer = buffers[slot];
        for (ULONG f = 0; f < frames; ++f)
            for (ULONG c = 0; c < channels; ++c) {
                const USHORT v = RenderSample(queuedFrames + f, c);
                buffer[(f * channels + c) * 2] = static_cast<BYTE>(v);
                buffer[(f * channels + c) * 2 + 1] = static_cast<BYTE>(v >> 8);
            }
        pointers[slot] = buffer.data();
        HRESULT status = client->SetBuffer(&pointers[slot], frames);
        if (status < 0)
            return status;
        status = manager.QueueRenderBuffer(client);
        queuedFrames += frames;
        slot = (slot + 1) % buffers.size();
        return status;
    }
    void Feed() {
        while (QueueNext() != E_PENDING && !client->IsBusy()) {
        }
    }

    AudioClientManager& manager;
    PinStreamClient* client = nullptr;
    ULONG frames;
    ULONG channels;
    ULONG firstChannel;
    bool feeding = false;
    ULONG64 queuedFrames = 0;

private:
    std::array<std::vector<BYTE>, 4> buffers;
    std::array<void*, 4> pointers = {};
    size_t slot = 0;
};

// A capture pin whose client delivers `channels` 32-bit channels in buffers of `frames` frames;
// with `takeBuffers`, every filled buffer is kept and a fresh one handed over.
class CapturePinStandIn final : public RecordingClientListener {
public:
    CapturePinStandIn(AudioClientManager& manager, ULONG frames, ULONG channels = 2,
                      ULONG firstChannel = 0)
        : manager(manager), frames(frames), channels(channels), firstChannel(firstChannel) {
        onPeriod = [this](StreamClient*) {
            if (takeBuffers)
                HandOver();
        };
    }
    ~CapturePinStandIn() { Close(); }

    HRESULT Open() {
        client = manager.CreateRingClient(this);
        if (client == nullptr)
            return E_OUTOFMEMORY;
        StreamConfig config;
        manager.GetStreamConfig(&config);
        return client->Configure(config, frames, 4, channels, firstChannel, 0, 0);
    }
    void Close() {
        manager.RemoveRingClient(client);
        client = nullptr;
    }
    // The first target, then running.
    HRESULT Start() {
        HandOver();
        return manager.SetClientRunning(client, true);
    }
    // A fresh buffer as the client's next target.
    HRESULT HandOver() {
        if (filled.size() >= MaxBuffers) // keep memory bounded in long runs
            filled.erase(filled.begin());
        filled.emplace_back(size_t{frames} * channels * 4, 0xEE);
        current = filled.back().data();
        return client->SetTransferBuffer(&current, 0);
    }

    static constexpr size_t MaxBuffers = 64;
    AudioClientManager& manager;
    RingStreamClient* client = nullptr;
    ULONG frames;
    ULONG channels;
    ULONG firstChannel;
    bool takeBuffers = true;
    std::vector<std::vector<BYTE>> filled; // every target handed over, the current one last

private:
    void* current = nullptr;
};

// An ASIO channel over `halfFrames`-frame halves of one mono 32-bit buffer per host playback
// channel (and no inputs: the product has none). Each completed capture half hands over the next
// output half, unless `skip` names it.
class AsioChannelStandIn : public RecordingClientListener {
public:
    AsioChannelStandIn(AudioClientManager& manager, ULONG halfFrames, ULONG outputs)
        : manager(manager), halfFrames(halfFrames), outputs(outputs) {
        onPeriod = [this](StreamClient*) { NextHalf(); };
    }
    ~AsioChannelStandIn() { Close(); }

    HRESULT Open() {
        client = manager.CreateAsioClient(this);
        if (client == nullptr)
            return E_OUTOFMEMORY;
        StreamConfig config;
        manager.GetStreamConfig(&config);
        return client->ConfigureChecked(config, halfFrames, 4, 0, 0, 0, 0);
    }
    void Close() {
        manager.RemoveAsioClient(client);
        client = nullptr;
    }
    HRESULT Start() {
        NextHalf();
        return manager.SetClientRunning(client, true);
    }

    // Output half k carries render samples from frame k x halfFrames, left-aligned in 32 bits.
    void NextHalf() {
        const ULONG k = halves++;
        std::vector<std::vector<BYTE>>& half = output[k % 2];
        half.assign(outputs, std::vector<BYTE>(size_t{halfFrames} * 4));
        for (ULONG c = 0; c < outputs; ++c) {
            for (ULONG f = 0; f < halfFrames; ++f) {
                const USHORT v = RenderSample(ULONG64{k} * halfFrames + f, c);
                half[c][f * 4 + 2] = static_cast<BYTE>(v);
                half[c][f * 4 + 3] = static_cast<BYTE>(v >> 8);
            }
            pointers[k % 2][c] = half[c].data();
        }
        if (k < skip.size() && skip[k])
            client->ClearPending();
        else
            client->SetPendingBuffer(pointers[k % 2].data());
        client->SetTransferBuffer(nullptr, 0);
    }

    AudioClientManager& manager;
    AsioStreamClient* client = nullptr;
    ULONG halfFrames;
    ULONG outputs;
    ULONG halves = 0;
    std::vector<bool> skip;

private:
    std::array<std::vector<std::vector<BYTE>>, 2> output;
    std::array<std::array<void*, 32>, 2> pointers = {};
};

} // namespace EngineTest
