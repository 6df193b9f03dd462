// Routes through a gain matrix (MatrixRoutes.h) worked out once and kept until the matrix changes.
// A matrix names each state of its cells with a generation (MatrixRows), so routes worked out for
// one generation stay right for as long as the caller passes the same one. A kept plan points into
// the matrix's cells (spreads and blocks read their gains there) and copies what the routes lend
// only for the call: the diagonal's gains and the blocks' tables of rows. A plan holds at most
// MaxSteps steps, MaxBlocks blocks, MaxBlockRows rows in blocks and MaxGains diagonal gains; a
// matrix whose routes need more is routed call by call. Building and running a plan allocates,
// waits and locks nothing.
#pragma once

#include "driver/dsp/MatrixRoutes.h"

#include <atomic>
#include <cstring>

// Rows of gain cells and the generation of their content. A generation names one state of one set
// of cells and is never handed out twice (NewGainGeneration); 0 names none, and routes through
// such rows are worked out on every call.
struct MatrixRows {
    const Gain* const* rows = nullptr;
    ULONG64 generation = 0;
};

// A generation not handed out before, by any matrix.
inline ULONG64 NewGainGeneration() {
    static constinit std::atomic<ULONG64> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

class MatrixPlan {
public:
    static constexpr ULONG MaxSteps = 64;
    static constexpr ULONG MaxBlocks = 32;
    static constexpr ULONG MaxBlockRows = 64;
    static constexpr ULONG MaxGains = 64;

    MatrixPlan() = default;
    MatrixPlan(const MatrixPlan&) = delete; // the blocks point into the plan
    MatrixPlan& operator=(const MatrixPlan&) = delete;

    // Keeps what addRows(routes) emits through MatrixRoutes over the source list and the runs of
    // destination columns. False, with nothing kept, when the routes need more than a plan holds.
    template <class AddRows>
    bool Build(const SubStreamList& source, const ChannelRunEntry* runs, ULONG runCount,
               AddRows addRows) {
        Clear();
        bool fits = true;
        MatrixRoutes routes(
            source, runs, runCount,
            [&](const TransferStep& step, const Gain* gains) {
                fits = fits && KeepStep(step, gains);
            },
            [&](const MatrixBlock& block) { fits = fits && KeepBlock(block); });
        addRows(routes);
        routes.Flush();
        if (!fits)
            Clear();
        return fits;
    }

    // Calls emit(step, gains) for every kept step, then emitBlock(block) for every kept block.
    template <class Emit, class EmitBlock>
    void Run(Emit emit, EmitBlock emitBlock) const {
        for (ULONG i = 0; i < stepCount; ++i)
            emit(steps[i].step, steps[i].gains);
        for (ULONG i = 0; i < blockCount; ++i)
            emitBlock(blocks[i]);
    }

    ULONG StepCount() const { return stepCount; }
    ULONG BlockCount() const { return blockCount; }

private:
    struct KeptStep {
        TransferStep step;
        const Gain* gains;
    };

    void Clear() {
        stepCount = 0;
        blockCount = 0;
        rowCount = 0;
        gainCount = 0;
    }

    bool KeepStep(const TransferStep& step, const Gain* gains) {
        if (stepCount == MaxSteps)
            return false;
        if (step.kind != TransferStep::Spread) { // a diagonal: its gains are the routes' own
            if (gainCount + step.channels > MaxGains)
                return false;
            std::memcpy(diagonalGains + gainCount, gains, sizeof(Gain) * step.channels);
            gains = diagonalGains + gainCount;
            gainCount += step.channels;
        }
        steps[stepCount++] = {step, gains};
        return true;
    }

    // The blocks of one group of rows (one per destination run) share one copy of its tables.
    bool KeepBlock(const MatrixBlock& block) {
        if (blockCount == MaxBlocks)
            return false;
        const MatrixBlock* last = blockCount > 0 ? &blocks[blockCount - 1] : nullptr;
        const bool sameRows =
            last != nullptr && last->rows == block.rows &&
            std::memcmp(last->sourceSubStreams, block.sourceSubStreams,
                        sizeof(ULONG) * block.rows) == 0 &&
            std::memcmp(last->sourceChannels, block.sourceChannels, sizeof(ULONG) * block.rows) ==
                0 &&
            std::memcmp(last->gains, block.gains, sizeof(const Gain*) * block.rows) == 0;
        MatrixBlock& kept = blocks[blockCount++] = block;
        if (sameRows) {
            kept.sourceSubStreams = last->sourceSubStreams;
            kept.sourceChannels = last->sourceChannels;
            kept.gains = last->gains;
            return true;
        }
        if (rowCount + block.rows > MaxBlockRows)
            return false;
        std::memcpy(rowSubStreams + rowCount, block.sourceSubStreams, sizeof(ULONG) * block.rows);
        std::memcpy(rowChannels + rowCount, block.sourceChannels, sizeof(ULONG) * block.rows);
        std::memcpy(rowCells + rowCount, block.gains, sizeof(const Gain*) * block.rows);
        kept.sourceSubStreams = rowSubStreams + rowCount;
        kept.sourceChannels = rowChannels + rowCount;
        kept.gains = rowCells + rowCount;
        rowCount += block.rows;
        return true;
    }

    ULONG stepCount = 0;
    ULONG blockCount = 0;
    ULONG rowCount = 0;
    ULONG gainCount = 0;
    KeptStep steps[MaxSteps];
    MatrixBlock blocks[MaxBlocks];
    ULONG rowSubStreams[MaxBlockRows];
    ULONG rowChannels[MaxBlockRows];
    const Gain* rowCells[MaxBlockRows];
    Gain diagonalGains[MaxGains];
};
