/*
 * Four threads call one shared LRegistryKey in a mix of value reads, listings and sub-key lookups,
 * and count the calls that go wrong. The registry is seeded before the threads start and not
 * changed afterwards, so a failed call points at interference between them.
 */
#include "VXFramework/Utilities/Storage/RegistryKey.h"

#include "platform/base/RegistryProcess.h"
#include "platform/base/RegistrySeed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace VX;

// Threads sharing one key: each call opens and closes the key under the key's mutex, so no call
// finds the key closed under it by another and no handle is left open.
TEST(RegistryKeyThreadsTest, CallsOnOneKeyFromSeveralThreadsAreSerialised) {
    plat::ResetProcessRegistry();
    plat::RegistrySeed(plat::ProcessRegistry())
        .Key(u"HKLM\\SOFTWARE\\Ostrum\\Shared")
        .String(u"Name", u"shared");
    plat::RegistrySeed(plat::ProcessRegistry()).Key(u"HKLM\\SOFTWARE\\Ostrum\\Shared\\Child");
    RCPtr<LRegistryKey> key =
        LRegistryKey::Create(2, StringT<WCHAR, char>("SOFTWARE\\Ostrum\\Shared"));

    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                // Adding the thread number staggers the threads: at i = 0 threads 0 to 3 take
                // branches 0, 1, 2 and 0, so different operations overlap.
                switch ((i + t) % 3) {
                case 0: {
                    Variant value;
                    if (key->GetValue(StringT<WCHAR, char>("Name"), value) != S_OK)
                        ++failures;
                    break;
                }
                case 1: {
                    StringArrayT<WCHAR, char> names;
                    // Exactly one child was seeded, so another count would mean a listing
                    // disturbed by another thread.
                    if (key->EnumSubKeys(names) != S_OK || names.GetCount() != 1)
                        ++failures;
                    break;
                }
                default:
                    if (!key->GetSubKey(StringT<WCHAR, char>("Child")))
                        ++failures;
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Read after the joins, when no thread can still add a failure.
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(plat::OpenRegistryKeyCount(), 0u);
}
