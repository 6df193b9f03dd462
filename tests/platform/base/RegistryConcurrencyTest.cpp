/*
 * Runs writers and readers against one registry store at once and counts every inconsistent result
 * a reader meets. Each writer works in its own sub-tree, so writers never compete for a value,
 * while readers cross all the sub-trees as keys appear, change and vanish. Readers go on until the
 * count of unfinished writers reaches zero. Once all threads are joined, the main thread checks
 * the count of bad results and the last value of each writer.
 */
#include "platform/base/RegistryData.h"
#include "platform/base/RegistrySeed.h"
#include "platform/base/RegistryStore.h"
#include "platform/base/RegistryText.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace plat;

namespace {

std::u16string Name(const char* prefix, int i) {
    std::string s = prefix + std::to_string(i);
    return std::u16string(s.begin(), s.end());
}

} // namespace

// Writers each own a sub-tree that they build, rewrite and tear down again, while readers walk,
// query and dump the whole tree. Every value a reader sees must be one a writer wrote whole.
TEST(RegistryConcurrencyTest, ReadersAndWritersRunSideBySide) {
    RegistryStore store;
    // Created before any thread starts, so a reader can open this key even if no writer has run
    // yet.
    RegistrySeed(store).Key(u"HKLM\\SOFTWARE\\Shared").Dword(u"Counter", 0);
    constexpr int kWriters = 4, kReaders = 4, kRounds = 200;
    std::atomic<int> writersLeft{kWriters};
    std::atomic<int> torn{0};

    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&, w] {
            RegKey mine;
            ASSERT_EQ(store.CreateKey(nullptr, u"HKLM\\SOFTWARE\\Shared\\" + Name("W", w),
                                      RegistryView::Native, 0, mine),
                      RegResult::Ok);
            for (int round = 0; round < kRounds; ++round) {
                RegKey child;
                // Three child names are used in turn, so round 3 writes to R0 again and readers
                // meet values being replaced as well as created.
                ASSERT_EQ(
                    store.CreateKey(mine, Name("R", round % 3), RegistryView::Native, 0, child),
                    RegResult::Ok);
                // Each value is a text of one repeated letter, so a torn copy would show.
                std::u16string text(16 + round % 32, static_cast<WCHAR>(u'a' + round % 26));
                auto data = RegSzData(text);
                ASSERT_EQ(store.SetValue(child, u"Text", REG_SZ, data.data(), data.size()),
                          RegResult::Ok);
                ASSERT_EQ(store.SetValue(mine, u"Round", REG_DWORD, RegDwordData(round).data(), 4),
                          RegResult::Ok);
                // Rounds 4, 9 and 14 delete R1, R0 and R2, so each child is removed in turn while
                // readers may have it open, and a later round creates it again.
                if (round % 5 == 4) {
                    EXPECT_EQ(store.DeleteKey(child), RegResult::Ok);
                }
            }
            writersLeft.fetch_sub(1);
        });
    }
    for (int r = 0; r < kReaders; ++r) {
        threads.emplace_back([&] {
            while (writersLeft.load() > 0) {
                RegKey shared;
                ASSERT_EQ(
                    store.OpenKey(nullptr, u"HKLM\\SOFTWARE\\Shared", RegistryView::Native, shared),
                    RegResult::Ok);
                std::u16string writer, child;
                for (DWORD i = 0; store.EnumKey(shared, i, writer) == RegResult::Ok; ++i) {
                    RegKey wk;
                    // A key may vanish between being listed and being opened, so a failed open is
                    // skipped and not counted.
                    if (store.OpenKey(shared, writer, RegistryView::Native, wk) != RegResult::Ok)
                        continue;
                    for (DWORD j = 0; store.EnumKey(wk, j, child) == RegResult::Ok; ++j) {
                        RegKey ck;
                        RegistryValue v;
                        if (store.OpenKey(wk, child, RegistryView::Native, ck) != RegResult::Ok)
                            continue;
                        // Two failures are normal here: the child exists but its text is not yet
                        // written, or it was deleted after it was opened. Any other failure counts
                        // as torn.
                        RegResult q = store.QueryValue(ck, u"Text", v);
                        if (q == RegResult::Ok) {
                            std::u16string text;
                            if (!DecodeRegSz(v.data, text) ||
                                text.find_first_not_of(text.front()) != std::u16string::npos)
                                torn.fetch_add(1);
                        } else if (q != RegResult::NotFound && q != RegResult::KeyDeleted) {
                            torn.fetch_add(1);
                        }
                    }
                }
                // The text dump of the live tree must parse back into an empty store, so a dump
                // that caught a half-made change and became malformed is counted.
                RegistryStore copy;
                RegistryTextError error;
                if (!RegistryFromText(RegistryToText(store), copy, error))
                    torn.fetch_add(1);
            }
        });
    }
    for (auto& t : threads)
        t.join();

    EXPECT_EQ(torn.load(), 0);
    for (int w = 0; w < kWriters; ++w) {
        RegKey mine;
        RegistryValue v;
        // Written as "W" and "Round" but looked up in lower case, so this also checks that names
        // match without regard to case. The deletions touch only the children, so the value of the
        // last round, 199, must remain.
        ASSERT_EQ(store.OpenKey(nullptr, u"HKLM\\SOFTWARE\\Shared\\" + Name("w", w),
                                RegistryView::Native, mine),
                  RegResult::Ok);
        ASSERT_EQ(store.QueryValue(mine, u"round", v), RegResult::Ok);
        EXPECT_EQ(v.data, RegDwordData(kRounds - 1));
    }
}
