/*
 * syscalls.cpp - the registry of the layer's system-call tables.
 */
#include "pl/syscalls.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace {

struct Registered {
  pl::SysCall *calls; /* the library's table                    */
  size_t count;       /* its number of entries                  */
};

std::mutex &Lock() {
  static std::mutex m;
  return m;
}
std::vector<Registered> &Tables() {
  static std::vector<Registered> t;
  return t;
}

}  // namespace

namespace pl {

SysCallTable::SysCallTable(SysCall *calls, size_t count) : calls_(calls), count_(count) {
  std::lock_guard<std::mutex> lk(Lock());
  for (size_t i = 0; i < count; ++i) {
    if (!calls[i].standard) {
      calls[i].standard = calls[i].current;
    }
  }
  Tables().push_back({calls, count});
}

SysCallTable::~SysCallTable() {
  std::lock_guard<std::mutex> lk(Lock());
  auto &t = Tables();
  for (auto it = t.begin(); it != t.end(); ++it) {
    if (it->calls == calls_) {
      t.erase(it);
      break;
    }
  }
  (void)count_;
}

bool SetSystemCall(const char *name, void *fn) {
  std::lock_guard<std::mutex> lk(Lock());
  bool found = false;
  for (auto &r : Tables()) {
    for (size_t i = 0; i < r.count; ++i) {
      if (std::strcmp(r.calls[i].name, name) == 0) {
        r.calls[i].current = fn ? fn : r.calls[i].standard;
        found = true;
      }
    }
  }
  return found;
}

void *StandardSystemCall(const char *name) {
  std::lock_guard<std::mutex> lk(Lock());
  for (auto &r : Tables()) {
    for (size_t i = 0; i < r.count; ++i) {
      if (std::strcmp(r.calls[i].name, name) == 0) {
        return r.calls[i].standard;
      }
    }
  }
  return nullptr;
}

void ResetSystemCalls() {
  std::lock_guard<std::mutex> lk(Lock());
  for (auto &r : Tables()) {
    for (size_t i = 0; i < r.count; ++i) {
      r.calls[i].current = r.calls[i].standard;
    }
  }
}

}  // namespace pl
