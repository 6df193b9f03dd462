/*
 * Tests events, mutexes and the waits on them: which object a wait takes, how time-outs and bad
 * arguments end, and how names share an object. Most waits use a zero time-out, so they poll the
 * state and the tests need no second thread. A successful wait can change what it looks at, by
 * resetting an auto-reset event, so the order of the checks matters. Last-error values are set to
 * a known value before many of the calls whose code is checked.
 */
#include "platform/win32/Events.h"
#include "platform/win32/Mutexes.h"
#include "platform/win32/Threads.h"
#include "platform/win32/Waits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

// Polls without blocking. On a manual-reset event it can be repeated with the same answer; on an
// auto-reset event a second call returns false unless the event was set again.
bool IsSet(HANDLE event) { // consumes an auto-reset signal
    return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

} // namespace

TEST(SyncObjectsTest, WaitForAnyTakesOnlyTheLowestSignalledObject) {
    HANDLE e[4];
    for (HANDLE& h : e)
        h = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE manual = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Events are set in the order 3, 1, 2 and the wait must return index 1, so the lowest index
    // decides and not the event set first.
    SetEvent(e[3]);
    SetEvent(e[1]);
    SetEvent(e[2]);
    EXPECT_EQ(WaitForMultipleObjects(4, e, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_FALSE(IsSet(e[1]));
    EXPECT_TRUE(IsSet(e[2])) << "only the returned event was reset";
    EXPECT_TRUE(IsSet(e[3]));

    // e[0] was never set, so the manual event at index 1 is the only one that can satisfy the
    // wait.
    HANDLE mixed[] = {e[0], manual};
    SetEvent(manual);
    EXPECT_EQ(WaitForMultipleObjects(2, mixed, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(2, mixed, FALSE, 0), WAIT_OBJECT_0 + 1) << "manual stays set";
    EXPECT_TRUE(ResetEvent(manual));
    EXPECT_EQ(WaitForMultipleObjects(2, mixed, FALSE, 0), WAIT_TIMEOUT);

    // A wait for all that cannot complete takes nothing.
    SetEvent(e[0]);
    // The manual event was reset above, so the pair is incomplete although e[0] is set. The check
    // after it proves that e[0] kept its signal.
    EXPECT_EQ(WaitForMultipleObjects(2, mixed, TRUE, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(IsSet(e[0]));
    for (HANDLE h : e)
        CloseHandle(h);
    CloseHandle(manual);
}

TEST(SyncObjectsTest, TimeOutsReturnWaitTimeoutAndNeverEarly) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The mutex is free and could be taken at once, but the event is never set. A wait for both
    // must therefore time out without keeping the mutex.
    HANDLE busy = CreateMutexW(nullptr, FALSE, nullptr);
    for (DWORD ms : {0u, 1u, 25u}) {
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(WaitForSingleObject(event, ms), WAIT_TIMEOUT) << ms;
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(ms));
        HANDLE both[] = {busy, event};
        EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, ms), WAIT_TIMEOUT) << ms;
    }
    // ReleaseMutex succeeds only for the owner, so its failure shows that none of the three
    // timed-out waits left this thread owning the mutex.
    EXPECT_TRUE(ReleaseMutex(busy) == FALSE) << "a wait for all that timed out owns nothing";
    CloseHandle(event);
    CloseHandle(busy);
}

TEST(SyncObjectsTest, BadHandlesAndArgumentsFailTheWait) {
    HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    HANDLE closed = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    CloseHandle(closed);
    // One row per refused call, with the error it must leave. A repeated handle is an error only
    // when waiting for all, and 65 handles are one more than the limit of 64.
    struct Case {
        std::vector<HANDLE> handles;
        BOOL all;
        DWORD error;
    } cases[] = {
        {{nullptr}, FALSE, ERROR_INVALID_HANDLE},
        {{closed}, FALSE, ERROR_INVALID_HANDLE},
        {{event, closed}, FALSE, ERROR_INVALID_HANDLE},
        {{GetCurrentProcess()}, FALSE, ERROR_INVALID_HANDLE},
        {{reinterpret_cast<HANDLE>(0x7FFC)}, FALSE, ERROR_INVALID_HANDLE},
        {{event, event}, TRUE, ERROR_INVALID_PARAMETER},
        {{}, FALSE, ERROR_INVALID_PARAMETER},
        {std::vector<HANDLE>(65, event), FALSE, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        // Cleared for each row, so that the code of the previous row cannot pass for this one.
        SetLastError(0);
        EXPECT_EQ(WaitForMultipleObjects(DWORD(c.handles.size()), c.handles.data(), c.all, 0),
                  WAIT_FAILED)
            << c.handles.size();
        EXPECT_EQ(GetLastError(), c.error);
    }
    SetLastError(0);
    // A count of one with no array is a parameter error, not a handle error.
    EXPECT_EQ(WaitForMultipleObjects(1, nullptr, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    HANDLE twice[] = {event, event};
    EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0) << "allowed for any";
    // Exactly 64 handles are accepted. The event is manual-reset and set, so it satisfies the wait
    // at index 0 and stays set for later waits.
    EXPECT_EQ(WaitForMultipleObjects(64, std::vector<HANDLE>(64, event).data(), FALSE, 0),
              WAIT_OBJECT_0);

    // A handle of the wrong kind.
    for (auto call :
         {+[](HANDLE h) { return SetEvent(h); }, +[](HANDLE h) { return ResetEvent(h); }}) {
        // The mutex is a valid handle of another kind, and it must give the same error as a handle
        // that does not exist.
        SetLastError(0);
        EXPECT_FALSE(call(mutex));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(call(closed));
        EXPECT_FALSE(call(nullptr));
    }
    SetLastError(0);
    EXPECT_FALSE(ReleaseMutex(event));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(event);
    CloseHandle(mutex);
}

TEST(SyncObjectsTest, NamesOpenTheSameObjectWhileAHandleIsOpen) {
    // A leftover nonzero code shows that a successful creation sets the last error to
    // ERROR_SUCCESS. Callers rely on that to tell a new object from an existing one.
    SetLastError(123);
    HANDLE a = CreateEventW(nullptr, TRUE, FALSE, u"Tavrin.Test.Event");
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    // This asks for an auto-reset event that starts set, the opposite of the first creation in
    // both respects, and through the narrow-character form. The handle is new but the object is
    // the old one.
    HANDLE b = CreateEventA(nullptr, FALSE, TRUE, "Tavrin.Test.Event");
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_FALSE(IsSet(a)) << "opening keeps the first creation's type and state";
    SetEvent(b);
    // Set through b and seen through a. The second check would fail if the event had become
    // auto-reset.
    EXPECT_TRUE(IsSet(a));
    EXPECT_TRUE(IsSet(a));

    HANDLE other = CreateEventW(nullptr, TRUE, FALSE, u"tavrin.test.event");
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << "names compare with regard to case";
    EXPECT_FALSE(IsSet(other));
    CloseHandle(other);

    // Events and mutexes share one set of names, so a name held by an event cannot be used for a
    // mutex.
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, u"Tavrin.Test.Event"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // Both handles have to be closed, because either one alone would keep the object and its name
    // alive.
    CloseHandle(a);
    CloseHandle(b);
    HANDLE again = CreateEventW(nullptr, TRUE, FALSE, u"Tavrin.Test.Event");
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << "the name left with the last handle";
    EXPECT_FALSE(IsSet(again));
    CloseHandle(again);

    // MAX_PATH is 260, so this name has 261 characters.
    std::u16string tooLong(MAX_PATH + 1, u'x');
    EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, tooLong.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

TEST(SyncObjectsTest, ANamedMutexOpenedAgainIsNotOwnedByTheOpener) {
    // The single-instance pattern: create owned, release, keep the handle.
    HANDLE first = CreateMutexW(nullptr, TRUE, u"Tavrin.Test.Prevent");
    ASSERT_NE(first, nullptr);
    EXPECT_NE(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(ReleaseMutex(first));
    // The mutex is free at this point, yet asking for initial ownership must not acquire it,
    // because that request counts only for the call that creates the mutex.
    HANDLE second = CreateMutexA(nullptr, TRUE, "Tavrin.Test.Prevent");
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    ASSERT_NE(second, nullptr);
    SetLastError(0);
    EXPECT_FALSE(ReleaseMutex(second)) << "initial ownership is ignored for an existing mutex";
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
    CloseHandle(first);
    CloseHandle(second);
}
