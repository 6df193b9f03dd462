// CPoint: a POINT with the constructors the framework's handlers use.
#pragma once

#include "platform/user32/UserTypes.h"

struct CPoint : POINT {
    CPoint() : POINT{0, 0} {}
    CPoint(int x, int y) : POINT{x, y} {}
    bool operator==(const CPoint& o) const { return x == o.x && y == o.y; }
};
