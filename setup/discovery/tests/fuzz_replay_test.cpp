// The fuzz corpora replayed: every kept input (the agent's answers, the
// set-up inis, and whatever a fuzzer found) runs through the same entry
// the fuzzers use, so that no mended fault comes back.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz_entries.h"
#include "pfinder_test.h"

namespace {

template <class Entry>
size_t Replay(const char *folder, Entry entry) {
  size_t n = 0;
  for (const auto &f : std::filesystem::directory_iterator(std::string(PFINDER_FUZZ_CORPUS) + "/" + folder)) {
    std::ifstream in(f.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(f.path().filename().string());
    EXPECT_EQ(entry(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()), 0);
    ++n;
  }
  return n;
}

}  // namespace

TEST(FuzzReplay, SnmpDecoderCorpus) { EXPECT_GT(Replay("snmp_decode", SnmpDecodeFuzzEntry), 0u); }

TEST(FuzzReplay, SetupIniCorpus) { EXPECT_GT(Replay("setup_ini", SetupIniFuzzEntry), 0u); }
