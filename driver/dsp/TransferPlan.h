// The steps of a transfer between two sub-stream lists: the runs of channels that the lists
// share (SubStreamLayout::NextRun, or NextMatchingRun over included channels), with runs of one
// channel from consecutive mono sub-streams into consecutive channels of one sub-stream joined
// into a gather, and the reverse into a scatter, so that a client's mono buffers move to and from
// interleaved frames in one kernel call per group. A plan is worked out once for a pair of layouts
// (PlanTransfer) and run every period (RunTransferStep, Dispatchers.h); TransferPlan keeps one of
// at most MaxSteps steps with the kernel of each, picked when the plan is worked out for its
// formats, mode and channel count, so that a kept plan's period runs no selection (RunPlannedStep).
// Working out a plan allocates, waits and locks nothing either.
#pragma once

#include "driver/dsp/KernelSelect.h"
#include "driver/dsp/SampleFormat.h"
#include "driver/ring/SubStreamLayout.h"

struct TransferStep {
    enum Kind : ULONG {
        Run,     // channels channels of one sub-stream on each side
        Gather,  // channel 0 of the `channels` mono source sub-streams from sourceSubStream on
        Scatter, // into channel 0 of the `channels` mono destination sub-streams
        Spread,  // one source channel into `channels` destination channels, with gains only
    };
    Kind kind;
    ULONG sourceSubStream;
    ULONG sourceChannel;
    ULONG destinationSubStream;
    ULONG destinationChannel;
    ULONG channels;
    ULONG firstGain; // the step's first channel among all the channels of the transfer
};

namespace TransferPlanDetail {

inline bool IsMono(const SubStreamList& list, ULONG subStream) {
    return list.layouts[subStream].channels == 1;
}

// What step becomes when the run (a, ca, b, cb, n) joins it: a gather or scatter one channel
// longer, or Run when the run cannot join and starts a step of its own.
inline TransferStep::Kind Joined(const TransferStep& step, const SubStreamList& source, ULONG a,
                                 ULONG ca, const SubStreamList& destination, ULONG b, ULONG cb,
                                 ULONG n) {
    if (n != 1)
        return TransferStep::Run;
    const bool single = step.kind == TransferStep::Run && step.channels == 1;
    const bool monoSource = IsMono(source, step.sourceSubStream);
    const bool monoDestination = IsMono(destination, step.destinationSubStream);
    if ((step.kind == TransferStep::Gather || (single && monoSource && !monoDestination)) &&
        a == step.sourceSubStream + step.channels && ca == 0 && IsMono(source, a) &&
        source.layouts[a].format == source.layouts[step.sourceSubStream].format &&
        b == step.destinationSubStream && cb == step.destinationChannel + step.channels)
        return TransferStep::Gather;
    if ((step.kind == TransferStep::Scatter || (single && monoDestination && !monoSource)) &&
        b == step.destinationSubStream + step.channels && cb == 0 && IsMono(destination, b) &&
        destination.layouts[b].format == destination.layouts[step.destinationSubStream].format &&
        a == step.sourceSubStream && ca == step.sourceChannel + step.channels)
        return TransferStep::Scatter;
    return TransferStep::Run;
}

} // namespace TransferPlanDetail

// Calls emit(step) for each step of moving `channels` channels from list channel sourceFirst of
// source to list channel destinationFirst of destination, in order.
template <class Emit>
void PlanTransfer(const SubStreamList& source, ULONG sourceFirst, const SubStreamList& destination,
                  ULONG destinationFirst, ULONG channels, bool matchRuns, Emit emit) {
    TransferStep pending{};
    ULONG moved = 0;
    ForEachSharedRun(source, sourceFirst, destination, destinationFirst, channels, matchRuns,
                     [&](ULONG a, ULONG ca, ULONG b, ULONG cb, ULONG n) -> HRESULT {
                         const TransferStep::Kind joined =
                             pending.channels > 0
                                 ? TransferPlanDetail::Joined(pending, source, a, ca, destination,
                                                              b, cb, n)
                                 : TransferStep::Run;
                         if (joined != TransferStep::Run) {
                             pending.kind = joined;
                             ++pending.channels;
                         } else {
                             if (pending.channels > 0)
                                 emit(pending);
                             pending = {TransferStep::Run, a, ca, b, cb, n, moved};
                         }
                         moved += n;
                         return 0;
                     });
    if (pending.channels > 0)
        emit(pending);
}

// The kernel a planned step calls without gains: the convert kernel of a run, the gather or
// scatter kernel of its channel count for a gather or scatter (a spread has none).
union StepKernel {
    ConvertKernel convert;
    GatherKernel gather;
    ScatterKernel scatter;
};

// The kernel of step between the two lists, moving in mode add.
inline StepKernel PickStepKernel(const TransferStep& step, const SubStreamList& source,
                                 const SubStreamList& destination, bool add) {
    const ULONG from = source.layouts[step.sourceSubStream].format;
    const ULONG to = destination.layouts[step.destinationSubStream].format;
    StepKernel kernel{};
    if (step.kind == TransferStep::Run)
        kernel.convert = SelectConvertKernel(to, from, add);
    else if (step.kind == TransferStep::Gather)
        kernel.gather = SelectGatherKernel(to, from, add, step.channels);
    else if (step.kind == TransferStep::Scatter)
        kernel.scatter = SelectScatterKernel(to, from, add, step.channels);
    return kernel;
}

// A plan kept for reuse: the steps of one transfer in one mode (add or not) and their kernels, or
// none when it takes more than MaxSteps.
struct TransferPlan {
    static constexpr ULONG MaxSteps = 32;

    // False (and no steps) when the transfer takes more steps than the plan holds.
    bool Build(const SubStreamList& source, ULONG sourceFirst, const SubStreamList& destination,
               ULONG destinationFirst, ULONG channels, bool matchRuns, bool addMode) {
        stepCount = 0;
        add = addMode;
        bool fits = true;
        PlanTransfer(source, sourceFirst, destination, destinationFirst, channels, matchRuns,
                     [&](const TransferStep& step) {
                         if (stepCount < MaxSteps) {
                             kernels[stepCount] = PickStepKernel(step, source, destination, add);
                             steps[stepCount++] = step;
                         } else {
                             fits = false;
                         }
                     });
        if (!fits)
            stepCount = 0;
        return fits;
    }

    ULONG stepCount = 0;
    bool add = false;
    TransferStep steps[MaxSteps];
    StepKernel kernels[MaxSteps];
};
