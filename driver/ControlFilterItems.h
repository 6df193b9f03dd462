// How the control filter's property sets are written down: the rows of an item table, and the
// static handler of a member (the context of the request's filter, then its member).
#pragma once

#include "driver/ControlFilter.h"

#define CONTROL_GET(id, handler, request, data)                                                    \
    { id, ControlFilter::handler, request, data, nullptr, nullptr, 0, nullptr, nullptr, 0 }
#define CONTROL_SET(id, handler, request, data)                                                    \
    { id, nullptr, request, data, ControlFilter::handler, nullptr, 0, nullptr, nullptr, 0 }
#define CONTROL_GET_SET(id, get, set, request, data)                                               \
    { id, ControlFilter::get, request, data, ControlFilter::set, nullptr, 0, nullptr, nullptr, 0 }

#define CONTROL_HANDLER(Member)                                                                    \
    NTSTATUS ControlFilter::Member##Handler(PIRP irp, PKSIDENTIFIER request, PVOID data) {         \
        return Forward(irp, request, data, &ControlFilter::Member);                                \
    }
