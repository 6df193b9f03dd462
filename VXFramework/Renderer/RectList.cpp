/*
 * Keeps a region as a linked list of integer rectangles whose right and bottom edges are
 * exclusive. Subtract is the core: AddRect uses it to cut the new area out before adding it, and
 * the intersections use it to collect what was cut. New nodes go to the front, so a walk under way
 * does not meet them. Normalize then sorts, splits and joins the rectangles in four passes that
 * depend on their order. Nodes come from one pool shared by all lists, with the heap as reserve;
 * the pool and its counters have no lock.
 */
#include "VXFramework/Renderer/RectList.h"

#include "VXFramework/ObjectBase/Exception.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

namespace VX {

namespace {

RectNodePool g_pool;
LONG g_nodesInUse = 0;
LONG g_maxNodesInUse = 0;

constexpr double kMaxEdge = 2147483647.0;
constexpr double kEpsilon = 2.220446049250313e-16; // 2^-52

LONG Saturate(LONGLONG value) {
    return static_cast<LONG>(std::clamp<LONGLONG>(value, -2147483647LL - 1, 2147483647LL));
}

// value + 0.5 truncated toward zero, saturated.
LONG AddHalfAndTruncate(double value) {
    double shifted = value + 0.5;
    // Written as a negation so that NaN also ends at the lower limit. The bound is one below the
    // smallest LONG because truncation brings values just above it back into range.
    if (!(shifted > -2147483649.0))
        return -2147483647 - 1;
    if (shifted >= 2147483648.0)
        return 2147483647;
    return static_cast<LONG>(shifted);
}

bool IsEmptyRect(const RECT& r) {
    return !(r.left < r.right && r.top < r.bottom);
}

// Taken and compared by value: Subtract's copy of the cut then stays in registers rather than in
// a stack frame in memory for every rectangle added to a window's dirty list.
bool Overlap(RECT a, RECT b) {
    const LONG left = a.left < b.left ? b.left : a.left;
    const LONG top = a.top < b.top ? b.top : a.top;
    const LONG right = b.right < a.right ? b.right : a.right;
    const LONG bottom = b.bottom < a.bottom ? b.bottom : a.bottom;
    // Strict comparisons mean that touching rectangles do not overlap: right edge 10 against left
    // edge 10 gives false. An empty rectangle overlaps nothing.
    return left < right && top < bottom;
}

} // namespace

// Frees the previous block, so no node taken from it may still be in use. If memory runs out the
// capacity stays 0, and Take and Give refuse every request.
void RectNodePool::Create(ULONG capacity) {
    std::free(m_base);
    m_base = nullptr;
    m_capacity = 0;
    m_freeCount = 0;
    m_readPosition = 0;
    m_base = static_cast<BYTE*>(std::malloc(capacity * kStride));
    if (!m_base)
        return;
    m_capacity = capacity;
    m_freeCount = capacity;
    for (ULONG i = 0; i < capacity; ++i)
        RingEntry(i) = static_cast<LONG>(i);
}

// The free slots are a ring of indices, m_freeCount entries long from m_readPosition on. Take
// reads at its front and Give writes behind its end.
RectNode* RectNodePool::Take() {
    if (m_freeCount == 0)
        return nullptr;
    auto index = static_cast<ULONG>(RingEntry(m_readPosition));
    m_readPosition = (m_readPosition + 1) % m_capacity;
    --m_freeCount;
    return reinterpret_cast<RectNode*>(m_base + index * kStride);
}

bool RectNodePool::Owns(const RectNode* node) const {
    // The subtraction is unsigned, so an address below the block becomes a huge offset and fails
    // the same range test as one beyond it.
    auto offset = reinterpret_cast<std::uintptr_t>(node) - reinterpret_cast<std::uintptr_t>(m_base);
    return m_base && offset / kStride < m_capacity && offset % kStride == 0;
}

bool RectNodePool::Give(RectNode* node) {
    // False tells the caller that the node is not the pool's and has to be freed otherwise.
    if (m_freeCount >= m_capacity || !Owns(node))
        return false;
    auto index =
        (reinterpret_cast<std::uintptr_t>(node) - reinterpret_cast<std::uintptr_t>(m_base)) /
        kStride;
    // With capacity 4, read position 3 and 2 free slots, entries 3 and 0 are taken, so the index
    // goes to (3 + 2) % 4 = 1.
    RingEntry((m_readPosition + m_freeCount) % m_capacity) = static_cast<LONG>(index);
    ++m_freeCount;
    return true;
}

LONG LRectList::GetNodesInUse() {
    return g_nodesInUse;
}

LONG LRectList::GetMaxNodesInUse() {
    return g_maxNodesInUse;
}

const RectNodePool& LRectList::GetNodePool() {
    return g_pool;
}

RectNode* LRectList::AllocNode() {
    // The peak is 0 only until the first node is handed out, so it doubles as the sign that the
    // pool is not yet made. Creating it later would pull the block from under live nodes.
    if (g_maxNodesInUse == 0)
        g_pool.Create(RectNodePool::kCapacity);
    RectNode* node = g_pool.Take();
    if (!node) {
        node = static_cast<RectNode*>(::operator new(sizeof(RectNode), std::nothrow));
        if (!node)
            return nullptr;
    }
    ++g_nodesInUse;
    g_maxNodesInUse = std::max(g_maxNodesInUse, g_nodesInUse);
    *node = RectNode{{0, 0, 0, 0}, nullptr};
    return node;
}

void LRectList::ReleaseNode(RectNode* node) {
    // A node the pool refuses came from operator new in AllocNode.
    if (!g_pool.Give(node))
        ::operator delete(node);
    --g_nodesInUse;
}

void LRectList::Prepend(LONG left, LONG top, LONG right, LONG bottom) {
    RectNode* node = AllocNode();
    if (!node)
        ThrowBadAlloc();
    node->rect = {left, top, right, bottom};
    node->next = m_first;
    m_first = node;
}

void LRectList::Unlink(RectNode* node, RectNode* previous) {
    // A null previous means first or not known. Subtract can pass null for a node that was first
    // until strips were put before it, so the predecessor is searched for. The node must be in
    // this list, or the search runs off its end.
    if (!previous && m_first != node) {
        previous = m_first;
        while (previous->next != node)
            previous = previous->next;
    }
    if (previous)
        previous->next = node->next;
    else
        m_first = node->next;
    node->next = nullptr;
}

void LRectList::AddRect(const RECT& rect) {
    if (IsEmptyRect(rect))
        return;
    // Cutting first keeps the rectangles disjoint: adding {5,0,15,10} to {0,0,10,10} leaves
    // {0,0,5,10} and {5,0,15,10}.
    Subtract(rect, nullptr);
    Prepend(rect.left, rect.top, rect.right, rect.bottom);
}

// Rounds position and size, not the far edges: x 0.6 with width 0.6 gives 1 and 1, so a right edge
// of 2, although 1.2 alone would round to 1. What the list already holds stays.
void LRectList::InitFromRect(const RectT<double>& rect) {
    LONG x = AddHalfAndTruncate(rect.x);
    LONG y = AddHalfAndTruncate(rect.y);
    LONG width = AddHalfAndTruncate(rect.width);
    LONG height = AddHalfAndTruncate(rect.height);
    AddRect(x, y, Saturate(static_cast<LONGLONG>(x) + width),
            Saturate(static_cast<LONGLONG>(y) + height));
}

// Nothing is cut out here, so areas common to both lists are held twice. The copies end up in
// reverse order.
void LRectList::AddList(const LRectList& other) {
    // Copies are prepended, so a walk from the other list's first node never meets them, even
    // when the other list is this one.
    for (const RectNode* node = other.m_first; node; node = node->next) {
        RECT r = node->rect;
        Prepend(r.left, r.top, r.right, r.bottom);
    }
}

// Each overlapping node is reduced to its part inside the cut, and up to four strips around that
// part are added. Cutting {3,3,6,6} from {0,0,10,10} adds {0,0,10,3}, {0,6,10,10}, {0,3,3,6} and
// {6,3,10,6}. The part inside goes to removed, or is released if that is null.
void LRectList::Subtract(const RECT& cut, LRectList* removed) {
    const RECT rect = cut; // `cut` may be a node of this list
    RectNode* kept = nullptr;
    for (RectNode* node = m_first; node;) {
        // Read now, because the node may be released or linked into the other list below.
        RectNode* next = node->next;
        if (!Overlap(node->rect, rect)) {
            kept = node;
            node = next;
            continue;
        }
        RECT& n = node->rect;
        if (n.top < rect.top) {
            Prepend(n.left, n.top, n.right, rect.top);
            n.top = rect.top;
        }
        if (rect.bottom < n.bottom) {
            Prepend(n.left, rect.bottom, n.right, n.bottom);
            n.bottom = rect.bottom;
        }
        // The node's top and bottom are already trimmed here, so the side strips do not overlap
        // the upper and lower ones.
        if (n.left < rect.left) {
            Prepend(n.left, n.top, rect.left, n.bottom);
            n.left = rect.left;
        }
        if (rect.right < n.right) {
            Prepend(rect.right, n.top, n.right, n.bottom);
            n.right = rect.right;
        }
        // Strips were added only at the front, so a non-null kept is still the direct predecessor.
        Unlink(node, kept);
        if (removed) {
            node->next = removed->m_first;
            removed->m_first = node;
        } else {
            ReleaseNode(node);
        }
        node = next;
    }
}

// This list loses everything the other one covers; the intersection itself goes to removed.
void LRectList::ComputeIntersection(const LRectList& other, LRectList* removed) {
    if (&other == this || &other == removed) {
        // The walk would follow nodes that the subtraction moves.
        LRectList copy;
        copy.AddList(other);
        // The copy is neither of the two lists, so this recursion goes one level deep.
        ComputeIntersection(copy, removed);
        return;
    }
    for (const RectNode* node = other.m_first; node; node = node->next)
        Subtract(node->rect, removed);
}

void LRectList::IntersectWith(const LRectList& other) {
    LRectList covered;
    ComputeIntersection(other, &covered);
    // After the subtraction this list holds the part outside the other and covered the part
    // inside; the swap makes the inside the result.
    std::swap(m_first, covered.m_first);
}

void LRectList::Clear() {
    while (m_first) {
        RectNode* node = m_first;
        m_first = node->next;
        ReleaseNode(node);
    }
}

ULONG LRectList::GetCount() const {
    ULONG count = 0;
    for (const RectNode* node = m_first; node; node = node->next)
        ++count;
    return count;
}

bool LRectList::GetBounds(RECT& bounds) const {
    bounds = {0, 0, 0, 0};
    if (!m_first)
        return false;
    bounds = m_first->rect;
    for (const RectNode* node = m_first->next; node; node = node->next) {
        bounds.left = std::min(bounds.left, node->rect.left);
        bounds.top = std::min(bounds.top, node->rect.top);
        bounds.right = std::max(bounds.right, node->rect.right);
        bounds.bottom = std::max(bounds.bottom, node->rect.bottom);
    }
    return true;
}

void LRectList::GetRects(IArray<RectT<LONG>>& rects) const {
    rects.RemoveAll();
    for (const RectNode* node = m_first; node; node = node->next) {
        const RECT& r = node->rect;
        // Widths beyond the 32-bit range wrap, as the platform's rectangle arithmetic does.
        rects.AppendItem(RectT<LONG>{r.left, r.top,
                                     static_cast<LONG>(static_cast<LONGLONG>(r.right) - r.left),
                                     static_cast<LONG>(static_cast<LONGLONG>(r.bottom) - r.top)});
    }
}

void LRectList::Offset(LONG dx, LONG dy) {
    if (dx == 0 && dy == 0)
        return;
    for (RectNode* node = m_first; node; node = node->next) {
        RECT& r = node->rect;
        // Edges saturate one by one, so a rectangle pushed against the limit shrinks and may
        // become empty, yet its node stays in the list.
        r.left = Saturate(static_cast<LONGLONG>(r.left) + dx);
        r.right = Saturate(static_cast<LONGLONG>(r.right) + dx);
        r.top = Saturate(static_cast<LONGLONG>(r.top) + dy);
        r.bottom = Saturate(static_cast<LONGLONG>(r.bottom) + dy);
    }
}

bool LRectList::IntersectsRect(const RECT& rect) const {
    for (const RectNode* node = m_first; node; node = node->next)
        if (Overlap(node->rect, rect))
            return true;
    return false;
}

bool LRectList::Intersects(const RectT<double>& rect, const PointT<double>& offset) const {
    // Limiting the edges to 0 and kMaxEdge keeps them in LONG range for the rounding, and a
    // rectangle wholly at negative coordinates never intersects.
    double left = std::max(rect.x + offset.x, 0.0);
    double top = std::max(rect.y + offset.y, 0.0);
    double right = std::min(rect.x + offset.x + rect.width, kMaxEdge);
    double bottom = std::min(rect.y + offset.y + rect.height, kMaxEdge);
    // The negated test also rejects NaN.
    if (!(right - left > kEpsilon && bottom - top > kEpsilon))
        return false;
    return IntersectsRect(
        RECT{RoundToLong(left), RoundToLong(top), RoundToLong(right), RoundToLong(bottom)});
}

// For {0,0,10,10} and {10,5,20,15}, the split cuts at rows 5 and 10 into four nodes, and the two
// that share rows 5 to 10 join into {0,5,20,10}.
void LRectList::Normalize() {
    SortByTop();
    SplitIntoBands();
    JoinInsideBands();
    JoinBandsVertically();
}

// Pass 1: bubble passes until none swaps; equal tops keep their order.
void LRectList::SortByTop() {
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (RectNode* node = m_first; node && node->next; node = node->next) {
            if (node->next->rect.top < node->rect.top) {
                // Only the rectangles change places, so the links and the walk stay intact.
                std::swap(node->rect, node->next->rect);
                swapped = true;
            }
        }
    }
}

// Pass 2: afterwards any two nodes cover the same rows or disjoint rows, still sorted by top.
void LRectList::SplitIntoBands() {
    LONG line = 0;
    RectNode* remembered = nullptr;
    auto split = [&](RectNode* node, LONG y) {
        RectNode* piece = AllocNode();
        if (!piece)
            ThrowBadAlloc();
        piece->rect = {node->rect.left, y, node->rect.right, node->rect.bottom};
        node->rect.bottom = y;
        RectNode* after = remembered;
        // The piece must go where tops stay sorted. A remembered node is the first with its top at
        // y; without one, nodes with smaller tops are passed over.
        if (!after) {
            after = node;
            while (after->next && after->next->rect.top < y)
                after = after->next;
        }
        piece->next = after->next;
        after->next = piece;
    };
    for (RectNode* node = m_first; node; node = node->next) {
        const RECT& r = node->rect;
        // A later node of the band is cut at the line its first node set. The list's first node is
        // exempt because no line is set yet.
        if (node != m_first && r.top < line && line < r.bottom) {
            split(node, line);
            continue;
        }
        // The band ends at the smallest bottom among nodes with this top, or at the next different
        // top if that comes sooner. As tops are sorted, the first different one is the nearest.
        LONG newLine = r.bottom;
        remembered = nullptr;
        for (RectNode* following = node->next; following; following = following->next) {
            if (following->rect.top == r.top) {
                newLine = std::min(newLine, following->rect.bottom);
                continue;
            }
            if (following->rect.top < newLine) {
                newLine = following->rect.top;
                remembered = following;
            }
            break;
        }
        line = newLine;
        if (newLine < r.bottom)
            split(node, newLine);
    }
}

// Pass 3: inside each run of equal tops, bubble passes sort by left and join touching nodes.
void LRectList::JoinInsideBands() {
    for (RectNode* band = m_first; band;) {
        const LONG top = band->rect.top;
        // A swap can bring touching nodes together, so another pass follows: spans 20-30, 0-10,
        // 10-20 become 0-10, 10-30 in the first pass and 0-30 in the second.
        for (bool swapped = true; swapped;) {
            swapped = false;
            for (RectNode* node = band; node && node->next && node->next->rect.top == top;) {
                RectNode* successor = node->next;
                if (successor->rect.right == node->rect.left) {
                    node->rect.left = successor->rect.left;
                } else if (successor->rect.left == node->rect.right) {
                    node->rect.right = successor->rect.right;
                } else {
                    if (successor->rect.left < node->rect.left) {
                        std::swap(node->rect, successor->rect);
                        swapped = true;
                    }
                    node = successor;
                    continue;
                }
                // The node does not advance after a join, so its wider span is tested against the
                // next successor too.
                Unlink(successor, node);
                ReleaseNode(successor);
            }
        }
        while (band && band->rect.top == top)
            band = band->next;
    }
}

// Pass 4: bands are runs of equal bottoms; a node of the lower band that continues an upper
// node exactly (same left and right, top at its bottom) takes the upper node's top, and the
// upper node goes.
void LRectList::JoinBandsVertically() {
    // Bottoms mark a band here because a merged node takes an upper top: tops within a band may
    // then differ, while bottoms stay equal.
    auto bandEnd = [](RectNode* start) {
        RectNode* end = start;
        while (end && end->rect.bottom == start->rect.bottom)
            end = end->next;
        return end;
    };
    RectNode* beforeUpper = nullptr;
    RectNode* upper = m_first;
    while (upper) {
        RectNode* lower = bandEnd(upper);
        if (!lower)
            return;
        RectNode* lowerEnd = bandEnd(lower);
        RectNode* previous = beforeUpper;
        for (RectNode* node = upper; node != lower;) {
            RectNode* next = node->next;
            RectNode* match = lower;
            while (match != lowerEnd &&
                   !(match->rect.top == node->rect.bottom && match->rect.left == node->rect.left &&
                     match->rect.right == node->rect.right))
                match = match->next;
            if (match != lowerEnd) {
                // {0,0,10,5} above {0,5,10,10} leaves {0,0,10,10}. That node belongs to the upper
                // band of the next round, so a column can grow through many bands.
                match->rect.top = node->rect.top;
                Unlink(node, previous);
                ReleaseNode(node);
            } else {
                previous = node;
            }
            node = next;
        }
        // The last node kept before the lower band, or null if all before it are gone.
        beforeUpper = previous;
        upper = lower;
    }
}

} // namespace VX
