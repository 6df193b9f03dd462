// How tests print the framework's geometry, colour and text values in failure messages.
#pragma once

#include "VXFramework/Utilities/Geometry/PointT.h"
#include "VXFramework/Utilities/Geometry/RectT.h"
#include "VXFramework/Utilities/Graphics/Color.h"
#include "VXFramework/Utilities/Storage/StringT.h"

#include <ostream>

namespace VX {

// GoogleTest finds these overloads by argument-dependent lookup, so they stay in the namespace of
// the types they print.
template <class T>
void PrintTo(const RectT<T>& r, std::ostream* out) {
    *out << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}

template <class T>
void PrintTo(const PointT<T>& p, std::ostream* out) {
    *out << "(" << p.x << ", " << p.y << ")";
}

inline void PrintTo(const LColorF& c, std::ostream* out) {
    *out << "(r " << c.red << ", g " << c.green << ", b " << c.blue << ", a " << c.alpha << ")";
}

// The quotes make empty text and outer spaces visible. The narrowed temporary lives to the end of
// the statement, so its pointer holds while it is streamed.
inline void PrintTo(const StringT<WCHAR, char>& text, std::ostream* out) {
    *out << '"' << text.ToNarrow().c_str() << '"';
}

} // namespace VX
