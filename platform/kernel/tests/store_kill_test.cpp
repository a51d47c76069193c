/*
 * store_kill_test.cpp - the shared object store when a process is killed
 * inside it.
 *
 * The test holds an event, a mutex and a section of its own.  A child
 * opens them, takes the mutex and then either takes the store's lock and
 * waits to be killed there (the first round) or works the objects and the
 * store in a loop until it is killed at a random point of a seeded
 * schedule (kill.h).  After each kill another process (a checker with a
 * short time-out, so a store left locked shows as a kill, not a hang)
 * opens all three by name: the mutex is abandoned to it, the event and the
 * section work, a new named object can be made.  Every other round the
 * check runs before the killed child is reaped: a zombie holds nothing.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "child.h"
#include "kill.h"
#include "pl/root.h"
#include "pl/store.h"
#include "windows.h"

namespace {

const WCHAR kEvent[] = u"KillTestEvent";
const WCHAR kMutex[] = u"KillTestMutex";
const WCHAR kSection[] = u"KillTestSection";
constexpr DWORD kSectionSize = 65536;

/* The section's pattern byte at offset i. */
BYTE Pattern(DWORD i) { return BYTE(i * 7 + 3); }

void Started() { fclose(fopen(pl::RootPath("started").c_str(), "w")); }

/* Waits (real time, bounded) until process pid is a zombie. */
bool Zombie(int pid) {
  for (int i = 0; i < 2000; ++i) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(f, line);
    size_t close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5)); /* another process dies */
  }
  return false;
}

}  // namespace

/* args[0] "lock": killed holding the store's lock; "churn": killed while
 * it works the objects. */
PL_CHILD_MAIN(store_victim) {
  HANDLE e = OpenEventW(EVENT_ALL_ACCESS, FALSE, kEvent);
  HANDLE m = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, kMutex);
  HANDLE s = OpenFileMappingW(FILE_MAP_WRITE, FALSE, kSection);
  if (!e || !m || !s) return 1;
  DWORD w = WaitForSingleObject(m, 10000);
  if (w != WAIT_OBJECT_0 && w != WAIT_ABANDONED) return 2;
  if (args.at(0) == "lock") {
    pl::StoreLock();
    Started();
    for (;;) Sleep(1000);
  }
  for (unsigned i = 0;; ++i) {
    SetEvent(e);
    ResetEvent(e);
    HANDLE t = CreateEventW(nullptr, TRUE, FALSE, (std::u16string(u"KillTestChurn") + char16_t(u'a' + i % 16)).c_str());
    HANDLE v = CreateMutexW(nullptr, TRUE, nullptr);
    ReleaseMutex(v);
    CloseHandle(v);
    CloseHandle(t);
    if (i == 0) Started();
  }
}

/* Opens and uses the three objects; exit 0 when all work, else which failed. */
PL_CHILD_MAIN(store_checker) {
  HANDLE m = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, kMutex);
  if (!m) return 10;
  if (WaitForSingleObject(m, 5000) != WAIT_ABANDONED) return 11; /* the killed owner's, now abandoned */
  if (!ReleaseMutex(m)) return 12;
  HANDLE e = OpenEventW(EVENT_ALL_ACCESS, FALSE, kEvent);
  if (!e || !SetEvent(e) || WaitForSingleObject(e, 0) != WAIT_OBJECT_0 || !ResetEvent(e)) return 13;
  HANDLE s = OpenFileMappingW(FILE_MAP_WRITE, FALSE, kSection);
  BYTE *view = s ? static_cast<BYTE *>(MapViewOfFile(s, FILE_MAP_WRITE, 0, 0, kSectionSize)) : nullptr;
  if (!view) return 14;
  for (DWORD i = 1; i < kSectionSize; ++i)
    if (view[i] != Pattern(i)) return 15;
  view[0]++; /* seen by the test through its own view */
  UnmapViewOfFile(view);
  HANDLE fresh = CreateEventW(nullptr, FALSE, TRUE, u"KillTestFresh");
  if (!fresh || WaitForSingleObject(fresh, 0) != WAIT_OBJECT_0) return 16;
  CloseHandle(fresh);
  /* The mutex is free for the next owner: taken and given back at once. */
  if (WaitForSingleObject(m, 0) != WAIT_OBJECT_0 || !ReleaseMutex(m)) return 17;
  return 0;
}

TEST(StoreKill, ObjectsWorkAfterTheirUserIsKilledInsideTheStore) {
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, kEvent);
  HANDLE m = CreateMutexW(nullptr, FALSE, kMutex);
  HANDLE s = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSectionSize, kSection);
  ASSERT_TRUE(e && m && s);
  BYTE *view = static_cast<BYTE *>(MapViewOfFile(s, FILE_MAP_WRITE, 0, 0, kSectionSize));
  ASSERT_NE(view, nullptr);
  for (DWORD i = 0; i < kSectionSize; ++i) view[i] = i ? Pattern(i) : 0;
  pl::test::KillSchedule schedule;
  for (int round = 0; round < schedule.rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round) + " of seed " + std::to_string(schedule.seed));
    std::filesystem::remove(pl::RootPath("started"));
    auto victim = pl::test::RunChild("store_victim", {round == 0 ? "lock" : "churn"}, {.wait = false});
    ASSERT_TRUE(pl::test::WaitForFile(pl::RootPath("started")));
    if (round > 0) schedule.Sleep(1, 40);
    /* Even rounds check while the killed child is still a zombie (not yet
     * reaped by its parent, as a busy service manager may leave it). */
    const bool zombie = round % 2 == 0;
    if (zombie) {
      kill(victim.pid, SIGKILL);
      ASSERT_TRUE(Zombie(victim.pid));
    } else {
      pl::test::KillChild(victim);
    }
    auto check = pl::test::RunChild("store_checker", {}, {.timeoutSeconds = 20});
    if (zombie) pl::test::KillChild(victim);
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_EQ(view[0], BYTE(round + 1));
    if (HasFailure()) break;
  }
  UnmapViewOfFile(view);
  CloseHandle(s);
  CloseHandle(m);
  CloseHandle(e);
}
