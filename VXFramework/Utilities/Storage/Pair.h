// A plain value pair (first, second); attribute name and value pairs are its strings' instance.
#pragma once

namespace VX {

template <class A, class B>
struct Pair {
    A first;
    B second;

    bool operator==(const Pair&) const = default;
};

} // namespace VX
