/*
 * printdoc.cpp - fuzz entry of printdoc's document parser: any bytes
 * parse or are refused, and what parses keeps its values in range.
 */
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz.h"
#include "printdoc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<printdoc::Command> cmds;
  std::vector<std::string> errors;
  printdoc::Parse(std::string(reinterpret_cast<const char *>(data), size), &cmds, &errors);
  for (const printdoc::Command &c : cmds) {
    if (c.line < 1 || c.name.empty() || c.numbers.size() > 7) std::abort();
  }
  return 0;
}
