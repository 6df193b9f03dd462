// The one wait of the device-control engine: every pause it makes (250 ms between remote queries,
// 1,500 ms between watch cycles, 1 ms while it waits for the watch thread) goes through
// EngineSleep, which is Sleep unless a test put a virtual clock in its place.
#pragma once

#include "platform/base/Types.h"

using EngineSleepFunction = void (*)(DWORD milliseconds);

void EngineSleep(DWORD milliseconds);
// Replaces the sleep function (null restores Sleep); returns the one it replaced.
EngineSleepFunction SetEngineSleepFunction(EngineSleepFunction function);
