// The device's USB-MIDI endpoints. Bulk OUT transfers are logged with their time, each split
// into 4-byte event packets {cable, code index, three bytes} (a short tail reads as a packet
// padded with zeros); packets on the loopback cable come back on IN unchanged. IN transfers
// carry what a test injects, each injection in one transfer (split only when it exceeds the
// transfer), whole packets or not, or an error status for one transfer.
#pragma once

#include "sim/usb/UsbDevice.h"

#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace TavrinSim {

struct MidiPacket {
    UCHAR cable;
    UCHAR codeIndex;
    UCHAR bytes[3];
    bool operator==(const MidiPacket&) const = default;
};

struct MidiOutTransfer {
    LONGLONG time;
    ULONG frame;
    ULONG length; // bytes of the transfer
    std::vector<MidiPacket> packets;
};

class MidiPort {
public:
    explicit MidiPort(std::optional<UCHAR> loopbackCable) : loopbackCable_(loopbackCable) {}

    // A bulk OUT transfer from the host. True when loopback packets were queued for IN.
    bool Out(const UCHAR* data, ULONG length, const UsbSim::UsbBusTime& at);
    // The next IN transfer of up to `capacity` bytes; NoAnswer when there is nothing.
    UsbSim::UsbTransferResult In(UCHAR* data, ULONG capacity);

    void Inject(std::vector<UCHAR> bytes);
    void InjectError(USBD_STATUS status);

    std::vector<MidiOutTransfer> OutTransfers() const;
    // Every packet of every OUT transfer, in order.
    std::vector<MidiPacket> OutPackets() const;
    // Forgets the OUT transfers recorded so far.
    void ClearOut();

private:
    struct Item {
        std::vector<UCHAR> bytes;
        USBD_STATUS status = USBD_STATUS_SUCCESS;
        bool looped = false;
    };

    std::optional<UCHAR> loopbackCable_;
    mutable std::mutex lock_;
    std::vector<MidiOutTransfer> out_;
    std::deque<Item> in_;
};

} // namespace TavrinSim
