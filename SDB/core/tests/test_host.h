/*
 * test_host.h - an in-process host for the status database core: records
 * every pulse and event, runs threads as std::thread and waits on the
 * layer's virtual clock.
 */
#ifndef SDB_TEST_HOST_H
#define SDB_TEST_HOST_H

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "pl/clock.h"
#include "sdb_host.h"

namespace sdb::test {

class TestHost : public SdbHost {
 public:
  void PulseNamedEvent(const std::string &name) override {
    std::lock_guard<std::mutex> g(m_);
    pulses_.push_back(name);
    cv_.notify_all();
  }
  uintptr_t CreateNamedEvent(const std::string &name) override {
    std::lock_guard<std::mutex> g(m_);
    events_[++nextToken_] = Event{name, false};
    return nextToken_;
  }
  void SetNamedEvent(uintptr_t token) override {
    std::lock_guard<std::mutex> g(m_);
    if (events_.count(token)) {
      events_[token].set = true;
    }
  }
  void CloseNamedEvent(uintptr_t token) override {
    std::lock_guard<std::mutex> g(m_);
    events_.erase(token);
  }
  bool StartThread(std::function<void()> body, uint32_t) override {
    ++threadsStarted;
    std::thread(std::move(body)).detach();
    return true;
  }
  bool Wait(std::unique_lock<std::mutex> &lk, std::condition_variable &cv, uint32_t timeoutMs,
            const std::function<bool()> &pred) override {
    ++waitsEntered;
    return pl::ClockWait(lk, cv, timeoutMs, pred);
  }

  /* Pulses of the event named exactly `name` so far. */
  int Count(const std::string &name) {
    std::lock_guard<std::mutex> g(m_);
    return (int)std::count(pulses_.begin(), pulses_.end(), name);
  }
  /* Every pulse so far, in order. */
  std::vector<std::string> Pulses() {
    std::lock_guard<std::mutex> g(m_);
    return pulses_;
  }
  void Clear() {
    std::lock_guard<std::mutex> g(m_);
    pulses_.clear();
  }
  /* Waits (real time, bounded) until `name` was pulsed n times. */
  bool WaitCount(const std::string &name, int n) {
    std::unique_lock<std::mutex> g(m_);
    return cv_.wait_for(g, std::chrono::seconds(10),
                        [&] { return (int)std::count(pulses_.begin(), pulses_.end(), name) >= n; });
  }
  /* Open events (name, set) by name; "" when none of that name is open. */
  int OpenEvents(const std::string &name, bool *set = nullptr) {
    std::lock_guard<std::mutex> g(m_);
    int n = 0;
    for (auto &kv : events_) {
      if (kv.second.name == name) {
        ++n;
        if (set) {
          *set = kv.second.set;
        }
      }
    }
    return n;
  }
  /* Waits (real time, bounded) until waitsEntered passed `before` and the
   * clock has `waiters` parked waits: the threads have looked again. */
  bool Settle(int before, size_t waiters = 1) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      if (waitsEntered > before && pl::ClockWaiterCount() >= waiters) {
        return true;
      }
      std::this_thread::yield();
    }
    return false;
  }

  std::atomic<int> threadsStarted{0}; /* StartThread calls                */
  std::atomic<int> waitsEntered{0};   /* Wait calls                       */

 private:
  struct Event {
    std::string name; /* event name                                       */
    bool set;         /* SetNamedEvent was called                         */
  };
  std::mutex m_;                     /* guards everything below           */
  std::condition_variable cv_;       /* a pulse arrived                   */
  std::vector<std::string> pulses_;  /* every pulse, in order             */
  std::map<uintptr_t, Event> events_; /* open events by token             */
  uintptr_t nextToken_ = 0;          /* last token given                  */
};

}  // namespace sdb::test

#endif /* SDB_TEST_HOST_H */
