/*
 * kill.h - the seeded schedule of the kill tests.
 *
 * A kill test starts a child that writes a store in a loop, kills it with
 * SIGKILL after a random delay, checks the store, and does that a bounded
 * number of times.  The delays come from one seed, printed at the start
 * (PL_KILL_SEED=N replays a schedule), so a failing schedule can be run
 * again.  Kill tests run on real time: the child is another process.
 *
 *   pl::test::KillSchedule s;            // prints "kill schedule seed: N"
 *   for (int round = 0; round < s.rounds; ++round) {
 *     auto c = RunChild("writer", {}, {.wait = false});
 *     s.Sleep(5, 60);                    // 5-60 ms, from the seed
 *     KillChild(c);
 *     ... check the store ...
 *   }
 */
#ifndef PL_TESTSUPPORT_KILL_H
#define PL_TESTSUPPORT_KILL_H

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

namespace pl::test {

struct KillSchedule {
  unsigned seed;   /* the schedule's seed (PL_KILL_SEED, else random) */
  std::mt19937 rng; /* the delays                                      */
  int rounds;      /* kills per test (PL_KILL_ROUNDS, else `dflt`)    */

  explicit KillSchedule(int dflt = 8) {
    const char *s = getenv("PL_KILL_SEED");
    seed = s && *s ? unsigned(strtoul(s, nullptr, 10)) : std::random_device{}();
    rng.seed(seed);
    const char *r = getenv("PL_KILL_ROUNDS");
    rounds = r && *r ? atoi(r) : dflt;
    fprintf(stderr, "kill schedule seed: %u (PL_KILL_SEED=%u replays it), %d rounds\n", seed, seed, rounds);
  }
  /* A delay in [lo, hi] milliseconds of the schedule. */
  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  /* Sleeps for such a delay. */
  void Sleep(int lo, int hi) { std::this_thread::sleep_for(std::chrono::milliseconds(Pick(lo, hi))); }
};

/* Waits (real time, at most maxMs) until file `path` exists: how a child
 * tells its parent it reached the point to be killed at.  True when it
 * appeared. */
inline bool WaitForFile(const std::string &path, int maxMs = 20000) {
  for (int waited = 0; waited < maxMs; waited += 5) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

/* The id of a running process of program file `exe` (a host path), or
 * 0: how a test finds a service the service control manager started. */
inline int ProcessOfProgram(const std::filesystem::path &exe) {
  std::error_code ec;
  const std::filesystem::path want = std::filesystem::weakly_canonical(exe, ec);
  for (const auto &e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code lec;
    if (std::filesystem::read_symlink(e.path() / "exe", lec) == want) return std::stoi(name);
  }
  return 0;
}

/* Kills process pid with SIGKILL (a process this test did not start as
 * its child, such as a service under the service control manager). */
inline void KillProcess(int pid) { kill(pid, SIGKILL); }
/* Ctrl+C to a console program of the layer (its control handler runs). */
inline void InterruptProcess(int pid) { kill(pid, SIGINT); }

}  // namespace pl::test

#endif /* PL_TESTSUPPORT_KILL_H */
