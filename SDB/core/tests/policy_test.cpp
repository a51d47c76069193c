/*
 * policy_test.cpp - which printer-data requests reach a monitor, and which
 * registry writes the server makes for whom.
 */
#include <gtest/gtest.h>

#include "advapi/registry.h"
#include "sdb_build.h"
#include "sdb_policy.h"
#include "winerror.h"

namespace {

using sdb::PrinterRequestAction;

// Tables of inputs and expected answers for two decisions: what to do with a printer request, and
// whether a caller may write a registry value. Both functions are called directly, with no server
// or registry involved.
TEST(SdbPolicy, PrinterRequests) {
  // The verb ends at the first colon and the rest is the printer, so "\\server\queue:2" keeps its
  // own colon. A request without a colon is not obtained, nor are ReadRequest and WriteRequest;
  // other unknown or misspelt verbs are refused.
  const struct {
    const char *request;
    PrinterRequestAction action;
    const char *printer;
  } cases[] = {
      {"Refresh:Office Laser", PrinterRequestAction::kQuery, "Office Laser"},
      {"Tunebay:P", PrinterRequestAction::kQuery, "P"},
      {"Tunebay2:P", PrinterRequestAction::kQuery, "P"},
      {"TunebayUstatusStart:P", PrinterRequestAction::kQuery, "P"},
      {"TunebayUstatusStart_MachineCheck:P", PrinterRequestAction::kQuery, "P"},
      {"TunebayUstatusStart_Send:P", PrinterRequestAction::kQuery, "P"},
      {"TunebayUstatusRead:P", PrinterRequestAction::kQuery, "P"},
      {"TunebayUstatusEnd:P", PrinterRequestAction::kQuery, "P"},
      {"Refresh:\\\\server\\queue:2", PrinterRequestAction::kQuery, "\\\\server\\queue:2"},
      {"Refresh", PrinterRequestAction::kNotObtained, ""},
      {"", PrinterRequestAction::kNotObtained, ""},
      {"ReadRequest:P", PrinterRequestAction::kNotObtained, ""},
      {"WriteRequest:P", PrinterRequestAction::kNotObtained, ""},
      {"Refresh:", PrinterRequestAction::kRefused, ""}, /* no printer */
      {"refresh:P", PrinterRequestAction::kRefused, ""}, /* verbs are exact */
      {"Refresh :P", PrinterRequestAction::kRefused, ""},
      {"ChangePort:P", PrinterRequestAction::kRefused, ""},
      {":P", PrinterRequestAction::kRefused, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.request);
    // Starts as "x", so a request that isn't passed on must actively clear the printer name to
    // match the empty string.
    std::string_view printer = "x";
    EXPECT_EQ(sdb::ClassifyPrinterRequest(c.request, &printer), c.action);
    EXPECT_EQ(printer, c.printer);
  }
}

TEST(SdbPolicy, RegistryWrites) {
  const std::string_view suite = SDB_BUILD_SUITE_KEY;
  // Expected results are Windows codes: 0 is success, 5 is access denied. An ordinary caller may
  // write only two values directly under PSP, each with its exact type and length: a 4-byte
  // REG_DWORD and an 8-byte REG_BINARY. Key and value names match in either case. An administrator
  // may write at or below the suite key, but "Statvane-JPX" is a different key although it starts
  // with the same letters.
  const struct {
    const char *subKey, *value;
    uint32_t type;
    size_t length;
    uint32_t user, admin; /* result for an ordinary caller, an administrator */
  } cases[] = {
      {"SOFTWARE\\Orvanex\\Statvane-JP\\PSP", "PSPAutoRun", REG_DWORD, 4, 0, 0},
      {"software\\orvanex\\statvane-jp\\psp", "pspautoruntime", REG_BINARY, 8, 0, 0},
      {"SOFTWARE\\Orvanex\\Statvane-JP\\PSP", "PSPAutoRun", REG_SZ, 4, 5, 0},
      {"SOFTWARE\\Orvanex\\Statvane-JP\\PSP", "PSPAutoRun", REG_DWORD, 8, 5, 0},
      {"SOFTWARE\\Orvanex\\Statvane-JP\\PSP", "PSPAutoRunTime", REG_BINARY, 4, 5, 0},
      {"SOFTWARE\\Orvanex\\Statvane-JP\\PSP", "DIRPATH", REG_SZ, 10, 5, 0},
      {"SOFTWARE\\Orvanex\\Statvane-JP", "DIRPATH", REG_SZ, 10, 5, 0},
      {"SOFTWARE\\Orvanex\\Statvane-JP\\Status Variables", "Row", REG_BINARY, 8, 5, 0},
      {"SOFTWARE\\Orvanex\\Statvane-JP\\PSP\\Sub", "PSPAutoRun", REG_DWORD, 4, 5, 0},
      {"SOFTWARE\\Orvanex\\Statvane-JP\\PSPX", "PSPAutoRun", REG_DWORD, 4, 5, 0},
      {"SOFTWARE\\Orvanex\\Statvane-JPX\\PSP", "PSPAutoRun", REG_DWORD, 4, 5, 5},
      {"SOFTWARE\\Orvanex", "PSPAutoRun", REG_DWORD, 4, 5, 5},
      {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "x", REG_SZ, 2, 5, 5},
      {"", "PSPAutoRun", REG_DWORD, 4, 5, 5},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.subKey) + " " + c.value);
    const sdb::RegistryWrite w{c.subKey, c.value, c.type, c.length};
    // The same write is judged twice, and only the administrator flag differs.
    EXPECT_EQ(sdb::CheckRegistryWrite(suite, w, false), c.user);
    EXPECT_EQ(sdb::CheckRegistryWrite(suite, w, true), c.admin);
  }
}

}  // namespace
