/*
 * pl/destination.h - which network destinations this machine may dial.
 *
 * Nothing the layer dials may leave the machine unless the machine profile
 * allows it: [Network] AllowedDestinations lists numeric addresses
 * (separated by spaces, commas or semicolons); the default, and the value
 * every test and the demo use, is "127.0.0.1 ::1".  A port monitor (and
 * later the network layer) asks CheckDestination before it connects; a
 * destination that is not listed, or a host name that would need a name
 * server, is refused with WSAECONNREFUSED and nothing is dialled.
 */
#ifndef PL_DESTINATION_H
#define PL_DESTINATION_H

#include <string>

#include "wintypes.h"

namespace pl {

/* A numeric destination address. */
struct NetDestination {
  bool v6 = false;    /* IPv6 (16 bytes) rather than IPv4 (4 bytes) */
  BYTE addr[16] = {}; /* the address in network order               */
};

/* The profile's list as given (the default when the profile has none). */
PL_INTERNAL std::string AllowedDestinations();

/* Checks `host` (a numeric IPv4 or IPv6 address, IPv6 optionally in
 * brackets, or "localhost", which is 127.0.0.1) against the allowed list.
 * Answers ERROR_SUCCESS with the parsed address in *out, or
 * WSAECONNREFUSED for anything else: an empty or malformed text, a name,
 * an address not listed. */
PL_INTERNAL DWORD CheckDestination(const std::u16string &host, NetDestination *out);

}  // namespace pl

#endif /* PL_DESTINATION_H */
