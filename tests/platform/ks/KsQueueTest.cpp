// Cancelable queues on their own: parking at either end, the removal modes, cancellation through
// the IRP's routine, an IRP cancelled before it is parked, and KsCancelIo.
#include "platform/ks/KsQueue.h"
#include "tests/support/KernelFixture.h"

#include <gmock/gmock.h>

#include <deque>

namespace {

using NtTest::KernelTest;
using testing::ElementsAre;

struct Parked {
    PIRP irp = nullptr;
    char name = '?';
    bool done = false;
    NTSTATUS status = STATUS_PENDING;
};

// Stops the completion here with STATUS_MORE_PROCESSING_REQUIRED, so the IRP stays the test's and
// TearDown can free it. The status is copied while the routine has the IRP.
NTSTATUS Completed(PDEVICE_OBJECT, PIRP irp, PVOID context) {
    auto* parked = static_cast<Parked*>(context);
    parked->done = true;
    parked->status = irp->IoStatus.Status;
    return STATUS_MORE_PROCESSING_REQUIRED;
}

int driverCancels = 0;

// Counts the call and leaves unlinking and completing the IRP to KsCancelRoutine, as a driver's
// own routine may.
void DriverCancel(PDEVICE_OBJECT device, PIRP irp) {
    ++driverCancels;
    KsCancelRoutine(device, irp);
}

class KsQueueTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        queue.Flink = queue.Blink = &queue;
        KeInitializeSpinLock(&lock);
        driverCancels = 0;
    }
    void TearDown() override {
        for (Parked& p : irps)
            IoFreeIrp(p.irp);
        KernelTest::TearDown();
    }

    // An IRP as a driver holds it in its dispatch routine, completing to the test.
    Parked& NewIrp(char name) {
        // The completion routine gets the address of this element and tests keep references to it,
        // so irps is a deque: adding at its end moves no element.
        Parked& p = irps.emplace_back();
        p.name = name;
        p.irp = IoAllocateIrp(2, 0);
        // IoSetCompletionRoutine writes to the next stack location, which the following call makes
        // the current one. Swapping the two would put the routine where completion from here does
        // not reach it.
        IoSetCompletionRoutine(p.irp, Completed, &p, 1, 1, 1);
        IoSetNextIrpStackLocation(p.irp);
        IoGetCurrentIrpStackLocation(p.irp)->DeviceObject = device.device;
        return p;
    }
    Parked& Park(char name, KSLIST_ENTRY_LOCATION where = KsListEntryTail,
                 PDRIVER_CANCEL cancel = nullptr) {
        Parked& p = NewIrp(name);
        KsAddIrpToCancelableQueue(&queue, &lock, p.irp, where, cancel);
        return p;
    }
    // Answers the name of the IRP taken, '-' when the queue gave none, or '!' for an IRP the test
    // never made.
    char Take(KSLIST_ENTRY_LOCATION where, KSIRP_REMOVAL_OPERATION operation) {
        PIRP irp = KsRemoveIrpFromCancelableQueue(&queue, &lock, where, operation);
        for (Parked& p : irps)
            if (p.irp == irp)
                return p.name;
        return irp ? '!' : '-';
    }
    std::vector<char> Queued() const {
        std::vector<char> names;
        for (LIST_ENTRY* link = queue.Flink; link != &queue; link = link->Flink)
            for (const Parked& p : irps)
                if (&p.irp->Tail.Overlay.ListEntry == link)
                    names.push_back(p.name);
        return names;
    }
    // Completes an IRP the test took off the queue.
    static void Complete(Parked& p) {
        p.irp->IoStatus.Status = STATUS_SUCCESS;
        IoCompleteRequest(p.irp, IO_NO_INCREMENT);
    }

    NtTest::TestDevice device;
    LIST_ENTRY queue;
    KSPIN_LOCK lock;
    std::deque<Parked> irps;
};

// The indexes in irps follow creation, not queue order: irps[2] is 'a', parked last but at the
// head.
TEST_F(KsQueueTest, RemovalTakesFromEitherEndAndPassesOverIrpsBeingCancelled) {
    Park('b');
    Park('c');
    Park('a', KsListEntryHead);
    EXPECT_THAT(Queued(), ElementsAre('a', 'b', 'c'));
    // KsRemoveSpecificIrpFromCancelableQueue is given only the IRP, so the queue's lock has to be
    // found through it.
    EXPECT_EQ(KSQUEUE_SPINLOCK_IRP_STORAGE(irps[0].irp), &lock);

    EXPECT_EQ(Take(KsListEntryTail, KsAcquireAndRemove), 'c');
    // Acquiring only leaves the IRP queued but no longer cancelable.
    EXPECT_EQ(Take(KsListEntryHead, KsAcquireOnly), 'a');
    EXPECT_THAT(Queued(), ElementsAre('a', 'b'));
    // Fails because acquiring took the cancel routine away; 'a' stays linked until
    // KsRemoveSpecificIrpFromCancelableQueue takes it out.
    EXPECT_FALSE(IoCancelIrp(irps[2].irp));
    // 'a' has no cancel routine any more: a single-item removal from the head stops there, a
    // full one passes over it.
    EXPECT_EQ(Take(KsListEntryHead, KsAcquireAndRemoveOnlySingleItem), '-');
    EXPECT_EQ(Take(KsListEntryHead, KsAcquireOnlySingleItem), '-');
    EXPECT_EQ(Take(KsListEntryHead, KsAcquireAndRemove), 'b');
    KsRemoveSpecificIrpFromCancelableQueue(irps[2].irp);
    EXPECT_THAT(Queued(), ElementsAre());
    EXPECT_EQ(Take(KsListEntryHead, KsAcquireAndRemove), '-');
    for (Parked& p : irps)
        Complete(p);
}

TEST_F(KsQueueTest, CancellingRunsTheIrpsRoutineOrKsCancelRoutine) {
    Parked& layer = Park('a');
    Parked& own = Park('b', KsListEntryTail, DriverCancel);
    EXPECT_TRUE(IoCancelIrp(layer.irp));
    EXPECT_TRUE(layer.done);
    EXPECT_EQ(layer.status, STATUS_CANCELLED);
    EXPECT_EQ(driverCancels, 0);
    EXPECT_THAT(Queued(), ElementsAre('b'));
    EXPECT_TRUE(IoCancelIrp(own.irp));
    EXPECT_EQ(driverCancels, 1);
    EXPECT_EQ(own.status, STATUS_CANCELLED);
    EXPECT_THAT(Queued(), ElementsAre());
}

TEST_F(KsQueueTest, AnIrpCancelledBeforeItIsParkedIsCancelledAtOnce) {
    Parked& p = NewIrp('a');
    // With no routine set, IoCancelIrp only marks the IRP as cancelled. Queueing it then finds the
    // mark and runs the routine it was given before it returns, so 'a' is not left parked.
    EXPECT_FALSE(IoCancelIrp(p.irp)) << "no cancel routine yet";
    KsAddIrpToCancelableQueue(&queue, &lock, p.irp, KsListEntryTail, DriverCancel);
    EXPECT_EQ(driverCancels, 1);
    EXPECT_EQ(p.status, STATUS_CANCELLED);
    EXPECT_THAT(Queued(), ElementsAre());
}

TEST_F(KsQueueTest, KsCancelIoCancelsEveryParkedIrp) {
    Park('a');
    Park('b', KsListEntryTail, DriverCancel);
    Park('c');
    // One call of DriverCancel for three IRPs: 'b' goes through its own routine, while 'a' and 'c'
    // were parked with none and get the layer's default.
    KsCancelIo(&queue, &lock);
    EXPECT_THAT(Queued(), ElementsAre());
    EXPECT_EQ(driverCancels, 1);
    for (const Parked& p : irps) {
        EXPECT_TRUE(p.done) << p.name;
        EXPECT_EQ(p.status, STATUS_CANCELLED) << p.name;
    }
}

} // namespace
