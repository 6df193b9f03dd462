/*
 * Exercises waits on events and mutexes from a single thread, by building waiters directly or by
 * calling Wait with a zero timeout or a policy. A waiter queues itself on its objects when
 * constructed and leaves them when destroyed, and signalling an object satisfies waiters on the
 * spot, so the tests can look at each state between two calls. The policy takes the place of
 * blocking: it runs listed actions until the waiter is satisfied or the list ends.
 */
#include "platform/base/SyncObjects.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>

using namespace plat;

namespace {

// A policy standing in for the kernel's stepped clock: each step "runs what falls due" (here, a
// list of actions), checking the waiter between steps, without blocking in real time.
class SteppingPolicy : public WaitPolicy {
public:
    std::vector<std::function<void()>> due;
    int steps = 0;
    // Stays -1 until Pass is called, which lets a test prove that the policy was not used; a real
    // wait refuses -1 as a timeout.
    LONGLONG timeoutSeen = -1;
    void Pass(Waiter& waiter, LONGLONG timeout) override {
        timeoutSeen = timeout;
        for (auto& step : due) {
            // Checked before each action, so nothing runs past the one that satisfied the waiter.
            // Returning with it unsatisfied makes the wait end as a timeout.
            if (waiter.Satisfied())
                return;
            ++steps;
            step();
        }
    }
};

} // namespace

TEST(WaitableTest, AutoResetEventSatisfiesWaitersOneAtATimeInArrivalOrder) {
    auto event = MakeRef<EventObject>(false, false);
    Waitable* objects[] = {event.Get()};
    // Construction order is arrival order. The waiters live on the heap so that one can be
    // withdrawn early by destroying it.
    auto first = std::make_unique<Waiter>(objects, 1, WaitType::Any);
    auto second = std::make_unique<Waiter>(objects, 1, WaitType::Any);
    auto third = std::make_unique<Waiter>(objects, 1, WaitType::Any);

    // Set returns the previous state, and that is 0 here even though the signal goes straight to
    // the first waiter.
    EXPECT_EQ(event->Set(), 0);
    EXPECT_TRUE(first->Satisfied());
    EXPECT_FALSE(second->Satisfied());
    EXPECT_FALSE(third->Satisfied());
    EXPECT_EQ(event->State(), 0) << "the released wait consumed the signal";

    second.reset(); // a withdrawn wait is skipped
    EXPECT_EQ(event->Set(), 0);
    EXPECT_TRUE(third->Satisfied());
    EXPECT_EQ(third->Finish().kind, WaitResult::Satisfied);

    // No wait is pending any more, so this signal stays on the event and the next Set finds it
    // already 1.
    EXPECT_EQ(event->Set(), 0);
    EXPECT_EQ(event->Set(), 1) << "set twice with nobody waiting stays one signal";
}

TEST(WaitableTest, ManualResetEventReleasesEveryWaiterAndStaysSet) {
    auto event = MakeRef<EventObject>(true, false);
    auto other = MakeRef<EventObject>(false, false);
    Waitable* one[] = {event.Get()};
    Waitable* both[] = {other.Get(), event.Get()};
    Waiter a(one, 1, WaitType::Any), b(both, 2, WaitType::Any), c(both, 2, WaitType::All);
    event->Set();
    EXPECT_TRUE(a.Satisfied());
    EXPECT_TRUE(b.Satisfied());
    // The index is the position in the waiter's own array, where the manual event is second.
    EXPECT_EQ(b.Finish().index, 1u);
    EXPECT_FALSE(c.Satisfied()) << "a wait for all still needs the other event";
    EXPECT_EQ(event->State(), 1);
    // The second waiter was already satisfied by the manual event, so it does not take this
    // signal; the wait for all gets it and resets the event to 0.
    other->Set();
    EXPECT_TRUE(c.Satisfied());
    EXPECT_EQ(other->State(), 0);
}

TEST(WaitableTest, APolicyPassesTheTimeOfAWait) {
    auto event = MakeRef<EventObject>(false, false);
    Waitable* objects[] = {event.Get()};

    SteppingPolicy satisfied;
    // The second action satisfies the wait, so two steps are counted and the third, which would
    // fail the test, is never reached.
    satisfied.due = {[] {}, [&] { event->Set(); }, [] { FAIL() << "ran past satisfaction"; }};
    WaitResult r = Wait(objects, 1, WaitType::Any, 50'000'000, &satisfied);
    EXPECT_EQ(r.kind, WaitResult::Satisfied);
    EXPECT_EQ(satisfied.steps, 2);
    EXPECT_EQ(satisfied.timeoutSeen, 50'000'000);
    EXPECT_EQ(event->State(), 0);

    SteppingPolicy nothingDue;
    // With no actions the policy returns at once, and even an infinite wait then ends as a timeout
    // and takes its waiter off the event.
    EXPECT_EQ(Wait(objects, 1, WaitType::Any, kInfiniteWait, &nothingDue).kind,
              WaitResult::Timeout);
    EXPECT_FALSE(event->HasWaiters());

    SteppingPolicy notCalled;
    event->Set();
    EXPECT_EQ(Wait(objects, 1, WaitType::Any, 10, &notCalled).kind, WaitResult::Satisfied);
    EXPECT_EQ(notCalled.timeoutSeen, -1) << "a wait satisfied at once needs no policy";
}

TEST(WaitableTest, ObjectsConstructedInPlaceWorkLikeCountedOnes) {
    // As the kernel layer keeps a KEVENT or KMUTEX inside driver memory.
    alignas(EventObject) unsigned char eventStorage[sizeof(EventObject)];
    alignas(MutexObject) unsigned char mutexStorage[sizeof(MutexObject)];
    auto* event = new (eventStorage) EventObject(true, false);
    auto* mutex = new (mutexStorage) MutexObject(false);
    Waitable* objects[] = {event, mutex};
    // The mutex is free but the event is not set, so a wait for all cannot be satisfied yet.
    EXPECT_EQ(Wait(objects, 2, WaitType::All, 0).kind, WaitResult::Timeout);
    event->Set();
    EXPECT_EQ(Wait(objects, 2, WaitType::All, 0).kind, WaitResult::Satisfied);
    EXPECT_EQ(mutex->Owner(), CurrentThreadId());
    EXPECT_TRUE(mutex->Leave());
    // The wait and the release leave only the one reference each object had from its construction.
    EXPECT_EQ(mutex->References(), 1);
    EXPECT_EQ(event->References(), 1);
}

TEST(WaitableTest, InvalidWaitsAreRefused) {
    auto event = MakeRef<EventObject>(true, true);
    Waitable* twice[] = {event.Get(), event.Get()};
    Waitable* withNull[] = {event.Get(), nullptr};
    EXPECT_EQ(Wait(twice, 2, WaitType::All, 0).kind, WaitResult::Invalid);
    // A repeated object is refused only in a wait for all; a wait for any accepts it, and the
    // event is already set.
    EXPECT_EQ(Wait(twice, 2, WaitType::Any, 0).kind, WaitResult::Satisfied);
    EXPECT_EQ(Wait(withNull, 2, WaitType::Any, 0).kind, WaitResult::Invalid);
    EXPECT_EQ(Wait(twice, 0, WaitType::Any, 0).kind, WaitResult::Invalid);
    // One more than the limit of 64. The array holds only two pointers, so the count has to be
    // refused before the entries are read.
    EXPECT_EQ(Wait(twice, 65, WaitType::Any, 0).kind, WaitResult::Invalid);
    EXPECT_EQ(Wait(twice, 1, WaitType::Any, -1).kind, WaitResult::Invalid);
}
