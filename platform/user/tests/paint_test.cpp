/*
 * paint_test.cpp - window surfaces and window DCs: children drawing at
 * their place, reading back what was painted under them, BeginPaint's
 * erase, frame and update rectangle, hidden and clipped children, the
 * rectangle calls, and what another process may see.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "pl/gdi.h"
#include "pl/root.h"
#include "windows.h"

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0), kBlue = RGB(0, 0, 255);

// Returns 0 when the name is already registered. The tests here leave their classes registered, so
// each test needs class names of its own. With a null brush, DefWindowProcW has nothing to erase
// with, and earlier pixels stay until something is drawn.
ATOM PaintClass(const char16_t *name, HBRUSH brush, WNDPROC proc = DefWindowProcW) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = proc;
  wc.hbrBackground = brush;
  wc.lpszClassName = name;
  return RegisterClassW(&wc);
}

// x and y count from the parent's client area for a WS_CHILD window and from the screen otherwise.
// Without WS_VISIBLE in style the window starts hidden.
HWND Make(const char16_t *cls, DWORD style, int x, int y, int w, int h, HWND parent = nullptr,
          const char16_t *title = u"") {
  return CreateWindowExW(0, cls, title, style, x, y, w, h, parent, nullptr, nullptr, nullptr);
}

// Paints directly through GetDC, outside WM_PAINT, so it leaves the update region as it was. r is
// in client coordinates. The ASSERT returns from this helper alone; the calling test goes on after
// it.
void Fill(HWND h, RECT r, COLORREF c) {
  HDC dc = GetDC(h);
  ASSERT_NE(dc, nullptr);
  HBRUSH b = CreateSolidBrush(c);
  FillRect(dc, &r, b);
  DeleteObject(b);
  ReleaseDC(h, dc);
}

/* A pixel of the whole window (GetWindowDC). */
COLORREF WindowPixel(HWND h, int x, int y) {
  HDC dc = GetWindowDC(h);
  const COLORREF c = GetPixel(dc, x, y);
  ReleaseDC(h, dc);
  return c;
}

// The limit of 1000 matters because PeekMessageW does not take WM_PAINT off the queue: a window
// that never validates its update region would otherwise keep this loop running for good.
void Pump() {
  MSG m;
  for (int i = 0; i < 1000 && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE); ++i) DispatchMessageW(&m);
}

TEST(Paint, AChildsDcReadsBackWhatWasPaintedUnderIt) {
  // Taken before the first window exists, so the comparison at the end covers window surfaces and
  // DCs as well as the brushes and bitmap made here.
  const DWORD before = pl::GdiObjectCount();
  ASSERT_TRUE(PaintClass(u"PaintPlain", nullptr));
  HWND top = Make(u"PaintPlain", WS_POPUP | WS_VISIBLE, 100, 50, 200, 120);
  HWND child = Make(u"PaintPlain", WS_CHILD | WS_VISIBLE, 20, 10, 60, 40, top);
  // In top's coordinates the child covers (20, 10)-(80, 50) and the grandchild (70, 40)-(100, 70),
  // which leaves (70, 40)-(80, 50) as the only part that may show.
  HWND grand = Make(u"PaintPlain", WS_CHILD | WS_VISIBLE, 50, 30, 30, 30, child); /* partly outside child */
  ASSERT_TRUE(top && child && grand);
  Fill(top, RECT{0, 0, 200, 120}, kRed);
  Fill(top, RECT{30, 20, 40, 30}, kGreen); /* child (10, 10)-(20, 20) */

  // Right and bottom edges are exclusive: (19, 19) is the last green pixel and (20, 20) is red
  // again. The child is 60 wide, so x = 60 is outside its DC and reads as CLR_INVALID.
  struct Case {
    POINT at;         /* in the child */
    COLORREF expect;
  } cases[] = {
      {{0, 0}, kRed}, {{10, 10}, kGreen}, {{19, 19}, kGreen}, {{20, 20}, kRed}, {{59, 39}, kRed}, {{60, 0}, CLR_INVALID},
  };
  HDC dc = GetDC(child);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(WindowFromDC(dc), child);
  for (const Case &c : cases) EXPECT_EQ(GetPixel(dc, c.at.x, c.at.y), c.expect) << c.at.x << "," << c.at.y;
  /* A copy of the child's DC is the parent's pixels at its place. */
  HDC mem = CreateCompatibleDC(dc);
  // Made from dc, not mem: a new memory DC holds a 1x1 monochrome bitmap, and a bitmap compatible
  // with that would lose the colours.
  HBITMAP bm = CreateCompatibleBitmap(dc, 60, 40);
  HGDIOBJ old = SelectObject(mem, bm);
  ASSERT_TRUE(BitBlt(mem, 0, 0, 60, 40, dc, 0, 0, SRCCOPY));
  EXPECT_EQ(GetPixel(mem, 15, 15), kGreen);
  EXPECT_EQ(GetPixel(mem, 25, 25), kRed);
  // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back first;
  // otherwise the object count at the end would be off.
  SelectObject(mem, old);
  DeleteObject(bm);
  DeleteDC(mem);
  /* What the child draws lands on the parent at its place, never beyond. */
  HBRUSH blue = CreateSolidBrush(kBlue);
  // Reaches past the child on all four sides, also to negative coordinates, so that only the DC's
  // clipping can keep the fill inside.
  RECT all{-50, -50, 500, 500};
  FillRect(dc, &all, blue);
  ReleaseDC(child, dc);
  // The child's first and last pixels in top are (20, 10) and (20 + 60 - 1, 10 + 40 - 1) = (79,
  // 49); the two red checks look one pixel diagonally outside those corners.
  EXPECT_EQ(WindowPixel(top, 20, 10), kBlue);
  EXPECT_EQ(WindowPixel(top, 79, 49), kBlue);
  EXPECT_EQ(WindowPixel(top, 19, 9), kRed);
  EXPECT_EQ(WindowPixel(top, 80, 50), kRed);
  /* The grandchild shows only inside the child. */
  HBRUSH green = CreateSolidBrush(kGreen);
  dc = GetDC(grand);
  FillRect(dc, &all, green);
  ReleaseDC(grand, dc);
  EXPECT_EQ(WindowPixel(top, 70, 40), kGreen);  /* inside both */
  EXPECT_EQ(WindowPixel(top, 85, 45), kRed);    /* grandchild, outside child */
  DeleteObject(blue);
  DeleteObject(green);
  // Destroying the top-level window destroys the child and the grandchild too, so the count below
  // is taken with all three gone.
  DestroyWindow(top);
  EXPECT_EQ(pl::GdiObjectCount(), before) << "no GDI object left behind";
}

TEST(Paint, BeginPaintErasesWithTheClassBrushAndPaintsTheFrame) {
  struct Case {
    const char16_t *cls;
    // Either a system colour index plus one cast to a handle, or a real brush. Only the third case
    // creates one, and the DeleteObject after the loop finds it by its index, so reordering the
    // table means changing that index.
    HBRUSH brush;
    DWORD style;
    COLORREF topLeft;    /* pixel (0, 0) after the first paint          */
    COLORREF bottomRight; /* pixel (39, 29)                             */
    COLORREF inside;     /* pixel (5, 5)                                */
    int frame;           /* the frame's width: the client area inside it */
  } cases[] = {
      {u"PaintFace", reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1), WS_POPUP | WS_BORDER, GetSysColor(COLOR_WINDOWFRAME),
       GetSysColor(COLOR_WINDOWFRAME), GetSysColor(COLOR_BTNFACE), 1},
      {u"PaintWin", reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1), WS_POPUP, GetSysColor(COLOR_WINDOW),
       GetSysColor(COLOR_WINDOW), GetSysColor(COLOR_WINDOW), 0},
      /* The classic dialog frame: a raised edge, then the face. */
      {u"PaintGreen", CreateSolidBrush(kGreen), WS_POPUP | WS_DLGFRAME, GetSysColor(COLOR_3DLIGHT),
       GetSysColor(COLOR_3DDKSHADOW), kGreen, 3},
  };
  for (const Case &c : cases) {
    ASSERT_TRUE(PaintClass(c.cls, c.brush));
    HWND h = Make(c.cls, c.style, 0, 0, 40, 30);
    ShowWindow(h, SW_SHOW); /* invalid, to be erased */
    // Sends WM_PAINT straight to the window procedure, without the queue. DefWindowProcW answers
    // it with BeginPaint and EndPaint, and that is where the erase happens.
    UpdateWindow(h);
    EXPECT_EQ(WindowPixel(h, 0, 0), c.topLeft);
    EXPECT_EQ(WindowPixel(h, 5, 5), c.inside);
    EXPECT_EQ(WindowPixel(h, 39, 29), c.bottomRight);
    RECT cr;
    GetClientRect(h, &cr);
    // The frame takes its width from both sides: 40 - 2 * 1 = 38 for the plain border, 40 - 2 * 3
    // = 34 for the dialog frame.
    EXPECT_EQ(cr.right, 40 - 2 * c.frame);
    /* A client DC starts inside the frame and leaves it alone. */
    Fill(h, RECT{0, 0, 40, 30}, kRed);
    // Client (0, 0) is window (frame, frame), so the red fill reaches the window's corner only
    // when there is no frame.
    EXPECT_EQ(WindowPixel(h, 0, 0), c.frame ? c.topLeft : kRed);
    EXPECT_EQ(WindowPixel(h, c.frame, c.frame), kRed);
    DestroyWindow(h);
  }
  DeleteObject(cases[2].brush);
}

/* What a paint procedure saw. */
struct PaintSeen {
  bool eraseDcIsDc = false;
  // Starts as neither TRUE nor FALSE; a check for FALSE cannot pass before a paint has stored a
  // value.
  BOOL fErase = -1;
  RECT paint{}, clip{};
};
// Written by PaintProc for both classes that use it and not reset between paints, so a test must
// read it before it paints the next window.
PaintSeen g_seen;

// WM_ERASEBKGND is only noted and then passed on, so that DefWindowProcW does the erasing and its
// answer decides fErase. BeginPaint sends that message itself, which means eraseDcIsDc is set
// before fErase is copied from the PAINTSTRUCT.
LRESULT CALLBACK PaintProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_ERASEBKGND) g_seen.eraseDcIsDc = GetObjectType(reinterpret_cast<HGDIOBJ>(w)) == OBJ_DC;
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    g_seen.fErase = ps.fErase;
    g_seen.paint = ps.rcPaint;
    GetClipBox(dc, &g_seen.clip);
    // Larger than any window that uses this procedure, so the blue that appears is limited by the
    // paint DC's clip and not by this rectangle.
    RECT all{0, 0, 100, 100};
    HBRUSH b = CreateSolidBrush(kBlue);
    FillRect(dc, &all, b);
    DeleteObject(b);
    EndPaint(h, &ps);
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

TEST(Paint, ThePaintDcStaysInsideTheUpdateRectangle) {
  ASSERT_TRUE(PaintClass(u"PaintPart", reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1), PaintProc));
  ASSERT_TRUE(PaintClass(u"PaintBare", nullptr, PaintProc));
  // The window is not shown at any point; the test relies on its surface taking drawing, and on
  // UpdateWindow painting it, all the same.
  HWND h = Make(u"PaintPart", WS_POPUP, 0, 0, 60, 40);
  Fill(h, RECT{0, 0, 60, 40}, kRed);
  const RECT part{10, 10, 30, 20};
  // FALSE asks for no erase, so the red outside the rectangle must survive. Of the pixels read
  // below, (15, 15) is inside, (5, 5) is before it, and (30, 15) is in the first column past the
  // exclusive right edge.
  InvalidateRect(h, &part, FALSE);
  UpdateWindow(h);
  EXPECT_EQ(g_seen.paint.left, 10);
  EXPECT_EQ(g_seen.paint.bottom, 20);
  EXPECT_EQ(g_seen.clip.left, 10);
  EXPECT_EQ(g_seen.clip.right, 30);
  EXPECT_EQ(WindowPixel(h, 15, 15), kBlue);
  EXPECT_EQ(WindowPixel(h, 5, 5), kRed);
  EXPECT_EQ(WindowPixel(h, 30, 15), kRed);
  /* Erasing: the DC reaches WM_ERASEBKGND; fErase says whether it was done. */
  InvalidateRect(h, nullptr, TRUE);
  UpdateWindow(h);
  EXPECT_TRUE(g_seen.eraseDcIsDc);
  EXPECT_FALSE(g_seen.fErase);
  // With a null class brush DefWindowProcW answers WM_ERASEBKGND with 0, and BeginPaint reports
  // that as fErase TRUE.
  HWND bare = Make(u"PaintBare", WS_POPUP, 0, 0, 20, 20);
  InvalidateRect(bare, nullptr, TRUE);
  UpdateWindow(bare);
  EXPECT_TRUE(g_seen.fErase) << "no class brush: the window must erase";
  DestroyWindow(h);
  DestroyWindow(bare);
}

TEST(Paint, HiddenChildrenShowNothingAndClipChildrenKeepsThem) {
  struct Case {
    const char *name;
    DWORD parentStyle, childStyle;
    COLORREF atChild; /* after the child paints green and the parent red over all */
  } cases[] = {
      {"plain", WS_POPUP, WS_CHILD | WS_VISIBLE, kRed},
      {"clip children", WS_POPUP | WS_CLIPCHILDREN, WS_CHILD | WS_VISIBLE, kGreen},
      {"hidden child", WS_POPUP | WS_CLIPCHILDREN, WS_CHILD, kRed},
  };
  ASSERT_TRUE(PaintClass(u"PaintClip", nullptr));
  for (const Case &c : cases) {
    HWND top = Make(u"PaintClip", c.parentStyle, 0, 0, 50, 50);
    HWND child = Make(u"PaintClip", c.childStyle, 10, 10, 20, 20, top);
    // The order of the three fills is the test: the parent's last red covers the child's green
    // unless WS_CLIPCHILDREN excludes the child's area. A hidden child is not excluded, so red
    // gets there too. Blue left at either pixel would mean that the last fill missed it.
    Fill(top, RECT{0, 0, 50, 50}, kBlue);
    Fill(child, RECT{0, 0, 20, 20}, kGreen);
    Fill(top, RECT{0, 0, 50, 50}, kRed);
    EXPECT_EQ(WindowPixel(top, 15, 15), c.atChild) << c.name;
    EXPECT_EQ(WindowPixel(top, 5, 5), kRed) << c.name;
    DestroyWindow(top);
  }
}

TEST(Paint, AnErasedParentHasItsChildrenPaintAgain) {
  ASSERT_TRUE(PaintClass(u"PaintParent", reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1)));
  ASSERT_TRUE(PaintClass(u"PaintKid", reinterpret_cast<HBRUSH>(COLOR_HIGHLIGHT + 1)));
  HWND top = Make(u"PaintParent", WS_POPUP, 0, 0, 80, 60);
  HWND kid = Make(u"PaintKid", WS_CHILD | WS_VISIBLE, 20, 20, 30, 20, top);
  ASSERT_TRUE(top && kid);
  ShowWindow(top, SW_SHOW);
  // Runs the queue instead of calling UpdateWindow, because the kid has to get a WM_PAINT of its
  // own.
  Pump();
  EXPECT_EQ(WindowPixel(top, 5, 5), GetSysColor(COLOR_WINDOW));
  EXPECT_EQ(WindowPixel(top, 30, 30), GetSysColor(COLOR_HIGHLIGHT));
  // The parent has no WS_CLIPCHILDREN, so its erase may cover the kid with COLOR_WINDOW. The
  // highlight colour at (30, 30), which is (10, 10) in the kid, then returns only if the kid is
  // invalidated along with the parent.
  InvalidateRect(top, nullptr, TRUE);
  Pump();
  EXPECT_EQ(WindowPixel(top, 30, 30), GetSysColor(COLOR_HIGHLIGHT));
  DestroyWindow(top);
}

TEST(Paint, TheDesktopWindowsDcIsTheScreens) {
  // A null handle and the desktop window's handle must both give the screen's DC, and ReleaseDC
  // must take back the same handle that was passed to GetDC.
  for (HWND h : {HWND(nullptr), GetDesktopWindow()}) {
    HDC dc = GetDC(h);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(ReleaseDC(h, dc), 1);
    dc = GetWindowDC(h);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(ReleaseDC(h, dc), 1);
  }
}

TEST(Paint, RectangleCalls) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bm = CreateCompatibleBitmap(screen, 10, 10);
  HGDIOBJ old = SelectObject(dc, bm);
  ReleaseDC(nullptr, screen);
  // Turns the top left 6x6 pixels into text, one line for each row: '.' is white, '#' black, 'h'
  // the highlight colour and '?' anything else. That covers r, which is 4 wide and 3 high, with a
  // margin around it where stray drawing shows.
  auto picture = [&] {
    std::string s;
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < 6; ++x) {
        const COLORREF c = GetPixel(dc, x, y);
        s += c == RGB(255, 255, 255) ? '.' : c == RGB(0, 0, 0) ? '#' : c == GetSysColor(COLOR_HIGHLIGHT) ? 'h' : '?';
      }
      s += '\n';
    }
    return s;
  };
  auto reset = [&] { PatBlt(dc, 0, 0, 10, 10, WHITENESS); };
  const RECT r{1, 1, 5, 4};
  struct Case {
    const char *name;
    std::function<void()> draw;
    // The focus rectangle inverts the border pixels where x + y is even: (1, 1) and (3, 1) in the
    // first row, (4, 2) on the right side, (1, 3) and (3, 3) in the last. Inverting twice gives
    // back the white ground.
    const char *expect;
  } cases[] = {
      {"FillRect with a system colour", [&] { FillRect(dc, &r, reinterpret_cast<HBRUSH>(COLOR_HIGHLIGHT + 1)); },
       "......\n.hhhh.\n.hhhh.\n.hhhh.\n......\n......\n"},
      {"FrameRect", [&] { FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))); },
       "......\n.####.\n.#..#.\n.####.\n......\n......\n"},
      {"InvertRect", [&] { InvertRect(dc, &r); }, "......\n.####.\n.####.\n.####.\n......\n......\n"},
      {"DrawFocusRect", [&] { DrawFocusRect(dc, &r); }, "......\n.#.#..\n....#.\n.#.#..\n......\n......\n"},
      {"DrawFocusRect twice", [&] { DrawFocusRect(dc, &r); DrawFocusRect(dc, &r); },
       "......\n......\n......\n......\n......\n......\n"},
  };
  for (const Case &c : cases) {
    reset();
    c.draw();
    EXPECT_EQ(picture(), c.expect) << c.name;
  }
  RECT a{0, 0, 10, 10}, b{5, 5, 20, 20}, out;
  EXPECT_TRUE(IntersectRect(&out, &a, &b));
  // The array serves to get a pointer to a temporary RECT, which lives until the whole expression
  // has been evaluated.
  EXPECT_TRUE(EqualRect(&out, std::array<RECT, 1>{RECT{5, 5, 10, 10}}.data()));
  RECT far{30, 30, 40, 40};
  // Rectangles that do not meet give FALSE and also set the output to empty, so the result of the
  // earlier call does not stay in it.
  EXPECT_FALSE(IntersectRect(&out, &a, &far));
  EXPECT_TRUE(IsRectEmpty(&out));
  EXPECT_TRUE(UnionRect(&out, &a, &b));
  EXPECT_EQ(out.right, 20);
  EXPECT_TRUE(PtInRect(&a, POINT{9, 9}));
  EXPECT_FALSE(PtInRect(&a, POINT{10, 9}));
  EXPECT_EQ(FillRect(nullptr, &a, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SelectObject(dc, old);
  DeleteObject(bm);
  DeleteDC(dc);
}

TEST(Paint, SystemColoursMetricsAndParameters) {
  const DWORD before = pl::GdiObjectCount();
  HBRUSH b = GetSysColorBrush(COLOR_BTNFACE);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(GetSysColorBrush(COLOR_BTNFACE), b);
  // DeleteObject reports success for a system brush but leaves it in place, which the GetObjectW
  // call below confirms.
  EXPECT_TRUE(DeleteObject(b));
  LOGBRUSH lb{};
  ASSERT_EQ(GetObjectW(b, sizeof lb, &lb), int(sizeof lb)) << "a system brush is never deleted";
  EXPECT_EQ(lb.lbColor, GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(GetSysColorBrush(99), nullptr);
  EXPECT_EQ(pl::GdiObjectCount(), before) << "system brushes are stock objects";

  // These are the answers of an unchanged desktop; a test that alters a metric through
  // pl::ChangeDesktopSetting gets other values. The unknown index 9999 answers 0.
  struct Metric {
    int index, value;
  } metrics[] = {{SM_CXSCREEN, 1024}, {SM_CYSCREEN, 768}, {SM_CXICON, 32},   {SM_CXSMICON, 16},
                 {SM_CXBORDER, 1},    {SM_CXDLGFRAME, 3}, {SM_CXFRAME, 4},   {SM_CXEDGE, 2},
                 {SM_CYCAPTION, 19},  {SM_CXHSCROLL, 17}, {SM_CMONITORS, 1}, {9999, 0}};
  for (const Metric &m : metrics) EXPECT_EQ(GetSystemMetrics(m.index), m.value) << m.index;

  NONCLIENTMETRICSW ncm{};
  ncm.cbSize = sizeof ncm;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0));
  const LOGFONTW ui = pl::UiLogFont();
  EXPECT_EQ(std::u16string(ncm.lfMessageFont.lfFaceName), std::u16string(ui.lfFaceName));
  EXPECT_EQ(ncm.lfMessageFont.lfHeight, ui.lfHeight);
  EXPECT_EQ(ncm.lfCaptionFont.lfWeight, FW_BOLD);
  // The call checks cbSize against the structure sizes it knows, and 499 is not one of them.
  ncm.cbSize = 499;
  EXPECT_FALSE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, 499, &ncm, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  RECT work{};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_EQ(work.right, 1024);
  DWORD lock = 1;
  // This action takes its value in the pointer argument itself, so nullptr means a timeout of 0.
  // lock starts at 1 to show that the 0 read back came from the call.
  ASSERT_TRUE(SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, nullptr, 0));
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &lock, 0));
  EXPECT_EQ(lock, 0u);
  EXPECT_FALSE(SystemParametersInfoW(SPI_SETNONCLIENTMETRICS, sizeof ncm, &ncm, 0));
}

TEST(Paint, WindowsAndDcsAsPictures) {
  ASSERT_TRUE(PaintClass(u"PaintShot", reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1)));
  HWND h = Make(u"PaintShot", WS_POPUP | WS_BORDER, 0, 0, 30, 20);
  ShowWindow(h, SW_SHOW);
  UpdateWindow(h);
  /* What the test main does for a failed test (found as it finds it). */
  using SaveFn = int (*)(const char *, const char *);
  // Looked up by name at run time, so the function has to be exported under exactly this unmangled
  // name; otherwise dlsym returns null and the test stops here.
  auto save = reinterpret_cast<SaveFn>(dlsym(RTLD_DEFAULT, "pl_SaveWindowShots"));
  ASSERT_NE(save, nullptr);
  const std::string dir = pl::RootPath("shots");
  // Returns how many windows were saved. Exactly one is expected, so a window left alive by an
  // earlier test in the same process would break this.
  EXPECT_EQ(save(dir.c_str(), "Case"), 1);
  char name[64];
  // The file name carries the handle as at least eight hex digits: a handle of 0x1234 would give
  // "/Case-00001234.png".
  snprintf(name, sizeof name, "/Case-%08lx.png", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(h)));
  struct stat st;
  EXPECT_EQ(stat((dir + name).c_str(), &st), 0) << dir + name;
  /* A DC's device area. */
  HDC dc = GetDC(h);
  EXPECT_TRUE(pl::SaveDcPng(dc, dir + "/dc.png"));
  ReleaseDC(h, dc);
  EXPECT_EQ(stat((dir + "/dc.png").c_str(), &st), 0);
  EXPECT_FALSE(pl::SaveDcPng(reinterpret_cast<HDC>(uintptr_t(0x1234)), dir + "/none.png"));
  DestroyWindow(h);
  EXPECT_EQ(save(dir.c_str(), "After"), 0) << "a destroyed window's surface is gone";
}

/* ---- other processes ------------------------------------------------------------- */

/* A window of class args[0], painted red, titled "Painted" once it is,
 * until WM_QUIT. */
PL_CHILD_MAIN(painter) {
  // Widens byte by byte, which is right for ASCII class names only.
  std::u16string cls(args[0].begin(), args[0].end());
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = cls.c_str();
  // The exit codes 2 and 3 tell a failed registration from a failed window creation in the
  // parent's test output.
  if (!RegisterClassW(&wc)) return 2;
  HWND h = CreateWindowExW(0, cls.c_str(), u"Painting", WS_POPUP | WS_VISIBLE, 0, 0, 30, 20, nullptr, nullptr,
                           nullptr, nullptr);
  if (!h) return 3;
  HDC dc = GetDC(h);
  HBRUSH b = CreateSolidBrush(kRed);
  RECT r{0, 0, 30, 20};
  FillRect(dc, &r, b);
  ReleaseDC(h, dc);
  // The new title is the signal WaitForTitle polls for. It must come after the fill and ReleaseDC,
  // or the parent could look at the window before it is painted.
  SetWindowTextW(h, u"Painted");
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
  return 0;
}

/* Saves window args[0] of process args[1] into args[2]; prints the error. */
PL_CHILD_MAIN(reader) {
  HWND h = reinterpret_cast<HWND>(uintptr_t(std::stoul(args[0])));
  const bool ok = pl::SaveWindowPng(h, DWORD(std::stoul(args[1])), args[2]);
  // Prints "1 0" for success or "0 5" for a refusal, 5 being ERROR_ACCESS_DENIED. The exit code is
  // 0 either way, so the caller has to compare this line.
  printf("%d %lu\n", ok ? 1 : 0, ok ? 0ul : static_cast<unsigned long>(GetLastError()));
  return 0;
}

// Polls up to 1000 times with 10 ms between tries, about ten seconds in all, and returns null if
// the window has not appeared by then.
HWND WaitForTitle(const char16_t *cls, const char16_t *title) {
  for (int i = 0; i < 1000; ++i) {
    if (HWND h = FindWindowW(cls, title)) return h;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return nullptr;
}

TEST(Paint, AnotherProgramsWindowIsNeverReadThroughADc) {
  // Started without waiting, because the painter runs until it gets WM_QUIT; the test must post
  // that and then collect the child with WaitChild.
  auto child = pl::test::RunChild("painter", {"OtherPainter"}, {.wait = false});
  HWND h = WaitForTitle(u"OtherPainter", u"Painted");
  ASSERT_NE(h, nullptr);
  /* No DC of this process reaches it: not its window DC ... */
  SetLastError(0);
  EXPECT_EQ(GetDC(h), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(GetWindowDC(h), nullptr);
  /* ... nor the screen, which shows the desktop alone. */
  HDC screen = GetDC(nullptr);
  ASSERT_NE(screen, nullptr);
  // The other program's window covers (0, 0)-(30, 20), so (5, 5) would be red if its pixels
  // reached the screen DC.
  EXPECT_EQ(GetPixel(screen, 5, 5), GetSysColor(COLOR_BACKGROUND));
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
  /* Its owner's user (here, this one) may save it as a picture. */
  const std::string png = pl::RootPath("other.png");
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  EXPECT_TRUE(pl::SaveWindowPng(h, pid, png)) << GetLastError();
  struct stat st;
  EXPECT_EQ(stat(png.c_str(), &st), 0);
  // WM_QUIT goes to the thread that owns the window. It ends the child's GetMessageW loop, and the
  // child then returns 0.
  PostThreadMessageW(GetWindowThreadProcessId(h, nullptr), WM_QUIT, 0, 0);
  auto r = pl::test::WaitChild(child, 30);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  /* Its surface went with it. */
  EXPECT_FALSE(pl::SaveWindowPng(h, pid, png));
}

TEST(Paint, OnlyTheOwnersUserAndAdministratorsReadASurface) {
  if (!pl::test::CanRunUnprivileged()) GTEST_SKIP() << "needs root to start an unprivileged child";
  struct Case {
    const char *name;
    bool painterUnprivileged, readerUnprivileged;
    const char *expect; /* the reader's "ok error" */
  } cases[] = {
      {"same user", false, false, "1 0"},
      {"administrator reads another user's window", true, false, "1 0"},
      {"another user is refused", false, true, "0 5"},
  };
  /* This process's own window makes the machine's surface folder. */
  ASSERT_TRUE(PaintClass(u"OwnerFirst", nullptr));
  // Stays alive until all cases are done, so the surface folder belongs to this process's user and
  // not to whichever painter comes first.
  HWND mine = Make(u"OwnerFirst", WS_POPUP, 0, 0, 4, 4);
  Fill(mine, RECT{0, 0, 4, 4}, kBlue);
  for (const Case &c : cases) {
    // Gives each case its own class name, such as OwnerUr for an unprivileged painter with a
    // privileged reader, so WaitForTitle cannot match another case's window.
    const std::string cls = std::string("Owner") + (c.painterUnprivileged ? "U" : "R") + (c.readerUnprivileged ? "u" : "r");
    auto painter = pl::test::RunChild("painter", {cls}, {.unprivileged = c.painterUnprivileged, .wait = false});
    const std::u16string wcls(cls.begin(), cls.end());
    HWND h = WaitForTitle(wcls.c_str(), u"Painted");
    ASSERT_NE(h, nullptr) << c.name;
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    const std::string out = pl::RootPath("drives/c/Windows/Temp/" + cls + ".png");
    // Opens the folder for writing to every user, with the sticky bit set. An unprivileged reader
    // could therefore write its picture, and its error 5 comes from reading the surface, not from
    // creating the file.
    chmod(pl::RootPath("drives/c/Windows/Temp").c_str(), 01777);
    auto r = pl::test::RunChild("reader", {std::to_string(uintptr_t(h)), std::to_string(pid), out},
                                {.unprivileged = c.readerUnprivileged});
    // Only the first line is compared, so further output from the child does not matter; it is
    // still shown when the check fails.
    EXPECT_EQ(r.output.substr(0, r.output.find('\n')), c.expect) << c.name << ": " << r.output;
    PostThreadMessageW(GetWindowThreadProcessId(h, nullptr), WM_QUIT, 0, 0);
    EXPECT_EQ(pl::test::WaitChild(painter, 30).exitCode, 0) << c.name;
  }
  DestroyWindow(mine);
}

}  // namespace
