/*
 * main.cpp - dddbuild: writes the sample model's description pair.
 *
 *   dddbuild --sample FOLDER     writes QV4200.DDD and QV4200X.DDD there
 *   dddbuild --fuzz-seed FILE    writes the pair as one seed of the reader's
 *                                fuzz target (a 4-byte little-endian length
 *                                of the primary, the primary, the chained)
 *
 * Exit status 0 when both files were written, 1 otherwise.
 */
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "sample_model.h"

static bool Write(const std::string &path, const dddb::Bytes &b) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
  return bool(f);
}

int main(int argc, char **argv) {
  bool seed = argc == 3 && std::strcmp(argv[1], "--fuzz-seed") == 0;
  if (argc != 3 || (!seed && std::strcmp(argv[1], "--sample") != 0)) {
    std::fprintf(stderr, "usage: dddbuild --sample FOLDER | --fuzz-seed FILE\n");
    return 1;
  }
  dddb::Built b = dddb::Build(qvsample::SampleModel());
  if (!b.error.empty()) {
    std::fprintf(stderr, "dddbuild: %s\n", b.error.c_str());
    return 1;
  }
  if (seed) {
    uint32_t n = uint32_t(b.primary.size());
    dddb::Bytes all = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    all.insert(all.end(), b.primary.begin(), b.primary.end());
    all.insert(all.end(), b.chained.begin(), b.chained.end());
    if (!Write(argv[2], all)) {
      std::fprintf(stderr, "dddbuild: cannot write %s\n", argv[2]);
      return 1;
    }
    return 0;
  }
  std::string dir = argv[2];
  if (!Write(dir + "/" + qvsample::kPrimaryName, b.primary) || !Write(dir + "/" + qvsample::kChainedName, b.chained)) {
    std::fprintf(stderr, "dddbuild: cannot write to %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
