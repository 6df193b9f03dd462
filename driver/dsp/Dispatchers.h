// The dispatchers walk the channels of a run and call the kernels, choosing each kernel once per
// run, never per sample. Runs whose gains are all exactly unity never multiply: they take the
// conversion kernels, or one block move where both sides are the same full-frame layout. A run
// calls its kernel as few times as its shape allows: once over whole frames, once per frame over a
// wide run, else once per channel. They run at DISPATCH_LEVEL under the lock of the ring they work
// on: no allocation, wait or lock here.
#pragma once

#include "driver/dsp/MatrixRoutes.h"
#include "driver/dsp/SampleFormat.h"
#include "driver/dsp/TransferPlan.h"
#include "driver/ring/SubStreamLayout.h"

// Raises peaks[c] to the peak of channel firstChannel + c of the run, for every channel of the
// run. 0 frames: 0; a null buffer: E_INVALIDARG, no peak touched.
HRESULT UpdatePeaks(ULONG frames, const ChannelRun* run, const void* buffer, ULONG* peaks);

// Moves the source run's channels to the destination run's (same length; the destination's
// channelCount is not read), converting formats; gains (one per channel, or null for unity)
// route non-unity channels through the mix kernels. Add mixes into the destination.
HRESULT RunConvertRun(ULONG frames, bool add, const ChannelRun* source, const void* sourceBase,
                      const ChannelRun* destination, void* destinationBase, const Gain* gains);

// Destination channel j gets, over every source channel i, gainRows[rowBase + i][columnBase + j]
// times source channel i (stored, or added with add). In Add mode zero cells cost no call, and
// source channels routed each to one cell along a diagonal move as one run.
HRESULT RunMixRun(ULONG frames, bool add, const Gain* const* gainRows, const ChannelRun* source,
                  const void* sourceBase, ULONG rowBase, const ChannelRun* destination,
                  void* destinationBase, ULONG columnBase);

// Moves `channels` channels between two sub-stream lists, from the given first channels of each,
// frame offsets counted in each side's frames. Buffers are one per sub-stream, null where absent
// (those runs are skipped). matchRuns walks only included channels. Identical lists moved whole,
// without gains or at unity, take one block copy per sub-stream.
HRESULT TransferLayouts(ULONG frames, ULONG channels, bool add, bool matchRuns,
                        const SubStreamList& source, const void* const* sourceBuffers,
                        ULONG sourceFirstChannel, ULONG sourceFrameOffset,
                        const SubStreamList& destination, void* const* destinationBuffers,
                        ULONG destinationFirstChannel, ULONG destinationFrameOffset,
                        const Gain* gains);

// Moves one step of a transfer plan over `frames` frames: buffers are one per sub-stream of each
// list (null where absent: a missing buffer's channels are skipped), frame offsets count in each
// side's frames, gains (one per channel of the whole transfer, or null for unity) are read from
// step.firstGain on. A gather or scatter with all its buffers is one kernel call.
// Returns the status of the last RunConvertRun, or previous when the step moved nothing.
HRESULT RunTransferStep(ULONG frames, bool add, const TransferStep& step,
                        const SubStreamList& source, const void* const* sourceBuffers,
                        ULONG sourceFrameOffset, const SubStreamList& destination,
                        void* const* destinationBuffers, ULONG destinationFrameOffset,
                        const Gain* gains, HRESULT previous);

// Runs step `index` of a plan as RunTransferStep would in the plan's mode without gains, through
// the kernel the plan picked for it: nothing is selected per call unless buffers are missing.
HRESULT RunPlannedStep(ULONG frames, const TransferPlan& plan, ULONG index,
                       const SubStreamList& source, const void* const* sourceBuffers,
                       ULONG sourceFrameOffset, const SubStreamList& destination,
                       void* const* destinationBuffers, ULONG destinationFrameOffset,
                       HRESULT previous);

// Adds one block of matrix rows (MatrixRoutes.h) over `frames` frames, buffers and frame offsets
// as for RunTransferStep: one block kernel call; rows whose source buffer is absent are skipped.
HRESULT RunMatrixBlock(ULONG frames, const MatrixBlock& block, const SubStreamList& source,
                       const void* const* sourceBuffers, ULONG sourceFrameOffset,
                       const SubStreamList& destination, void* const* destinationBuffers,
                       ULONG destinationFrameOffset);
