// The multimedia class scheduler (MMCSS) functions of avrt.dll, a built-in module
// (Modules.h): a program loads "avrt.dll" and finds them with GetProcAddress, unless a test has
// made the module absent. Joining a task records the task and its priority for the calling
// thread (read back with plat::MmcssTasks) and asks the OS for real-time scheduling, ignoring a
// refusal. A test can make every registration fail with plat::RefuseMmcss.
#pragma once

#include "platform/base/Types.h"

#include <string>
#include <vector>

enum AVRT_PRIORITY {
    AVRT_PRIORITY_VERYLOW = -2,
    AVRT_PRIORITY_LOW = -1,
    AVRT_PRIORITY_NORMAL = 0,
    AVRT_PRIORITY_HIGH = 1,
    AVRT_PRIORITY_CRITICAL = 2,
};
using PAVRT_PRIORITY = AVRT_PRIORITY*;

// Joins the calling thread to a task ("Audio", "Capture", "Distribution", "Games", "Playback",
// "Pro Audio", "Window Manager"; case ignored; the A form's name is UTF-8). A task index of 0
// asks for a new one, which is written back. Null and ERROR_INVALID_TASK_NAME for another task,
// ERROR_INVALID_PARAMETER for null arguments. The result is a task handle.
HANDLE AvSetMmThreadCharacteristicsA(LPCSTR taskName, LPDWORD taskIndex);
HANDLE AvSetMmThreadCharacteristicsW(LPCWSTR taskName, LPDWORD taskIndex);
// Leaves the task and closes its handle.
BOOL AvRevertMmThreadCharacteristics(HANDLE avrtHandle);
// Priorities AVRT_PRIORITY_VERYLOW to AVRT_PRIORITY_CRITICAL; others ERROR_INVALID_PARAMETER.
BOOL AvSetMmThreadPriority(HANDLE avrtHandle, AVRT_PRIORITY priority);

namespace plat {

struct MmcssTask {
    DWORD threadId;
    std::u16string task;
    DWORD taskIndex;
    int priority;
};
// The registrations in force, oldest first.
std::vector<MmcssTask> MmcssTasks();
// With an error other than 0, every AvSetMmThreadCharacteristics call fails with it.
void RefuseMmcss(DWORD error);

} // namespace plat
