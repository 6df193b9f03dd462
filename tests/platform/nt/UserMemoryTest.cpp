// MDLs over simulated user memory: probes, locks, system addresses and the report.
#include "platform/base/UserMemory.h"
#include "tests/support/KernelFixture.h"

#include <gmock/gmock.h>

#include <vector>

namespace {

using NtTest::KernelTest;
using testing::HasSubstr;

// Follows memory descriptor lists over a 256-byte block registered as user memory for the length
// of a test. A list is allocated, its pages are probed and locked, the range is mapped to a system
// address, and then it is unlocked and freed, in that order. The tests check which ranges a probe
// accepts, what the report shows while a lock is held, and how injected faults surface. The death
// tests break the order or the IRQL rule and expect the run to stop.
class UserMemoryTest : public KernelTest {
protected:
    std::vector<BYTE> block = std::vector<BYTE>(256);
    // Declared after block, so it is built on live storage and destroyed before that storage is
    // freed. Resizing block in a test could move the bytes away from the registered address.
    plat::ScopedUserMemory user{block.data(), block.size()};
};
using UserMemoryDeathTest = UserMemoryTest;

// Probes a range from user mode; true when it locked, false when it raised.
bool ProbeAndLock(PVOID address, ULONG length, PMDL* locked) {
    // On success the list passes to the caller, who must unlock it and then free it. On failure it
    // is freed here and *locked is left untouched.
    PMDL mdl = IoAllocateMdl(address, length, 0, 0, nullptr);
    try {
        MmProbeAndLockPages(mdl, UserMode, IoWriteAccess);
    } catch (const NtException& e) {
        EXPECT_EQ(e.Status(), STATUS_ACCESS_VIOLATION);
        EXPECT_EQ(mdl->MdlFlags & MDL_PAGES_LOCKED, 0);
        IoFreeMdl(mdl);
        return false;
    }
    *locked = mdl;
    return true;
}

TEST_F(UserMemoryTest, AProbeLocksOnlyRangesInsideOneRegisteredBlock) {
    BYTE* base = block.data();
    std::vector<BYTE> unregistered(64);
    struct Case {
        const char* name;
        BYTE* address;
        ULONG length;
        bool locks;
    };
    // The end is exclusive: 200 + 56 is exactly 256 and locks, while 57 goes one byte too far. In
    // the wrapping row the start lies 4 bytes below the top of the address space, so adding 16
    // wraps round to 12.
    const Case cases[] = {
        {"the whole block", base, 256, true},
        {"inside", base + 10, 100, true},
        {"ending at the block's end", base + 200, 56, true},
        {"null", nullptr, 16, false},
        {"in the first page", reinterpret_cast<BYTE*>(uintptr_t{0x10}), 16, false},
        {"outside registered memory", unregistered.data(), 16, false},
        {"past the block's end", base + 200, 57, false},
        {"starting before the block", base - 1, 8, false},
        {"wrapping around", reinterpret_cast<BYTE*>(~uintptr_t{0} - 3), 16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PMDL mdl = nullptr;
        EXPECT_EQ(ProbeAndLock(c.address, c.length, &mdl), c.locks);
        if (mdl) {
            MmUnlockPages(mdl);
            IoFreeMdl(mdl);
        }
    }
    // Shows that the refused probes left no lock behind and that the accepted ones were released.
    EXPECT_EQ(NtSim::LockedMdlReport(), "");
}

TEST_F(UserMemoryTest, ALockedRangeMapsToItsOwnAddressAndIsReportedUntilUnlocked) {
    PMDL mdl = nullptr;
    ASSERT_TRUE(ProbeAndLock(block.data() + 5, 40, &mdl));
    EXPECT_EQ(MmGetMdlVirtualAddress(mdl), block.data() + 5);
    EXPECT_EQ(MmGetMdlByteCount(mdl), 40u);
    EXPECT_THAT(NtSim::Report(),
                testing::ContainsRegex("MDL 0x[0-9a-f]+ locked: 40 bytes at 0x[0-9a-f]+, locked at "
                                       "platform_nt_test"));
    auto* system = static_cast<BYTE*>(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority));
    EXPECT_EQ(system, block.data() + 5);
    EXPECT_EQ(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority), system) << "mapped once";
    MmUnlockPages(mdl);
    // Unlocking drops the system mapping along with the lock.
    EXPECT_EQ(mdl->MdlFlags & (MDL_PAGES_LOCKED | MDL_MAPPED_TO_SYSTEM_VA), 0);
    IoFreeMdl(mdl);
    EXPECT_EQ(NtSim::Report(), "");
}

TEST_F(UserMemoryTest, KernelModeProbesAndNonPagedPoolNeedNoUserMemory) {
    // Never registered as user memory, so what succeeds here does not depend on registration.
    std::vector<BYTE> kernel(32);
    PMDL mdl = IoAllocateMdl(kernel.data(), 32, 0, 0, nullptr);
    MmProbeAndLockPages(mdl, KernelMode, IoReadAccess);
    MmUnlockPages(mdl);
    // Describes the buffer without locking it, so the list can be freed below with no unlock.
    MmBuildMdlForNonPagedPool(mdl);
    EXPECT_EQ(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority), kernel.data());
    IoFreeMdl(mdl);

    EXPECT_NO_THROW(ProbeForRead(block.data(), 8, 4));
    EXPECT_NO_THROW(ProbeForWrite(nullptr, 0, 1)) << "nothing to probe";
    // An alignment of 1 rules out misalignment, leaving the missing registration as the cause.
    EXPECT_THROW(ProbeForRead(kernel.data(), 8, 1), NtException);
    try {
        // The range lies inside the block, so just the odd address can fail, and with a status
        // other than an access violation.
        ProbeForWrite(block.data() + 1, 8, 4);
        ADD_FAILURE() << "a misaligned probe raises";
    } catch (const NtException& e) {
        EXPECT_EQ(e.Status(), NtStatus(0x80000002));
    }
}

TEST_F(UserMemoryTest, MdlsChainOnTheirIrpAndFaultPlansFailTheirCalls) {
    PIRP irp = IoAllocateIrp(1, 0);
    PMDL first = IoAllocateMdl(block.data(), 16, 0, 0, irp);
    // The third argument, 1, marks a secondary buffer: it is linked behind the first list instead
    // of replacing it as the IRP's MdlAddress.
    PMDL second = IoAllocateMdl(block.data() + 16, 16, 1, 0, irp);
    EXPECT_EQ(irp->MdlAddress, first);
    EXPECT_EQ(first->Next, second);
    IoFreeMdl(second);
    IoFreeMdl(first);
    IoFreeIrp(irp);

    {
        // Scoped so that the fault is gone before ProbeAndLock allocates below.
        NtSim::ScopedFault fault(NtSim::FaultSite::IoAllocateMdl, NtSim::FaultPlan::Nth(1));
        EXPECT_EQ(IoAllocateMdl(block.data(), 16, 0, 0, nullptr), nullptr);
    }
    PMDL mdl = nullptr;
    ASSERT_TRUE(ProbeAndLock(block.data(), 16, &mdl));
    {
        // A failed mapping gives null but keeps the pages locked, so the same list can be mapped
        // once the fault ends.
        NtSim::ScopedFault fault(NtSim::FaultSite::MmMapLockedPagesSpecifyCache,
                                 NtSim::FaultPlan::Always());
        EXPECT_EQ(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority), nullptr);
        EXPECT_EQ(mdl->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA, 0);
    }
    EXPECT_NE(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority), nullptr);
    MmUnlockPages(mdl);
    IoFreeMdl(mdl);
}

TEST_F(UserMemoryDeathTest, FreeingALockedMdlOrProbingAtDispatchLevelStopsTheRun) {
    EXPECT_DEATH(
        {
            PMDL mdl = IoAllocateMdl(block.data(), 16, 0, 0, nullptr);
            MmProbeAndLockPages(mdl, UserMode, IoReadAccess);
            IoFreeMdl(mdl);
        },
        "IoFreeMdl: MDL 0x[0-9a-f]+ for 16 bytes at 0x[0-9a-f]+ freed with its pages locked");
    // The raised IRQL stays in the death test's child process; this one remains at its own level.
    EXPECT_DEATH(
        {
            PMDL mdl = IoAllocateMdl(block.data(), 16, 0, 0, nullptr);
            KIRQL old;
            KeRaiseIrql(DISPATCH_LEVEL, &old);
            MmProbeAndLockPages(mdl, UserMode, IoReadAccess);
        },
        "MmProbeAndLockPages at DISPATCH_LEVEL");
}

} // namespace
