// What a fuzz target checks beyond the sanitizers: a failed check prints itself and aborts, so
// libFuzzer keeps the input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            __builtin_fprintf(stderr, "check failed: %s (%s:%d)\n", #condition, __FILE__,          \
                              __LINE__);                                                           \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)
