// URB submission: each URB is checked against the size its content calls for and against the
// bus's pipes before anything is scheduled or written; a malformed one completes at once with its
// error. Control requests run on the default pipe as the port's timing says.
#include "sim/usb/UsbBusImpl.h"

#include <algorithm>

namespace UsbSim {

namespace {} // namespace

// Steps through the descriptors by their own length bytes, keeps the interface descriptor that
// matches both numbers and gathers the endpoint descriptors that follow it. The result points into
// bytes, so it holds only while that vector lives unchanged. No match gives an empty optional.
std::optional<SettingInfo> FindSetting(const std::vector<UCHAR>& bytes, UCHAR number,
                                       UCHAR setting) {
    std::optional<SettingInfo> found;
    // The walk stops at the smaller of the bytes held and the total length stated at offset 2:
    // with 100 bytes held and 60 stated, at 60. Fewer than 4 bytes cannot state a length and give
    // 0, so nothing is walked.
    const size_t total =
        std::min<size_t>(bytes.size(), bytes.size() >= 4 ? UsbReadLe16(&bytes[2]) : 0);
    // A descriptor must cover at least its length and type bytes and end within the total. A
    // length of 0 would otherwise keep the walk in place forever.
    for (size_t at = 0; at + 2 <= total && bytes[at] >= 2 && at + bytes[at] <= total;
         at += bytes[at]) {
        const UCHAR type = bytes[at + 1];
        if (type == USB_INTERFACE_DESCRIPTOR_TYPE &&
            bytes[at] >= sizeof(USB_INTERFACE_DESCRIPTOR)) {
            // The next interface descriptor ends the setting. Asked for interface 1, setting 0,
            // the walk stops at the descriptor of setting 1, so that endpoints of the two are not
            // mixed.
            if (found) {
                break;
            }
            const auto* d = reinterpret_cast<const USB_INTERFACE_DESCRIPTOR*>(&bytes[at]);
            if (d->bInterfaceNumber == number && d->bAlternateSetting == setting) {
                found = SettingInfo{d, {}};
            }
        } else if (found && type == USB_ENDPOINT_DESCRIPTOR_TYPE &&
                   bytes[at] >= sizeof(USB_ENDPOINT_DESCRIPTOR)) {
            // Endpoint descriptors longer than the struct, as USB audio has them, pass the size
            // test as well; descriptors of other types in between are stepped over.
            found->endpoints.push_back(
                reinterpret_cast<const USB_ENDPOINT_DESCRIPTOR*>(&bytes[at]));
        }
    }
    return found;
}

namespace {

// The bus time of a control request: the time is now itself, not the start of the frame, while the
// interval is the first of the current frame. Frame 12 gives interval 96 at high speed and 12
// otherwise.
UsbBusTime TimeAt(const UsbBus::Impl& bus, const BusPort& port, LONGLONG now) {
    UsbBusTime at;
    const ULONG64 frame = bus.AbsoluteFrame(now);
    at.frame = bus.FrameNumber(frame);
    at.interval = port.highSpeed ? frame * 8 : frame;
    at.time = now;
    return at;
}

// The plain pointer wins over the MDL. Null comes back when the URB has neither, or when the MDL
// cannot be mapped, so a caller that needs bytes has to test for it.
PVOID BufferOf(PVOID buffer, PMDL mdl) {
    return buffer != nullptr || mdl == nullptr
               ? buffer
               : MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority);
}

} // namespace

// Adds one pipe to the port for each endpoint of the setting and writes the same handles and sizes
// into the caller's record. The pipes of the interface's former setting must be closed first,
// since this only adds.
void UsbBus::Impl::OpenSettingLocked(BusPort& port, USBD_INTERFACE_INFORMATION& info,
                                     const SettingInfo& setting) {
    info.Class = setting.interface->bInterfaceClass;
    info.SubClass = setting.interface->bInterfaceSubClass;
    info.Protocol = setting.interface->bInterfaceProtocol;
    info.InterfaceHandle = reinterpret_cast<USBD_INTERFACE_HANDLE>(NewHandle());
    info.NumberOfPipes = static_cast<ULONG>(setting.endpoints.size());
    for (size_t e = 0; e < setting.endpoints.size(); ++e) {
        const USB_ENDPOINT_DESCRIPTOR& ep = *setting.endpoints[e];
        // The handle counter only moves forward and gives no 0, which stands for the default
        // control pipe. A handle from before a new selection is therefore not found among the
        // port's pipes, rather than naming a different pipe.
        const ULONG64 handle = NewHandle();
        const auto type = static_cast<UCHAR>(ep.bmAttributes & USB_ENDPOINT_TYPE_MASK);
        port.pipes[handle] = BusPipe{
            ep.bEndpointAddress,  type,        UsbMaxPacketBytes(ep.wMaxPacketSize), ep.bInterval,
            info.InterfaceNumber, std::nullopt};
        // Pipes runs on past the struct's declared end, into the room that the record's Length
        // provides; Submit has compared that Length with the endpoint count.
        USBD_PIPE_INFORMATION& pipe = info.Pipes[e];
        pipe.MaximumPacketSize = UsbMaxPacketBytes(ep.wMaxPacketSize);
        pipe.EndpointAddress = ep.bEndpointAddress;
        pipe.Interval = ep.bInterval;
        pipe.PipeType = static_cast<USBD_PIPE_TYPE>(type);
        pipe.PipeHandle = reinterpret_cast<USBD_PIPE_HANDLE>(handle);
        pipe.PipeFlags = 0;
    }
}

BusRequest* UsbBus::Impl::NewRequestLocked(PIRP irp, PURB urb, RequestKind kind) {
    if (spareRequests_.empty()) {
        return new BusRequest{irp, urb, kind};
    }
    // Assigning a fresh BusRequest puts the flags, the due time and the isochronous counters back
    // to their defaults, so nothing of the record's former URB carries over.
    BusRequest* r = spareRequests_.back();
    spareRequests_.pop_back();
    *r = BusRequest{irp, urb, kind};
    return r;
}

// Belongs at the end of a pass under the lock. Until then a finished record must keep its flags,
// because RunPortLocked still meets it in its copy of the port's requests and skips it by them; a
// record reused too early would look live there.
void UsbBus::Impl::ReapLocked() {
    spareRequests_.insert(spareRequests_.end(), retired_.begin(), retired_.end());
    retired_.clear();
}

// Takes the request off the port and queues its IRP in done; the IRP itself is completed by
// Complete after the lock is released. A request already finished, or owned by its cancel routine,
// is left as it is, so callers need not check first.
void UsbBus::Impl::CompleteLocked(BusPort& port, BusRequest* request, USBD_STATUS urbStatus,
                                  NTSTATUS irpStatus, std::vector<Completion>& done) {
    if (request->finished || request->cancelling) {
        return;
    }
    // Clearing the cancel routine decides who completes the IRP. Getting the routine back means
    // the bus still owns it; null means that a cancel has already taken the routine, and
    // completing here as well would complete the IRP twice. The request then stays in the port's
    // list, where CancelRoutine looks for it.
    if (request->cancelable && IoSetCancelRoutine(request->irp, nullptr) == nullptr) {
        request->cancelling = true; // the cancel routine is on its way and completes it
        return;
    }
    request->urb->UrbHeader.Status = urbStatus;
    request->finished = true;
    std::erase(port.requests, request);
    retired_.push_back(request);
    // Reads the pipe of an isochronous request, which is why ClosePipesLocked ends a pipe's
    // requests before it erases the pipe.
    const bool together = port.timing.isoInCompletionsTogether &&
                          request->kind == RequestKind::Iso &&
                          USB_ENDPOINT_DIRECTION_IN(port.pipes.at(request->pipe).endpoint);
    // Only a request that went through PendLocked holds a PDO reference to drop. One finished
    // inside the submitting call passes null.
    done.push_back({request->irp, irpStatus, request->referenced ? port.pdo : nullptr, together});
}

// Without a pipe this ends the port's requests of every kind, control requests included; with one,
// just those on that handle.
void UsbBus::Impl::EndRequestsLocked(BusPort& port, std::optional<ULONG64> pipe,
                                     USBD_STATUS urbStatus, NTSTATUS irpStatus,
                                     std::vector<Completion>& done) {
    // A copy, because CompleteLocked erases from port.requests while the loop runs.
    const std::vector<BusRequest*> requests = port.requests;
    for (BusRequest* r : requests) {
        if (!pipe || r->pipe == *pipe) {
            CompleteLocked(port, r, urbStatus, irpStatus, done);
        }
    }
}

// Closes the pipes of one interface, or of the whole port when no interface is given. Control
// requests carry pipe 0, which is no key in the map, so the select request that causes the closing
// does not cancel itself.
void UsbBus::Impl::ClosePipesLocked(BusPort& port, std::optional<UCHAR> interfaceNumber,
                                    std::vector<Completion>& done) {
    for (auto it = port.pipes.begin(); it != port.pipes.end();) {
        if (!interfaceNumber || it->second.interfaceNumber == *interfaceNumber) {
            EndRequestsLocked(port, it->first, USBD_STATUS_CANCELED, STATUS_CANCELLED, done);
            it = port.pipes.erase(it);
        } else {
            ++it;
        }
    }
}

// Hands the request over to the schedule and to cancellation. It must already be in port.requests,
// since a cancel finds it there by its IRP. The cancel routine may start as soon as it is set, but
// it waits for the bus lock before it looks at the request.
void UsbBus::Impl::PendLocked(BusPort& port, BusRequest* request, std::vector<Completion>& done) {
    // The PDO stays until the completion has run, even when it is removed meanwhile: a completion
    // routine may send to it again.
    ObReferenceObject(port.pdo);
    request->referenced = true;
    // Goes with the STATUS_PENDING that Submit returns for this IRP, also when the cancel check
    // below finishes it before Submit returns.
    IoMarkIrpPending(request->irp);
    request->cancelable = true;
    IoSetCancelRoutine(request->irp, CancelRoutine);
    // A cancel on another thread may be setting the flag right now.
    if (__atomic_load_n(&request->irp->Cancel, __ATOMIC_ACQUIRE) &&
        IoSetCancelRoutine(request->irp, nullptr) != nullptr) {
        // The routine was taken back before the cancel could use it, so the bus completes the IRP
        // here. With cancelable still set, CompleteLocked would clear the routine a second time,
        // get null and leave the request to a cancel routine that will not come. If the exchange
        // above gives null instead, CancelRoutine is on its way and does the work.
        request->cancelable = false;
        CompleteLocked(port, request, USBD_STATUS_CANCELED, STATUS_CANCELLED, done);
    }
}

// Completes a cancelled request, whether it was still waiting or CompleteLocked had already left
// it to this routine. In the second case the URB gets the cancelled status, not the one that
// CompleteLocked was called with.
void UsbBus::Impl::CancelRoutine(PDEVICE_OBJECT device, PIRP irp) {
    // The I/O manager calls a cancel routine with the cancel spin lock held, and the routine has
    // to release it. That comes before the bus lock, a mutex that may have to wait.
    IoReleaseCancelSpinLock(irp->CancelIrql);
    auto& extension = *static_cast<BusExtension*>(device->DeviceExtension);
    Impl& bus = *extension.bus;
    std::vector<Completion> done;
    {
        std::lock_guard guard(bus.lock_);
        BusPort& port = *extension.port;
        auto it = std::find_if(port.requests.begin(), port.requests.end(),
                               [irp](const BusRequest* r) { return r->irp == irp; });
        if (it != port.requests.end()) {
            BusRequest* r = *it;
            // Both flags go first: cancelling would make CompleteLocked return at once, and
            // cancelable would make it ask again for a cancel routine that is already gone.
            r->cancelable = false;
            r->cancelling = false;
            bus.CompleteLocked(port, r, USBD_STATUS_CANCELED, STATUS_CANCELLED, done);
        }
        bus.ReapLocked();
    }
    Complete(done);
}

// Builds the setup packet from the URB, lets the device answer and turns the answer into the URB's
// results. False means the request is marked waiting, and the frame schedule passes over it from
// then on. True means the device answered, even if a cancel under way is left to complete the IRP.
bool UsbBus::Impl::RunControlLocked(BusPort& port, BusRequest& request,
                                    std::vector<Completion>& done) {
    URB& urb = *request.urb;
    const UsbBusTime at = TimeAt(*this, port, Now());
    UsbDevice& device = *port.device;
    auto finish = [&](const UsbControlResult& result, auto onAck) {
        if (result.answer == UsbAnswer::NoAnswer) {
            request.waiting = true;
            return false;
        }
        if (result.answer == UsbAnswer::Stall) {
            CompleteLocked(port, &request, USBD_STATUS_STALL_PID, STATUS_UNSUCCESSFUL, done);
            return true;
        }
        // onAck runs only on an acknowledged request and before its completion is queued. A stall
        // thus leaves configuration, settings and pipes as they were, and whatever onAck cancels
        // stands in done ahead of the request itself.
        const USBD_STATUS status = onAck(result);
        CompleteLocked(port, &request, status,
                       USBD_SUCCESS(status) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL, done);
        return true;
    };

    switch (urb.UrbHeader.Function) {
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE:
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE:
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT: {
        _URB_CONTROL_DESCRIPTOR_REQUEST& d = urb.UrbControlDescriptorRequest;
        const UCHAR recipient =
            urb.UrbHeader.Function == URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE ? BMREQUEST_TO_DEVICE
            : urb.UrbHeader.Function == URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE
                ? BMREQUEST_TO_INTERFACE
                : BMREQUEST_TO_ENDPOINT;
        // The setup value holds the type in its high byte and the index in its low byte: type 2
        // with index 0 gives 0x0200. The length fits 16 bits because Submit refuses more than
        // MAXUSHORT.
        const UsbSetup setup{static_cast<UCHAR>(BMREQUEST_DEVICE_TO_HOST | recipient),
                             USB_REQUEST_GET_DESCRIPTOR,
                             static_cast<USHORT>(d.DescriptorType << 8 | d.Index), d.LanguageId,
                             static_cast<USHORT>(d.TransferBufferLength)};
        auto* buffer = static_cast<UCHAR*>(BufferOf(d.TransferBuffer, d.TransferBufferMDL));
        return finish(device.Control(setup, buffer, at), [&](const UsbControlResult& r) {
            // A descriptor shorter than asked for is a success here, whatever the transfer flags
            // say; the caller learns the size from the length. The minimum keeps a device from
            // reporting more than the buffer holds.
            d.TransferBufferLength = std::min(r.length, d.TransferBufferLength);
            return USBD_STATUS_SUCCESS;
        });
    }
    case URB_FUNCTION_CLASS_INTERFACE:
    case URB_FUNCTION_CLASS_ENDPOINT: {
        _URB_CONTROL_VENDOR_OR_CLASS_REQUEST& c = urb.UrbControlVendorClassRequest;
        // The function code gives the recipient, but the direction comes from the transfer flags
        // alone.
        const bool in = (c.TransferFlags & USBD_TRANSFER_DIRECTION_IN) != 0;
        const UCHAR recipient = urb.UrbHeader.Function == URB_FUNCTION_CLASS_INTERFACE
                                    ? BMREQUEST_TO_INTERFACE
                                    : BMREQUEST_TO_ENDPOINT;
        const UsbSetup setup{
            static_cast<UCHAR>((in ? BMREQUEST_DEVICE_TO_HOST : 0) | BMREQUEST_CLASS | recipient),
            c.Request, c.Value, c.Index, static_cast<USHORT>(c.TransferBufferLength)};
        auto* buffer = static_cast<UCHAR*>(BufferOf(c.TransferBuffer, c.TransferBufferMDL));
        return finish(device.Control(setup, buffer, at), [&](const UsbControlResult& r) {
            if (!in) {
                return USBD_STATUS_SUCCESS;
            }
            const ULONG asked = c.TransferBufferLength;
            // The real length is written even when the short answer counts as an error. With 4
            // bytes asked and 2 returned, the URB says 2; without USBD_SHORT_TRANSFER_OK it also
            // fails with a short transfer, and the IRP with STATUS_UNSUCCESSFUL.
            c.TransferBufferLength = std::min(r.length, asked);
            return r.length < asked && (c.TransferFlags & USBD_SHORT_TRANSFER_OK) == 0
                       ? USBD_STATUS_ERROR_SHORT_TRANSFER
                       : USBD_STATUS_SUCCESS;
        });
    }
    case URB_FUNCTION_SELECT_CONFIGURATION: {
        _URB_SELECT_CONFIGURATION& s = urb.UrbSelectConfiguration;
        // A URB without a descriptor selects configuration 0, which unconfigures the device: the
        // pipes are closed and no new ones opened.
        const UCHAR value =
            s.ConfigurationDescriptor ? s.ConfigurationDescriptor->bConfigurationValue : 0;
        const UsbSetup setup{0x00, USB_REQUEST_SET_CONFIGURATION, value, 0, 0};
        return finish(device.Control(setup, nullptr, at), [&](const UsbControlResult&) {
            ClosePipesLocked(port, std::nullopt, done);
            port.settings.clear();
            port.configurationHandle = 0;
            s.ConfigurationHandle = nullptr;
            if (value == 0) {
                return USBD_STATUS_SUCCESS;
            }
            // Only the configuration value is taken from the caller's descriptor; interfaces and
            // endpoints come from the device's own bytes. Submit made sure that they exist before
            // it queued the request.
            const std::vector<UCHAR>& bytes = *device.Configuration(value);
            const UCHAR interfaces = bytes[offsetof(USB_CONFIGURATION_DESCRIPTOR, bNumInterfaces)];
            port.configurationHandle = NewHandle();
            port.configurationValue = value;
            s.ConfigurationHandle =
                reinterpret_cast<USBD_CONFIGURATION_HANDLE>(port.configurationHandle);
            // The interface records lie end to end and differ in size, so the walk advances by the
            // Length of each, just as the check in Submit does. It relies on the URB being
            // unchanged since that check.
            auto* record = reinterpret_cast<UCHAR*>(&s.Interface);
            for (UCHAR i = 0; i < interfaces; ++i) {
                auto* info = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(record);
                const SettingInfo setting =
                    *FindSetting(bytes, info->InterfaceNumber, info->AlternateSetting);
                // SET_CONFIGURATION puts the interfaces at setting 0, so only another setting
                // needs a SET_INTERFACE of its own. An answer other than Ack ends the selection as
                // a stall.
                if (info->AlternateSetting != 0) {
                    const UsbSetup select{0x01, USB_REQUEST_SET_INTERFACE, info->AlternateSetting,
                                          info->InterfaceNumber, 0};
                    if (device.Control(select, nullptr, at).answer != UsbAnswer::Ack) {
                        return USBD_STATUS_STALL_PID;
                    }
                }
                port.settings[info->InterfaceNumber] = info->AlternateSetting;
                OpenSettingLocked(port, *info, setting);
                record += info->Length;
            }
            return USBD_STATUS_SUCCESS;
        });
    }
    case URB_FUNCTION_SELECT_INTERFACE: {
        _URB_SELECT_INTERFACE& s = urb.UrbSelectInterface;
        USBD_INTERFACE_INFORMATION& info = s.Interface;
        const UsbSetup setup{0x01, USB_REQUEST_SET_INTERFACE, info.AlternateSetting,
                             info.InterfaceNumber, 0};
        return finish(device.Control(setup, nullptr, at), [&](const UsbControlResult&) {
            // Closes the pipes of this interface alone, so that streams on the configuration's
            // other interfaces go on. It precedes OpenSettingLocked because the new pipes carry
            // the same interface number and would be closed with the old.
            ClosePipesLocked(port, info.InterfaceNumber, done);
            port.settings[info.InterfaceNumber] = info.AlternateSetting;
            const SettingInfo setting = *FindSetting(*device.Configuration(port.configurationValue),
                                                     info.InterfaceNumber, info.AlternateSetting);
            OpenSettingLocked(port, info, setting);
            return USBD_STATUS_SUCCESS;
        });
    }
    default:
        CompleteLocked(port, &request, USBD_STATUS_INVALID_URB_FUNCTION, STATUS_INVALID_PARAMETER,
                       done);
        return true;
    }
}

// Checks the URB and then either finishes it at once, with its final status as the return value,
// or records it as a request and returns STATUS_PENDING. Completions gather in done and run after
// the lock is released.
NTSTATUS UsbBus::Impl::Submit(BusPort& port, PIRP irp, PURB urb) {
    if (urb == nullptr) {
        irp->IoStatus.Status = STATUS_INVALID_PARAMETER;
        irp->IoStatus.Information = 0;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_INVALID_PARAMETER;
    }
    std::vector<Completion> done;
    NTSTATUS result = STATUS_PENDING;
    {
        std::lock_guard guard(lock_);
        const LONGLONG now = Now();
        const ULONG64 frame = AbsoluteFrame(now);
        const USHORT length = urb->UrbHeader.Length;
        // A URB finished at once, before anything was scheduled.
        auto finishNow = [&](USBD_STATUS urbStatus, NTSTATUS irpStatus) {
            urb->UrbHeader.Status = urbStatus;
            done.push_back({irp, irpStatus});
            result = irpStatus;
        };
        auto invalid = [&](USBD_STATUS urbStatus) {
            finishNow(urbStatus, STATUS_INVALID_PARAMETER);
        };
        // Looks the handle up by value and does not dereference it, so a stale or made-up one ends
        // as an invalid pipe handle.
        auto pipeOf = [&](USBD_PIPE_HANDLE handle) -> BusPipe* {
            auto it = port.pipes.find(reinterpret_cast<ULONG64>(handle));
            return it == port.pipes.end() ? nullptr : &it->second;
        };
        // The record joins the port's list before anything else happens to it, since completing
        // and cancelling both look for it there.
        auto request = [&](RequestKind kind, ULONG64 pipe) {
            BusRequest* r = NewRequestLocked(irp, urb, kind);
            r->pipe = pipe;
            port.requests.push_back(r);
            return r;
        };
        // A control request: carried out now, at the end of a later frame, or never.
        auto control = [&]() {
            BusRequest* r = request(RequestKind::Control, 0);
            switch (port.timing.control) {
            case PortTiming::Completion::InsideCall:
                if (RunControlLocked(port, *r, done)) {
                    // The last entry is this request's own completion. A select request may have
                    // queued cancelled transfers before it.
                    result = done.back().status;
                    return;
                }
                break;
            case PortTiming::Completion::AfterFrames:
                // Counted in whole frames after the current one, with 0 taken as 1. Submitted
                // during frame 10 with controlFrames 1, the request is due at the start of frame
                // 12, when frame 11 has ended.
                r->due = StartOf(frame + std::max<ULONG>(port.timing.controlFrames, 1) + 1);
                ArmLocked(r->due);
                break;
            case PortTiming::Completion::Never:
                // Waiting keeps the request out of NextDueLocked and RunPortLocked, so it stays
                // pending until it is cancelled or its requests are ended.
                r->waiting = true;
                break;
            }
            PendLocked(port, r, done);
        };

        if (length < sizeof(_URB_HEADER)) {
            invalid(USBD_STATUS_INVALID_PARAMETER);
        } else if (port.unplugged) {
            finishNow(USBD_STATUS_DEVICE_GONE, STATUS_DEVICE_NOT_CONNECTED);
        } else {
            switch (urb->UrbHeader.Function) {
            case URB_FUNCTION_SELECT_CONFIGURATION: {
                const _URB_SELECT_CONFIGURATION& s = urb->UrbSelectConfiguration;
                if (length < offsetof(_URB_SELECT_CONFIGURATION, Interface)) {
                    invalid(USBD_STATUS_INVALID_PARAMETER);
                    break;
                }
                if (s.ConfigurationDescriptor == nullptr) {
                    control();
                    break;
                }
                // The sizes are judged by the device's bytes for this value, the same ones that
                // RunControlLocked later opens the pipes from.
                const std::vector<UCHAR>* bytes =
                    port.device->Configuration(s.ConfigurationDescriptor->bConfigurationValue);
                if (bytes == nullptr || bytes->size() < sizeof(USB_CONFIGURATION_DESCRIPTOR)) {
                    invalid(USBD_STATUS_INVALID_PARAMETER);
                    break;
                }
                // One record per interface of the configuration, each room enough for the pipes
                // of its setting, all within Length.
                const UCHAR interfaces =
                    (*bytes)[offsetof(USB_CONFIGURATION_DESCRIPTOR, bNumInterfaces)];
                size_t at = offsetof(_URB_SELECT_CONFIGURATION, Interface);
                bool ok = true;
                for (UCHAR i = 0; ok && i < interfaces; ++i) {
                    const auto* info = reinterpret_cast<const USBD_INTERFACE_INFORMATION*>(
                        reinterpret_cast<const UCHAR*>(urb) + at);
                    // The fixed part of the record has to lie within the URB before its interface
                    // number, setting and Length may be read. The endpoints of the setting then
                    // tell how large Length must be; a larger one is accepted and stepped over
                    // whole.
                    ok = at + offsetof(USBD_INTERFACE_INFORMATION, Pipes) <= length;
                    std::optional<SettingInfo> setting;
                    if (ok) {
                        setting =
                            FindSetting(*bytes, info->InterfaceNumber, info->AlternateSetting);
                        ok = setting &&
                             info->Length >= GET_USBD_INTERFACE_SIZE(setting->endpoints.size()) &&
                             at + info->Length <= length;
                    }
                    at += ok ? info->Length : 0;
                }
                if (!ok) {
                    invalid(USBD_STATUS_INVALID_PARAMETER);
                } else {
                    control();
                }
                break;
            }
            case URB_FUNCTION_SELECT_INTERFACE: {
                const _URB_SELECT_INTERFACE& s = urb->UrbSelectInterface;
                const size_t fixed = offsetof(_URB_SELECT_INTERFACE, Interface) +
                                     offsetof(USBD_INTERFACE_INFORMATION, Pipes);
                if (length < fixed) {
                    invalid(USBD_STATUS_INVALID_PARAMETER);
                    break;
                }
                const std::vector<UCHAR>* bytes =
                    port.device->Configuration(port.configurationValue);
                std::optional<SettingInfo> setting;
                // Unconfiguring clears the handle but not configurationValue, so it is the handle
                // that tells whether a configuration is in force.
                if (bytes != nullptr && port.configurationHandle != 0 &&
                    reinterpret_cast<ULONG64>(s.ConfigurationHandle) == port.configurationHandle) {
                    setting = FindSetting(*bytes, s.Interface.InterfaceNumber,
                                          s.Interface.AlternateSetting);
                }
                const size_t needed =
                    GET_USBD_INTERFACE_SIZE(setting ? setting->endpoints.size() : 0);
                if (!setting || s.Interface.Length < needed ||
                    length < offsetof(_URB_SELECT_INTERFACE, Interface) + needed) {
                    invalid(USBD_STATUS_INVALID_PARAMETER);
                } else {
                    control();
                }
                break;
            }
            case URB_FUNCTION_ABORT_PIPE:
            case URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL: {
                BusPipe* pipe = nullptr;
                if (length < sizeof(_URB_PIPE_REQUEST)) {
                    invalid(USBD_STATUS_INVALID_PARAMETER);
                } else if ((pipe = pipeOf(urb->UrbPipeRequest.PipeHandle)) == nullptr) {
                    invalid(USBD_STATUS_INVALID_PIPE_HANDLE);
                } else {
                    // The cancelled transfers enter done ahead of the abort or reset URB, which
                    // finishes in this same call.
                    EndRequestsLocked(port,
                                      reinterpret_cast<ULONG64>(urb->UrbPipeRequest.PipeHandle),
                                      USBD_STATUS_CANCELED, STATUS_CANCELLED, done);
                    if (urb->UrbHeader.Function == URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL) {
                        // After a reset the next ASAP transfer starts afresh at the coming frame.
                        // An abort keeps the old position, so a transfer after it continues behind
                        // the cancelled packets if that interval is still ahead.
                        pipe->nextInterval.reset();
                    }
                    finishNow(USBD_STATUS_SUCCESS, STATUS_SUCCESS);
                }
                break;
            }
            case URB_FUNCTION_GET_CURRENT_FRAME_NUMBER:
                if (length < sizeof(_URB_GET_CURRENT_FRAME_NUMBER)) {
                    invalid(USBD_STATUS_INVALID_PARAMETER);
                } else {
                    urb->UrbGetCurrentFrameNumber.FrameNumber = FrameNumber(frame);
                    finishNow(USBD_STATUS_SUCCESS, STATUS_SUCCESS);
                }
                break;
            case URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER: {
                const _URB_BULK_OR_INTERRUPT_TRANSFER& b = urb->UrbBulkOrInterruptTransfer;
                BusPipe* pipe = nullptr;
                if (length < sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER)) {
                    invalid(USBD_STATUS_INVALID_PARAMETER);
                    break;
                }
                pipe = pipeOf(b.PipeHandle);
                // Interrupt pipes share the bulk path and its timing by frames; the endpoint's
                // bInterval plays no part in it.
                if (pipe == nullptr || (pipe->type != USB_ENDPOINT_TYPE_BULK &&
                                        pipe->type != USB_ENDPOINT_TYPE_INTERRUPT)) {
                    invalid(USBD_STATUS_INVALID_PIPE_HANDLE);
                    break;
                }
                const bool in = USB_ENDPOINT_DIRECTION_IN(pipe->endpoint);
                // The direction flag must agree with the endpoint's address. A transfer of length
                // 0 needs no buffer.
                if (in != ((b.TransferFlags & USBD_TRANSFER_DIRECTION_IN) != 0) ||
                    (b.TransferBufferLength != 0 &&
                     BufferOf(b.TransferBuffer, b.TransferBufferMDL) == nullptr)) {
                    invalid(USBD_STATUS_INVALID_PARAMETER);
                    break;
                }
                BusRequest* r = request(in ? RequestKind::BulkIn : RequestKind::BulkOut,
                                        reinterpret_cast<ULONG64>(b.PipeHandle));
                if (in) {
                    // The first try comes at the start of the next frame. If the device has no
                    // data then, RunPortLocked stops polling the request until pollBulkIn_ is set.
                    r->due = StartOf(frame + 1);
                    ArmLocked(r->due);
                } else if (port.timing.bulkOut == PortTiming::Completion::Never) {
                    r->waiting = true;
                } else {
                    // Submitted in frame 10, the transfer is due at the start of frame 13 with
                    // bulkOutFrames 3, and at the start of frame 11 with 0 or 1.
                    r->due = StartOf(frame + std::max<ULONG>(port.timing.bulkOutFrames, 1));
                    ArmLocked(r->due);
                }
                PendLocked(port, r, done);
                break;
            }
            case URB_FUNCTION_ISOCH_TRANSFER:
                SubmitIsoLocked(port, irp, urb, now, done, result);
                break;
            case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE:
            case URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE:
            case URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT: {
                const _URB_CONTROL_DESCRIPTOR_REQUEST& d = urb->UrbControlDescriptorRequest;
                // The setup packet's length field has 16 bits, so a larger transfer is refused
                // here instead of being cut short later.
                if (length < sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST) ||
                    d.TransferBufferLength > MAXUSHORT ||
                    (d.TransferBufferLength != 0 &&
                     BufferOf(d.TransferBuffer, d.TransferBufferMDL) == nullptr)) {
                    invalid(USBD_STATUS_INVALID_PARAMETER);
                } else {
                    control();
                }
                break;
            }
            case URB_FUNCTION_CLASS_INTERFACE:
            case URB_FUNCTION_CLASS_ENDPOINT: {
                const _URB_CONTROL_VENDOR_OR_CLASS_REQUEST& c = urb->UrbControlVendorClassRequest;
                if (length < sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST) ||
                    c.TransferBufferLength > MAXUSHORT ||
                    (c.TransferBufferLength != 0 &&
                     BufferOf(c.TransferBuffer, c.TransferBufferMDL) == nullptr)) {
                    invalid(USBD_STATUS_INVALID_PARAMETER);
                } else {
                    control();
                }
                break;
            }
            default:
                invalid(USBD_STATUS_INVALID_URB_FUNCTION);
            }
        }
        ReapLocked();
    }
    // Runs without the lock because a completion routine may submit the next URB, and this mutex
    // cannot be taken twice by one thread. The IRP may be gone afterwards, so the return value
    // comes from result and not from the IRP.
    Complete(done);
    return result;
}

// Checks the packet layout, picks the first interval and queues the request for RunPortLocked,
// which sends the packets one by one. Until the start is settled only the header's status is
// written, so a refused URB keeps its packet fields. The caller holds the lock, and result stays
// STATUS_PENDING unless the URB finishes here.
void UsbBus::Impl::SubmitIsoLocked(BusPort& port, PIRP irp, PURB urb, LONGLONG now,
                                   std::vector<Completion>& done, NTSTATUS& result) {
    _URB_ISOCH_TRANSFER& iso = urb->UrbIsochronousTransfer;
    auto finishNow = [&](USBD_STATUS urbStatus, NTSTATUS irpStatus) {
        urb->UrbHeader.Status = urbStatus;
        done.push_back({irp, irpStatus});
        result = irpStatus;
    };
    const USHORT length = urb->UrbHeader.Length;
    // Covers the fixed part only; the room for the packets is checked below, once their number has
    // been read and bounded.
    if (length < offsetof(_URB_ISOCH_TRANSFER, IsoPacket)) {
        return finishNow(USBD_STATUS_INVALID_PARAMETER, STATUS_INVALID_PARAMETER);
    }
    auto found = port.pipes.find(reinterpret_cast<ULONG64>(iso.PipeHandle));
    if (found == port.pipes.end() || found->second.type != USB_ENDPOINT_TYPE_ISOCHRONOUS) {
        return finishNow(USBD_STATUS_INVALID_PIPE_HANDLE, STATUS_INVALID_PARAMETER);
    }
    BusPipe& pipe = found->second;
    const ULONG packets = iso.NumberOfPackets;
    const bool in = USB_ENDPOINT_DIRECTION_IN(pipe.endpoint);
    // Packets a (micro)frame apart, or every 2^(bInterval-1) microframes at high speed, up to one
    // per frame; a high-speed URB covers whole frames.
    const ULONG period =
        port.highSpeed ? 1u << std::min<UCHAR>(std::max<UCHAR>(pipe.interval, 1) - 1, 3) : 1;
    // At high speed bInterval 1 (or 0) gives period 1 and 8 packets per frame, 3 gives period 4
    // and 2 packets, and 4 or more gives period 8 and 1 packet.
    const ULONG perFrame = port.highSpeed ? 8 / period : 1;
    const UCHAR* buffer = static_cast<UCHAR*>(BufferOf(iso.TransferBuffer, iso.TransferBufferMDL));
    // The count is bounded before it enters the size calculation. With 8 packets per frame, 24
    // packets make 3 frames and pass, while 20 are refused.
    bool ok = packets >= 1 && packets <= (port.highSpeed ? 1024u : 255u) &&
              length >= GET_ISO_URB_SIZE(packets) && packets % perFrame == 0 && buffer != nullptr &&
              in == ((iso.TransferFlags & USBD_TRANSFER_DIRECTION_IN) != 0);
    // Offsets ascending within the buffer; an OUT packet no larger than the endpoint's.
    for (ULONG k = 0; ok && k < packets; ++k) {
        const ULONG offset = iso.IsoPacket[k].Offset;
        // A packet reaches to the next one's offset, the last to the end of the buffer: offsets 0,
        // 192 and 384 in 576 bytes make three of 192. The ascending order keeps the same
        // subtraction in RunIsoPacketLocked from going below zero. An IN packet may have more room
        // than the endpoint's size, as it is capped there.
        const ULONG end = k + 1 < packets ? iso.IsoPacket[k + 1].Offset : iso.TransferBufferLength;
        ok = offset <= end && end <= iso.TransferBufferLength &&
             (in || end - offset <= pipe.maxPacket);
    }
    if (!ok) {
        return finishNow(USBD_STATUS_INVALID_PARAMETER, STATUS_INVALID_PARAMETER);
    }
    const ULONG64 frame = AbsoluteFrame(now);
    // Intervals in a frame, as opposed to the packets in a frame above: with period 4 these are 8
    // and 2.
    const ULONG64 perInterval = port.highSpeed ? 8 : 1;
    ULONG64 first = 0;
    if (iso.TransferFlags & USBD_START_ISO_TRANSFER_ASAP) {
        // Continues right behind the pipe's last packet while that is still ahead, so that a
        // stream has no gap between URBs. In frame 100 at high speed the earliest start is
        // interval 808: a nextInterval of 824 is kept, one of 800 has passed and gives 808.
        first = pipe.nextInterval && *pipe.nextInterval >= (frame + 1) * perInterval
                    ? *pipe.nextInterval
                    : (frame + 1) * perInterval;
    } else {
        // The unsigned difference read as signed survives the wrap of the frame number: start
        // frame 5 with current frame 0xFFFFFFFE is 7 ahead. Accepted are 1 to 1023; the current
        // frame is refused because the schedule may already have run it.
        const auto ahead = static_cast<LONG>(iso.StartFrame - FrameNumber(frame));
        if (ahead < 1 || ahead >= static_cast<LONG>(kMaxStartAhead)) {
            return finishNow(USBD_STATUS_BAD_START_FRAME, STATUS_UNSUCCESSFUL);
        }
        first = (frame + static_cast<ULONG64>(ahead)) * perInterval;
    }
    // Tells the caller which frame was picked, which matters most for an ASAP transfer.
    iso.StartFrame = FrameNumber(first / perInterval);
    iso.ErrorCount = 0;
    for (ULONG k = 0; k < packets; ++k) {
        // Packets that a cancelled URB did not get to keep this status, and IN packets their
        // length of 0; RunIsoPacketLocked overwrites both as it sends.
        iso.IsoPacket[k].Status = USBD_STATUS_NOT_ACCESSED;
        if (in) {
            iso.IsoPacket[k].Length = 0;
        }
    }
    // The counter is used up by one URB at a time. Such a URB leaves nextInterval alone, so the
    // following ASAP transfer is placed as if this one had not been there.
    if (port.timing.synchronousIsoCompletions > 0) {
        // Returned at once, nothing sent.
        --port.timing.synchronousIsoCompletions;
        for (ULONG k = 0; k < packets; ++k) {
            iso.IsoPacket[k].Status = USBD_STATUS_SUCCESS;
        }
        return finishNow(USBD_STATUS_SUCCESS, STATUS_SUCCESS);
    }
    // Stays on a frame boundary, because the packets fill whole frames: 24 packets of period 1
    // from interval 808 lead to 832, the start of frame 104.
    pipe.nextInterval = first + ULONG64{packets} * period;
    // The due time is left unset: NextDueLocked goes by the next packet until the last one is
    // sent, and RunPortLocked then sets when the URB completes.
    BusRequest* r = NewRequestLocked(irp, urb, RequestKind::Iso);
    r->pipe = reinterpret_cast<ULONG64>(iso.PipeHandle);
    r->firstInterval = first;
    r->period = period;
    r->packets = packets;
    port.requests.push_back(r);
    // The first frame lies after the current one, so RunPortLocked has not yet passed it. An
    // earlier time already armed stays in force.
    ArmLocked(StartOf(first / perInterval));
    PendLocked(port, r, done);
}

} // namespace UsbSim
