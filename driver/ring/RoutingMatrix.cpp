/*
 * Stores the gains as one block of cells with a pointer to each row, and keeps two row masks and a
 * generation in step with them. SetCell and SetCells store gains, renew the generation and have
 * UpdateMasks rescan the row; FillPattern writes through SetCell. The row queries read just the
 * masks, so a cell changed by another path would leave them and any kept routes stale.
 */
#include "driver/ring/RoutingMatrix.h"

#include "driver/KernelNew.h"
#include "platform/base/Status.h"

namespace {

// Every bit of the n lowest of mask >> first is set; bits of rows beyond 31 count as set.
bool AllRowsSet(ULONG mask, ULONG first, ULONG n) {
    if (n == 0 || first >= 32)
        return true;
    // Clips the range to the 32 mask bits: first 30 with n 4 gives span 2 and wanted 0b11. A span
    // of 32 is handled apart because shifting a 32-bit value by 32 is undefined.
    ULONG span = n < 32 - first ? n : 32 - first;
    ULONG wanted = span >= 32 ? ~ULONG{0} : (ULONG{1} << span) - 1;
    return ((mask >> first) & wanted) == wanted;
}

} // namespace

RoutingMatrix::~RoutingMatrix() {
    Free();
}

void RoutingMatrix::Free() {
    KernelDelete(cells);
    KernelDelete(rowPointers);
    cells = nullptr;
    rowPointers = nullptr;
    rows = 0;
    columns = 0;
    identityRows = 0;
    silentRows = 0;
    // Renewed here too, so that routes kept for the freed cells no longer match.
    generation = NewGainGeneration();
}

bool RoutingMatrix::Resize(ULONG newRows, ULONG newColumns) {
    // Checked before Free, so that a refused row count leaves the old matrix intact; a failure
    // further down leaves it empty.
    if (newRows > MaxRows)
        return false;
    Free();
    if (newRows == 0 || newColumns == 0)
        return true;
    const ULONG64 cellBytes = ULONG64{newRows} * newColumns * sizeof(Gain);
    if (cellBytes > MAXULONG)
        return false;
    cells = static_cast<Gain*>(KernelNew(static_cast<SIZE_T>(cellBytes), NonPagedPool));
    rowPointers = static_cast<Gain**>(KernelNew(newRows * sizeof(Gain*), NonPagedPool));
    if (cells == nullptr || rowPointers == nullptr) {
        Free();
        return false;
    }
    rows = newRows;
    columns = newColumns;
    generation = NewGainGeneration();
    for (ULONG r = 0; r < rows; ++r) {
        rowPointers[r] = cells + size_t{r} * columns;
        for (ULONG c = 0; c < columns; ++c)
            rowPointers[r][c] = 0;
        // With 3 rows and 2 columns, rows 0 and 1 become identity (0b011) and row 2, which has no
        // diagonal cell, silent (0b100).
        if (r < columns) {
            rowPointers[r][r] = UnityGain;
            identityRows |= ULONG{1} << r;
        } else {
            silentRows |= ULONG{1} << r;
        }
    }
    return true;
}

bool RoutingMatrix::SetCell(ULONG row, ULONG column, Gain gain) {
    if (row >= rows || column >= columns)
        return false;
    rowPointers[row][column] = gain;
    generation = NewGainGeneration();
    UpdateMasks(row);
    return true;
}

HRESULT RoutingMatrix::SetCells(ULONG row, const Gain* values, ULONG firstColumn, ULONG count) {
    // Summed in 64 bits so that a large firstColumn cannot wrap round and pass.
    if (row >= rows || ULONG64{firstColumn} + count > columns)
        return E_FAIL;
    for (ULONG c = 0; c < count; ++c)
        rowPointers[row][firstColumn + c] = values[c];
    generation = NewGainGeneration();
    UpdateMasks(row);
    return S_OK;
}

bool RoutingMatrix::FillPattern(ULONG firstRow, ULONG rowCount, ULONG firstColumn,
                                ULONG columnCount, ULONG patternCode, Gain gain) {
    if (ULONG64{firstRow} + rowCount > rows || ULONG64{firstColumn} + columnCount > columns)
        return false;
    ConstantGain constant;
    DiagonalGain diagonal;
    AlternatingGain even(false);
    AlternatingGain odd(true);
    GainPattern* patterns[] = {&constant, &diagonal, &even, &odd};
    if (patternCode >= 4)
        return false;
    GainPattern& pattern = *patterns[patternCode];
    pattern.SetGain(gain);
    // A 2 by 2 block at row 2, column 0 with code 1 puts the gain in cells (2, 0) and (3, 1).
    for (ULONG i = 0; i < rowCount; ++i)
        for (ULONG j = 0; j < columnCount; ++j)
            SetCell(firstRow + i, firstColumn + j, pattern.Value(i, j));
    return true;
}

void RoutingMatrix::UpdateMasks(ULONG row) {
    if (row >= rows)
        return;
    bool identity = true;
    bool silent = true;
    for (ULONG c = 0; c < columns; ++c) {
        const Gain cell = rowPointers[row][c];
        if (c == row) {
            if (cell == UnityGain) {
                silent = false;
            } else {
                identity = false;
                if (cell != 0)
                    silent = false;
            }
        } else if (cell != 0) {
            identity = false;
            silent = false;
        }
    }
    // Without a diagonal cell the loop leaves identity true for an all-zero row, so it is cleared
    // here.
    if (row >= columns)
        identity = false;
    const ULONG bit = ULONG{1} << row;
    identityRows = identity ? identityRows | bit : identityRows & ~bit;
    silentRows = silent ? silentRows | bit : silentRows & ~bit;
}

bool RoutingMatrix::RowsIdentity(ULONG first, ULONG n) const {
    return AllRowsSet(identityRows, first, n);
}

bool RoutingMatrix::RowsSilent(ULONG first, ULONG n) const {
    return AllRowsSet(silentRows, first, n);
}
