// IRPs through a stack of two test drivers: completion, pending, cancel, control requests.
#include "tests/support/KernelFixture.h"

#include <gmock/gmock.h>

#include <vector>

namespace {

using NtTest::KernelTest;

// The bottom driver: completes what it gets at once, or later from a DPC, or parks it until it
// is cancelled, as the test sets it up.
struct Lower {
    // CompleteNow finishes the IRP inside the dispatch call and returns its final status. The
    // other two mark the IRP pending, leave it in `pending` and return STATUS_PENDING, so the
    // caller learns the outcome only through completion.
    enum class Mode { CompleteNow, CompleteFromDpc, PendUntilCancelled };

    // Dispatch and Cancel are plain callbacks that find their object through `self`, so just one
    // Lower can be in use at a time.
    Lower() {
        self = this;
        driver = NtSim::CreateDriver(u"IoLower", [](PDRIVER_OBJECT d, PUNICODE_STRING) {
            d->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = Dispatch;
            d->MajorFunction[IRP_MJ_DEVICE_CONTROL] = Dispatch;
            return STATUS_SUCCESS;
        });
        IoCreateDevice(driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, 0, &device);
        // The DPC carries this object as its context, so CompleteLater does not go through `self`.
        KeInitializeDpc(&dpc, CompleteLater, this);
    }
    ~Lower() {
        IoDeleteDevice(device);
        NtSim::DeleteDriver(driver);
    }

    // Serves both control request types: it records the call, lets the test's hook act on the IRP
    // while it is still incomplete, then ends or parks it as `mode` says.
    static NTSTATUS Dispatch(PDEVICE_OBJECT, PIRP irp) {
        Lower& l = *self;
        ++l.calls;
        // Copied by value, because completion may free the IRP or hand it back for reuse, and the
        // tests look at the location afterwards.
        l.lastStack = *IoGetCurrentIrpStackLocation(irp);
        if (l.onRequest)
            l.onRequest(irp);
        switch (l.mode) {
        case Mode::CompleteNow:
            irp->IoStatus.Status = l.status;
            irp->IoStatus.Information = l.information;
            IoCompleteRequest(irp, IO_NO_INCREMENT);
            // Returned from the setting and not read back from the IRP, which may be freed or
            // already resubmitted once IoCompleteRequest returns.
            return l.status;
        case Mode::CompleteFromDpc:
            // Marking and storing come before queueing: once the DPC is queued it may run, and it
            // takes the IRP from `pending`.
            IoMarkIrpPending(irp);
            l.pending = irp;
            KeInsertQueueDpc(&l.dpc, nullptr, nullptr);
            return STATUS_PENDING;
        case Mode::PendUntilCancelled:
            IoMarkIrpPending(irp);
            l.pending = irp;
            // Set last, since from here on a cancel may call Cancel, which completes the IRP.
            IoSetCancelRoutine(irp, Cancel);
            return STATUS_PENDING;
        }
        return STATUS_UNSUCCESSFUL;
    }
    static void CompleteLater(PKDPC, PVOID context, PVOID, PVOID) {
        auto& l = *static_cast<Lower*>(context);
        // Emptied before completing, so that a completion routine which sends another request
        // finds the slot free. There is a single slot, so one request can be outstanding.
        PIRP irp = std::exchange(l.pending, nullptr);
        irp->IoStatus.Status = l.status;
        irp->IoStatus.Information = l.information;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
    }
    // Entered by way of IoCancelIrp with the cancel spin lock held. The lock is released first,
    // back to the IRQL saved in the IRP, because completion runs the owner's routine and must not
    // do so under that lock.
    static void Cancel(PDEVICE_OBJECT, PIRP irp) {
        IoReleaseCancelSpinLock(irp->CancelIrql);
        ++self->cancels;
        self->pending = nullptr;
        irp->IoStatus.Status = STATUS_CANCELLED;
        irp->IoStatus.Information = 0;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
    }
    // Completes the parked request normally, taking its cancel routine back first.
    void CompleteParked(NTSTATUS s) {
        PIRP irp = std::exchange(pending, nullptr);
        // Getting the routine back non-null shows that no cancel has claimed the IRP, so
        // completing it here cannot be a second completion. If it is null, the assertion leaves
        // the function before completing anything.
        ASSERT_NE(IoSetCancelRoutine(irp, nullptr), nullptr);
        irp->IoStatus.Status = s;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
    }

    static inline Lower* self = nullptr;
    PDRIVER_OBJECT driver = nullptr;
    PDEVICE_OBJECT device = nullptr;
    Mode mode = Mode::CompleteNow;
    NTSTATUS status = STATUS_SUCCESS;
    ULONG_PTR information = 0;
    KDPC dpc;
    PIRP pending = nullptr;
    int calls = 0;
    int cancels = 0;
    IO_STACK_LOCATION lastStack{};
    // Runs in Dispatch before the mode is acted on; tests use it to change the buffer, note the
    // nesting depth or leave a cancel routine set. Empty means no hook.
    std::function<void(PIRP)> onRequest;
};

// What the owner's completion routine saw.
struct Seen {
    int calls = 0;
    NTSTATUS status = 0;
    ULONG_PTR information = 0;
    // Starts at a level no test expects, so a routine that never ran cannot pass for one that ran
    // at PASSIVE_LEVEL.
    KIRQL irql = HIGH_LEVEL;
    BOOLEAN pendingReturned = 0;
    PDEVICE_OBJECT device = nullptr;
};

// Records the outcome in the Seen given as context, then returns STATUS_MORE_PROCESSING_REQUIRED,
// which stops the I/O manager from going on with the IRP. The test can therefore still read it
// afterwards and has to free it itself.
NTSTATUS Keep(PDEVICE_OBJECT device, PIRP irp, PVOID context) {
    auto& seen = *static_cast<Seen*>(context);
    ++seen.calls;
    seen.status = irp->IoStatus.Status;
    seen.information = irp->IoStatus.Information;
    seen.irql = KeGetCurrentIrql();
    seen.pendingReturned = irp->PendingReturned;
    seen.device = device;
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// Builds an IRP owned by the test, with as many stack locations as the target's stack needs.
// `seen` must live until the IRP completes.
PIRP NewRequest(PDEVICE_OBJECT target, Seen* seen) {
    PIRP irp = IoAllocateIrp(target->StackSize, 0);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = 0x220003;
    // The three ones ask for the routine on success, on error and on cancel, so Keep sees each
    // outcome.
    IoSetCompletionRoutine(irp, Keep, seen, 1, 1, 1);
    return irp;
}

class IoManagerTest : public KernelTest {
protected:
    Lower lower;
};
using IoManagerDeathTest = IoManagerTest;

TEST_F(IoManagerTest, MoreProcessingRequiredKeepsTheIrpAndItsStatusWithItsOwner) {
    struct Case {
        Lower::Mode mode;
        NTSTATUS status;
        NTSTATUS returned;
        KIRQL completionIrql;
        BOOLEAN pendingReturned;
    };
    // In the DPC rows the call returns STATUS_PENDING even where the request later fails; the real
    // status arrives at completion, at DISPATCH_LEVEL.
    const Case cases[] = {
        {Lower::Mode::CompleteNow, STATUS_SUCCESS, STATUS_SUCCESS, PASSIVE_LEVEL, 0},
        {Lower::Mode::CompleteNow, STATUS_DEVICE_DATA_ERROR, STATUS_DEVICE_DATA_ERROR,
         PASSIVE_LEVEL, 0},
        {Lower::Mode::CompleteFromDpc, STATUS_SUCCESS, STATUS_PENDING, DISPATCH_LEVEL, 1},
        {Lower::Mode::CompleteFromDpc, STATUS_NO_SUCH_DEVICE, STATUS_PENDING, DISPATCH_LEVEL, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(c.mode) << " status 0x"
                                        << std::hex << c.status);
        lower.mode = c.mode;
        lower.status = c.status;
        lower.information = 7;
        Seen seen;
        PIRP irp = NewRequest(lower.device, &seen);
        EXPECT_EQ(IofCallDriver(lower.device, irp), c.returned);
        // Runs the queued DPC of the CompleteFromDpc rows; the CompleteNow rows were complete when
        // the call returned.
        NtSim::RunUntilIdle();
        EXPECT_EQ(seen.calls, 1);
        EXPECT_EQ(seen.irql, c.completionIrql);
        EXPECT_EQ(seen.pendingReturned, c.pendingReturned);
        EXPECT_EQ(seen.device, nullptr) << "the owner's routine has no device of its own";
        EXPECT_EQ(irp->IoStatus.Status, c.status);
        EXPECT_EQ(irp->IoStatus.Information, 7u);
        // One past the last location means the IRP is back with its owner: with one location it
        // starts at 2, goes to 1 for the driver and returns to 2.
        EXPECT_EQ(irp->CurrentLocation, irp->StackCount + 1);
        IoFreeIrp(irp);
    }
    EXPECT_EQ(NtSim::PoolStats(PoolTag("Irp ")).liveBlocks, 0u);
}

// A filter that passes every request down without a completion routine of its own.
struct Filter {
    explicit Filter(PDEVICE_OBJECT below) {
        driver = NtSim::CreateDriver(u"IoFilter", [](PDRIVER_OBJECT d, PUNICODE_STRING) {
            // Skipping gives the filter's own stack location to the device below, so the owner's
            // completion routine stays in the location the lower driver uses. The lower driver's
            // return value is passed up unchanged.
            d->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = [](PDEVICE_OBJECT dev, PIRP irp) {
                IoSkipCurrentIrpStackLocation(irp);
                return IoCallDriver(*static_cast<PDEVICE_OBJECT*>(dev->DeviceExtension), irp);
            };
            return STATUS_SUCCESS;
        });
        // The extension holds a single pointer, the device this one was attached above, which is
        // both where requests go and what the destructor detaches from.
        IoCreateDevice(driver, sizeof(PDEVICE_OBJECT), nullptr, FILE_DEVICE_UNKNOWN, 0, 0, &device);
        *static_cast<PDEVICE_OBJECT*>(device->DeviceExtension) =
            IoAttachDeviceToDeviceStack(device, below);
    }
    ~Filter() {
        IoDetachDevice(*static_cast<PDEVICE_OBJECT*>(device->DeviceExtension));
        IoDeleteDevice(device);
        NtSim::DeleteDriver(driver);
    }
    PDRIVER_OBJECT driver = nullptr;
    PDEVICE_OBJECT device = nullptr;
};

TEST_F(IoManagerTest, AStackPassesRequestsDownAndPendingBackUp) {
    Filter filter(lower.device);
    EXPECT_EQ(filter.device->StackSize, 2);
    EXPECT_EQ(IoGetAttachedDevice(lower.device), filter.device);
    lower.mode = Lower::Mode::CompleteFromDpc;
    Seen seen;
    // Sized for the filter's device, the top of the stack, so the IRP has two locations.
    PIRP irp = NewRequest(filter.device, &seen);
    EXPECT_EQ(IoCallDriver(filter.device, irp), STATUS_PENDING);
    EXPECT_EQ(lower.lastStack.DeviceObject, lower.device);
    EXPECT_EQ(lower.lastStack.Parameters.DeviceIoControl.IoControlCode, 0x220003u);
    // The DPC has not run yet, so the caller had STATUS_PENDING before any completion.
    EXPECT_EQ(seen.calls, 0);
    NtSim::RunUntilIdle();
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.pendingReturned, 1) << "pending travels up through a level without a routine";
    IoFreeIrp(irp);
}

TEST_F(IoManagerTest, ACompletionThatResubmitsInsideASynchronousCallWorksToABoundedDepth) {
    constexpr int kResubmits = 200;
    struct Chain {
        PDEVICE_OBJECT target;
        int left;
        int depth;
        int deepest;
    };
    // Static because neither the captureless hook nor the static Run can reach the test's locals;
    // it is set afresh below.
    static Chain chain;
    chain = Chain{lower.device, kResubmits, 0, 0};
    lower.onRequest = [](PIRP) { chain.deepest = std::max(chain.deepest, chain.depth); };
    PIRP irp = IoAllocateIrp(lower.device->StackSize, 0);
    struct Submit {
        // Resubmits the same IRP from its own completion. As the lower driver completes at once,
        // each IoCallDriver leads through Dispatch and IoCompleteRequest back into Run before it
        // returns, so the calls nest.
        static NTSTATUS Run(PDEVICE_OBJECT, PIRP irp, PVOID) {
            if (chain.left-- > 0) {
                PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
                next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
                IoSetCompletionRoutine(irp, Run, nullptr, 1, 1, 1);
                ++chain.depth;
                IoCallDriver(chain.target, irp);
                --chain.depth;
            }
            // Also keeps each outer completion, as the nest unwinds, from going on with an IRP
            // that has since been sent again.
            return STATUS_MORE_PROCESSING_REQUIRED;
        }
    };
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    IoSetCompletionRoutine(irp, Submit::Run, nullptr, 1, 1, 1);
    IoCallDriver(lower.device, irp);
    EXPECT_EQ(lower.calls, kResubmits + 1);
    // The first request is dispatched at depth 0 and the nth resubmit at depth n, so 200 resubmits
    // make 201 calls and a deepest level of 200.
    EXPECT_EQ(chain.deepest, kResubmits);
    EXPECT_EQ(chain.depth, 0);
    IoFreeIrp(irp);
}

TEST_F(IoManagerTest, CancelRunsTheCancelRoutineOnceAndNothingAfterCompletion) {
    lower.mode = Lower::Mode::PendUntilCancelled;
    Seen seen;
    PIRP irp = NewRequest(lower.device, &seen);
    EXPECT_EQ(IoCallDriver(lower.device, irp), STATUS_PENDING);
    // A result of 1 says that a cancel routine was found and called; it completed the IRP before
    // this returned.
    EXPECT_EQ(IoCancelIrp(irp), 1);
    EXPECT_EQ(lower.cancels, 1);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.status, STATUS_CANCELLED);
    EXPECT_EQ(IoCancelIrp(irp), 0) << "a completed IRP has no cancel routine";
    EXPECT_EQ(lower.cancels, 1);
    EXPECT_EQ(irp->Cancel, 1);
    IoFreeIrp(irp);

    Seen second;
    irp = NewRequest(lower.device, &second);
    IoCallDriver(lower.device, irp);
    lower.CompleteParked(STATUS_SUCCESS);
    EXPECT_EQ(IoCancelIrp(irp), 0);
    // Still 1 from the first half: CompleteParked had taken the routine back, so this cancel found
    // none to call.
    EXPECT_EQ(lower.cancels, 1);
    EXPECT_EQ(second.calls, 1);
    EXPECT_EQ(second.status, STATUS_SUCCESS);
    IoFreeIrp(irp);
}

TEST_F(IoManagerTest, ReusedIrpsStartAfresh) {
    Seen seen;
    PIRP irp = NewRequest(lower.device, &seen);
    // A failure different from the status given to IoReuseIrp, so that a leftover would show.
    lower.status = STATUS_DEVICE_DATA_ERROR;
    IoCallDriver(lower.device, irp);
    IoReuseIrp(irp, STATUS_NOT_SUPPORTED);
    EXPECT_EQ(irp->IoStatus.Status, STATUS_NOT_SUPPORTED);
    EXPECT_EQ(irp->CurrentLocation, irp->StackCount + 1);
    EXPECT_EQ(IoGetNextIrpStackLocation(irp)->CompletionRoutine, nullptr);
    IoFreeIrp(irp);
}

TEST_F(IoManagerTest, BufferedControlRequestsCopyInAndOutAndFreeThemselves) {
    // The system buffer serves for both input and output, so adding one to its bytes in place
    // changes what is copied back.
    lower.onRequest = [](PIRP irp) {
        auto* buffer = static_cast<BYTE*>(irp->AssociatedIrp.SystemBuffer);
        for (int i = 0; i < 4; ++i)
            buffer[i] = static_cast<BYTE>(buffer[i] + 1);
    };
    // Tells how many bytes to copy back: of the eight output bytes the first four become 2, 3, 4,
    // 5 and the rest stay zero.
    lower.information = 4;
    BYTE input[4] = {1, 2, 3, 4};
    BYTE output[8] = {};
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, 0);
    IO_STATUS_BLOCK status{};
    constexpr ULONG kCode = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x801, METHOD_BUFFERED, FILE_ANY_ACCESS);
    PIRP irp =
        IoBuildDeviceIoControlRequest(kCode, lower.device, input, 4, output, 8, 0, &done, &status);
    ASSERT_NE(irp, nullptr);
    // From here the IRP belongs to the I/O manager, which frees it on completion, so the test
    // neither reads nor frees it and checks `lastStack` instead.
    IoCallDriver(lower.device, irp);
    EXPECT_EQ(KeWaitForSingleObject(&done, Executive, KernelMode, 0, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(lower.lastStack.MajorFunction, IRP_MJ_DEVICE_CONTROL);
    EXPECT_EQ(lower.lastStack.Parameters.DeviceIoControl.InputBufferLength, 4u);
    EXPECT_EQ(lower.lastStack.Parameters.DeviceIoControl.OutputBufferLength, 8u);
    EXPECT_EQ(status.Status, STATUS_SUCCESS);
    EXPECT_EQ(status.Information, 4u);
    EXPECT_THAT(output, testing::ElementsAre(2, 3, 4, 5, 0, 0, 0, 0));
    EXPECT_EQ(NtSim::PoolStats(PoolTag("Irp ")).liveBlocks, 0u);
    EXPECT_EQ(NtSim::PoolStats(PoolTag("IoBf")).liveBlocks, 0u);
}

TEST_F(IoManagerTest, InternalRequestsOfMethodNeitherPassThePointersAsTheyAre) {
    int input = 5, output = 0;
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, 0);
    IO_STATUS_BLOCK status{};
    lower.mode = Lower::Mode::CompleteFromDpc;
    // The code's two lowest bits are 3, METHOD_NEITHER, and the 1 before the event asks for an
    // internal request.
    PIRP irp = IoBuildDeviceIoControlRequest(0x22043F, lower.device, &input, sizeof input, &output,
                                             sizeof output, 1, &done, &status);
    EXPECT_EQ(IoCallDriver(lower.device, irp), STATUS_PENDING);
    EXPECT_EQ(lower.lastStack.MajorFunction, IRP_MJ_INTERNAL_DEVICE_CONTROL);
    EXPECT_EQ(lower.lastStack.Parameters.DeviceIoControl.Type3InputBuffer, &input);
    // The request refers to this test's locals, so they must stay in place until it is done.
    KeWaitForSingleObject(&done, Executive, KernelMode, 0, nullptr);
    EXPECT_EQ(status.Status, STATUS_SUCCESS);
}

TEST_F(IoManagerTest, TheExtendedCompletionKeepsItsDeviceUntilItRuns) {
    lower.mode = Lower::Mode::CompleteFromDpc;
    Seen seen;
    PIRP irp = IoAllocateIrp(lower.device->StackSize, 0);
    IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    LONG before = lower.device->References();
    // The extended form takes a reference on the device, which is dropped once the routine has
    // run, along with its IoCx block.
    ASSERT_EQ(IoSetCompletionRoutineEx(lower.device, irp, Keep, &seen, 1, 1, 1), STATUS_SUCCESS);
    EXPECT_EQ(lower.device->References(), before + 1);
    IoCallDriver(lower.device, irp);
    NtSim::RunUntilIdle();
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(lower.device->References(), before);
    EXPECT_EQ(NtSim::PoolStats(PoolTag("IoCx")).liveBlocks, 0u);
    IoFreeIrp(irp);
}

TEST_F(IoManagerTest, AFaultPlanFailsIrpAllocations) {
    // Calls are counted from one and both ends are included, so the second and third allocations
    // fail and the fourth succeeds again.
    NtSim::ScopedFault fault(NtSim::FaultSite::IoAllocateIrp, NtSim::FaultPlan::Calls(2, 3));
    PIRP irps[4];
    for (PIRP& irp : irps)
        irp = IoAllocateIrp(1, 0);
    EXPECT_NE(irps[0], nullptr);
    EXPECT_EQ(irps[1], nullptr);
    EXPECT_EQ(irps[2], nullptr);
    EXPECT_NE(irps[3], nullptr);
    IoFreeIrp(irps[0]);
    IoFreeIrp(irps[3]);
}

TEST_F(IoManagerDeathTest, CompletingWrongStopsTheRun) {
    // Each death statement runs in a child process, so what it sets in `lower` does not reach the
    // next one. Here the hook leaves a cancel routine on an IRP that is then completed at once.
    EXPECT_DEATH(
        {
            lower.onRequest = [](PIRP irp) { IoSetCancelRoutine(irp, Lower::Cancel); };
            Seen seen;
            IoCallDriver(lower.device, NewRequest(lower.device, &seen));
        },
        "KeBugCheckEx 0x00000048(.|\n)*IoCompleteRequest: IRP 0x[0-9a-f]+ completed with its "
        "cancel routine still set");
    EXPECT_DEATH(
        {
            lower.status = STATUS_PENDING;
            Seen seen;
            IoCallDriver(lower.device, NewRequest(lower.device, &seen));
        },
        "completed with STATUS_PENDING");
    // The IRP has one location, and advancing to it by hand uses it up, so IoCallDriver finds none
    // for the driver.
    EXPECT_DEATH(
        {
            Seen seen;
            PIRP irp = NewRequest(lower.device, &seen);
            IoSetNextIrpStackLocation(irp);
            IoCallDriver(lower.device, irp);
        },
        "KeBugCheckEx 0x00000035(.|\n)*has no stack location left");
}

} // namespace
