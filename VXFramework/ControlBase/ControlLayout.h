// The layout computation shared by the controls, the splitters and the window host: a rectangle
// from a layout descriptor against a parent (or, without one, against the given whole rectangle,
// client size and fallback point for named references), rounded to whole-pixel edges.
#pragma once

#include "VXFramework/ControlBase/LayoutDescriptor.h"
#include "VXFramework/Utilities/Geometry/PointT.h"
#include "VXFramework/Utilities/Geometry/RectT.h"

namespace VX {

class LControl;

// 0, or E_INVALIDARG without a layout descriptor (out unchanged).
HRESULT ComputeLayoutRect(const LLayoutDescriptor* layout, const LControl* parent,
                          const RectT<double>& whole, const PointT<double>& clientSize,
                          const PointT<double>& fallback, RectT<double>& out);

// Whether a rectangle computed from the layout can depend on other controls' rectangles: a
// minimum or maximum size record names a child (or "Children"), or a position or size record
// names a sibling.
bool PlacedAgainstOtherControls(const LLayoutDescriptor& layout);

// Whether a position or size record names a sibling: only then can the control's rectangle
// change with a sibling's.
bool PlacedAgainstSiblings(const LLayoutDescriptor& layout);

} // namespace VX
