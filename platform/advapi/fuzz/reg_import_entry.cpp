/*
 * reg_import_entry.cpp - one .reg file's bytes through the import, decoded
 * as `machine reg import` decodes them, then the current user's hive
 * exported (the walk over whatever the import made) and emptied, so that
 * each input starts from the same hive of the run's machine root.
 */
#include <string>
#include <string_view>

#include "fuzz_entries.h"
#include "pl/registry.h"
#include "pl/root.h"
#include "windows.h"

int RegImportFuzzEntry(const uint8_t *data, size_t size) {
  static const bool ready = [] { return pl::InitMachineRoot(pl::MachineRoot(), nullptr); }();
  (void)ready;
  std::string err;
  pl::RegImportText(pl::RegFileText(std::string_view(reinterpret_cast<const char *>(data), size)), &err);
  std::u16string text;
  pl::RegExportText(u"HKEY_CURRENT_USER", &text);
  RegDeleteTreeW(HKEY_CURRENT_USER, nullptr);
  return 0;
}
