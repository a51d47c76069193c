/*
 * qvdecode.cpp - the command that shows what the render back-end
 * stand-in sent a printer (a spool file or a simulated printer's
 * capture, in the raster form of qvraster.h or the PCL XL form of
 * qvpclxl.h):
 *
 *   qvdecode FILE [PNG-PREFIX]
 *
 * prints, in stream order, each run of bytes around the pages as its
 * text lines (bytes outside printable ASCII as \xHH) and each page's
 * size, resolution, kind and checksum; with PNG-PREFIX each page is also
 * written as PREFIX-N.png (N from 1).  Exit status 0 when the whole
 * stream decoded, 1 when it did not (the message names the offset), 2
 * on a usage or file error.
 */
#include <stdio.h>

#include <string>
#include <vector>

#include "qvraster.h"
#include "qvraster_png.h"

namespace {

bool ReadAll(const char *path, std::vector<uint8_t> *out) {
  FILE *f = fopen(path, "rb");
  if (!f) return false;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  const bool ok = !ferror(f);
  fclose(f);
  return ok;
}

/* One run of bytes as text lines, "\r\n" and "\n" ending a line. */
void PrintData(const std::string &run) {
  printf("data: %zu bytes\n", run.size());
  std::string line;
  auto flush = [&] {
    printf("  | %s\n", line.c_str());
    line.clear();
  };
  for (size_t i = 0; i < run.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(run[i]);
    if (c == '\n') {
      flush();
    } else if (c == '\r' && i + 1 < run.size() && run[i + 1] == '\n') {
      continue;
    } else if (c >= 0x20 && c < 0x7F && c != '\\') {
      line += char(c);
    } else {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02X", c);
      line += hex;
    }
  }
  if (!line.empty()) flush();
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: qvdecode FILE [PNG-PREFIX]\n");
    return 2;
  }
  std::vector<uint8_t> bytes;
  if (!ReadAll(argv[1], &bytes)) {
    fprintf(stderr, "qvdecode: cannot read %s\n", argv[1]);
    return 2;
  }
  qvraster::Stream stream;
  std::string error;
  if (!qvraster::Decode(bytes, &stream, &error)) {
    fprintf(stderr, "qvdecode: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  size_t shown = 0;
  for (size_t i = 0; i < stream.pages.size(); ++i) {
    for (; shown < stream.dataBefore[i]; ++shown) PrintData(stream.data[shown]);
    const qvraster::Page &p = stream.pages[i];
    printf("page %zu: %u x %u pixels at %u x %u dpi, %s, checksum 0x%08X\n", i + 1, p.width, p.height, p.xDpi,
           p.yDpi, p.kind == qvraster::kKindRgb ? "RGB" : "gray", qvraster::Checksum(p.pixels.data(), p.pixels.size()));
    if (argc == 3) {
      const std::string path = std::string(argv[2]) + "-" + std::to_string(i + 1) + ".png";
      if (!qvraster::WritePng(p, path, &error)) {
        fprintf(stderr, "qvdecode: page %zu: %s\n", i + 1, error.c_str());
        return 2;
      }
      printf("  written %s\n", path.c_str());
    }
  }
  for (; shown < stream.data.size(); ++shown) PrintData(stream.data[shown]);
  return 0;
}
