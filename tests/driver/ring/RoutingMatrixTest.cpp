/*
 * Exercises a matrix of 64-bit gains, where 2^32 is 1.0, and the two row masks that go with it.
 * Bit r of the identity mask is set while row r has 1.0 on the diagonal and 0 elsewhere, bit r of
 * the silent mask while the row is all 0. A resize comes first, as it lays down the default
 * routing; later writes by cell, part row or pattern must keep both masks in step. Refused sizes
 * and failed allocations are checked against the pool's counters.
 */
#include "driver/ring/RoutingMatrix.h"
#include "driver/KernelNew.h"
#include "platform/base/Status.h"
#include "platform/nt/PoolControl.h"

#include <gtest/gtest.h>

namespace {

constexpr Gain Half = 0x80000000;
constexpr Gain JustBelowUnity = 0x00000000FFFFFFFF;

TEST(RoutingMatrixTest, ResizeGivesTheDefaultRoutingAndItsMasks) {
    struct Case {
        ULONG rows, columns, identity, silent;
    };
    RoutingMatrix matrix;
    // At 8 x 4, rows 4 to 7 have no diagonal cell and so start silent: 0xF0. The same matrix is
    // reused, so each resize must also replace the routing of the size before.
    for (const Case& c : {Case{4, 4, 0xF, 0}, Case{8, 4, 0xF, 0xF0}, Case{2, 5, 0x3, 0},
                          Case{32, 1, 0x1, 0xFFFFFFFE}}) {
        SCOPED_TRACE(testing::Message() << c.rows << " x " << c.columns);
        ASSERT_TRUE(matrix.Resize(c.rows, c.columns));
        EXPECT_EQ(matrix.Rows(), c.rows);
        EXPECT_EQ(matrix.Columns(), c.columns);
        EXPECT_EQ(matrix.IdentityRows(), c.identity);
        EXPECT_EQ(matrix.SilentRows(), c.silent);
        for (ULONG r = 0; r < c.rows; ++r) {
            EXPECT_EQ(matrix.GainRows()[r], &matrix.GainRows()[0][r * c.columns]);
            for (ULONG col = 0; col < c.columns; ++col)
                EXPECT_EQ(matrix.Cell(r, col), r == col ? UnityGain : 0);
        }
    }
    // A zero dimension succeeds but empties the matrix: 4 x 0 reports 0 rows, not 4.
    for (auto [rows, columns] : {std::pair{0u, 4u}, std::pair{4u, 0u}}) {
        EXPECT_TRUE(matrix.Resize(rows, columns));
        EXPECT_EQ(matrix.Rows(), 0u);
        EXPECT_EQ(matrix.Columns(), 0u);
        EXPECT_EQ(matrix.GainRows(), nullptr);
        EXPECT_EQ(matrix.IdentityRows() | matrix.SilentRows(), 0u);
    }
}

TEST(RoutingMatrixTest, CellWritesKeepTheRowMasksCurrent) {
    struct Edit {
        const char* what;
        ULONG row, column;
        Gain gain;
        ULONG identity, silent;
    };
    // The edits build on each other. From the 6 x 4 default, identity 0x0F and silent 0x30, the
    // first clears bit 1, giving 0x0D.
    const Edit edits[] = {
        {"just below 1.0 on the diagonal", 1, 1, JustBelowUnity, 0x0D, 0x30},
        {"exactly 1.0 again", 1, 1, UnityGain, 0x0F, 0x30},
        {"an off-diagonal cell", 2, 0, Half, 0x0B, 0x30},
        {"the off-diagonal cell back to 0", 2, 0, 0, 0x0F, 0x30},
        {"the diagonal cell to 0: the row is silent", 3, 3, 0, 0x07, 0x38},
        {"a negative unity on the diagonal", 3, 3, -UnityGain, 0x07, 0x30},
        {"1.0 in a row beyond the columns is no identity", 5, 0, UnityGain, 0x07, 0x10},
        {"a row beyond the columns zeroed again", 5, 0, 0, 0x07, 0x30},
    };
    RoutingMatrix matrix;
    ASSERT_TRUE(matrix.Resize(6, 4));
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.what);
        EXPECT_TRUE(matrix.SetCell(e.row, e.column, e.gain));
        EXPECT_EQ(matrix.Cell(e.row, e.column), e.gain);
        EXPECT_EQ(matrix.IdentityRows(), e.identity);
        EXPECT_EQ(matrix.SilentRows(), e.silent);
    }
    EXPECT_FALSE(matrix.SetCell(6, 0, UnityGain));
    EXPECT_FALSE(matrix.SetCell(0, 4, UnityGain));
}

TEST(RoutingMatrixTest, SetCellsWritesPartOfARowOrRefusesOutsideTheMatrix) {
    RoutingMatrix matrix;
    ASSERT_TRUE(matrix.Resize(3, 5));
    const Gain cells[] = {Half, 0, UnityGain};
    // Row 2 becomes 0, 0.5, 0, 1.0, 0 and loses its identity bit: 0x7 turns into 0x3.
    EXPECT_EQ(matrix.SetCells(2, cells, 1, 3), S_OK);
    EXPECT_EQ(matrix.Cell(2, 1), Half);
    EXPECT_EQ(matrix.Cell(2, 2), 0); // was the row's 1.0
    EXPECT_EQ(matrix.Cell(2, 3), UnityGain);
    EXPECT_EQ(matrix.IdentityRows(), 0x3u);
    EXPECT_EQ(matrix.SilentRows(), 0u);

    const Gain zeros[5] = {};
    EXPECT_EQ(matrix.SetCells(0, zeros, 0, 5), S_OK);
    EXPECT_EQ(matrix.IdentityRows(), 0x2u);
    EXPECT_EQ(matrix.SilentRows(), 0x1u);

    EXPECT_EQ(matrix.SetCells(3, cells, 0, 1), E_FAIL);
    EXPECT_EQ(matrix.SetCells(1, cells, 3, 3), E_FAIL);
    // First column plus count wraps in 32 bits, 0xFFFFFFFF + 2 = 1, so a plain comparison of the
    // sum with 5 columns would let it through.
    EXPECT_EQ(matrix.SetCells(1, cells, ~ULONG{0}, 2), E_FAIL);
    EXPECT_EQ(matrix.Cell(1, 1), UnityGain);
    EXPECT_EQ(matrix.Cell(1, 4), 0);
}

TEST(RoutingMatrixTest, FillPatternSetsEveryCellOfTheBlock) {
    struct Case {
        ULONG code;
        Gain expected[2][3]; // the 2 × 3 block at rows 1-2, columns 2-4, gain 0.5
    };
    // Code 0 fills the block, 1 sets its diagonal, 2 the cells whose row plus column is even, 3
    // those where it is odd, counted from the block's own corner.
    const Case cases[] = {{0, {{Half, Half, Half}, {Half, Half, Half}}},
                          {1, {{Half, 0, 0}, {0, Half, 0}}},
                          {2, {{Half, 0, Half}, {0, Half, 0}}},
                          {3, {{0, Half, 0}, {Half, 0, Half}}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pattern " << c.code);
        RoutingMatrix matrix;
        ASSERT_TRUE(matrix.Resize(4, 6));
        EXPECT_TRUE(matrix.FillPattern(1, 2, 2, 3, c.code, Half));
        for (ULONG r = 0; r < 4; ++r)
            for (ULONG col = 0; col < 6; ++col) {
                // Cell (2, 2) is row 1, column 0 of the block, so code 1 must replace its default
                // 1.0 with 0.
                const bool inBlock = r >= 1 && r < 3 && col >= 2 && col < 5;
                const Gain outside = r == col ? UnityGain : 0;
                EXPECT_EQ(matrix.Cell(r, col), inBlock ? c.expected[r - 1][col - 2] : outside)
                    << "cell " << r << "," << col;
            }
    }

    // The engine's default routing after a resize: host rows diagonal at 1.0, inputs at 0.
    RoutingMatrix matrix;
    ASSERT_TRUE(matrix.Resize(6, 4));
    EXPECT_TRUE(matrix.FillPattern(0, 2, 0, 4, 1, UnityGain));
    // Rows 2 and 3 still hold a default 1.0 on the diagonal until this fill clears them.
    EXPECT_TRUE(matrix.FillPattern(2, 4, 0, 4, 0, 0));
    EXPECT_EQ(matrix.IdentityRows(), 0x3u);
    EXPECT_EQ(matrix.SilentRows(), 0x3Cu);

    // 5 + 2 rows exceed 6, 3 + 2 columns exceed 4, and pattern code 4 is refused. The part that
    // would fit is not written either.
    EXPECT_FALSE(matrix.FillPattern(5, 2, 0, 1, 0, Half));
    EXPECT_FALSE(matrix.FillPattern(0, 1, 3, 2, 0, Half));
    EXPECT_FALSE(matrix.FillPattern(0, 1, 0, 1, 4, Half));
    EXPECT_EQ(matrix.Cell(5, 0), 0);
    EXPECT_EQ(matrix.Cell(0, 0), UnityGain);
}

TEST(RoutingMatrixTest, RowRangeTestsCountRowsBeyond31AsSet) {
    RoutingMatrix matrix;
    ASSERT_TRUE(matrix.Resize(32, 32));
    EXPECT_TRUE(matrix.RowsIdentity(0, 32));
    // Rows 30 and 31 decide the answer, as 32 to 34 lie past the mask and count as set.
    EXPECT_TRUE(matrix.RowsIdentity(30, 5));
    EXPECT_TRUE(matrix.RowsIdentity(40, 3));
    EXPECT_FALSE(matrix.RowsSilent(30, 5));
    EXPECT_TRUE(matrix.RowsSilent(32, 3));
    // An empty range passes both tests. Starts from 32 up matter because shifting a 32-bit value
    // that far is undefined in C++.
    for (ULONG first : {0u, 17u, 31u, 32u, 100u}) {
        EXPECT_TRUE(matrix.RowsIdentity(first, 0));
        EXPECT_TRUE(matrix.RowsSilent(first, 0));
    }
    ASSERT_TRUE(matrix.SetCell(31, 31, 0));
    EXPECT_FALSE(matrix.RowsIdentity(30, 5));
    EXPECT_TRUE(matrix.RowsIdentity(0, 31));
    EXPECT_TRUE(matrix.RowsSilent(31, 1));
    EXPECT_TRUE(matrix.RowsSilent(31, 10));
    EXPECT_FALSE(matrix.RowsSilent(30, 2));
}

TEST(RoutingMatrixTest, RefusedResizesKeepOrEmptyTheMatrix) {
    RoutingMatrix matrix;
    ASSERT_TRUE(matrix.Resize(2, 2));
    ASSERT_TRUE(matrix.SetCell(0, 1, Half));
    // Too many rows leaves the old cells in place, whereas the oversized request below empties the
    // matrix.
    EXPECT_FALSE(matrix.Resize(33, 4));
    EXPECT_EQ(matrix.Rows(), 2u);
    EXPECT_EQ(matrix.Cell(0, 1), Half);

    // 32 rows of 2^27 cells of 8 bytes do not fit in 32 bits: refused without allocating.
    const ULONG64 allocations = NtSim::PoolStats(KernelHeapTag).allocations;
    // The cell count alone, 32 * 2^27 = 2^32, would wrap to 0 in 32 bits.
    EXPECT_FALSE(matrix.Resize(32, 0x8000000));
    EXPECT_EQ(NtSim::PoolStats(KernelHeapTag).allocations, allocations);
    EXPECT_EQ(matrix.Rows(), 0u);
    EXPECT_EQ(matrix.GainRows(), nullptr);
}

TEST(RoutingMatrixTest, AllocationFailuresLeaveAnEmptyMatrixAndNoStorage) {
    for (ULONG failing : {1u, 2u}) {
        SCOPED_TRACE(testing::Message() << "allocation " << failing << " fails");
        RoutingMatrix matrix;
        ASSERT_TRUE(matrix.Resize(3, 3));
        // Counted while the 3 x 3 matrix holds its two blocks, and before the fault is armed, so
        // that the failure strikes the second resize.
        const ULONG64 live = NtSim::PoolStats(KernelHeapTag).liveBlocks;
        NtSim::ScopedPoolFault fault(KernelHeapTag, NtSim::FaultPlan::Nth(failing));
        EXPECT_FALSE(matrix.Resize(4, 4));
        EXPECT_EQ(matrix.Rows(), 0u);
        EXPECT_EQ(matrix.Columns(), 0u);
        EXPECT_EQ(matrix.GainRows(), nullptr);
        EXPECT_EQ(matrix.IdentityRows() | matrix.SilentRows(), 0u);
        // Both old blocks are gone. When the second allocation fails, the block from the first
        // must be freed too, or the count would be live - 1.
        EXPECT_EQ(NtSim::PoolStats(KernelHeapTag).liveBlocks, live - 2);
    }
}

} // namespace
