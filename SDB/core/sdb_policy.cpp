/*
 * sdb_policy.cpp - the verbs of the printer-data query and the registry
 * writes allowed to callers without administrator rights.
 */
#include "sdb_policy.h"

#include <algorithm>
#include <string>

#include "advapi/registry.h"
#include "kernel/text.h"
#include "winerror.h"

namespace sdb {

namespace {

/* Verbs the request manager sends and the language monitor answers. */
constexpr std::string_view kMonitorVerbs[] = {
    "Refresh:",
    "Tunebay:",
    "Tunebay2:",
    "TunebayUstatusStart:",
    "TunebayUstatusStart_MachineCheck:",
    "TunebayUstatusStart_Send:",
    "TunebayUstatusRead:",
    "TunebayUstatusEnd:",
};

/* Verbs of requests that the monitor never answers: not obtained. */
constexpr std::string_view kUnansweredVerbs[] = {
    "ReadRequest:",
    "WriteRequest:",
};

/* Registry writes open to every caller: the provider's machine-wide
 * logon-start flag and the time of its last change. */
struct AllowedWrite {
  std::string_view subKey;    /* below the suite's key, after a "\"     */
  std::string_view valueName; /* the value                              */
  uint32_t type;              /* its registry type                      */
  size_t length;              /* its length in bytes                    */
};
constexpr AllowedWrite kAllowedWrites[] = {
    {"PSP", "PSPAutoRun", REG_DWORD, 4},
    {"PSP", "PSPAutoRunTime", REG_BINARY, 8},
};

template <size_t N>
bool InTable(const std::string_view (&table)[N], std::string_view verb) {
  return std::find(std::begin(table), std::end(table), verb) != std::end(table);
}

/* Equal without regard to case (the registry's rule for names). */
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && lstrcmpiA(std::string(a).c_str(), std::string(b).c_str()) == 0;
}

}  // namespace

PrinterRequestAction ClassifyPrinterRequest(std::string_view request, std::string_view *printer) {
  *printer = {};
  const size_t colon = request.find(':');
  if (colon == std::string_view::npos) {
    return PrinterRequestAction::kNotObtained;
  }
  const std::string_view verb = request.substr(0, colon + 1);
  if (InTable(kUnansweredVerbs, verb)) {
    return PrinterRequestAction::kNotObtained;
  }
  if (!InTable(kMonitorVerbs, verb) || colon + 1 == request.size()) {
    return PrinterRequestAction::kRefused;
  }
  *printer = request.substr(colon + 1);
  return PrinterRequestAction::kQuery;
}

uint32_t CheckRegistryWrite(std::string_view suiteKey, const RegistryWrite &write, bool privileged) {
  const std::string_view key = write.subKey;
  const bool inside = key.size() >= suiteKey.size() && SameName(key.substr(0, suiteKey.size()), suiteKey) &&
                      (key.size() == suiteKey.size() || key[suiteKey.size()] == '\\');
  if (!inside) {
    return ERROR_ACCESS_DENIED;
  }
  if (privileged) {
    return ERROR_SUCCESS;
  }
  if (key.size() == suiteKey.size()) {
    return ERROR_ACCESS_DENIED;
  }
  const std::string_view below = key.substr(suiteKey.size() + 1);
  for (const AllowedWrite &a : kAllowedWrites) {
    if (SameName(below, a.subKey) && SameName(write.valueName, a.valueName) && write.type == a.type &&
        write.length == a.length) {
      return ERROR_SUCCESS;
    }
  }
  return ERROR_ACCESS_DENIED;
}

}  // namespace sdb
