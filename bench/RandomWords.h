// Texts and timing shared by the list benchmarks: words of eight letters in mixed case from a
// fixed seed (the same words in every run), and the thread CPU time since a start.
#pragma once

#include "bench/MemcpyNanoseconds.h"

#include "VXFramework/Utilities/Storage/StringT.h"

#include <chrono>
#include <random>
#include <vector>

namespace bench {

inline std::vector<VX::StringT<WCHAR, char>> RandomWords(long count) {
    std::mt19937 random(42);
    std::vector<VX::StringT<WCHAR, char>> texts;
    for (long i = 0; i < count; ++i) {
        WCHAR word[9] = {};
        for (int c = 0; c < 8; ++c)
            word[c] = static_cast<WCHAR>((random() % 2 ? u'a' : u'A') + random() % 26);
        texts.emplace_back(word);
    }
    return texts;
}

inline double Nanoseconds(ThreadCpuClock::time_point start) {
    return std::chrono::duration<double, std::nano>(ThreadCpuClock::now() - start).count();
}

} // namespace bench
