// The raster form's pages as PNG files and the qvdecode command: pixels
// read back through libpng, the stream printed in order around its pages,
// and a damaged stream refused with its offset.
#include <gtest/gtest.h>
#include <png.h>
#include <stdio.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "qvraster.h"
#include "qvraster_png.h"

namespace {

/* A 5 x 3 page: gray ink rising along x, or RGB with a red first row. */
qvraster::Page Sample(uint8_t kind) {
  qvraster::Page p;
  p.width = 5, p.height = 3, p.xDpi = 300, p.yDpi = 600, p.kind = kind;
  for (uint32_t y = 0; y < p.height; ++y)
    for (uint32_t x = 0; x < p.width; ++x) {
      if (kind == qvraster::kKindGray) {
        p.pixels.push_back(uint8_t(x * 60));
      } else {
        p.pixels.push_back(y == 0 ? 255 : 0);
        p.pixels.push_back(uint8_t(x * 10));
        p.pixels.push_back(uint8_t(y * 100));
      }
    }
  return p;
}

/* A PNG file's size, channels, resolution and pixels through libpng. */
struct Png {
  uint32_t width = 0, height = 0, channels = 0, xPpm = 0, yPpm = 0;
  std::vector<uint8_t> pixels;
};
bool ReadPng(const std::string &path, Png *out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  out->width = image.width, out->height = image.height;
  out->channels = PNG_IMAGE_SAMPLE_CHANNELS(image.format);
  out->pixels.resize(PNG_IMAGE_SIZE(image));
  const bool ok = png_image_finish_read(&image, nullptr, out->pixels.data(), 0, nullptr) != 0;
  FILE *f = fopen(path.c_str(), "rb");
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (f && !setjmp(png_jmpbuf(png))) {
    png_init_io(png, f);
    png_read_info(png, info);
    int unit = 0;
    png_get_pHYs(png, info, &out->xPpm, &out->yPpm, &unit);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  if (f) fclose(f);
  return ok;
}

std::string Temp(const std::string &name) {
  const std::string dir = testing::TempDir() + "qvdecode_" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  return dir + "/" + name;
}

TEST(QvrasterPng, GrayPagesShowInkAsDarknessAndRgbPagesAsTheyAre) {
  for (uint8_t kind : {qvraster::kKindGray, qvraster::kKindRgb}) {
    const qvraster::Page page = Sample(kind);
    const std::string path = Temp("page" + std::to_string(kind) + ".png");
    std::string error;
    ASSERT_TRUE(qvraster::WritePng(page, path, &error)) << error;
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
    Png png;
    ASSERT_TRUE(ReadPng(path, &png));
    EXPECT_EQ(png.width, 5u);
    EXPECT_EQ(png.height, 3u);
    EXPECT_EQ(png.channels, page.Bytes());
    EXPECT_EQ(png.xPpm, 11811u) << "300 dpi in pixels per metre";
    EXPECT_EQ(png.yPpm, 23622u);
    std::vector<uint8_t> want = page.pixels;
    if (kind == qvraster::kKindGray)
      for (uint8_t &v : want) v = uint8_t(255 - v);
    EXPECT_EQ(png.pixels, want) << int(kind);
  }
  qvraster::Page bad = Sample(qvraster::kKindRgb);
  bad.pixels.pop_back();
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_FALSE(qvraster::EncodePng(bad, &bytes, &error));
  EXPECT_FALSE(qvraster::EncodePng(qvraster::Page{}, &bytes, &error));
}

/* Runs qvdecode; its exit status and standard output. */
int RunDecode(const std::string &args, std::string *out) {
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "qvdecode";
  FILE *p = popen((exe + " " + args + " 2>&1").c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  out->clear();
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
  const int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void WriteFile(const std::string &path, const std::vector<uint8_t> &bytes) {
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

TEST(Qvdecode, PrintsTheStreamInOrderAndWritesEachPage) {
  const std::string header = "\x1B%-12345X@PJL JOB NAME=\"demo\"\r\n@PJL ENTER LANGUAGE=QVR\r\n";
  const std::string trailer = "\x1B%-12345X@PJL EOJ\r\n";
  std::vector<uint8_t> stream(header.begin(), header.end());
  for (uint8_t kind : {qvraster::kKindGray, qvraster::kKindRgb}) {
    const std::vector<uint8_t> page = qvraster::EncodePage(Sample(kind), kind == qvraster::kKindGray ? 1 : 0);
    stream.insert(stream.end(), page.begin(), page.end());
  }
  stream.insert(stream.end(), trailer.begin(), trailer.end());
  const std::string file = Temp("job.bin"), prefix = Temp("job");
  WriteFile(file, stream);

  std::string out;
  ASSERT_EQ(RunDecode(file + " " + prefix, &out), 0) << out;
  char sums[2][16];
  for (int i = 0; i < 2; ++i) {
    const qvraster::Page p = Sample(i == 0 ? qvraster::kKindGray : qvraster::kKindRgb);
    snprintf(sums[i], sizeof sums[i], "0x%08X", qvraster::Checksum(p.pixels.data(), p.pixels.size()));
  }
  const std::string want = "data: " + std::to_string(header.size()) +
                           " bytes\n"
                           "  | \\x1B%-12345X@PJL JOB NAME=\"demo\"\n"
                           "  | @PJL ENTER LANGUAGE=QVR\n"
                           "page 1: 5 x 3 pixels at 300 x 600 dpi, gray, checksum " +
                           sums[0] + "\n  written " + prefix + "-1.png\n" +
                           "page 2: 5 x 3 pixels at 300 x 600 dpi, RGB, checksum " + sums[1] + "\n  written " +
                           prefix + "-2.png\n" + "data: " + std::to_string(trailer.size()) +
                           " bytes\n"
                           "  | \\x1B%-12345X@PJL EOJ\n";
  EXPECT_EQ(out, want);
  Png png;
  ASSERT_TRUE(ReadPng(prefix + "-2.png", &png));
  EXPECT_EQ(png.pixels, Sample(qvraster::kKindRgb).pixels);

  // Damage: a page record cut short is refused with its offset; no file,
  // no arguments.
  stream.resize(header.size() + 10);
  WriteFile(file, stream);
  EXPECT_EQ(RunDecode(file, &out), 1);
  EXPECT_NE(out.find("offset " + std::to_string(header.size())), std::string::npos) << out;
  EXPECT_EQ(RunDecode(Temp("missing.bin"), &out), 2);
  EXPECT_EQ(RunDecode("", &out), 2);
}

}  // namespace
