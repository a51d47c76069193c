/*
 * fuzz_replay.cpp - replays a fuzz entry's corpus as a test: every file
 * of FUZZ_CORPUS (a folder, fixed at build time) goes once through the
 * entry the test program is linked with, LLVMFuzzerTestOneInput, which
 * must come back.  The same entry builds a fuzzer where the fuzzing tree
 * exists.
 */
#include <gtest/gtest.h>
#include <stddef.h>
#include <stdint.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

TEST(FuzzCorpus, EveryInputComesBack) {
  size_t n = 0;
  for (const auto &e : std::filesystem::directory_iterator(FUZZ_CORPUS)) {
    if (!e.is_regular_file()) continue;
    std::ifstream f(e.path(), std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()), 0)
        << e.path();
    ++n;
  }
  EXPECT_GT(n, 0u) << "an empty corpus";
  /* The empty input too. */
  EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(""), 0), 0);
}
