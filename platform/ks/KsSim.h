// Test-facing control of the kernel-streaming layer: the driver faults it has seen and repaired
// (a request still pending when its handle closed, which the layer completed as cancelled).
#pragma once

#include <string>
#include <vector>

namespace KsSim {

// One line per fault, oldest first.
std::vector<std::string> DriverFaults();
void ClearDriverFaults();

} // namespace KsSim
