// The placement records of a layout: where a control stands on one axis (LPositionSpec), how
// large it is (LSizeSpec) and the limits of that size (LSizeLimitSpec). Each refers to the
// parent's whole rectangle, its client area, the control itself or a control named by text;
// two records are equal when their fields are, the name counting only where it is the reference.
#pragma once

#include "VXFramework/Utilities/Storage/StringT.h"

namespace VX {

struct LPositionSpec {
    enum Kind : LONG { kParent = 0, kClient = 1, kNamed = 2 };

    float anchor = 0; // the point of the control, as a fraction of its size, that is placed
    LONG kind = kClient;
    StringT<WCHAR, char> control; // the sibling of kNamed
    float rel = 0;
    double abs = 0;
    bool docked = false; // carried only to and from the placement operations

    bool operator==(const LPositionSpec& other) const;
};

struct LSizeSpec {
    enum Kind : LONG { kParent = 0, kClient = 1, kSelf = 2, kNamed = 3 };

    LONG kind = kSelf;
    StringT<WCHAR, char> control; // the sibling of kNamed
    float rel = 0;
    double abs = 0;

    bool operator==(const LSizeSpec& other) const;
};

struct LSizeLimitSpec {
    bool named = false; // false: Self, the absolute value alone
    StringT<WCHAR, char> control;
    float rel = 0;
    double abs = 0;

    bool operator==(const LSizeLimitSpec& other) const;
};

} // namespace VX
