// Rectangle lists: the order AddRect leaves, Normalize's bands, the edge rules, the node pool
// and a randomized comparison with a bitmap of cells.
#include "VXFramework/Renderer/RectList.h"
#include "VXFramework/Utilities/Storage/Array.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace VX {
namespace {

bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Copies the rectangles in node order, so comparing the result checks the list's order as well as
// its contents.
std::vector<RECT> Rects(const LRectList& list) {
    std::vector<RECT> rects;
    for (const RectNode* node = list.GetFirst(); node; node = node->next)
        rects.push_back(node->rect);
    return rects;
}

// Each rectangle's text ends in a space, so the expected strings end in one too; an empty list
// gives an empty string.
std::string Text(const std::vector<RECT>& rects) {
    std::string text;
    for (const RECT& r : rects)
        text += "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
                std::to_string(r.right) + ", " + std::to_string(r.bottom) + ") ";
    return text;
}

class RectListTest : public ::testing::Test {
protected:
    // Every test starts and ends with no node in use, so the pool's state is known.
    void SetUp() override { ASSERT_EQ(LRectList::GetNodesInUse(), 0); }
    // Runs after the locals of the test body are destroyed but before the fixture's members are. A
    // list must therefore be a local of the test: as a member it would still hold its nodes at
    // this check.
    void TearDown() override { EXPECT_EQ(LRectList::GetNodesInUse(), 0); }
};

TEST_F(RectListTest, AddRectCutsTheNewRectangleOutOfTheListAndPrependsIt) {
    LRectList list;
    list.AddRect(0, 0, 10, 10);
    list.AddRect(5, 5, 15, 15);
    // Outside the new rectangle, (0, 0, 10, 10) leaves a full-width top band (0, 0, 10, 5) and a
    // left piece (0, 5, 5, 10). The left piece stands ahead of the top band, so the string fixes
    // the order of the cuts too.
    EXPECT_EQ(Text(Rects(list)), "(5, 5, 15, 15) (0, 5, 5, 10) (0, 0, 10, 5) ");

    list.AddRect(3, 3, 3, 20); // empty: left equals right
    list.AddRect(3, 3, 8, 2);  // empty: bottom above top
    EXPECT_EQ(list.GetCount(), 3u);
}

TEST_F(RectListTest, NormalizeExamples) {
    struct Case {
        std::vector<RECT> added;
        std::string normalized;
    };
    // The first two pairs share a full edge and merge. The third pair overlaps in y but has a gap
    // in x, and neither rectangle is split at y 10 or 20. The last pair is cut at y 5 and 10,
    // where the middle band joins x 0 .. 10 and 5 .. 15 into 0 .. 15.
    const Case cases[] = {
        {{{0, 0, 10, 10}, {10, 0, 20, 10}}, "(0, 0, 20, 10) "},
        {{{0, 0, 10, 5}, {0, 5, 10, 10}}, "(0, 0, 10, 10) "},
        {{{0, 0, 10, 20}, {20, 10, 30, 30}}, "(0, 0, 10, 20) (20, 10, 30, 30) "},
        {{{0, 0, 10, 10}, {5, 5, 15, 15}}, "(0, 0, 10, 5) (0, 5, 15, 10) (5, 10, 15, 15) "},
    };
    for (const Case& c : cases) {
        LRectList list;
        for (const RECT& r : c.added)
            list.AddRect(r);
        list.Normalize();
        EXPECT_EQ(Text(Rects(list)), c.normalized) << "from " << Text(c.added);
    }
}

TEST_F(RectListTest, TouchingEdgesDoNotOverlap) {
    LRectList list;
    list.AddRect(0, 0, 10, 10);
    list.AddRect(10, 0, 20, 10); // touches: nothing is cut
    list.AddRect(0, 10, 10, 20);
    EXPECT_EQ(Text(Rects(list)), "(0, 10, 10, 20) (10, 0, 20, 10) (0, 0, 10, 10) ");

    LRectList one;
    one.AddRect(0, 0, 10, 10);
    // Right and bottom edges are exclusive. These three share only the right edge, the bottom edge
    // and the top left corner with the rectangle, while {9, 9, 20, 20} covers its last cell.
    EXPECT_FALSE(one.IntersectsRect({10, 0, 20, 10}));
    EXPECT_FALSE(one.IntersectsRect({0, 10, 10, 20}));
    EXPECT_FALSE(one.IntersectsRect({-5, -5, 0, 0}));
    EXPECT_TRUE(one.IntersectsRect({9, 9, 20, 20}));
    EXPECT_FALSE(LRectList().IntersectsRect({0, 0, 10, 10}));
}

// Intersects takes x, y, width and height as doubles plus an offset, where IntersectsRect takes
// four edges. So {-20, -20, 19, 19} ends at -1 on both axes.
TEST_F(RectListTest, IntersectsClipsToThePositiveRangeAndRounds) {
    LRectList list;
    list.AddRect(0, 0, 10, 10);
    list.AddRect(2147483000, 0, 2147483647, 10);
    // Wholly at negative coordinates, even though the list holds (0, 0, 10, 10).
    EXPECT_FALSE(list.Intersects({-20, -20, 19, 19}, {0, 0}));
    EXPECT_FALSE(list.Intersects({-20, -20, 30, 30}, {-15, 0})); // moved to x -35 .. -5
    // Ends at 10 on both axes, so what remains after clipping at 0 is the whole first rectangle.
    EXPECT_TRUE(list.Intersects({-20, -20, 30, 30}, {0, 0}));
    // Wider than 2147483647: clipped there and still found at the far end.
    EXPECT_TRUE(list.Intersects({2147483500.0, 0, 1e12, 5}, {0, 0}));
    // Starts at 2147483647, the exclusive right edge of the second rectangle, so there is no cell
    // left to share.
    EXPECT_FALSE(list.Intersects({2147483647.0, 0, 1e12, 5}, {0, 0}));
    // Edges rounded half away from zero: 9.5 becomes 10, which only touches.
    EXPECT_TRUE(list.Intersects({9.4, 0, 1, 1}, {0, 0}));
    EXPECT_FALSE(list.Intersects({10.5, 0, 1, 1}, {-0.5, 0}));
    // The width is positive, but both x edges round to 0, which makes the rectangle empty.
    EXPECT_FALSE(list.Intersects({0, 0, 1e-17, 5}, {0, 0}));
}

TEST_F(RectListTest, BoundsRectsOffsetAndInitFromRect) {
    LRectList list;
    RECT bounds{1, 2, 3, 4};
    EXPECT_FALSE(list.GetBounds(bounds));
    // A failed call still overwrites the caller's rectangle, here with zeros.
    EXPECT_TRUE(bounds == (RECT{0, 0, 0, 0}));

    // Width and height are rounded by themselves, not the right and bottom edges, so the node is
    // (-2, 1, 9, 5): -2 + 11 is 9. The fraction is cut toward zero after 0.5 is added, which is
    // why -2.6 gives -2 and not -3.
    list.InitFromRect({-2.6, 1.4, 10.5, 3.5}); // -2.1 -> -2, 1.9 -> 1, 11 -> 11, 4 -> 4
    list.AddRect(20, 30, 25, 32);
    EXPECT_TRUE(list.GetBounds(bounds));
    EXPECT_TRUE(bounds == (RECT{-2, 1, 25, 32}));

    list.Offset(0, 0);
    list.Offset(5, -1);
    Array<RectT<LONG>> rects;
    // An item left over from earlier use: the count of 2 below shows that GetRects replaces the
    // contents instead of adding to them.
    rects.AppendItem({7, 7, 7, 7});
    list.GetRects(rects);
    ASSERT_EQ(rects.GetCount(), 2u);
    // GetRects converts edges to position and size: (20, 30, 25, 32) moved by (5, -1) is (25, 29,
    // 30, 31), hence width 5 and height 2.
    EXPECT_EQ(rects.GetAt(0), (RectT<LONG>{25, 29, 5, 2}));
    EXPECT_EQ(rects.GetAt(1), (RectT<LONG>{3, 0, 11, 4}));

    list.Offset(2147483647, 0); // saturates instead of wrapping
    EXPECT_TRUE(list.GetBounds(bounds));
    EXPECT_EQ(bounds.right, 2147483647);
    EXPECT_EQ(bounds.left, 2147483647);
}

TEST_F(RectListTest, The513thNodeComesFromTheHeapAndIsDeletedNotPooled) {
    const RectNodePool& pool = LRectList::GetNodePool();
    LRectList list;
    // One-wide rectangles with one-wide gaps, so no call cuts an earlier one and each adds exactly
    // one node.
    for (LONG i = 0; i < 513; ++i)
        list.AddRect(2 * i, 0, 2 * i + 1, 1);
    ASSERT_EQ(LRectList::GetNodesInUse(), 513);
    // Only a lower bound, because the test does not set the maximum to a known value first.
    EXPECT_GE(LRectList::GetMaxNodesInUse(), 513);
    EXPECT_EQ(pool.GetCapacity(), 512u);
    EXPECT_EQ(pool.GetFreeCount(), 0u);

    const RectNode* heapNode = list.GetFirst(); // the last added
    EXPECT_FALSE(pool.Owns(heapNode));
    for (const RectNode* node = heapNode->next; node; node = node->next)
        ASSERT_TRUE(pool.Owns(node));

    // The rectangle of i = 512, the one held by the heap node. The free count stays 0 because that
    // node does not enter the pool.
    list.Subtract({1024, 0, 1025, 1}); // releases the heap node
    EXPECT_EQ(LRectList::GetNodesInUse(), 512);
    EXPECT_EQ(pool.GetFreeCount(), 0u);
    list.Subtract({0, 0, 1, 1}); // a pooled node goes back to the ring
    EXPECT_EQ(pool.GetFreeCount(), 1u);
    list.Clear();
    EXPECT_EQ(pool.GetFreeCount(), 512u);
}

TEST_F(RectListTest, FreedSlotsAreHandedOutAgainInTheOrderTheyWereFreed) {
    LRectList all;
    std::vector<const RectNode*> nodeOf(512);
    for (LONG i = 0; i < 512; ++i) {
        all.AddRect(2 * i, 0, 2 * i + 1, 1);
        nodeOf[static_cast<size_t>(i)] = all.GetFirst();
    }
    // With no slot free, the ring's next contents come only from the Subtract calls below, in a
    // known order.
    ASSERT_EQ(LRectList::GetNodePool().GetFreeCount(), 0u);

    // Neither ascending nor descending, so handing slots out by address or last freed first would
    // fail the comparison.
    const LONG freedOrder[] = {300, 7, 511, 0, 42};
    for (LONG i : freedOrder)
        all.Subtract({2 * i, 0, 2 * i + 1, 1});

    LRectList again;
    for (size_t k = 0; k < std::size(freedOrder); ++k) {
        // Stacked in y and touching at most along an edge, so each call takes a single node and
        // cuts none.
        again.AddRect(5000, static_cast<LONG>(k), 5001, static_cast<LONG>(k) + 1);
        EXPECT_EQ(again.GetFirst(), nodeOf[static_cast<size_t>(freedOrder[k])]) << "slot " << k;
    }
}

// The cells of a 48 x 48 grid that a list covers, each counted as often as nodes cover it.
class Cells {
public:
    static constexpr int kSize = 48;

    explicit Cells(const LRectList& list) {
        for (const RectNode* node = list.GetFirst(); node; node = node->next)
            Paint(node->rect, 1);
    }
    Cells() = default;

    // Right and bottom edges are exclusive, and whatever lies outside the grid is dropped. A
    // random edge can reach 39 + 12 = 51; cells from 48 on are neither painted nor compared.
    void Paint(const RECT& r, int add) {
        for (LONG y = std::max<LONG>(r.top, 0); y < std::min<LONG>(r.bottom, kSize); ++y)
            for (LONG x = std::max<LONG>(r.left, 0); x < std::min<LONG>(r.right, kSize); ++x)
                m_count[y][x] += add;
    }
    // Stores 1 instead of adding, because the random input rectangles may overlap and the expected
    // result is their union.
    void Set(const RECT& r) {
        for (LONG y = std::max<LONG>(r.top, 0); y < std::min<LONG>(r.bottom, kSize); ++y)
            for (LONG x = std::max<LONG>(r.left, 0); x < std::min<LONG>(r.right, kSize); ++x)
                m_count[y][x] = 1;
    }
    bool Overlaps() const {
        for (const auto& row : m_count)
            for (int c : row)
                if (c > 1)
                    return true;
        return false;
    }
    // Compares covered against uncovered only, so two lists that split the same area differently
    // are equal here.
    bool SameSet(const Cells& other) const {
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                if ((m_count[y][x] > 0) != (other.m_count[y][x] > 0))
                    return false;
        return true;
    }
    Cells Minus(const Cells& other) const { return Combine(other, false); }
    Cells And(const Cells& other) const { return Combine(other, true); }

private:
    // Keeps a covered cell when the other grid's coverage equals both. A cell covered here but not
    // there survives Minus and is dropped by And.
    Cells Combine(const Cells& other, bool both) const {
        Cells out;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                out.m_count[y][x] = m_count[y][x] > 0 && ((other.m_count[y][x] > 0) == both);
        return out;
    }

    int m_count[kSize][kSize] = {};
};

TEST_F(RectListTest, RandomListsAgreeWithABitmapOfCells) {
    // A fixed seed repeats the same rectangles in every run, so a failing round can be reproduced.
    std::mt19937 random(20240611);
    auto coordinate = [&] { return static_cast<LONG>(random() % 40); };
    auto randomRect = [&] {
        LONG x = coordinate(), y = coordinate();
        return RECT{x, y, x + 1 + static_cast<LONG>(random() % 12),
                    y + 1 + static_cast<LONG>(random() % 12)};
    };
    for (int round = 0; round < 300; ++round) {
        LRectList a, b;
        Cells expectA, expectB;
        int countA = 1 + static_cast<int>(random() % 12);
        for (int i = 0; i < countA; ++i) {
            RECT r = randomRect();
            a.AddRect(r);
            expectA.Set(r);
        }
        for (int i = 0; i < 1 + static_cast<int>(random() % 8); ++i) {
            RECT r = randomRect();
            b.AddRect(r);
            expectB.Set(r);
        }
        SCOPED_TRACE("round " + std::to_string(round) + ": " + Text(Rects(a)));
        ASSERT_FALSE(Cells(a).Overlaps());
        ASSERT_TRUE(Cells(a).SameSet(expectA));

        LRectList normalized;
        // Works on a copy, since Normalize changes the list in place and a is needed unchanged for
        // the intersections below.
        normalized.AddList(a);
        normalized.Normalize();
        ASSERT_FALSE(Cells(normalized).Overlaps()) << Text(Rects(normalized));
        ASSERT_TRUE(Cells(normalized).SameSet(expectA)) << Text(Rects(normalized));

        LRectList remainder, covered, intersection;
        remainder.AddList(a);
        // Leaves in remainder what b does not cover and puts the cut-out parts into covered, while
        // IntersectWith keeps the common part in the list itself. The two routes to the
        // intersection must agree.
        remainder.ComputeIntersection(b, &covered);
        intersection.AddList(a);
        intersection.IntersectWith(b);
        ASSERT_TRUE(Cells(remainder).SameSet(expectA.Minus(expectB)));
        ASSERT_TRUE(Cells(covered).SameSet(expectA.And(expectB)));
        ASSERT_TRUE(Cells(intersection).SameSet(expectA.And(expectB)));
        ASSERT_FALSE(Cells(intersection).Overlaps());
    }
}

TEST_F(RectListTest, AListIntersectedWithItselfKeepsItsArea) {
    LRectList list;
    list.AddRect(0, 0, 10, 10);
    list.AddRect(5, 5, 15, 15);
    Cells before(list);
    // The argument is the list being changed, so its nodes must not be lost while they are still
    // being read.
    list.IntersectWith(list);
    EXPECT_TRUE(Cells(list).SameSet(before));
    LRectList covered;
    list.ComputeIntersection(list, &covered);
    EXPECT_EQ(list.GetCount(), 0u);
    EXPECT_TRUE(Cells(covered).SameSet(before));
    // AddList does not cut overlaps as AddRect does: after the next call each rectangle is in the
    // list twice.
    list.AddList(covered);
    list.AddList(list); // copies of its own nodes, once
    EXPECT_EQ(list.GetCount(), 2 * covered.GetCount());
}

} // namespace
} // namespace VX
