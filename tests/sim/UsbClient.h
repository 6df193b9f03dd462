// A client of the simulated bus, as a driver would be: it builds and sends the URBs of
// configuration and streaming to a Tavrin's PDO on the stepped clock, and keeps the pipes the
// selections gave.
#pragma once

#include "platform/usb/Usbd.h"
#include "sim/tavrin/TavrinDevice.h"
#include "tests/sim/UrbCall.h"

#include <chrono>
#include <cstring>
#include <map>
#include <memory>

namespace UsbTest {

class UsbClient {
public:
    // Runs the bus until the call completes (at most `frames` frames).
    // Stepped: at most `frames` frames. Real time: as long as a loaded machine may take, since a
    // call given up while still pending would leave the bus with a URB that is about to go away.
    static bool RunUntilDone(UrbCall& call, int frames = 20) {
        const bool realTime = NtSim::GetClockMode() == NtSim::ClockMode::RealTime;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (int i = 0; !call.completed; ++i) {
            if (realTime ? std::chrono::steady_clock::now() >= deadline : i >= frames) {
                break;
            }
            NtSim::Advance(std::chrono::milliseconds(1));
        }
        return call.completed;
    }

    // SELECT_CONFIGURATION of configuration 1, every interface at setting 0; the pipe handles by
    // endpoint address.
    std::map<UCHAR, USBD_PIPE_HANDLE> SelectConfiguration() {
        config_ = device->Descriptors().configurations[0];
        auto* cd = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(config_.data());
        std::vector<USBD_INTERFACE_LIST_ENTRY> list;
        for (LONG number = 0; number < cd->bNumInterfaces; ++number) {
            list.push_back(
                {USBD_ParseConfigurationDescriptorEx(cd, cd, number, 0, -1, -1, -1), nullptr});
        }
        list.push_back({nullptr, nullptr});
        PURB made = USBD_CreateConfigurationRequestEx(cd, list.data());
        UrbCall call(made->UrbHeader.Length);
        std::memcpy(call.Urb(), made, made->UrbHeader.Length);
        ExFreePool(made);
        call.Send(pdo);
        std::map<UCHAR, USBD_PIPE_HANDLE> pipes;
        if (!RunUntilDone(call) || call.status != STATUS_SUCCESS) {
            return pipes;
        }
        configurationHandle = call.Urb()->UrbSelectConfiguration.ConfigurationHandle;
        auto* record = reinterpret_cast<UCHAR*>(&call.Urb()->UrbSelectConfiguration.Interface);
        for (LONG i = 0; i < cd->bNumInterfaces; ++i) {
            auto* info = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(record);
            for (ULONG p = 0; p < info->NumberOfPipes; ++p) {
                pipes[info->Pipes[p].EndpointAddress] = info->Pipes[p].PipeHandle;
                pipeInfo[info->Pipes[p].EndpointAddress] = info->Pipes[p];
            }
            record += info->Length;
        }
        return pipes;
    }

    // A SELECT_INTERFACE sized for `pipesRoom` pipes; completed or not within 20 frames.
    std::unique_ptr<UrbCall> SelectInterface(UCHAR number, UCHAR setting, ULONG pipesRoom) {
        auto call = std::make_unique<UrbCall>(GET_SELECT_INTERFACE_REQUEST_SIZE(pipesRoom));
        _URB_SELECT_INTERFACE& s = call->Urb()->UrbSelectInterface;
        s.Hdr.Function = URB_FUNCTION_SELECT_INTERFACE;
        s.ConfigurationHandle = configurationHandle;
        s.Interface.Length = static_cast<USHORT>(GET_USBD_INTERFACE_SIZE(pipesRoom));
        s.Interface.InterfaceNumber = number;
        s.Interface.AlternateSetting = setting;
        for (ULONG p = 0; p < pipesRoom; ++p) {
            s.Interface.Pipes[p].MaximumTransferSize = MAXULONG;
        }
        call->Send(pdo);
        RunUntilDone(*call);
        if (call->status == STATUS_SUCCESS) {
            for (ULONG p = 0; p < s.Interface.NumberOfPipes; ++p) {
                pipeInfo[s.Interface.Pipes[p].EndpointAddress] = s.Interface.Pipes[p];
            }
        }
        return call;
    }

    // The product's streaming setup: configuration, then setting 1 of interface 1.
    bool StartStreamingSetup() {
        return !SelectConfiguration().empty() && SelectInterface(1, 1, 2)->status == STATUS_SUCCESS;
    }

    // An isochronous URB of `packets` packets on the pipe of `endpoint`.
    std::unique_ptr<UrbCall> IsoUrb(UCHAR endpoint, ULONG packets, std::vector<UCHAR>& buffer,
                                    ULONG packetBytes) {
        auto call = std::make_unique<UrbCall>(GET_ISO_URB_SIZE(packets));
        _URB_ISOCH_TRANSFER& iso = call->Iso();
        iso.Hdr.Function = URB_FUNCTION_ISOCH_TRANSFER;
        iso.PipeHandle = pipeInfo.at(endpoint).PipeHandle;
        iso.TransferFlags = USB_ENDPOINT_DIRECTION_IN(endpoint) ? USBD_TRANSFER_DIRECTION_IN : 0;
        buffer.resize(packets * packetBytes);
        iso.TransferBuffer = buffer.data();
        iso.TransferBufferLength = static_cast<ULONG>(buffer.size());
        iso.NumberOfPackets = packets;
        for (ULONG k = 0; k < packets; ++k) {
            iso.IsoPacket[k].Offset = k * packetBytes;
        }
        return call;
    }

    std::unique_ptr<UrbCall> BulkUrb(UCHAR endpoint, std::vector<UCHAR>& buffer) {
        auto call = std::make_unique<UrbCall>(sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER));
        _URB_BULK_OR_INTERRUPT_TRANSFER& b = call->Urb()->UrbBulkOrInterruptTransfer;
        b.Hdr.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
        b.PipeHandle = pipeInfo.at(endpoint).PipeHandle;
        b.TransferFlags = USB_ENDPOINT_DIRECTION_IN(endpoint)
                              ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK
                              : 0;
        b.TransferBuffer = buffer.data();
        b.TransferBufferLength = static_cast<ULONG>(buffer.size());
        return call;
    }

    std::unique_ptr<UrbCall> ClassUrb(USHORT function, bool in, UCHAR request, USHORT value,
                                      USHORT index, std::vector<UCHAR>& buffer) {
        auto call = std::make_unique<UrbCall>(sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST));
        _URB_CONTROL_VENDOR_OR_CLASS_REQUEST& c = call->Urb()->UrbControlVendorClassRequest;
        c.Hdr.Function = function;
        c.TransferFlags = in ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK : 0;
        c.TransferBuffer = buffer.data();
        c.TransferBufferLength = static_cast<ULONG>(buffer.size());
        c.Request = request;
        c.Value = value;
        c.Index = index;
        return call;
    }

    std::unique_ptr<UrbCall> PipeUrb(USHORT function, UCHAR endpoint) {
        auto call = std::make_unique<UrbCall>(sizeof(_URB_PIPE_REQUEST));
        call->Urb()->UrbPipeRequest.Hdr.Function = function;
        call->Urb()->UrbPipeRequest.PipeHandle = pipeInfo.at(endpoint).PipeHandle;
        return call;
    }

    ULONG CurrentFrame() {
        UrbCall call(sizeof(_URB_GET_CURRENT_FRAME_NUMBER));
        call.Urb()->UrbHeader.Function = URB_FUNCTION_GET_CURRENT_FRAME_NUMBER;
        call.Send(pdo);
        return call.Urb()->UrbGetCurrentFrameNumber.FrameNumber;
    }

    std::shared_ptr<TavrinSim::TavrinDevice> device;
    PDEVICE_OBJECT pdo = nullptr;
    USBD_CONFIGURATION_HANDLE configurationHandle = nullptr;
    std::map<UCHAR, USBD_PIPE_INFORMATION> pipeInfo;

private:
    std::vector<UCHAR> config_;
};

} // namespace UsbTest
