// Events, mutexes, semaphores, critical sections and waits inside one
// process: the semantics callers rely on, with threads as the waiters.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kernel32.h"
#include "pl/clock.h"
#include "pl/store.h"
#include "pl/utf.h"

namespace {

// Checks the synchronization calls by their return values, their last-error codes and the state
// they leave behind. The event tests start Waiters threads, poll pl::WaitersOn through WaitUntil
// until they are parked, apply one operation, then free the rest with a second event and join.
// Ownership belongs to a thread, so the mutex and critical section tests probe from short-lived
// threads that are joined at once, with calls that do not block. A named object lives while a
// handle to it is open, so handles are closed before a name is expected to be fresh again.
enum class Op { Set, Reset, Pulse };

// One row applies op to an unset event on which the given number of threads is blocked. For
// example, {false, Op::Set, 2, 1, false} sets an auto-reset event with two waiters: one gets
// through and uses up the signal, so a later zero wait times out.
struct EventCase {
  bool manual;
  Op op;
  int waiters;
  int released;    // waiters the operation lets through
  bool setAfter;   // state once the waiters are done
};

// n threads wait on {ev, stop}; each records which one released it.
struct Waiters {
  // Join has to run before this object is destroyed, because destroying a joinable std::thread
  // terminates the process. The threads also hold this pointer, so the object must stay where it
  // is.
  std::vector<std::thread> threads;
  std::atomic<int> byEvent{0};
  std::atomic<int> byStop{0};
  Waiters(HANDLE ev, HANDLE stop, int n) {
    for (int i = 0; i < n; ++i) {
      threads.emplace_back([this, ev, stop] {
        // The event comes first because a wait for any reports the lowest signalled index: a
        // thread that finds both set is counted under byEvent.
        HANDLE hs[2] = {ev, stop};
        DWORD r = WaitForMultipleObjects(2, hs, FALSE, INFINITE);
        (r == WAIT_OBJECT_0 ? byEvent : byStop)++;
      });
    }
  }
  void Join() {
    for (auto &t : threads) t.join();
  }
};

// Polls about once a millisecond for up to 5000 rounds. The condition is evaluated once more for
// the result, so it has to stay true once reached and must have no side effects.
bool WaitUntil(const std::function<bool()> &f) {
  for (int i = 0; i < 5000 && !f(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return f();
}

TEST(Events, SetResetPulseTable) {
  const EventCase cases[] = {
      {true, Op::Set, 0, 0, true},    {true, Op::Set, 1, 1, true},    {true, Op::Set, 2, 2, true},
      {true, Op::Reset, 0, 0, false}, {true, Op::Reset, 2, 0, false}, {true, Op::Pulse, 0, 0, false},
      {true, Op::Pulse, 1, 1, false}, {true, Op::Pulse, 2, 2, false}, {false, Op::Set, 0, 0, true},
      {false, Op::Set, 1, 1, false},  {false, Op::Set, 2, 1, false},  {false, Op::Reset, 2, 0, false},
      {false, Op::Pulse, 0, 0, false}, {false, Op::Pulse, 1, 1, false}, {false, Op::Pulse, 2, 1, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.manual) + " op " + std::to_string(static_cast<int>(c.op)) + " waiters " +
                 std::to_string(c.waiters));
    // Both events are unnamed, so no row can find an object of another row.
    HANDLE ev = CreateEventW(nullptr, c.manual, FALSE, nullptr);
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(ev, nullptr);
    Waiters w(ev, stop, c.waiters);
    // The operation must wait until the threads are parked: a pulse reaches just those already
    // waiting, and one sent too early would be lost and leave byEvent at 0.
    ASSERT_TRUE(WaitUntil([&] { return pl::WaitersOn(ev) == static_cast<size_t>(c.waiters); }));
    BOOL ok = c.op == Op::Set ? SetEvent(ev) : c.op == Op::Reset ? ResetEvent(ev) : PulseEvent(ev);
    ASSERT_TRUE(ok);
    // Reset rows expect 0 and pass here at once; for them the count of remaining waiters checked
    // next carries the test.
    ASSERT_TRUE(WaitUntil([&] { return w.byEvent == c.released; }));
    // Those not released are still waiting: only the stop event frees them.
    ASSERT_TRUE(WaitUntil([&] { return pl::WaitersOn(ev) == static_cast<size_t>(c.waiters - c.released); }));
    // The stop event is manual reset, so a single set frees all the remaining threads.
    SetEvent(stop);
    w.Join();
    EXPECT_EQ(w.byEvent, c.released);
    // This wait reads the state but also consumes an auto-reset signal, so it comes after Join,
    // when no other thread can take the signal or be robbed of it.
    EXPECT_EQ(WaitForSingleObject(ev, 0), c.setAfter ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
    CloseHandle(ev);
    CloseHandle(stop);
  }
}

TEST(Events, CreateOfExistingKeepsStateAndMode) {
  HANDLE a = CreateEventW(nullptr, FALSE, TRUE, u"Evt");
  EXPECT_EQ(GetLastError(), 0u);
  // A second create asking for manual reset and unset changes nothing.
  HANDLE b = CreateEventW(nullptr, TRUE, FALSE, u"Evt");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // Handle b leads to the object made through a, which began set, and this wait uses up that
  // signal. The timeout through a on the next line shows that the state is shared and the mode is
  // still auto reset.
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_TIMEOUT);  // auto reset held
  HANDLE c = OpenEventA(SYNCHRONIZE, FALSE, "Evt");
  EXPECT_NE(c, nullptr);
  CloseHandle(a);
  CloseHandle(b);
  CloseHandle(c);
  // The last close destroyed it: the next create makes a fresh one.
  HANDLE d = CreateEventW(nullptr, TRUE, FALSE, u"Evt");
  // The last error is not cleared before this create, so the test expects a create that makes a
  // new object to write 0 itself.
  EXPECT_EQ(GetLastError(), 0u);
  SetLastError(0);
  EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, u"NoSuchEvent"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  CloseHandle(d);
}

// Both names are created in turn by a process in the given session; same tells whether the second
// create has to find the first object.
struct NameCase {
  const char16_t *first;
  const char16_t *second;
  DWORD session;
  bool same;
};

TEST(Names, SessionsAndPrefixes) {
  const NameCase cases[] = {
      {u"N", u"n", 1, false},                 // case-sensitive
      {u"N", u"Local\\N", 1, true},           // unprefixed = the session's
      {u"N", u"Global\\N", 1, false},         // not the global one
      {u"N", u"Global\\N", 0, true},          // but in session 0 it is
      {u"Local\\N", u"Global\\N", 0, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(pl::Utf16ToUtf8(c.first) + " / " + pl::Utf16ToUtf8(c.second));
    // The session decides where an unprefixed name is looked up, so it is set before either
    // create. The last rows leave the process in session 0.
    pl::SetProcessSession(c.session);
    HANDLE a = CreateEventW(nullptr, TRUE, FALSE, c.first);
    ASSERT_NE(a, nullptr);
    HANDLE b = CreateEventW(nullptr, TRUE, FALSE, c.second);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(GetLastError(), c.same ? static_cast<DWORD>(ERROR_ALREADY_EXISTS) : 0u);
    // Both handles must go before the next row, which uses the name N again and would otherwise
    // find this object.
    CloseHandle(a);
    CloseHandle(b);
  }
}

TEST(Names, ErrorsTable) {
  // The two names sit on either side of the limit: MAX_PATH characters are accepted, one more is
  // refused.
  std::u16string longName(MAX_PATH + 1, u'x');
  std::u16string maxName(MAX_PATH, u'x');
  // Kinds of object share one set of names, so this mutex makes a create or open of another kind
  // fail under the same name.
  HANDLE m = CreateMutexW(nullptr, FALSE, u"Taken");
  struct {
    std::u16string name;
    DWORD error;  // 0: success
  } cases[] = {
      {u"Global\\a\\b", ERROR_PATH_NOT_FOUND},
      {u"a\\b", ERROR_PATH_NOT_FOUND},
      {longName, ERROR_FILENAME_EXCED_RANGE},
      {maxName, 0},
      {u"Taken", ERROR_INVALID_HANDLE},  // a mutex, not an event
  };
  for (const auto &c : cases) {
    SetLastError(0);
    HANDLE h = CreateEventW(nullptr, TRUE, FALSE, c.name.c_str());
    EXPECT_EQ(h == nullptr, c.error != 0);
    EXPECT_EQ(GetLastError(), c.error);
    if (h) CloseHandle(h);
  }
  SetLastError(0);
  EXPECT_EQ(OpenSemaphoreW(SYNCHRONIZE, FALSE, u"Taken"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseHandle(m);
}

TEST(Mutexes, RecursionOwnershipAndInitialOwner) {
  // The creator owns the mutex at depth 1, and the wait below adds a second level that needs its
  // own release.
  HANDLE m = CreateMutexW(nullptr, TRUE, u"Mx");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // depth 2
  std::thread([&] {
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT);  // try-lock with 0
    SetLastError(0);
    EXPECT_FALSE(ReleaseMutex(m));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
    // The initial-owner flag of a create that finds the mutex counts for nothing.
    HANDLE again = CreateMutexW(nullptr, TRUE, u"Mx");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // This handle leads to the same mutex, which the main thread still owns, so the release fails
    // here too.
    EXPECT_FALSE(ReleaseMutex(again));
    CloseHandle(again);
  }).join();
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_TRUE(ReleaseMutex(m));
  // Two releases matched the initial ownership and the wait. The third finds the mutex unowned and
  // fails.
  EXPECT_FALSE(ReleaseMutex(m));
  std::thread([&] { EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0); ReleaseMutex(m); }).join();
  CloseHandle(m);
}

// Ends while still owning the mutex. The exit code 7 tells the test that the mutex really was
// taken, 1 that it was not.
DWORD WINAPI TakeAndEnd(LPVOID p) {
  return WaitForSingleObject(static_cast<HANDLE>(p), 0) == WAIT_OBJECT_0 ? 7 : 1;
}

TEST(Mutexes, AbandonedWhenTheOwnerThreadEnds) {
  HANDLE m = CreateMutexW(nullptr, FALSE, nullptr);
  HANDLE t = CreateThread(nullptr, 0, TakeAndEnd, m, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 7u);
  // An abandoned mutex is still handed to the waiter. With the recursive wait below the depth is
  // 2, hence the two releases.
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_ABANDONED_0);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // ours now, recursively
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_TRUE(ReleaseMutex(m));
  // A thread the layer did not start is found dead by the wait itself.
  std::thread([&] { EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0); }).join();
  EXPECT_EQ(WaitForSingleObject(m, 5000), WAIT_ABANDONED_0);
  ReleaseMutex(m);
  CloseHandle(t);
  CloseHandle(m);
}

TEST(Semaphores, CountsAndPosts) {
  HANDLE s = CreateSemaphoreW(nullptr, 1, 2, nullptr);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
  LONG prev = -1;
  // The count goes from 1 to 0 by the first wait, then to 2 here, with 0 reported as the previous
  // count. One more post would make 3, above the maximum of 2, and is refused.
  EXPECT_TRUE(ReleaseSemaphore(s, 2, &prev));
  EXPECT_EQ(prev, 0);
  SetLastError(0);
  EXPECT_FALSE(ReleaseSemaphore(s, 1, &prev));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
  EXPECT_EQ(CreateSemaphoreW(nullptr, 3, 2, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  CloseHandle(s);
}

TEST(Waits, AnyAllTimeoutsAndBadHandles) {
  HANDLE e[3];
  for (auto &h : e) h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Set in reverse order, so the result below shows that the index decides and not which event was
  // set first.
  SetEvent(e[2]);
  SetEvent(e[1]);
  EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), WAIT_OBJECT_0 + 1);  // lowest signalled
  EXPECT_EQ(WaitForMultipleObjects(3, e, TRUE, 0), WAIT_TIMEOUT);
  // Wait-all takes nothing while one is missing: an auto-reset member keeps its state.
  HANDLE a = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  HANDLE pair[2] = {a, e[0]};
  EXPECT_EQ(WaitForMultipleObjects(2, pair, TRUE, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);
  SetEvent(a);
  SetEvent(e[0]);
  EXPECT_EQ(WaitForMultipleObjects(2, pair, TRUE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_TIMEOUT);  // taken by the wait-all
  HANDLE withNull[2] = {e[0], nullptr};
  struct {
    DWORD n;
    const HANDLE *hs;
    DWORD error;
  } bad[] = {{2, withNull, ERROR_INVALID_HANDLE}, {0, e, ERROR_INVALID_PARAMETER},
             {PL_MAXIMUM_WAIT_OBJECTS + 1, e, ERROR_INVALID_PARAMETER}};
  for (const auto &b : bad) {
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(b.n, b.hs, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), b.error);
  }
  HANDLE closed = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  CloseHandle(closed);
  // Nothing may be created between the close and this wait, or the handle value could be in use
  // again.
  EXPECT_EQ(WaitForSingleObject(closed, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  for (auto &h : e) CloseHandle(h);
  CloseHandle(a);
}

TEST(Waits, ThousandTwentyFourHandles) {
  std::vector<HANDLE> hs(PL_MAXIMUM_WAIT_OBJECTS);
  for (auto &h : hs) h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // The literal 1024 has to agree with PL_MAXIMUM_WAIT_OBJECTS, which sizes hs. In so wide a wait
  // index 258 would equal WAIT_TIMEOUT, while 1000 does not.
  std::thread t([&] { EXPECT_EQ(WaitForMultipleObjects(1024, hs.data(), FALSE, INFINITE), WAIT_OBJECT_0 + 1000); });
  ASSERT_TRUE(WaitUntil([&] { return pl::WaitersOn(hs[1000]) == 1; }));
  SetEvent(hs[1000]);
  t.join();
  for (auto &h : hs) SetEvent(h);
  EXPECT_EQ(WaitForMultipleObjects(1024, hs.data(), TRUE, 0), WAIT_OBJECT_0);
  for (auto &h : hs) CloseHandle(h);
}

TEST(Store, AFullStoreFailsTheCreateCleanly) {
  std::vector<HANDLE> hs;
  // Creates until the store refuses. The last error is read straight after the loop, before
  // another call can change it.
  for (HANDLE h; (h = CreateEventW(nullptr, TRUE, FALSE, nullptr)) != nullptr;) hs.push_back(h);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_LE(hs.size(), pl::kStoreObjects);
  EXPECT_EQ(CreateMutexW(nullptr, FALSE, u"OneMore"), nullptr);
  for (HANDLE h : hs) CloseHandle(h);
  // The name that failed a moment ago works once the handles are closed.
  HANDLE m = CreateMutexW(nullptr, FALSE, u"OneMore");
  EXPECT_NE(m, nullptr);
  CloseHandle(m);
}

TEST(CriticalSections, ReentrantAndExclusive) {
  CRITICAL_SECTION cs;
  InitializeCriticalSectionAndSpinCount(&cs, 100);
  EnterCriticalSection(&cs);
  EnterCriticalSection(&cs);  // the same thread enters twice
  EXPECT_EQ(cs.RecursionCount, 2);
  std::thread([&] { EXPECT_FALSE(TryEnterCriticalSection(&cs)); }).join();
  // One leave for two enters takes the count from 2 to 1, so the other thread is still kept out.
  LeaveCriticalSection(&cs);
  std::thread([&] { EXPECT_FALSE(TryEnterCriticalSection(&cs)); }).join();
  LeaveCriticalSection(&cs);
  std::thread([&] {
    EXPECT_TRUE(TryEnterCriticalSection(&cs));
    LeaveCriticalSection(&cs);
  }).join();
  long counter = 0;
  std::vector<std::thread> ts;
  for (int i = 0; i < 4; ++i) {
    ts.emplace_back([&] {
      for (int k = 0; k < 20000; ++k) {
        EnterCriticalSection(&cs);
        // The read and the write are separate steps on a plain variable. If two threads were
        // inside at once, updates would be lost and the total would fall below 4 * 20000 = 80000.
        long v = counter;
        counter = v + 1;
        LeaveCriticalSection(&cs);
      }
    });
  }
  for (auto &t : ts) t.join();
  EXPECT_EQ(counter, 80000);
  DeleteCriticalSection(&cs);
}

TEST(Interlocked, ReturnValues) {
  // Increment and decrement return the new value, the other calls the old one. The value runs 5,
  // 6, 5, 9, 12, stays 12 on the failed compare, then becomes 1, 1 | 6 = 7 and 7 & 3 = 3.
  LONG v = 5;
  EXPECT_EQ(InterlockedIncrement(&v), 6);
  EXPECT_EQ(InterlockedDecrement(&v), 5);
  EXPECT_EQ(InterlockedExchange(&v, 9), 5);
  EXPECT_EQ(InterlockedExchangeAdd(&v, 3), 9);
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 0), 12);  // no match: unchanged
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 12), 12);
  EXPECT_EQ(InterlockedOr(&v, 6), 1);
  EXPECT_EQ(InterlockedAnd(&v, 3), 7);
  EXPECT_EQ(v, 3);
}

}  // namespace
