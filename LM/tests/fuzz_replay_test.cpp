// The fuzz corpus of the monitor's parsers, replayed through the same
// entries the fuzz targets call: every kept input runs clean.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "lm_fuzz_entries.h"

namespace {

namespace fs = std::filesystem;

struct Target {
  const char *folder;                      /* under the corpus folder */
  int (*entry)(const uint8_t *, size_t);   /* the fuzz entry          */
};

TEST(LmFuzzReplay, EveryKeptInputRunsClean) {
  const Target targets[] = {{"pjl_detect", LmFuzzDetect}, {"device_id", LmFuzzDeviceId}};
  for (const Target &t : targets) {
    size_t replayed = 0;
    for (const fs::directory_entry &e : fs::directory_iterator(fs::path(LM_FUZZ_CORPUS) / t.folder)) {
      SCOPED_TRACE(e.path().string());
      std::ifstream in(e.path(), std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(t.entry(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()), 0);
      ++replayed;
    }
    EXPECT_GT(replayed, 0u) << t.folder << " has its seed corpus";
  }
}

}  // namespace
