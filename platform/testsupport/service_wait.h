/*
 * service_wait.h - tests' wait for a service of the machine's service
 * control manager to reach a state.  The service is another process, so
 * the wait is on real time, bounded.
 */
#ifndef PL_TEST_SERVICE_WAIT_H
#define PL_TEST_SERVICE_WAIT_H

#include <chrono>
#include <thread>

#include "advapi32.h"

namespace pl::test {

/* The status of service s once its state is `want` (0: running or
 * stopped), or after about maxMs; the last status read (zeroes when none
 * could be read). */
inline SERVICE_STATUS WaitServiceState(SC_HANDLE s, DWORD want, DWORD maxMs) {
  SERVICE_STATUS st{};
  for (DWORD waited = 0; s && waited <= maxMs; waited += 10) {
    if (!QueryServiceStatus(s, &st)) {
      break;
    }
    if (want ? st.dwCurrentState == want
             : (st.dwCurrentState == SERVICE_RUNNING || st.dwCurrentState == SERVICE_STOPPED)) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10)); /* another process works */
  }
  return st;
}

/* The same for the service named `name`, opened for the query only. */
inline SERVICE_STATUS WaitServiceState(const char *name, DWORD want, DWORD maxMs) {
  SC_HANDLE m = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE s = m ? OpenServiceA(m, name, SERVICE_QUERY_STATUS) : nullptr;
  SERVICE_STATUS st = WaitServiceState(s, want, maxMs);
  if (s) {
    CloseServiceHandle(s);
  }
  if (m) {
    CloseServiceHandle(m);
  }
  return st;
}

}  // namespace pl::test

#endif /* PL_TEST_SERVICE_WAIT_H */
