/*
 * main.cpp - dddbuild: writes the sample model's description pair.
 *
 *   dddbuild --sample FOLDER   writes QV4200.DDD and QV4200X.DDD there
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
  if (argc != 3 || std::strcmp(argv[1], "--sample") != 0) {
    std::fprintf(stderr, "usage: dddbuild --sample FOLDER\n");
    return 1;
  }
  dddb::Built b = dddb::Build(qvsample::SampleModel());
  if (!b.error.empty()) {
    std::fprintf(stderr, "dddbuild: %s\n", b.error.c_str());
    return 1;
  }
  std::string dir = argv[2];
  if (!Write(dir + "/" + qvsample::kPrimaryName, b.primary) || !Write(dir + "/" + qvsample::kChainedName, b.chained)) {
    std::fprintf(stderr, "dddbuild: cannot write to %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
