// The filter of an audio endpoint: a KsFilterBase registered in the device context's list of
// audio filters while open, with the general component-ID property and the pin set's
// proposed-data-format property. Its pins are the AudioCapturePin and AudioRenderPin.
#pragma once

#include "driver/KsFilterBase.h"

class KsDeviceContext;

class AudioFilter final : public KsFilterBase {
public:
    static const KSFILTER_DISPATCH Dispatch;
    static const KSAUTOMATION_TABLE Automation;

    AudioFilter(PKSFILTER filter, KsDeviceContext* context)
        : KsFilterBase(filter), context(context) {}

    static NTSTATUS DispatchCreate(PKSFILTER filter, PIRP irp);
    static NTSTATUS DispatchClose(PKSFILTER filter, PIRP irp);

    static NTSTATUS GetComponentIdHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    static NTSTATUS ProposeDataFormatHandler(PIRP irp, PKSIDENTIFIER request, PVOID data);
    // Whether the filter's pin `pinId` could take the format (`length` bytes at `format`):
    // STATUS_SUCCESS or STATUS_NO_MATCH.
    static NTSTATUS ProposeDataFormat(PKSFILTER filter, ULONG pinId, const void* format,
                                      ULONG length);

private:
    NTSTATUS Register();
    void Unregister();

    KsDeviceContext* context;
};
