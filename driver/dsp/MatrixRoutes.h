// Routing through a gain matrix, adding: every source channel (a row) adds into every destination
// channel (a column) through the gain of its cell. The columns are the channels of a list of
// destination runs (ChannelRunEntry: consecutive channels of one sub-stream), in order. A zero
// cell costs nothing. Consecutive rows that each route through exactly one cell, one column on
// from the previous row's within one run (a diagonal), move as one step with a gain per channel:
// a run when their source channels are consecutive in one sub-stream, a gather when they are
// consecutive mono sub-streams. Any other row moves as spreads, one per stretch of routed cells
// within a run. The steps go to emit(step, gains), gains holding one per channel of the step; the
// caller runs them (RunTransferStep). Working out the steps allocates, waits and locks nothing.
#pragma once

#include "driver/dsp/TransferPlan.h"

template <class Emit>
class MatrixRoutes {
public:
    static constexpr ULONG MaxDiagonal = 32;

    MatrixRoutes(const SubStreamList& source, const ChannelRunEntry* runs, ULONG runCount,
                 Emit emit)
        : source(source), runs(runs), runCount(runCount), emit(emit) {}

    // Source channel `channel` of source sub-stream subStream through its row of cells, one per
    // column.
    void AddRow(ULONG subStream, ULONG channel, const Gain* row) {
        ULONG routed = 0;
        ULONG firstRun = 0;
        ULONG firstColumn = 0;
        ULONG base = 0;
        for (ULONG r = 0; r < runCount; base += runs[r++].run.channelCount)
            for (ULONG j = 0; j < runs[r].run.channelCount; ++j)
                if (row[base + j] != 0 && routed++ == 0) {
                    firstRun = r;
                    firstColumn = base + j;
                }
        if (routed == 0)
            return;
        if (routed == 1) {
            const ChannelRunEntry& run = runs[firstRun];
            const ULONG destinationChannel =
                run.run.firstChannel + firstColumn - ColumnBase(firstRun);
            if (Continues(subStream, channel, firstRun, destinationChannel)) {
                if (source.layouts[subStream].channels == 1)
                    diagonal.kind = TransferStep::Gather;
                gains[diagonal.channels++] = row[firstColumn];
                return;
            }
            Flush();
            diagonal = {TransferStep::Run,  subStream, channel, run.subStream,
                        destinationChannel, 1,         0};
            diagonalRun = firstRun;
            gains[0] = row[firstColumn];
            return;
        }
        Flush();
        base = 0;
        for (ULONG r = 0; r < runCount; base += runs[r++].run.channelCount) {
            const ULONG n = runs[r].run.channelCount;
            for (ULONG j = 0; j < n;) {
                if (row[base + j] == 0) {
                    ++j;
                    continue;
                }
                ULONG stretch = 1;
                while (j + stretch < n && row[base + j + stretch] != 0)
                    ++stretch;
                emit(TransferStep{TransferStep::Spread, subStream, channel, runs[r].subStream,
                                  runs[r].run.firstChannel + j, stretch, 0},
                     row + base + j);
                j += stretch;
            }
        }
    }

    // Emits the diagonal waiting for its next row: call it after the last row.
    void Flush() {
        if (diagonal.channels > 0)
            emit(diagonal, gains);
        diagonal.channels = 0;
    }

private:
    ULONG ColumnBase(ULONG r) const {
        ULONG base = 0;
        for (ULONG i = 0; i < r; ++i)
            base += runs[i].run.channelCount;
        return base;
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
    Emit emit;
    TransferStep diagonal{};
    ULONG diagonalRun = 0;
    Gain gains[MaxDiagonal];
};
