/*
 * pl/netconfig.h - the network layer's settings: the machine profile's
 * loopback peers and port map, the machine's own address, and the hosts
 * file of the machine root.
 *
 * Profile, section [Network] (beside AllowedDestinations, pl/destination.h):
 *   BroadcastPeers  numeric IPv4 addresses that receive a copy of every
 *                   datagram sent to 255.255.255.255 (default: none)
 *   MulticastPeers  numeric IPv6 addresses that receive a copy of every
 *                   datagram sent to ff02::1 (default: none)
 *   PortMap         "WELLKNOWN=PORT ..." : a datagram to port WELLKNOWN
 *                   goes to PORT, and one from PORT is reported as coming
 *                   from WELLKNOWN; the TCP/IP port monitor dials PORT
 *                   for WELLKNOWN too (default: none)
 * Lists are separated by blanks, commas or semicolons.  A peer is still
 * checked against AllowedDestinations before anything is sent to it, so
 * every address a test uses must be listed there too.
 *
 * The hosts file is C:\Windows\System32\drivers\etc\hosts of the machine
 * root (never redirected for 32-bit processes), in the hosts-file format:
 * an address, blanks, names; '#' starts a comment.  `machine hosts` edits
 * it; every resolver of the machine reads it.
 */
#ifndef PL_NETCONFIG_H
#define PL_NETCONFIG_H

#include <stdint.h>

#include <string>
#include <vector>

#include "wintypes.h"

namespace pl::net {

/* The peers of the IPv4 broadcast and of the IPv6 all-nodes group. */
PL_INTERNAL std::vector<std::string> BroadcastPeers();
PL_INTERNAL std::vector<std::string> MulticastPeers();
/* The port a datagram to `port` goes to (itself when unmapped). */
PL_INTERNAL uint16_t MapDestinationPort(uint16_t port);
/* The port a datagram from `port` is reported from (itself when unmapped). */
PL_INTERNAL uint16_t UnmapSourcePort(uint16_t port);
/* The machine's own IPv4 address: [Adapter] IPAddress, else 127.0.0.1. */
PL_INTERNAL std::string OwnAddress();

/* One line of the hosts file that names an address. */
struct HostEntry {
  std::string address;            /* numeric IPv4 or IPv6 text */
  std::vector<std::string> names; /* its names, first the main one */
};
/* The hosts file's host path. */
PL_INTERNAL std::string HostsFilePath();
/* Parses one line; false for a blank line, a comment or a line without a
 * name. */
PL_INTERNAL bool ParseHostsLine(const std::string &line, HostEntry *out);
/* Every entry of the hosts file, in file order (none when it is missing). */
PL_INTERNAL std::vector<HostEntry> ReadHosts();

/* The resolver's first address of `name` as numeric text, IPv4 before
 * IPv6 (numeric texts, "localhost", the computer name, the hosts file;
 * never a name server).  False when it has none. */
PL_INTERNAL bool ResolveHost(const std::string &name, std::string *address);

}  // namespace pl::net

/* The same for modules that dial without winsock and bind ws2_32.dll by
 * name (the TCP/IP port monitor): ResolveHost into `address` (chars, with
 * its NUL; FALSE when it has none or it does not fit), and
 * MapDestinationPort. */
extern "C" {
PLAPI BOOL WINAPI PlResolveHostW(LPCWSTR name, LPWSTR address, DWORD chars);
PLAPI WORD WINAPI PlMapDestinationPort(WORD port);
}

namespace pl::net {

}  // namespace pl::net

#endif /* PL_NETCONFIG_H */
