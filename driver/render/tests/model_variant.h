/*
 * model_variant.h - test helper: a variant of the sample model built
 * and installed in place of the sample driver's description pair (in
 * the driver's version folder), for the tests that need a device
 * feature or entry the sample lacks.
 */
#ifndef PDRV_RENDER_TESTS_MODEL_VARIANT_H
#define PDRV_RENDER_TESTS_MODEL_VARIANT_H

#include <string>

#include "dddbuild.h"
#include "kernel32.h"
#include "sample_model.h"
#include "sample_printer.h"

namespace qvtest {

/* Builds `m` and writes its pair over the installed one; false when the
 * model does not build or a file cannot be written. */
inline bool InstallModelVariant(const dddb::Model &m) {
  const dddb::Built b = dddb::Build(m);
  if (!b.error.empty()) return false;
  for (auto [name, bytes] : {std::pair{qvsample::kPrimaryName, &b.primary}, {qvsample::kChainedName, &b.chained}}) {
    const std::string n = name;
    const std::u16string path = VersionFolder() + u"\\" + std::u16string(n.begin(), n.end());
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    const bool ok = WriteFile(f, bytes->data(), DWORD(bytes->size()), &put, nullptr) && put == bytes->size();
    CloseHandle(f);
    if (!ok) return false;
  }
  return true;
}

}  // namespace qvtest

#endif /* PDRV_RENDER_TESTS_MODEL_VARIANT_H */
