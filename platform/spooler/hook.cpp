/*
 * hook.cpp - the failure hook of the spooler client (pl/spoolhook.h).
 */
#include <map>
#include <mutex>
#include <string>

#include "kernel32.h"
#include "pl/spoolhook.h"

namespace pl {

namespace {

/* A pending failure of one function. */
struct Failure {
  DWORD times = 0; /* calls still to fail */
  DWORD error = 0; /* their error         */
};

std::mutex g_mu;                        /* guards g_failures        */
std::map<std::string, Failure> g_failures; /* by function name      */

}  // namespace

void SpoolerFailNext(std::string_view api, DWORD times, DWORD error) {
  std::lock_guard<std::mutex> lock(g_mu);
  if (times == 0) {
    g_failures.erase(std::string(api));
    return;
  }
  g_failures[std::string(api)] = Failure{times, error};
}

bool SpoolerHookFails(std::string_view api, DWORD *error) {
  std::lock_guard<std::mutex> lock(g_mu);
  if (g_failures.empty()) {
    return false;
  }
  auto it = g_failures.find(std::string(api));
  if (it == g_failures.end()) {
    return false;
  }
  *error = it->second.error;
  if (--it->second.times == 0) {
    g_failures.erase(it);
  }
  return true;
}

bool SpoolerHookFailsWithLastError(std::string_view api) {
  DWORD error = 0;
  if (!SpoolerHookFails(api, &error)) {
    return false;
  }
  SetLastError(error);
  return true;
}

}  // namespace pl
