/*
 * network_search.h - the search for the printers of the model on the
 * network: every SNMP agent is asked for its sysObjectID, once by IPv4
 * broadcast and, when asked for, once by IPv6 all-nodes multicast; the
 * answers whose sysObjectID equals the model's OID_PRINTER exactly are
 * kept, and each such printer is asked for its hardware address.
 *
 * Before the first IPv4 search the link-local route (169.254.0.0/16 over
 * the own address) is added once per object, by the system folder's
 * route.exe named by its full path and waited for at most 60 seconds.
 */
#ifndef SETUP_DISCOVERY_NETWORK_SEARCH_H
#define SETUP_DISCOVERY_NETWORK_SEARCH_H

#include <string>

#include "windows.h"

/* One answering printer of the model (772 bytes). */
struct SnmpSearchResult {
  char address[256];     /* the agent's address text (IPv4 dotted or IPv6)      */
  char mac[256];         /* twelve upper-case hex digits, or "" when unknown     */
  char sysObjectId[256]; /* the answer's value, dotted                          */
  DWORD answerFlags;     /* kAnswerAnswered always; kAnswerMacAsked once asked   */
};
static_assert(sizeof(SnmpSearchResult) == 772, "SnmpSearchResult");

/* Search families. */
constexpr int kSearchIpv4 = 1, kSearchIpv6 = 2;
constexpr int kSearchSlots = 65; /* results kept at most */

class CNetworkSearch {
 public:
  /* Searches the families asked (bits kSearchIpv4, kSearchIpv6: IPv4 from
   * slot 0, then IPv6 behind it); answers and keeps the result count. */
  int Search(int families);

  SnmpSearchResult *Results() { return results_; }
  int ResultCount() const { return resultCount_; }
  /* The list manager's unit tests place results themselves. */
  void SetResultCount(int n) { resultCount_ = n < 0 ? 0 : n > kSearchSlots ? kSearchSlots : n; }
  /* The own IPv4 address the last IPv4 search used ("" before). */
  const std::string &OwnAddress() const { return ownAddress_; }
  void SetExpectedOid(const char *oid) { expectedOid_ = oid ? oid : ""; }
  const std::string &ExpectedOid() const { return expectedOid_; }
  bool RouteAdded() const { return routeAdded_ != 0; }

 private:
  int SearchFamily(int family, int first);
  void ReadMac(SnmpSearchResult *r);
  void AddLinkLocalRoute();

  SnmpSearchResult results_[kSearchSlots] = {}; /* the results                        */
  int resultCount_ = 0;                          /* slots filled by the last search    */
  std::string ownAddress_;                       /* own IPv4 address, dotted           */
  std::string expectedOid_;                      /* the model's OID_PRINTER            */
  int routeAdded_ = 0;                           /* the link-local route has been added */
};

#endif /* SETUP_DISCOVERY_NETWORK_SEARCH_H */
