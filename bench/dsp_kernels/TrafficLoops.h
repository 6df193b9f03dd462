// Loops that only move bytes: they read one source stream and write one destination stream in
// whole vectors of one width, with nothing between the loads and the stores. Timed beside a layout
// job with the same bytes in and out, such a loop bounds what any form of the job can reach on the
// machine: a job also transposes, converts and reads from (or writes to) many buffers.
#pragma once

#include <cstddef>

// Reads `read` bytes from source and writes `written` bytes to destination, in steps of as many
// loads as the source's bytes per sample and as many stores as the destination's, the last step
// ending where the bytes end. Fewer bytes than a step take one whole step: both buffers must hold
// a step's bytes.
using TrafficLoop = void (*)(const unsigned char* source, size_t read, unsigned char* destination,
                             size_t written);

// The loops of 32-byte (AVX2) and 64-byte (AVX-512) vectors for samples of sourceBytes and
// destinationBytes (2, 3 or 4 each); null for other sizes.
TrafficLoop TrafficLoop256(unsigned sourceBytes, unsigned destinationBytes);
TrafficLoop TrafficLoop512(unsigned sourceBytes, unsigned destinationBytes);
