/*
 * destination.cpp - the allowed-destination check (pl/destination.h): the
 * machine profile's [Network] AllowedDestinations against the address a
 * module is about to dial.
 *
 * Addresses are compared in their binary form, so "::1" and
 * "0:0:0:0:0:0:0:1" are the same destination.  No name is ever resolved:
 * a name server would itself be a destination.  inet_pton only parses
 * text; it makes no system call, so it is not in a system-call table.
 */
#include "pl/destination.h"

#include <arpa/inet.h>

#include <cstring>

#include "pl/root.h"
#include "pl/utf.h"
#include "winerror.h"

namespace {

/* Parses one numeric address ("[...]" around IPv6 allowed). */
bool ParseAddress(std::string text, pl::NetDestination *out) {
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    text = text.substr(1, text.size() - 2);
  }
  if (text.empty()) {
    return false;
  }
  pl::NetDestination d;
  if (inet_pton(AF_INET, text.c_str(), d.addr) == 1) {
    d.v6 = false;
  } else if (inet_pton(AF_INET6, text.c_str(), d.addr) == 1) {
    d.v6 = true;
  } else {
    return false;
  }
  *out = d;
  return true;
}

bool Same(const pl::NetDestination &a, const pl::NetDestination &b) {
  return a.v6 == b.v6 && std::memcmp(a.addr, b.addr, a.v6 ? 16 : 4) == 0;
}

}  // namespace

namespace pl {

std::string AllowedDestinations() { return Profile().allowedDestinations; }

DWORD CheckDestination(const std::u16string &host, NetDestination *out) {
  if (!out || host.empty() || host.size() > 64) {
    return WSAECONNREFUSED;
  }
  std::string text = Utf16ToUtf8(host);
  for (char &c : text) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  NetDestination want;
  if (!ParseAddress(text == "localhost" ? "127.0.0.1" : text, &want)) {
    return WSAECONNREFUSED;
  }
  const std::string list = AllowedDestinations();
  size_t at = 0;
  while (at < list.size()) {
    size_t end = list.find_first_of(" ,;\t", at);
    if (end == std::string::npos) {
      end = list.size();
    }
    NetDestination allowed;
    if (end > at && ParseAddress(list.substr(at, end - at), &allowed) && Same(allowed, want)) {
      *out = want;
      return ERROR_SUCCESS;
    }
    at = end + 1;
  }
  return WSAECONNREFUSED;
}

}  // namespace pl
