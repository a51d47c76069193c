/*
 * devid.cpp - fuzz entry of the device installer's readers of outside
 * text: a printer's device ID (its hardware id) and an INF's DriverVer.
 *
 * The input is a device ID's bytes as a printer sends them; the same
 * bytes, widened one byte a character, are read as a DriverVer text.
 */
#include <string>

#include "devid.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view id(reinterpret_cast<const char *>(data), size);
  std::u16string hw;
  if (devid::HardwareIdOf(id, &hw) && (hw.size() > devid::kMaxHardwareId || hw.compare(0, 9, u"USBPRINT\\") != 0)) {
    __builtin_trap();
  }
  std::u16string text(id.begin(), id.begin() + (size < 256 ? size : 256));
  FILETIME date{};
  ULONGLONG version = 0;
  devid::DriverVerOf(text, &date, &version);
  return 0;
}
