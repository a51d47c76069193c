/*
 * snapshot_test.cpp - what a person sees, as PNG files compared with the
 * committed goldens in tests/goldens/: the sample dialog of every control
 * kind, a property sheet page, the wizard's first step and a message box,
 * in English and Japanese.  A mismatch writes the actual image beside the
 * test's shots ($PL_TEST_SHOTS, else test-shots/) as NAME.actual.png, and
 * a difference image NAME.diff.png: the pixels that differ in red over a
 * faded copy of the golden (of the part both share when their sizes
 * differ).
 * Regenerate the goldens with
 *   PL_UPDATE_GOLDENS=1 ctest --preset native -R Snapshot
 */
#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>

#include <filesystem>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "commctrl.h"
#include "pl/gdi.h"
#include "pl/root.h"
#include "pl/uiscript.h"
#include "windows.h"

namespace {

std::string ReadFile(const std::string &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

/* Paints a window and every window inside it, bottom to top. */
void PaintAll(HWND h) {
  UpdateWindow(h);
  HWND c = GetWindow(h, GW_CHILD);
  if (c) c = GetWindow(c, GW_HWNDLAST);
  for (; c; c = GetWindow(c, GW_HWNDPREV)) PaintAll(c);
}

/* A PNG file's pixels as RGBA, row after row. */
struct Image {
  png_uint_32 width = 0, height = 0;
  std::vector<png_byte> rgba;
};

bool ReadPng(const std::string &path, Image *out) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
  img.format = PNG_FORMAT_RGBA;
  out->width = img.width;
  out->height = img.height;
  out->rgba.resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, out->rgba.data(), 0, nullptr)) {
    png_image_free(&img);
    return false;
  }
  return true;
}

/* Writes the difference of two images to `path`; the count of pixels
 * that differ (-1 when either cannot be read). */
long WriteDifference(const std::string &goldenPath, const std::string &actualPath, const std::string &path) {
  Image g, a;
  if (!ReadPng(goldenPath, &g) || !ReadPng(actualPath, &a)) return -1;
  Image d;
  d.width = std::min(g.width, a.width);
  d.height = std::min(g.height, a.height);
  d.rgba.resize(size_t(d.width) * d.height * 4);
  long differ = long(g.width * g.height + a.width * a.height) - 2 * long(d.width * d.height);
  for (png_uint_32 y = 0; y < d.height; ++y) {
    for (png_uint_32 x = 0; x < d.width; ++x) {
      const png_byte *gp = &g.rgba[(size_t(y) * g.width + x) * 4], *ap = &a.rgba[(size_t(y) * a.width + x) * 4];
      png_byte *dp = &d.rgba[(size_t(y) * d.width + x) * 4];
      if (std::memcmp(gp, ap, 4) != 0) {
        ++differ;
        dp[0] = 255, dp[1] = 0, dp[2] = 0;
      } else {
        for (int c = 0; c < 3; ++c) dp[c] = png_byte(192 + gp[c] / 4);
      }
      dp[3] = 255;
    }
  }
  png_image out{};
  out.version = PNG_IMAGE_VERSION;
  out.width = d.width;
  out.height = d.height;
  out.format = PNG_FORMAT_RGBA;
  png_image_write_to_file(&out, path.c_str(), 0, d.rgba.data(), 0, nullptr);
  return differ;
}

/* Compares the PNG at `actual` with golden NAME (or writes the golden). */
void Compare(const std::string &name, const std::string &actual) {
  const std::string golden = std::string(PL_GOLDENS) + "/" + name + ".png";
  const std::string got = ReadFile(actual);
  ASSERT_GT(got.size(), 100u) << name;
  const char *update = getenv("PL_UPDATE_GOLDENS");
  if (update && *update == '1') {
    std::ofstream(golden, std::ios::binary) << got;
    return;
  }
  if (ReadFile(golden) != got) {
    const char *env = getenv("PL_TEST_SHOTS");
    const std::string dir = env && *env ? env : "test-shots";
    std::filesystem::create_directories(dir);
    const std::string out = dir + "/" + name + ".actual.png", diff = dir + "/" + name + ".diff.png";
    std::ofstream(out, std::ios::binary) << got;
    const long n = WriteDifference(golden, actual, diff);
    ADD_FAILURE() << name << " differs from its golden " << golden << "; the actual image: " << out
                  << (n >= 0 ? "; " + std::to_string(n) + " pixels differ, shown red in " + diff : std::string());
  }
}

void Shot(const std::string &name, HWND h) {
  ShowWindow(h, SW_SHOWNOACTIVATE);
  PaintAll(h);
  const std::string path = pl::RootPath(name + ".png");
  ASSERT_TRUE(pl::SaveWindowPng(h, GetCurrentProcessId(), path)) << name;
  Compare(name, path);
}

INT_PTR CALLBACK SampleProc(HWND h, UINT m, WPARAM, LPARAM) {
  if (m != WM_INITDIALOG) return FALSE;
  SetDlgItemTextW(h, 43, u"Office Laser");
  SetDlgItemTextW(h, 45, u"secret");
  CheckDlgButton(h, 46, BST_CHECKED);
  CheckRadioButton(h, 47, 48, 47);
  for (const char16_t *s : {u"A4", u"Letter", u"Legal"}) {
    SendDlgItemMessageW(h, 49, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    SendDlgItemMessageW(h, 50, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  }
  SendDlgItemMessageW(h, 49, LB_SETCURSEL, 1, 0);
  SendDlgItemMessageW(h, 50, CB_SETCURSEL, 0, 0);
  SendDlgItemMessageW(h, 53, UDM_SETRANGE32, 1, 999);
  SendDlgItemMessageW(h, 53, UDM_SETPOS32, 0, 2);
  SendDlgItemMessageW(h, 54, TBM_SETRANGE, FALSE, MAKELPARAM(0, 10));
  SendDlgItemMessageW(h, 54, TBM_SETPOS, FALSE, 3);
  SendDlgItemMessageW(h, 55, PBM_SETPOS, 40, 0);
  return FALSE;
}

INT_PTR CALLBACK PageProc(HWND, UINT m, WPARAM, LPARAM) { return m == WM_INITDIALOG; }

HWND Sheet(std::initializer_list<int> ids, DWORD flags, std::vector<PROPSHEETPAGEW> *pages) {
  for (int id : ids) {
    PROPSHEETPAGEW p{};
    p.dwSize = sizeof p;
    p.hInstance = GetModuleHandleW(nullptr);
    p.pszTemplate = MAKEINTRESOURCEW(id);
    p.pfnDlgProc = PageProc;
    pages->push_back(p);
  }
  PROPSHEETHEADERW h{};
  h.dwSize = sizeof h;
  h.dwFlags = flags | PSH_PROPSHEETPAGE | PSH_MODELESS;
  h.hInstance = GetModuleHandleW(nullptr);
  h.pszCaption = (flags & PSH_WIZARD) ? u"Add Printer" : u"Office Laser";
  h.nPages = UINT(pages->size());
  h.ppsp = pages->data();
  return reinterpret_cast<HWND>(PropertySheetW(&h));
}

TEST(Snapshot, SampleDialogSheetWizardAndBox) {
  for (LANGID lang : {LANGID(0x0409), LANGID(0x0411)}) {
    const std::string l = lang == 0x0409 ? "en" : "ja";
    SCOPED_TRACE(l);
    SetThreadUILanguage(lang);
    HWND d = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(100), nullptr, SampleProc, 0);
    ASSERT_NE(d, nullptr);
    Shot("sample-" + l, d);
    DestroyWindow(d);

    std::vector<PROPSHEETPAGEW> pages;
    HWND s = Sheet({200, 201}, PSH_PROPTITLE, &pages);
    ASSERT_NE(s, nullptr);
    Shot("sheet-" + l, s);
    DestroyWindow(s);

    pages.clear();
    HWND w = Sheet({300, 301, 302}, PSH_WIZARD, &pages);
    ASSERT_NE(w, nullptr);
    Shot("wizard-" + l, w);
    DestroyWindow(w);

    /* A box with nobody there is saved in the root as it is shown. */
    setenv("PL_UNDER_TEST", "0", 1);
    pl::ClearUiScript();
    const std::u16string text = lang == 0x0409 ? u"The printer is out of paper.\nLoad paper and press Retry."
                                               : u"用紙がありません。\n用紙をセットして [再試行] を押してください。";
    EXPECT_EQ(MessageBoxExW(nullptr, text.c_str(), u"Office Laser", MB_RETRYCANCEL | MB_ICONEXCLAMATION, lang),
              IDCANCEL);
    setenv("PL_UNDER_TEST", "1", 1);
    std::string saved;
    for (const auto &e : std::filesystem::directory_iterator(pl::MachineRoot())) {
      const std::string f = e.path().filename().string();
      if (f.rfind("box-", 0) == 0) saved = e.path().string();
    }
    ASSERT_FALSE(saved.empty());
    Compare("box-" + l, saved);
    std::filesystem::remove(saved);
  }
  SetThreadUILanguage(0);
}

}  // namespace
