/*
 * Runs six threads for 300 rounds each against the one registry of the process, mixing a key
 * private to each thread with a key and value they share. Failures are counted in an atomic and
 * checked by the main thread after the join. Once the threads are done, no handle may be open and
 * each private key must hold the number of its thread's last round.
 */
#include "platform/win32/Registry.h"

#include "platform/base/RegistryProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

// Threads open, write, read and close keys through the Win32 calls at once: every value read is
// one that a writer stored whole, and no handle is lost or shared between threads.
TEST(RegistryCallsConcurrencyTest, ThreadsOpenWriteReadAndCloseKeysAtOnce) {
    plat::ResetProcessRegistry();
    constexpr int kThreads = 6, kRounds = 300;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop changes it while threads run;
        // the counter can be a reference because the threads are joined before it goes out of
        // scope.
        threads.emplace_back([t, &failures] {
            // One character is made from the number, giving T0 to T5; this spelling of the name
            // works for up to ten threads.
            const std::u16string own = u"Software\\Stress\\T" + std::u16string(1, u'0' + t);
            for (int round = 0; round < kRounds; ++round) {
                HKEY key = nullptr;
                if (RegCreateKeyExW(HKEY_CURRENT_USER, own.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                    nullptr, &key, nullptr) != ERROR_SUCCESS) {
                    failures.fetch_add(1);
                    continue;
                }
                // Everyone writes the shared value; a reader must see one writer's pair whole.
                DWORD pair[2] = {static_cast<DWORD>(t), static_cast<DWORD>(t) * 1000u + 7u};
                HKEY shared = nullptr;
                RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Stress", 0, nullptr, 0,
                                KEY_ALL_ACCESS, nullptr, &shared, nullptr);
                RegSetValueExW(shared, u"Pair", 0, REG_BINARY, reinterpret_cast<BYTE*>(pair),
                               sizeof pair);
                DWORD back[2] = {}, cb = sizeof back;
                // The pair read back may be another thread's, but its halves must belong together.
                // Thread 3 writes {3, 3007}; reading {3, 1007} would mean two writes were mixed.
                if (RegQueryValueExW(shared, u"Pair", nullptr, nullptr,
                                     reinterpret_cast<BYTE*>(back), &cb) != ERROR_SUCCESS ||
                    cb != sizeof back || back[1] != back[0] * 1000u + 7u)
                    failures.fetch_add(1);
                DWORD r = static_cast<DWORD>(round);
                RegSetValueExW(key, u"Round", 0, REG_DWORD, reinterpret_cast<BYTE*>(&r), 4);
                WCHAR name[16];
                DWORD length = 16;
                // The length is both capacity and result: reading "T0" leaves 2 in it, so it is
                // set back to 16 before the next index. Other threads may add keys meanwhile, so
                // the number of names found is not checked.
                for (DWORD i = 0; RegEnumKeyExW(shared, i, name, &length, nullptr, nullptr, nullptr,
                                                nullptr) == ERROR_SUCCESS;
                     ++i)
                    length = 16;
                if (RegCloseKey(shared) != ERROR_SUCCESS || RegCloseKey(key) != ERROR_SUCCESS)
                    failures.fetch_add(1);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    // Each round that opened its keys also closed them, so a count above zero would mean a lost
    // handle.
    EXPECT_EQ(plat::OpenRegistryKeyCount(), 0u);
    for (int t = 0; t < kThreads; ++t) {
        const std::u16string own = u"Software\\Stress\\T" + std::u16string(1, u'0' + t);
        DWORD round = 0, cb = 4;
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, own.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
        ASSERT_EQ(
            RegQueryValueExW(key, u"Round", nullptr, nullptr, reinterpret_cast<BYTE*>(&round), &cb),
            ERROR_SUCCESS);
        // A private key has a single writer that goes through its rounds in order, so the value
        // left is 299.
        EXPECT_EQ(round, static_cast<DWORD>(kRounds - 1));
        RegCloseKey(key);
    }
}
