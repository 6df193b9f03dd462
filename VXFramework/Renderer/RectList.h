// LRectList: the framework's integer region, a singly linked list of edge rectangles (left, top,
// right, bottom; x in [left, right), y in [top, bottom)). Windows collect their dirty areas in
// one, render contexts carry the areas to repaint, controls test whether they lie in them.
// AddRect cuts the new rectangle out of what the list holds before it prepends it, so a list
// built only by AddRect never holds overlapping rectangles; Normalize rewrites the list into
// horizontal bands and joins neighbours so that it stays short. Order has no meaning except
// inside Normalize.
//
// Nodes come from one process-wide pool of 512 slots (RectNodePool) handed out and taken back
// first-in, first-out, so that repainting allocates nothing from the heap in the usual case;
// only beyond 512 nodes in use at once do nodes come from the heap. Neither the pool, its two
// counters nor any list is locked: rectangle lists belong to the UI thread.
#pragma once

#include "VXFramework/Utilities/Geometry/PointT.h"
#include "VXFramework/Utilities/Geometry/RectT.h"
#include "VXFramework/Utilities/Storage/IArray.h"
#include "platform/user32/UserTypes.h"

#include <cstddef>

namespace VX {

struct RectNode {
    RECT rect;
    RectNode* next;
};

// The pool's slots: a node followed by the 32-bit int of the free ring, rounded up to the node's
// alignment (24 + 4 -> 32 bytes on x86_64). The ring entry at position p lives in the trailing
// int of slot p; entries (read + k) mod capacity for k < free count name the free slots.
class RectNodePool {
public:
    static constexpr ULONG kCapacity = 512;
    static constexpr std::size_t kStride =
        (sizeof(RectNode) + sizeof(LONG) + alignof(RectNode) - 1) / alignof(RectNode) *
        alignof(RectNode);

    // Frees any old array, then makes `capacity` free slots with ring entry i = i; a failed
    // allocation leaves the capacity at 0 (every node then comes from the heap).
    void Create(ULONG capacity);
    // The next free slot, or null when none is free.
    RectNode* Take();
    // Takes a node back into the ring when it is one of the slots and the ring has room; false
    // when the caller must delete it.
    bool Give(RectNode* node);
    bool Owns(const RectNode* node) const;

    const BYTE* GetBase() const { return m_base; }
    ULONG GetFreeCount() const { return m_freeCount; }
    ULONG GetReadPosition() const { return m_readPosition; }
    ULONG GetCapacity() const { return m_capacity; }

private:
    LONG& RingEntry(ULONG position) const {
        return *reinterpret_cast<LONG*>(m_base + position * kStride + sizeof(RectNode));
    }

    BYTE* m_base = nullptr;
    ULONG m_freeCount = 0;
    ULONG m_readPosition = 0;
    ULONG m_capacity = 0;
};

class LRectList {
public:
    LRectList() = default;
    LRectList(const LRectList&) = delete;
    LRectList& operator=(const LRectList&) = delete;
    ~LRectList() { Clear(); }

    // Ignores an empty rectangle; otherwise cuts it out of every node and prepends it.
    void AddRect(const RECT& rect);
    void AddRect(LONG left, LONG top, LONG right, LONG bottom) {
        AddRect(RECT{left, top, right, bottom});
    }
    // x, y, width and height each + 0.5 truncated toward zero (saturated), then AddRect of
    // (x, y, x + width, y + height). Meant for an empty list.
    void InitFromRect(const RectT<double>& rect);
    // Prepends a copy of every rectangle of the other list (which may be this one), in its
    // order; nothing is subtracted, so overlaps are possible afterwards.
    void AddList(const LRectList& other);
    // Cuts the rectangle out of every node; the covered pieces go to `removed` when given,
    // else they are released.
    void Subtract(const RECT& rect, LRectList* removed = nullptr);
    // Subtracts every rectangle of the other list in its order: this list keeps what the other
    // does not cover, `removed` receives what it covers.
    void ComputeIntersection(const LRectList& other, LRectList* removed = nullptr);
    // This list becomes the intersection of both.
    void IntersectWith(const LRectList& other);
    // Releases every node, first to last.
    void Clear();

    ULONG GetCount() const;
    bool IsEmpty() const { return m_first == nullptr; }
    // false and all zeros when empty; else the bounding edge rectangle.
    bool GetBounds(RECT& bounds) const;
    // Empties the array and appends each node in list order as x, y, width, height.
    void GetRects(IArray<RectT<LONG>>& rects) const;
    // Moves every node; coordinates saturate at the 32-bit range.
    void Offset(LONG dx, LONG dy);
    // true when a node overlaps the rectangle with a positive area (touching is no overlap).
    bool IntersectsRect(const RECT& rect) const;
    // The rectangle moved by the offset and clipped to 0 .. 2147483647; false when that leaves
    // a width or height of at most 2^-52, else IntersectsRect of its edges rounded half away
    // from zero.
    bool Intersects(const RectT<double>& rect, const PointT<double>& offset) const;
    // Bands sorted by top, each sorted by left with touching neighbours joined, equal-width
    // runs joined down the bands; the covered area does not change.
    void Normalize();

    // The first node, for walking the list (node->next); null when empty.
    const RectNode* GetFirst() const { return m_first; }

    // Nodes in use in the process now, and the most ever in use at once.
    static LONG GetNodesInUse();
    static LONG GetMaxNodesInUse();
    static const RectNodePool& GetNodePool();

private:
    static RectNode* AllocNode();
    static void ReleaseNode(RectNode* node);
    // A new node holding the rectangle, prepended; throws when no node can be had.
    void Prepend(LONG left, LONG top, LONG right, LONG bottom);
    // Unlinks `node`, whose predecessor is `previous` (null: searched from the head).
    void Unlink(RectNode* node, RectNode* previous);

    void SortByTop();
    void SplitIntoBands();
    void JoinInsideBands();
    void JoinBandsVertically();

    RectNode* m_first = nullptr;
};

} // namespace VX
