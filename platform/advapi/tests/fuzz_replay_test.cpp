// The fuzz corpus of the .reg import replayed: every kept input (good
// files, bad lines, a key too deep, names too long, odd encodings, and
// whatever a fuzzer found) runs through the entry the fuzzer uses, so that
// no mended fault comes back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz_entries.h"

namespace {

TEST(FuzzReplay, RegImportCorpus) {
  size_t n = 0;
  for (const auto &f : std::filesystem::directory_iterator(std::string(ADVAPI_FUZZ_CORPUS) + "/reg_import")) {
    std::ifstream in(f.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(f.path().filename().string());
    EXPECT_EQ(RegImportFuzzEntry(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()), 0);
    ++n;
  }
  EXPECT_GT(n, 0u);
}

}  // namespace
