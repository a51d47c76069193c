/*
 * iphlpapi.cpp - iphlpapi.dll: the machine's one adapter, as its profile
 * describes it (iphlpapi.h).
 */
#include "iphlpapi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel32.h"
#include "pl/root.h"

namespace {

/* Copies a dotted text into a 16-byte field ("" when it does not fit). */
void PutAddress(IP_ADDRESS_STRING *out, const std::string &text) {
  std::memset(out->String, 0, sizeof out->String);
  if (text.size() < sizeof out->String) std::memcpy(out->String, text.c_str(), text.size());
}

/* "02-00-5E-10-00-01" (or with ':') into bytes; the count, 0 when malformed. */
UINT ParseHardwareAddress(const std::string &text, BYTE out[MAX_ADAPTER_ADDRESS_LENGTH]) {
  UINT n = 0;
  size_t at = 0;
  while (at < text.size() && n < MAX_ADAPTER_ADDRESS_LENGTH) {
    char *end = nullptr;
    unsigned long b = std::strtoul(text.c_str() + at, &end, 16);
    size_t used = size_t(end - (text.c_str() + at));
    if (used == 0 || used > 2 || b > 255) return 0;
    out[n++] = BYTE(b);
    at += used;
    if (at < text.size()) {
      if (text[at] != '-' && text[at] != ':') return 0;
      ++at;
    }
  }
  return at >= text.size() ? n : 0;
}

}  // namespace

PLAPI ULONG WINAPI GetAdaptersInfo(PIP_ADAPTER_INFO pAdapterInfo, PULONG pOutBufLen) {
  if (!pOutBufLen) return ERROR_INVALID_PARAMETER;
  const std::string address = pl::ProfileText("Adapter", "IPAddress");
  if (address.empty()) return ERROR_NO_DATA;
  if (!pAdapterInfo || *pOutBufLen < sizeof(IP_ADAPTER_INFO)) {
    *pOutBufLen = sizeof(IP_ADAPTER_INFO);
    return ERROR_BUFFER_OVERFLOW;
  }
  IP_ADAPTER_INFO *a = pAdapterInfo;
  std::memset(a, 0, sizeof *a);
  const std::string name = pl::ProfileText("Adapter", "Name", "{6B1A5C3E-0000-4000-8000-000000000001}");
  const std::string desc = pl::ProfileText("Adapter", "Description", "Loopback Ethernet Adapter");
  std::snprintf(a->AdapterName, sizeof a->AdapterName, "%s", name.c_str());
  std::snprintf(a->Description, sizeof a->Description, "%s", desc.c_str());
  a->AddressLength = ParseHardwareAddress(pl::ProfileText("Adapter", "MACAddress", "02-00-00-00-00-01"), a->Address);
  a->Index = 1;
  a->Type = MIB_IF_TYPE_ETHERNET;
  PutAddress(&a->IpAddressList.IpAddress, address);
  PutAddress(&a->IpAddressList.IpMask, pl::ProfileText("Adapter", "SubnetMask"));
  PutAddress(&a->GatewayList.IpAddress, pl::ProfileText("Adapter", "Gateway"));
  return ERROR_SUCCESS;
}
