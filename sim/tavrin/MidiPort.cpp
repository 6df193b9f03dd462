/*
 * Logs bulk OUT transfers as event packets and serves IN transfers from a queue of items. Out adds
 * looped packets to that queue, Inject and InjectError add test data and errors, and In takes from
 * its front, so everything leaves in the order it was queued. One mutex guards both the log and
 * the queue.
 */
#include "sim/tavrin/MidiPort.h"

#include <algorithm>

namespace TavrinSim {

bool MidiPort::Out(const UCHAR* data, ULONG length, const UsbSim::UsbBusTime& at) {
    std::lock_guard guard(lock_);
    MidiOutTransfer transfer{at.time, at.frame, length, {}};
    // Rounded up so that a short tail counts: 5 bytes make 2 packets.
    transfer.packets.reserve((length + 3) / 4);
    bool looped = false;
    for (ULONG i = 0; i < length; i += 4) {
        UCHAR raw[4] = {};
        std::copy(data + i, data + std::min(length, i + 4), raw);
        transfer.packets.push_back({static_cast<UCHAR>(raw[0] >> 4),
                                    static_cast<UCHAR>(raw[0] & 0x0F),
                                    {raw[1], raw[2], raw[3]}});
        // Only a complete packet is looped back; a zero-padded tail is logged but not returned.
        if (loopbackCable_ && raw[0] >> 4 == *loopbackCable_ && i + 4 <= length) {
            // Looped packets join the last item only if it is looped too. After an injection or
            // error a new item starts, which keeps the order and leaves the injection in a
            // transfer of its own.
            if (in_.empty() || !in_.back().looped) {
                in_.push_back({{}, USBD_STATUS_SUCCESS, true});
            }
            in_.back().bytes.insert(in_.back().bytes.end(), raw, raw + 4);
            looped = true;
        }
    }
    out_.push_back(std::move(transfer));
    return looped;
}

UsbSim::UsbTransferResult MidiPort::In(UCHAR* data, ULONG capacity) {
    std::lock_guard guard(lock_);
    if (in_.empty()) {
        return {UsbSim::UsbAnswer::NoAnswer, USBD_STATUS_PENDING, 0};
    }
    Item& item = in_.front();
    // An error item carries no data and is removed at once, so it fails just one transfer.
    if (!USBD_SUCCESS(item.status)) {
        const USBD_STATUS status = item.status;
        in_.pop_front();
        return {UsbSim::UsbAnswer::Ack, status, 0};
    }
    // Looped packets go out whole; an injection as it was given.
    ULONG length = std::min<ULONG>(capacity, static_cast<ULONG>(item.bytes.size()));
    // With 12 looped bytes and a capacity of 10, 8 go now and 4 next time. A length below 4 is
    // left as it is, since rounding it down would send nothing.
    if (item.looped && length >= 4) {
        length -= length % 4;
    }
    std::copy(item.bytes.begin(), item.bytes.begin() + length, data);
    item.bytes.erase(item.bytes.begin(), item.bytes.begin() + length);
    // Also removes an empty injection, which has just gone out as a successful transfer of length
    // 0.
    if (item.bytes.empty()) {
        in_.pop_front();
    }
    return {UsbSim::UsbAnswer::Ack, USBD_STATUS_SUCCESS, length};
}

void MidiPort::Inject(std::vector<UCHAR> bytes) {
    std::lock_guard guard(lock_);
    in_.push_back({std::move(bytes), USBD_STATUS_SUCCESS, false});
}

void MidiPort::InjectError(USBD_STATUS status) {
    std::lock_guard guard(lock_);
    in_.push_back({{}, status, false});
}

std::vector<MidiOutTransfer> MidiPort::OutTransfers() const {
    std::lock_guard guard(lock_);
    // Returns a copy, which the caller can read while Out goes on logging.
    return out_;
}

void MidiPort::ClearOut() {
    std::lock_guard guard(lock_);
    out_ = {};
}

std::vector<MidiPacket> MidiPort::OutPackets() const {
    std::lock_guard guard(lock_);
    std::vector<MidiPacket> packets;
    for (const MidiOutTransfer& t : out_) {
        packets.insert(packets.end(), t.packets.begin(), t.packets.end());
    }
    return packets;
}

} // namespace TavrinSim
