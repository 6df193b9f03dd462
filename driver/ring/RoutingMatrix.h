// The mixer of the streaming engine: rows are sources (host playback channels, then device
// inputs), columns the device's output channels, each cell a gain. Two row masks kept current on
// every cell write let the engine pass a row straight through (identity) or skip it (silent)
// without a gain mix; a generation that every change renews lets a ring keep the routes it worked
// out for the matrix until the matrix changes (MatrixPlan.h).
#pragma once

#include "driver/dsp/MatrixPlan.h"
#include "driver/dsp/SampleFormat.h"

// A pattern of gains over a block of cells, counted from the block's corner.
class GainPattern {
public:
    void SetGain(Gain value) { gain = value; }
    virtual Gain Value(ULONG i, ULONG j) const = 0;

protected:
    ~GainPattern() = default;
    Gain gain = 0;
};

// Pattern code 0: the gain everywhere.
class ConstantGain : public GainPattern {
public:
    Gain Value(ULONG, ULONG) const override { return gain; }
};

// Pattern code 1: the gain on the diagonal, 0 elsewhere.
class DiagonalGain : public GainPattern {
public:
    Gain Value(ULONG i, ULONG j) const override { return i == j ? gain : 0; }
};

// Pattern codes 2 and 3: the gain where i + j is even (or odd), 0 elsewhere.
class AlternatingGain : public GainPattern {
public:
    explicit AlternatingGain(bool odd) : parity(odd ? 1 : 0) {}
    Gain Value(ULONG i, ULONG j) const override { return (i + j) % 2 == parity ? gain : 0; }

private:
    ULONG parity;
};

class RoutingMatrix {
public:
    static constexpr ULONG MaxRows = 32;

    RoutingMatrix() = default;
    ~RoutingMatrix();
    RoutingMatrix(const RoutingMatrix&) = delete;
    RoutingMatrix& operator=(const RoutingMatrix&) = delete;

    // A new matrix, every cell 0 but (r, r) = 1.0 for r < min(rows, columns). False for more than
    // 32 rows (nothing changes) or when storage cannot be had (the matrix is then empty). 0 rows
    // or columns give the empty matrix.
    bool Resize(ULONG rows, ULONG columns);
    void Free();

    bool SetCell(ULONG row, ULONG column, Gain gain);
    // count cells into the row from first column; E_FAIL out of range.
    HRESULT SetCells(ULONG row, const Gain* cells, ULONG firstColumn, ULONG count);
    // Sets every cell of the block to the pattern's value (codes 0-3); false when the block does
    // not fit or the code is unknown.
    bool FillPattern(ULONG firstRow, ULONG rowCount, ULONG firstColumn, ULONG columnCount,
                     ULONG patternCode, Gain gain);
    void UpdateMasks(ULONG row);

    // Rows first .. first + n - 1 are all identity (all silent) rows; rows beyond 31 count as such.
    bool RowsIdentity(ULONG first, ULONG n) const;
    bool RowsSilent(ULONG first, ULONG n) const;

    ULONG Rows() const { return rows; }
    ULONG Columns() const { return columns; }
    Gain Cell(ULONG row, ULONG column) const { return rowPointers[row][column]; }
    // The gain rows that the mix kernels take.
    const Gain* const* GainRows() const { return rowPointers; }
    // The gain rows from row first on, with the generation of the cells: a new one after every
    // change of any cell, of the size or of the storage.
    MatrixRows RowsFrom(ULONG first) const {
        return {rowPointers != nullptr ? rowPointers + first : nullptr, generation};
    }
    ULONG64 Generation() const { return generation; }
    ULONG IdentityRows() const { return identityRows; }
    ULONG SilentRows() const { return silentRows; }

private:
    Gain* cells = nullptr;
    Gain** rowPointers = nullptr;
    ULONG rows = 0;
    ULONG columns = 0;
    ULONG identityRows = 0;
    ULONG silentRows = 0;
    ULONG64 generation = NewGainGeneration();
};
