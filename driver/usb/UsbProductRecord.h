// The product's transport description: which alternate setting each interface gets and how
// feedback is used. The product device hands it to the runtime, which applies it before each
// start; the record that is in use is remembered by address.
#pragma once

#include "platform/base/Types.h"

struct UsbProductRecord {
    ULONG reserved0;       // not read by the transport (0 in the product's record)
    ULONG reserved1;       // not read by the transport (16 in the product's record)
    UCHAR settings[8];     // alternate setting per interface number 0-7; 0 = leave alone
    ULONG feedbackEnabled; // explicit feedback is read when the device has a feedback endpoint
    ULONG feedbackKeep;    // missing or rejected feedback never stops the stream
};
static_assert(sizeof(UsbProductRecord) == 24);
static_assert(offsetof(UsbProductRecord, settings) == 8);
static_assert(offsetof(UsbProductRecord, feedbackEnabled) == 16);
