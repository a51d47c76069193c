/*
 * shot_test.cpp - `machine shot` run as another process against a window
 * of the test: found by title, class and handle (a child's handle gives
 * its top-level window), the picture read back from the PNG file.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <stdio.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pl/root.h"
#include "windows.h"

namespace {

struct Ran {
  int code;
  std::string out;
};

/* Runs the machine tool with arguments (each quoted). */
Ran Machine(const std::vector<std::string> &args) {
  std::string line = "'" MACHINE_TOOL "'";
  for (const std::string &a : args) line += " '" + a + "'";
  line += " 2>&1";
  FILE *p = popen(line.c_str(), "r");
  Ran r{-1, ""};
  if (!p) return r;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) r.out += buf;
  const int st = pclose(p);
  /* The wait status: the exit code in bits 8-15 when no signal ended it. */
  r.code = st != -1 && (st & 0x7F) == 0 ? (st >> 8) & 0xFF : -1;
  return r;
}

/* An RGB picture read from a PNG file. */
struct Picture {
  int w = 0, h = 0;
  std::vector<unsigned char> rgb;
  COLORREF At(int x, int y) const {
    const unsigned char *p = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
    return RGB(p[0], p[1], p[2]);
  }
};

bool ReadPng(const std::string &path, Picture *out) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
  img.format = PNG_FORMAT_RGB;
  out->w = int(img.width);
  out->h = int(img.height);
  out->rgb.resize(PNG_IMAGE_SIZE(img));
  const bool ok = png_image_finish_read(&img, nullptr, out->rgb.data(), 0, nullptr) != 0;
  png_image_free(&img);
  return ok;
}

void Fill(HWND h, RECT r, COLORREF c) {
  HDC dc = GetDC(h);
  HBRUSH b = CreateSolidBrush(c);
  FillRect(dc, &r, b);
  DeleteObject(b);
  ReleaseDC(h, dc);
}

TEST(MachineShot, AWindowOfAnotherProcessAsAPicture) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"ShotTest";
  ASSERT_TRUE(RegisterClassW(&wc));
  HWND top = CreateWindowExW(0, u"ShotTest", u"Shot Me", WS_POPUP | WS_VISIBLE, 300, 200, 40, 30, nullptr, nullptr,
                             nullptr, nullptr);
  HWND child = CreateWindowExW(0, u"ShotTest", u"", WS_CHILD | WS_VISIBLE, 5, 5, 10, 10, top, nullptr, nullptr, nullptr);
  ASSERT_TRUE(top && child);
  Fill(top, RECT{0, 0, 20, 30}, RGB(255, 0, 0));
  Fill(top, RECT{20, 0, 40, 30}, RGB(0, 0, 255));
  Fill(child, RECT{0, 0, 10, 10}, RGB(0, 255, 0));

  char childHandle[32];
  snprintf(childHandle, sizeof childHandle, "0x%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(child)));
  struct Case {
    const char *name;
    std::vector<std::string> find;
  } cases[] = {
      {"by title", {"--title", "shot me"}},
      {"by class", {"--class", "ShotTest"}},
      {"by class and title", {"--class", "ShotTest", "--title", "Shot Me"}},
      {"by a child's handle", {childHandle}},
  };
  for (const Case &c : cases) {
    const std::string png = pl::RootPath("shot.png");
    std::vector<std::string> args{"shot"};
    args.insert(args.end(), c.find.begin(), c.find.end());
    args.push_back(png);
    const Ran r = Machine(args);
    ASSERT_EQ(r.code, 0) << c.name << ": " << r.out;
    EXPECT_NE(r.out.find("of process " + std::to_string(GetCurrentProcessId())), std::string::npos) << r.out;
    Picture p;
    ASSERT_TRUE(ReadPng(png, &p)) << c.name;
    EXPECT_EQ(p.w, 40) << c.name;
    EXPECT_EQ(p.h, 30) << c.name;
    EXPECT_EQ(p.At(2, 25), RGB(255, 0, 0)) << c.name;
    EXPECT_EQ(p.At(30, 25), RGB(0, 0, 255)) << c.name;
    EXPECT_EQ(p.At(7, 7), RGB(0, 255, 0)) << c.name << ": the child at its place";
    remove(png.c_str());
  }
  struct Bad {
    std::vector<std::string> args;
    int code;
    const char *says;
  } bad[] = {
      {{"shot", "--class", "NoSuchClass", "x.png"}, 1, "no such window"},
      {{"shot", "0x7777", "x.png"}, 1, "no such window"},
      {{"shot"}, 2, "usage"},
  };
  for (const Bad &b : bad) {
    const Ran r = Machine(b.args);
    EXPECT_EQ(r.code, b.code) << r.out;
    EXPECT_NE(r.out.find(b.says), std::string::npos) << r.out;
  }
  DestroyWindow(top);
}

TEST(MachineSnap, TemplatesAndABoxAsPictures) {
  struct Case {
    std::vector<std::string> args;
    int minWidth;
  } cases[] = {
      {{"snap", "uisample", "100", "1033"}, 300}, /* the sample dialog            */
      {{"snap", "uisample", "100", "1041"}, 300}, /* and in Japanese              */
      {{"snap", "uisample", "200"}, 200},         /* a sheet's page (a child)     */
      {{"snap", "box", "Office Laser", "Out of paper."}, 150},
  };
  for (const Case &c : cases) {
    const std::string png = pl::RootPath("snap.png");
    std::vector<std::string> args = c.args;
    args.push_back(png);
    const Ran r = Machine(args);
    ASSERT_EQ(r.code, 0) << r.out;
    Picture p;
    ASSERT_TRUE(ReadPng(png, &p)) << r.out;
    EXPECT_GT(p.w, c.minWidth) << r.out;
    remove(png.c_str());
  }
  struct Bad {
    std::vector<std::string> args;
    int code;
    const char *says;
  } bad[] = {
      {{"snap", "nosuchmodule", "100", "x.png"}, 1, "cannot load"},
      {{"snap", "uisample", "999", "x.png"}, 1, "no dialog"},
      {{"snap", "uisample", "x.png"}, 2, "usage"},
  };
  for (const Bad &b : bad) {
    const Ran r = Machine(b.args);
    EXPECT_EQ(r.code, b.code) << r.out;
    EXPECT_NE(r.out.find(b.says), std::string::npos) << r.out;
  }
}

TEST(MachineInit, RegistersTheHtmlHelpControl) {
  /* A root of its own with only the control installed (init again after
   * it was copied in, as a later --from would). */
  const std::string root = pl::RootPath("other-root");
  const std::string bin = std::string(MACHINE_TOOL).substr(0, std::string(MACHINE_TOOL).rfind('/'));
  ASSERT_EQ(Machine({"--root", root, "init"}).code, 0);
  const std::string key = "HKEY_CLASSES_ROOT\\CLSID\\{ADB880A6-D8FF-11CF-9377-00AA003B7A11}\\InprocServer32";
  EXPECT_EQ(Machine({"--root", root, "reg", "get", key}).out.find("hhctrl.ocx"), std::string::npos);
  std::filesystem::copy_file(bin + "/hhctrl.so", root + "/drives/c/Windows/System32/hhctrl.so");
  ASSERT_EQ(Machine({"--root", root, "init"}).code, 0);
  const Ran r = Machine({"--root", root, "reg", "get", key});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("hhctrl.ocx"), std::string::npos) << r.out;
}

}  // namespace
