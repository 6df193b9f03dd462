// The floor of the fuzz targets' speed: a target that does nothing with its input, built and run
// as the others are, so that a target's executions a second read as a ratio to this one's in the
// same run (same options, same corpus, same processor).
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) {
    return 0;
}
