/*
 * sdb_policy.h - what the server's two helper procedures, which act with
 * the service's own rights, let a caller do.
 *
 * The printer-data query hands its request to a printer's language
 * monitor as a value name: only the verbs the monitor answers, each with
 * a printer name, go through.  The registry write stores a value under
 * HKEY_LOCAL_MACHINE: administrators anywhere in the suite's key, other
 * callers only the provider's logon-start values.
 */
#ifndef SDB_POLICY_H
#define SDB_POLICY_H

#include <stddef.h>
#include <stdint.h>

#include <string_view>

namespace sdb {

/* What the printer-data query does with a request. */
enum class PrinterRequestAction {
  kQuery,       /* open the printer and ask for the request as value name */
  kNotObtained, /* answer -38 and open nothing                            */
  kRefused,     /* answer 5 (ERROR_ACCESS_DENIED) and open nothing        */
};

/* The action for request, and the printer it names (after the verb's
 * ":") when the action is kQuery.  The verb, up to and including the
 * first ":", must be one the monitor answers, exactly, followed by a
 * printer name that is not empty.  "ReadRequest:" and "WriteRequest:"
 * (which no monitor answers) and a request without ":" are not obtained;
 * any other request is refused. */
PrinterRequestAction ClassifyPrinterRequest(std::string_view request, std::string_view *printer);

/* One registry write asked of the server. */
struct RegistryWrite {
  std::string_view subKey;    /* key below HKEY_LOCAL_MACHINE           */
  std::string_view valueName; /* value to set                            */
  uint32_t type;              /* registry type (REG_SZ, REG_DWORD, ...)  */
  size_t length;              /* bytes of data                           */
};

/* 0 when the caller may make the write, else 5 (ERROR_ACCESS_DENIED).
 * A sub key outside suiteKey (equal to it, or below it after a "\",
 * without regard to case) is refused for every caller; inside it a
 * privileged caller may write anything, any other caller only the rows of
 * the allow-list (key, value, type and length). */
uint32_t CheckRegistryWrite(std::string_view suiteKey, const RegistryWrite &write, bool privileged);

}  // namespace sdb

#endif /* SDB_POLICY_H */
