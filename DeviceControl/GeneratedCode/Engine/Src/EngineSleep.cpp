/*
 * Sends engine waits through a function that can be swapped atomically; null restores the system
 * sleep, and the setter returns the previous function.
 */
#include "DeviceControl/GeneratedCode/Engine/Inc/EngineSleep.h"

#include "platform/win32/Time.h"

#include <atomic>

namespace {

void SystemSleep(DWORD milliseconds) {
    Sleep(milliseconds);
}

std::atomic<EngineSleepFunction> g_sleep{&SystemSleep};

} // namespace

void EngineSleep(DWORD milliseconds) {
    g_sleep.load()(milliseconds);
}

EngineSleepFunction SetEngineSleepFunction(EngineSleepFunction function) {
    return g_sleep.exchange(function ? function : &SystemSleep);
}
