// Driver faults the layer repairs and records: printed to stderr and kept for KsSim::DriverFaults.
#pragma once

namespace ks {

void ReportDriverFault(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace ks
