/*
 * images_test.cpp - icons and bitmaps of resources and files (sized
 * icons, LR_LOADFROMFILE, LR_SHARED), the system icons, DrawIconEx, and
 * images that claim more than they hold.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pl/gdi.h"
#include "windows.h"

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255), kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0),
                   kBlue = RGB(0, 0, 255);

std::vector<BYTE> SourceFile(const char *name) {
  std::ifstream f(std::string(PL_USER_TEST_IMAGES) + "/" + name, std::ios::binary);
  return std::vector<BYTE>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

/* Writes bytes as a file of the machine (a Windows path). */
bool PutFile(const char16_t *path, const std::vector<BYTE> &bytes) {
  HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD n = 0;
  const bool ok = WriteFile(f, bytes.data(), DWORD(bytes.size()), &n, nullptr) && n == bytes.size();
  CloseHandle(f);
  return ok;
}

/* A white 32-bit memory DC. */
struct Canvas {
  explicit Canvas(int s = 64) {
    HDC screen = GetDC(nullptr);
    dc = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    bm = CreateBitmap(s, s, 1, 32, nullptr);
    old = SelectObject(dc, bm);
    PatBlt(dc, 0, 0, s, s, WHITENESS);
  }
  ~Canvas() {
    SelectObject(dc, old);
    DeleteObject(bm);
    DeleteDC(dc);
  }
  HDC dc;
  HBITMAP bm;
  HGDIOBJ old;
};

/* Draws an icon at (0, 0) and answers (first opaque column, colour there, width drawn). */
struct Drawn {
  int firstOpaque;
  COLORREF colour;
  int width;
};
Drawn DrawAt(HICON icon, int cx = 0) {
  Canvas c;
  EXPECT_TRUE(DrawIconEx(c.dc, 0, 0, icon, cx, cx, 0, nullptr, DI_NORMAL));
  Drawn d{-1, CLR_INVALID, 0};
  const int y = 3;
  for (int x = 0; x < 64; ++x) {
    const COLORREF p = GetPixel(c.dc, x, y);
    if (p != kWhite) {
      if (d.firstOpaque < 0) {
        d.firstOpaque = x;
        d.colour = p;
      }
      d.width = x + 1;
    }
  }
  return d;
}

TEST(Images, SizedIconsOfAResourceGroupAndOfAFile) {
  const DWORD before = pl::GdiObjectCount();
  HMODULE self = GetModuleHandleW(nullptr);
  ASSERT_TRUE(PutFile(u"C:\\two.ico", SourceFile("two.ico")));
  struct Case {
    const char *name;
    bool file;
    int cx;
    UINT flags;
    Drawn expect;
  } cases[] = {
      {"16 of the group", false, 16, 0, {2, kRed, 16}},
      {"32 of the group", false, 32, 0, {4, kBlue, 32}},
      {"28: the 32 entry, stretched", false, 28, 0, {-1, kBlue, 28}},
      {"the default size", false, 0, LR_DEFAULTSIZE, {4, kBlue, 32}},
      {"16 of the file", true, 16, LR_LOADFROMFILE, {2, kRed, 16}},
      {"32 of the file", true, 32, LR_LOADFROMFILE, {4, kBlue, 32}},
  };
  for (const Case &c : cases) {
    auto icon = static_cast<HICON>(c.file ? LoadImageW(nullptr, u"C:\\two.ico", IMAGE_ICON, c.cx, c.cx, c.flags)
                                          : LoadImageW(self, MAKEINTRESOURCEW(2), IMAGE_ICON, c.cx, c.cx, c.flags));
    ASSERT_NE(icon, nullptr) << c.name << ": " << GetLastError();
    const Drawn d = DrawAt(icon);
    if (c.expect.firstOpaque >= 0) {
      EXPECT_EQ(d.firstOpaque, c.expect.firstOpaque) << c.name;
    }
    EXPECT_EQ(d.colour, c.expect.colour) << c.name;
    EXPECT_EQ(d.width, c.expect.width) << c.name;
    EXPECT_TRUE(DestroyIcon(icon));
  }
  /* Shared icons: one handle, never freed, not counted. */
  HICON a = LoadIconW(self, MAKEINTRESOURCEW(2)), b = LoadIconW(self, MAKEINTRESOURCEW(2));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_TRUE(DestroyIcon(a));
  EXPECT_EQ(DrawAt(a).colour, kBlue);
  EXPECT_EQ(pl::GdiObjectCount(), before) << "no GDI object left behind";
}

TEST(Images, BitmapsOfAResourceAndOfAFile) {
  HMODULE self = GetModuleHandleW(nullptr);
  ASSERT_TRUE(PutFile(u"C:\\cross.bmp", SourceFile("cross.bmp")));
  struct Case {
    const char *name;
    HANDLE image;
    int w, h;
  } cases[] = {
      {"resource", LoadBitmapW(self, MAKEINTRESOURCEW(1)), 8, 6},
      {"file", LoadImageW(nullptr, u"C:\\cross.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), 8, 6},
      {"file, stretched", LoadImageW(nullptr, u"C:\\cross.bmp", IMAGE_BITMAP, 16, 12, LR_LOADFROMFILE), 16, 12},
  };
  for (const Case &c : cases) {
    ASSERT_NE(c.image, nullptr) << c.name;
    BITMAP bm{};
    ASSERT_EQ(GetObjectW(c.image, sizeof bm, &bm), int(sizeof bm));
    EXPECT_EQ(bm.bmWidth, c.w) << c.name;
    EXPECT_EQ(bm.bmHeight, c.h) << c.name;
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(bm.bmBitsPixel, GetDeviceCaps(screen, BITSPIXEL)) << c.name;
    ReleaseDC(nullptr, screen);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, c.image);
    const int sx = c.w / 8, sy = c.h / 6;
    EXPECT_EQ(GetPixel(dc, 0, 0), kGreen) << c.name << ": the top row";
    EXPECT_EQ(GetPixel(dc, 0, 2 * sy), kRed) << c.name;
    EXPECT_EQ(GetPixel(dc, 7 * sx, 5 * sy), kBlue) << c.name;
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(c.image);
  }
  HANDLE mono = LoadImageW(nullptr, u"C:\\cross.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_MONOCHROME);
  BITMAP bm{};
  GetObjectW(mono, sizeof bm, &bm);
  EXPECT_EQ(bm.bmBitsPixel, 1);
  DeleteObject(mono);
}

/* Byte surgery on a copy of a file. */
std::vector<BYTE> Patched(std::vector<BYTE> f, size_t at, std::vector<BYTE> bytes, size_t keep = SIZE_MAX) {
  if (at != SIZE_MAX) std::memcpy(f.data() + at, bytes.data(), bytes.size());
  if (keep < f.size()) f.resize(keep);
  return f;
}

TEST(Images, AnImageThatClaimsMoreThanItHoldsIsRefused) {
  const std::vector<BYTE> ico = SourceFile("two.ico"), bmp = SourceFile("cross.bmp");
  const DWORD before = pl::GdiObjectCount();
  /* The 32 x 32 entry, the one loaded at the default size. */
  const size_t entry = 6 + 16, image = 6 + 2 * 16 + (40 + 16 * 16 * 4 + 16 * 4);
  struct Case {
    const char *name;
    UINT type;
    std::vector<BYTE> bytes;
    DWORD error;
  } cases[] = {
      {"icon file cut short", IMAGE_ICON, Patched(ico, SIZE_MAX, {}, ico.size() / 2), ERROR_INVALID_PARAMETER},
      {"icon entry beyond the file", IMAGE_ICON, Patched(ico, entry + 12, {0xF0, 0xFF, 0, 0}), ERROR_INVALID_PARAMETER},
      {"icon entry without its mask", IMAGE_ICON, Patched(ico, entry + 8, {0x28, 0x10, 0, 0}), ERROR_INVALID_PARAMETER},
      {"icon of 7 bits a pixel", IMAGE_ICON, Patched(ico, image + 14, {7, 0}), ERROR_INVALID_PARAMETER},
      {"icon of odd height", IMAGE_ICON, Patched(ico, image + 8, {63, 0, 0, 0}), ERROR_INVALID_PARAMETER},
      {"icon file of no icons", IMAGE_ICON, Patched(ico, 4, {0, 0}), ERROR_INVALID_PARAMETER},
      {"bitmap of 100000 rows", IMAGE_BITMAP, Patched(bmp, 22, {0xA0, 0x86, 0x01, 0}), ERROR_INVALID_PARAMETER},
      {"bitmap pixels beyond the file", IMAGE_BITMAP, Patched(bmp, 10, {0xF0, 0, 0, 0}), ERROR_INVALID_PARAMETER},
      {"bitmap of 1000 colours", IMAGE_BITMAP, Patched(Patched(bmp, 28, {8, 0}), 46, {0xE8, 0x03, 0, 0}),
       ERROR_INVALID_PARAMETER},
      {"bitmap header of 41 bytes", IMAGE_BITMAP, Patched(bmp, 14, {41, 0, 0, 0}), ERROR_INVALID_PARAMETER},
      {"not a bitmap", IMAGE_BITMAP, Patched(bmp, 0, {'X', 'X'}), ERROR_INVALID_PARAMETER},
  };
  for (const Case &c : cases) {
    ASSERT_TRUE(PutFile(u"C:\\bad.img", c.bytes));
    SetLastError(0);
    EXPECT_EQ(LoadImageW(nullptr, u"C:\\bad.img", c.type, 0, 0, LR_LOADFROMFILE), nullptr) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
  }
  EXPECT_EQ(LoadImageW(nullptr, u"C:\\missing.ico", IMAGE_ICON, 0, 0, LR_LOADFROMFILE), nullptr);
  EXPECT_EQ(LoadImageW(nullptr, IDI_HAND, IMAGE_CURSOR, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(pl::GdiObjectCount(), before) << "nothing made of a refused image";
}

TEST(Images, SystemIcons) {
  const DWORD before = pl::GdiObjectCount();
  struct Case {
    LPCWSTR id;
    POINT at;         /* a point of the shape's main colour (32 x 32) */
    COLORREF colour;
  } cases[] = {
      {IDI_HAND, {16, 8}, RGB(204, 0, 0)},         {IDI_QUESTION, {16, 29}, RGB(0, 102, 204)},
      {IDI_EXCLAMATION, {10, 26}, RGB(255, 204, 0)}, {IDI_ASTERISK, {16, 29}, RGB(0, 102, 204)},
      {IDI_APPLICATION, {16, 8}, RGB(0, 84, 227)},   {IDI_WINLOGO, {8, 8}, RGB(242, 80, 34)},
      {IDI_SHIELD, {8, 12}, RGB(0, 84, 227)},
  };
  for (const Case &c : cases) {
    HICON i = LoadIconW(nullptr, c.id);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(LoadIconW(nullptr, c.id), i) << "shared";
    Canvas cv;
    ASSERT_TRUE(DrawIcon(cv.dc, 0, 0, i));
    EXPECT_EQ(GetPixel(cv.dc, 0, 0), kWhite) << "the corner is transparent";
    EXPECT_EQ(GetPixel(cv.dc, c.at.x, c.at.y), c.colour) << reinterpret_cast<uintptr_t>(c.id);
    EXPECT_EQ(GetPixel(cv.dc, 40, 40), kWhite) << "32 x 32";
  }
  HICON small = static_cast<HICON>(LoadImageW(nullptr, IDI_EXCLAMATION, IMAGE_ICON, 16, 16, LR_SHARED));
  ASSERT_NE(small, nullptr);
  EXPECT_NE(small, LoadIconW(nullptr, IDI_EXCLAMATION));
  EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(123)), nullptr);
  EXPECT_EQ(pl::GdiObjectCount(), before);
}

}  // namespace
