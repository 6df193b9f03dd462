// Menu definitions as string-table entries (key, value), shared by the menu tests and benchmarks.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace VX::test {

using MenuEntryList = std::vector<std::pair<std::string, std::string>>;

// The top item opens S0, each of S0 to S<levels - 1> names the next sub-menu twice (the second
// item with a status text) and the last holds one command: 3 * 2^levels - 1 items unbounded, from
// 2 * levels + 2 entries.
inline MenuEntryList DoublingMenuEntries(int levels) {
    MenuEntryList entries = {{"0.S0.", "top"}};
    for (int i = 0; i < levels; ++i) {
        const std::string name = "S" + std::to_string(i);
        const std::string next = "S" + std::to_string(i + 1) + ".";
        entries.push_back({name + ".0." + next, "a"});
        entries.push_back({name + ".1." + next, "b|status"});
    }
    entries.push_back({"S" + std::to_string(levels) + ".0.X", "x"});
    return entries;
}

} // namespace VX::test
