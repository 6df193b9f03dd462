// The debugger output: OutputDebugStringA/W write into a sink of the process that tests read,
// one entry per call (the A form's text is UTF-8). The sink keeps the latest 10,000 entries.
#pragma once

#include "platform/base/Types.h"

#include <string>
#include <vector>

void OutputDebugStringA(LPCSTR text);
void OutputDebugStringW(LPCWSTR text);

namespace plat {

// The entries written since the last call (oldest first), which leave the sink.
std::vector<std::u16string> TakeDebugOutput();

} // namespace plat
