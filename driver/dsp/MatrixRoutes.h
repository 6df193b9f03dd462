// Routing through a gain matrix, adding: every source channel (a row) adds into every destination
// channel (a column) through the gain of its cell. The columns are the channels of a list of
// destination runs (ChannelRunEntry: consecutive channels of one sub-stream), in order. A zero
// cell costs nothing. Consecutive rows that each route through exactly one cell, one column on
// from the previous row's within one run (a diagonal), move as one step with a gain per channel:
// a run when their source channels are consecutive in one sub-stream, a gather when they are
// consecutive mono sub-streams. Rows with more cells wait in a block of rows whose sources share
// a format and frame size: within each run, a block whose routed cells fill at least half of the
// stretch between its first and last routed column moves as one MatrixBlock over that stretch
// (its zero cells add nothing), else each row moves as spreads, one per stretch of routed cells.
// The steps go to emit(step, gains), gains holding one per channel of the step, and the blocks to
// emitBlock(block); the caller runs them (RunTransferStep, RunMatrixBlock) or keeps them
// (MatrixPlan.h). A spread's gains and a block's rows point into the rows' own cells; a diagonal's
// gains (one from each row) and a block's tables of rows belong to the routes and last only until
// the call returns. Sums do not depend on their order. Working out the steps allocates, waits and
// locks nothing.
#pragma once

#include "driver/dsp/TransferPlan.h"

#include <algorithm>

// Rows of a matrix into `channels` consecutive channels of one destination sub-stream: row k is
// channel sourceChannels[k] of source sub-stream sourceSubStreams[k] (all of one format and frame
// size) through gains[k][gainColumn .. gainColumn + channels - 1].
struct MatrixBlock {
    static constexpr ULONG MaxRows = 32;

    ULONG rows;
    const ULONG* sourceSubStreams;
    const ULONG* sourceChannels;
    const Gain* const* gains;
    ULONG gainColumn;
    ULONG destinationSubStream;
    ULONG destinationChannel;
    ULONG channels;
};

template <class Emit, class EmitBlock>
class MatrixRoutes {
public:
    static constexpr ULONG MaxDiagonal = 32;

    MatrixRoutes(const SubStreamList& source, const ChannelRunEntry* runs, ULONG runCount,
                 Emit emit, EmitBlock emitBlock)
        : source(source), runs(runs), runCount(runCount), emit(emit), emitBlock(emitBlock) {
        for (ULONG r = 0; r < runCount; ++r)
            columns += runs[r].run.channelCount;
    }

    // Source channel `channel` of source sub-stream subStream through its row of cells, one per
    // column.
    void AddRow(ULONG subStream, ULONG channel, const Gain* row) {
        const ULONG firstColumn = NextRouted(row, 0);
        if (firstColumn == columns)
            return;
        if (NextRouted(row, firstColumn + 1) == columns) {
            ULONG firstRun = 0;
            ULONG base = 0;
            while (base + runs[firstRun].run.channelCount <= firstColumn)
                base += runs[firstRun++].run.channelCount;
            const ChannelRunEntry& run = runs[firstRun];
            const ULONG destinationChannel = run.run.firstChannel + firstColumn - base;
            if (Continues(subStream, channel, firstRun, destinationChannel)) {
                if (source.layouts[subStream].channels == 1)
                    diagonal.kind = TransferStep::Gather;
                gains[diagonal.channels++] = row[firstColumn];
                return;
            }
            FlushDiagonal();
            diagonal = {TransferStep::Run,  subStream, channel, run.subStream,
                        destinationChannel, 1,         0};
            diagonalRun = firstRun;
            gains[0] = row[firstColumn];
            return;
        }
        FlushDiagonal();
        if (blockRows > 0 &&
            (blockRows == MatrixBlock::MaxRows || !SameSource(blockSubStreams[0], subStream)))
            FlushBlock();
        blockSubStreams[blockRows] = subStream;
        blockChannels[blockRows] = channel;
        blockRowCells[blockRows++] = row;
    }

    // Emits the diagonal and the block waiting for their next rows: call it after the last row.
    void Flush() {
        FlushDiagonal();
        FlushBlock();
    }

private:
    void FlushDiagonal() {
        if (diagonal.channels > 0)
            emit(diagonal, gains);
        diagonal.channels = 0;
    }

    void FlushBlock() {
        ULONG base = 0;
        for (ULONG r = 0; r < runCount; base += runs[r++].run.channelCount) {
            const ULONG n = runs[r].run.channelCount;
            ULONG first = n;
            ULONG end = 0;
            ULONG cells = 0;
            for (ULONG k = 0; k < blockRows; ++k)
                for (ULONG j = 0; j < n; ++j)
                    if (blockRowCells[k][base + j] != 0) {
                        ++cells;
                        first = std::min(first, j);
                        end = std::max(end, j + 1);
                    }
            if (cells == 0)
                continue;
            if (blockRows > 1 && 2 * cells >= blockRows * (end - first)) {
                emitBlock(MatrixBlock{blockRows, blockSubStreams, blockChannels, blockRowCells,
                                      base + first, runs[r].subStream,
                                      runs[r].run.firstChannel + first, end - first});
                continue;
            }
            for (ULONG k = 0; k < blockRows; ++k)
                Spreads(blockSubStreams[k], blockChannels[k], runs[r], blockRowCells[k] + base);
        }
        blockRows = 0;
    }

    // One row's routed stretches within one run, as spreads; cells holds the run's columns.
    void Spreads(ULONG subStream, ULONG channel, const ChannelRunEntry& run, const Gain* cells) {
        const ULONG n = run.run.channelCount;
        for (ULONG j = 0; j < n;) {
            if (cells[j] == 0) {
                ++j;
                continue;
            }
            ULONG stretch = 1;
            while (j + stretch < n && cells[j + stretch] != 0)
                ++stretch;
            emit(TransferStep{TransferStep::Spread, subStream, channel, run.subStream,
                              run.run.firstChannel + j, stretch, 0},
                 cells + j);
            j += stretch;
        }
    }

    // The first column from `from` on with a non-zero cell, or `columns`; eight cells at a time
    // while they are all zero.
    ULONG NextRouted(const Gain* row, ULONG from) const {
        const Gain* at = row + from;
        const Gain* end = row + columns;
        for (; end - at >= 8; at += 8)
            if ((at[0] | at[1] | at[2] | at[3] | at[4] | at[5] | at[6] | at[7]) != 0)
                break;
        while (at != end && *at == 0)
            ++at;
        return static_cast<ULONG>(at - row);
    }

    bool SameSource(ULONG a, ULONG b) const {
        return source.layouts[a].format == source.layouts[b].format &&
               source.layouts[a].FrameBytes() == source.layouts[b].FrameBytes();
    }

    // Whether (subStream, channel) routed into destinationChannel of run r continues the diagonal.
    bool Continues(ULONG subStream, ULONG channel, ULONG r, ULONG destinationChannel) const {
        if (diagonal.channels == 0 || diagonal.channels == MaxDiagonal || r != diagonalRun ||
            destinationChannel != diagonal.destinationChannel + diagonal.channels)
            return false;
        const SubStreamLayout& first = source.layouts[diagonal.sourceSubStream];
        if (first.channels == 1) // consecutive mono sub-streams gather
            return subStream == diagonal.sourceSubStream + diagonal.channels && channel == 0 &&
                   source.layouts[subStream].channels == 1 &&
                   source.layouts[subStream].format == first.format;
        return subStream == diagonal.sourceSubStream &&
               channel == diagonal.sourceChannel + diagonal.channels;
    }

    const SubStreamList& source;
    const ChannelRunEntry* runs;
    ULONG runCount;
    ULONG columns = 0; // of all the runs
    Emit emit;
    EmitBlock emitBlock;
    TransferStep diagonal{};
    ULONG diagonalRun = 0;
    Gain gains[MaxDiagonal];
    ULONG blockRows = 0;
    ULONG blockSubStreams[MatrixBlock::MaxRows];
    ULONG blockChannels[MatrixBlock::MaxRows];
    const Gain* blockRowCells[MatrixBlock::MaxRows]; // each row's cells from column 0
};
