/*
 * fuzz_replay.cpp - main() of a corpus replay (cmake/fuzz.cmake).
 *
 * NAME_replay FOLDER... runs every regular file under the folders (in name
 * order, sub-folders included) once through the target's
 * LLVMFuzzerTestOneInput, each in a buffer of exactly its size so that a
 * read past the end is caught by the sanitizer tree.  It names each input
 * on stderr before running it, so a crash names the input that caused it,
 * and fails when the folders hold no input at all (a replay of nothing is
 * a broken corpus path, not a pass).
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz.h"

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s CORPUS-FOLDER...\n", argv[0]);
    return 2;
  }
  std::vector<std::filesystem::path> inputs;
  for (int i = 1; i < argc; i++) {
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(argv[i], ec), end; !ec && it != end;
         it.increment(ec)) {
      if (it->is_regular_file()) inputs.push_back(it->path());
    }
    if (ec) {
      fprintf(stderr, "%s: %s\n", argv[i], ec.message().c_str());
      return 2;
    }
  }
  std::sort(inputs.begin(), inputs.end());
  if (inputs.empty()) {
    fprintf(stderr, "no input in the corpus folders\n");
    return 2;
  }
  if (!pl::test::FuzzEnterMachineRoot()) {
    return 2;
  }
  for (const auto &p : inputs) {
    std::ifstream f(p, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    fprintf(stderr, "replay %s (%zu bytes)\n", p.c_str(), bytes.size());
    /* An exact-size heap copy: one byte past the end is out of bounds. */
    uint8_t *buf = static_cast<uint8_t *>(malloc(bytes.empty() ? 1 : bytes.size()));
    if (!bytes.empty()) memcpy(buf, bytes.data(), bytes.size());
    LLVMFuzzerTestOneInput(buf, bytes.size());
    free(buf);
  }
  printf("%zu inputs replayed\n", inputs.size());
  return 0;
}
