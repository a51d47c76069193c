// The software GDI against what it is built on.  Goals: BitBlt SRCCOPY of
// 1024 x 1024 at 32 bits at least half the speed of a row-by-row memcpy;
// SRCAND within 1.5 times and ROP3 0xB8 within 3 times of SRCCOPY; a warm
// TextOutW of 100 Latin and Japanese characters at least 5 times faster
// than rendering them with FreeType each time; FillRect on a printer DC
// at most 3 times the driver's DrvBitBlt called directly with prepared
// objects.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "pl/path.h"
#include "pl/root.h"
#include "pl/spoolhook.h"
#include "windows.h"
#include "winddi.h"
#include "winspool.h"

namespace {

constexpr int kSide = 1024;

/* A fresh machine root for the program, made once. */
void Root() {
  static const bool made = (pl::bench::UseFreshRoot(), true);
  (void)made;
}

/* A memory DC over a 32-bit bitmap. */
struct Mem {
  Mem() {
    dc = CreateCompatibleDC(nullptr);
    bm = CreateBitmap(kSide, kSide, 1, 32, nullptr);
    SelectObject(dc, bm);
    PatBlt(dc, 0, 0, kSide, kSide, WHITENESS);
  }
  HDC dc;
  HBITMAP bm;
};

void BM_RowMemcpy(benchmark::State &state) {
  std::vector<unsigned char> a(size_t(kSide) * kSide * 4, 1), b(a.size());
  const size_t row = size_t(kSide) * 4;
  for (auto _ : state) {
    for (int y = 0; y < kSide; ++y) std::memcpy(b.data() + y * row, a.data() + y * row, row);
    benchmark::DoNotOptimize(b.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(a.size()));
}
BENCHMARK(BM_RowMemcpy);

void BitBltRop(benchmark::State &state, DWORD rop) {
  static Mem src, dst;
  HBRUSH brush = CreateSolidBrush(RGB(10, 200, 30));
  HGDIOBJ old = SelectObject(dst.dc, brush);
  for (auto _ : state) BitBlt(dst.dc, 0, 0, kSide, kSide, src.dc, 0, 0, rop);
  SelectObject(dst.dc, old);
  DeleteObject(brush);
  state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 4);
}
void BM_BitBltSrcCopy(benchmark::State &state) { BitBltRop(state, SRCCOPY); }
void BM_BitBltSrcAnd(benchmark::State &state) { BitBltRop(state, SRCAND); }
void BM_BitBltRop3B8(benchmark::State &state) { BitBltRop(state, 0x00B8074A); }
BENCHMARK(BM_BitBltSrcCopy);
BENCHMARK(BM_BitBltSrcAnd);
BENCHMARK(BM_BitBltRop3B8);

/* 50 Latin and 50 Japanese characters. */
const std::u16string &Text() {
  static const std::u16string t =
      u"The quick brown fox jumps over the lazy dog, twice"
      u"印刷の設定を保存しました。用紙サイズはＡ４、向きは縦です。両面印刷と部数を確認してください。";
  return t;
}

void BM_TextOutWarm(benchmark::State &state) {
  Root();
  static Mem m;
  HFONT f = CreateFontW(-16, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, NONANTIALIASED_QUALITY, 0, u"Arial");
  HGDIOBJ old = SelectObject(m.dc, f);
  TextOutW(m.dc, 0, 0, Text().c_str(), int(Text().size())); /* warm: realised, glyphs kept */
  for (auto _ : state) TextOutW(m.dc, 0, 0, Text().c_str(), int(Text().size()));
  SelectObject(m.dc, old);
  DeleteObject(f);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(Text().size()));
}
BENCHMARK(BM_TextOutWarm);

/* The first file of a family of the machine's font table. */
std::string FontFile(const char16_t *family) {
  Root();
  for (const auto &[name, files] : pl::Profile().fonts) {
    if (name == family) {
      std::string f;
      for (char16_t c : files.substr(0, files.find(u'|'))) f += char(c);
      return f;
    }
  }
  return "";
}

void BM_FreeTypeEachTime(benchmark::State &state) {
  FT_Library lib;
  FT_Init_FreeType(&lib);
  FT_Face latin = nullptr, japanese = nullptr;
  if (FT_New_Face(lib, FontFile(u"DejaVu Sans").c_str(), 0, &latin) ||
      FT_New_Face(lib, FontFile(u"IPAGothic").c_str(), 0, &japanese)) {
    state.SkipWithError("the font table's files cannot be opened");
    return;
  }
  FT_Set_Pixel_Sizes(latin, 0, 16);
  FT_Set_Pixel_Sizes(japanese, 0, 16);
  for (auto _ : state) {
    for (char16_t c : Text()) {
      FT_Face face = c < 0x3000 ? latin : japanese;
      FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO);
      benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
    }
  }
  FT_Done_Face(latin);
  FT_Done_Face(japanese);
  FT_Done_FreeType(lib);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(Text().size()));
}
BENCHMARK(BM_FreeTypeEachTime);

/* ---- a printer DC ---- */

constexpr const char16_t *kPrinter = u"Bench Printer";
std::u16string gDriverFile; /* the installed rendering module (a Windows path) */

/* The benchmarks' driver installed and its printer added (once). */
bool PrinterReady() {
  static const bool ready = [] {
    Root();
    pl::SpoolerUseInProcess();
    BYTE buf[1024];
    DWORD need = 0;
    if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, buf, sizeof buf, &need)) return false;
    std::string dir;
    DWORD err = 0;
    gDriverFile = std::u16string(reinterpret_cast<const WCHAR *>(buf)) + u"\\BENCHGR.DLL";
    if (!pl::WindowsToHost(reinterpret_cast<const WCHAR *>(buf), &dir, &err)) return false;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::filesystem::copy_file(BENCHGR_BUILT, dir + "/BENCHGR.DLL", std::filesystem::copy_options::overwrite_existing,
                               ec);
    if (ec) return false;
    DRIVER_INFO_3W d{};
    d.cVersion = 3;
    d.pName = const_cast<LPWSTR>(u"Bench Driver");
    d.pDriverPath = const_cast<LPWSTR>(u"BENCHGR.DLL");
    d.pDataFile = const_cast<LPWSTR>(u"BENCHGR.DLL");
    d.pConfigFile = const_cast<LPWSTR>(u"BENCHGR.DLL");
    if (!AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&d))) return false;
    PRINTER_INFO_2W p{};
    p.pPrinterName = const_cast<LPWSTR>(kPrinter);
    p.pPortName = const_cast<LPWSTR>(u"LPT1:");
    p.pDriverName = const_cast<LPWSTR>(u"Bench Driver");
    p.pPrintProcessor = const_cast<LPWSTR>(u"winprint");
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&p));
    if (h) ClosePrinter(h);
    return h != nullptr;
  }();
  return ready;
}

void BM_PrinterFillRect(benchmark::State &state) {
  if (!PrinterReady()) {
    state.SkipWithError("no printer of the benchmarks' driver");
    return;
  }
  HDC dc = CreateDCW(u"WINSPOOL", kPrinter, nullptr, nullptr);
  DOCINFOW di{sizeof di, u"bench", nullptr, nullptr, 0};
  if (!dc || StartDocW(dc, &di) <= 0 || StartPage(dc) <= 0) {
    state.SkipWithError("the printer DC did not start a page");
    return;
  }
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  const RECT r{100, 100, 300, 300};
  for (auto _ : state) FillRect(dc, &r, red);
  DeleteObject(red);
  EndPage(dc);
  EndDoc(dc);
  DeleteDC(dc);
}
BENCHMARK(BM_PrinterFillRect);

void BM_DirectDrvBitBlt(benchmark::State &state) {
  HMODULE m = PrinterReady() ? LoadLibraryW(gDriverFile.c_str()) : nullptr;
  using BitBltFn = BOOL(WINAPI *)(SURFOBJ *, SURFOBJ *, SURFOBJ *, CLIPOBJ *, XLATEOBJ *, RECTL *, POINTL *, POINTL *,
                                  BRUSHOBJ *, POINTL *, ROP4);
  auto blt = m ? reinterpret_cast<BitBltFn>(GetProcAddress(m, "DrvBitBlt")) : nullptr;
  if (!blt) {
    state.SkipWithError("the driver's DrvBitBlt is missing");
    return;
  }
  SURFOBJ so{};
  BRUSHOBJ bo{};
  bo.iSolidColor = 0x0000FF;
  RECTL r{100, 100, 300, 300};
  POINTL org{0, 0};
  for (auto _ : state) blt(&so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, &bo, &org, 0xF0F0);
  FreeLibrary(m);
}
BENCHMARK(BM_DirectDrvBitBlt);

}  // namespace

BENCHMARK_MAIN();
