/*
 * network_search.cpp - CNetworkSearch (network_search.h).
 */
#include "network_search.h"

#include <cstdio>
#include <cstring>

#include "records.h"
#include "snmp_session.h"

namespace {

const char kSysObjectId[] = "1.3.6.1.2.1.1.2.0";       /* sysObjectID.0              */
const char kIfPhysAddress[] = "1.3.6.1.2.1.2.2.1.6.1"; /* ifPhysAddress of interface 1 */
constexpr DWORD kRouteWaitMs = 60000;                  /* the route command's bound  */

}  // namespace

int CNetworkSearch::Search(int families) {
  int n = 0;
  if (families & kSearchIpv4) n += SearchFamily(kSearchIpv4, n);
  if (families & kSearchIpv6) n += SearchFamily(kSearchIpv6, n);
  resultCount_ = n;
  return n;
}

int CNetworkSearch::SearchFamily(int family, int first) {
  if (family != kSearchIpv4 && family != kSearchIpv6) return 0;
  CSnmpSession session;
  if (family == kSearchIpv4) {
    session.SetTarget("255.255.255.255", kSysObjectId, kTagOid);
    const uint8_t *a = session.OwnAddress();
    char dotted[16] = {};
    if (a[0] | a[1] | a[2] | a[3]) std::snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
    ownAddress_ = dotted;
    if (!routeAdded_ && !ownAddress_.empty()) {
      AddLinkLocalRoute();
      routeAdded_ = 1;
    }
  } else {
    session.SetTarget("ff02::1", kSysObjectId, kTagOid);
  }
  if (session.Exchange() != 0) return 0;
  int slot = first;
  for (int i = 0; i < session.AnswerCount() && slot < kSearchSlots; ++i) {
    const SnmpAnswer &a = session.Answer(i);
    if (std::strcmp(reinterpret_cast<const char *>(a.value), expectedOid_.c_str()) != 0) continue;
    SnmpSearchResult &r = results_[slot++];
    std::memset(&r, 0, sizeof r);
    r.answerFlags = kAnswerAnswered;
    std::snprintf(r.address, sizeof r.address, "%s", a.source);
    std::snprintf(r.sysObjectId, sizeof r.sysObjectId, "%s", reinterpret_cast<const char *>(a.value));
    r.answerFlags |= kAnswerMacAsked;
    ReadMac(&r);
  }
  return slot - first;
}

void CNetworkSearch::ReadMac(SnmpSearchResult *r) {
  CSnmpSession session;
  session.SetTarget(r->address, kIfPhysAddress, kTagOctetString);
  /* A hardware address has six bytes; a shorter value is none. */
  if (session.Exchange() != 0 || session.AnswerCount() < 1 || session.Answer(0).length < 6) return;
  const uint8_t *v = session.Answer(0).value;
  std::snprintf(r->mac, sizeof r->mac, "%.02X%.02X%.02X%.02X%.02X%.02X", v[0], v[1], v[2], v[3], v[4], v[5]);
}

void CNetworkSearch::AddLinkLocalRoute() {
  /* The system folder's route.exe by its full path, also the application
   * name, so that no route.exe beside the media or in the current folder
   * runs instead. */
  char sys[MAX_PATH] = {};
  UINT n = GetSystemDirectoryA(sys, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  const std::string app = std::string(sys, n) + "\\route.exe";
  std::string line = "\"" + app + "\" add 169.254.0.0 MASK 255.255.0.0 " + ownAddress_;
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(app.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr, nullptr, &si,
                      &pi)) {
    return; /* a failure to start is ignored */
  }
  WaitForSingleObject(pi.hProcess, kRouteWaitMs);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}
