// Replays a fuzz entry's corpus as a test: every file of the corpus
// folder, and every prefix of it (a peer's cut-off answer), through
// LLVMFuzzerTestOneInput.  The sanitizer tree runs the same replay.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

TEST(FuzzReplay, Corpus) {
  namespace fs = std::filesystem;
  size_t files = 0;
  for (const fs::directory_entry &e : fs::directory_iterator(FUZZ_CORPUS)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(e.path().filename().string());
    for (size_t n = 0; n <= bytes.size(); ++n) EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), n), 0);
    ++files;
  }
  EXPECT_GT(files, 0u) << "the corpus is empty";
}
