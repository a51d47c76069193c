/*
 * docevent_fixture.h - the document events' tests: the sample driver with
 * pdrvui_rec (pdrvui with the stamp drawing recorded) as its
 * configuration file and the test rendering module (tstgr) in the driver
 * file's place, taking only the driver's own DEVMODE; a printer of it; the
 * test driver's script; and what the rendering side recorded (its record
 * lines and every escape with its input).
 */
#ifndef ENTRY_TESTS_DOCEVENT_FIXTURE_H
#define ENTRY_TESTS_DOCEVENT_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pl/msgbox.h"
#include "pl/root.h"
#include "sample_printer.h"
#include "windows.h"
#include "winspool.h"

namespace doctest {

/* One escape as the rendering side received it. */
struct Escape {
  DWORD code;        /* the escape            */
  std::string input; /* its input's bytes     */
};

inline std::string ReadRoot(const std::string &rel) {
  std::ifstream in(pl::RootPath(rel), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::vector<std::string> Lines(const std::string &rel) {
  std::vector<std::string> out;
  std::istringstream in(ReadRoot(rel));
  for (std::string l; std::getline(in, l);)
    out.push_back(l);
  return out;
}

/* Every escape of C:\tstdrv.esc in order. */
inline std::vector<Escape> Escapes() {
  const std::string b = ReadRoot("drives/c/tstdrv.esc");
  std::vector<Escape> out;
  for (size_t at = 0; at + 8 <= b.size();) {
    DWORD head[2];
    std::memcpy(head, b.data() + at, 8);
    at += 8;
    if (at + head[1] > b.size())
      break;
    out.push_back(Escape{head[0], b.substr(at, head[1])});
    at += head[1];
  }
  return out;
}

inline std::vector<DWORD> Codes(const std::vector<Escape> &e) {
  std::vector<DWORD> out;
  for (const Escape &x : e)
    out.push_back(x.code);
  return out;
}

/* Sets a number or bytes of the test driver's script. */
inline void Script(const std::u16string &name, DWORD value) {
  HKEY k;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\PlatformLayer\\TestDriver", 0, nullptr, 0, KEY_WRITE,
                            nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(k, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), 4);
  RegCloseKey(k);
}
inline void ScriptBytes(const std::u16string &name, const std::string &bytes) {
  HKEY k;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\PlatformLayer\\TestDriver", 0, nullptr, 0, KEY_WRITE,
                            nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(k, name.c_str(), 0, REG_BINARY, reinterpret_cast<const BYTE *>(bytes.data()), DWORD(bytes.size()));
  RegCloseKey(k);
}

/* A window of the tests' own class (registered once per process). */
inline LRESULT CALLBACK TestWindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return DefWindowProcW(w, m, wp, lp);
}
inline HWND MakeTestWindow(const char16_t *title, HWND parent = nullptr) {
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &TestWindowProc;
    wc.lpszClassName = u"EntryTestWindow";
    return RegisterClassW(&wc) != 0;
  }();
  (void)registered;
  return CreateWindowExW(0, u"EntryTestWindow", title, parent ? WS_CHILD : WS_POPUP, 0, 0, 10, 10, parent, nullptr,
                         nullptr, nullptr);
}

inline void ClearRecords() {
  std::error_code ec;
  for (const char *f : {"drives/c/tstdrv.log", "drives/c/tstdrv.esc", "drives/c/uistamp.log", "drives/c/uiprompt.log",
                        "qvhelper.log"})
    std::filesystem::remove(pl::RootPath(f), ec);
}

class DocEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    Script(u"RequireTrailer", 1);
    const qvtest::DriverOverride rec{u"pdrvui.dll", qvtest::BinFolder() + "/pdrvui_rec.so"};
    const qvtest::DriverOverride gr{qvsample::kDriverFileName, qvtest::BinFolder() + "/testmods/tstgr.so"};
    /* the resource file of the interface language the test asks for */
    const qvtest::DriverOverride res{u"pdrvres.vrs", qvtest::BinFolder() + "/" + resources_};
    std::string error;
    ASSERT_TRUE(qvtest::InstallSampleDriver(&error, {rec, gr, res})) << error;
    printer_ = qvtest::AddSamplePrinter(name_);
    ASSERT_NE(printer_, nullptr) << GetLastError();
    pl::SetMessageBoxHook([this](HWND, const WCHAR *text, const WCHAR *caption, UINT style) {
      boxes_.push_back({text, caption, style});
      return boxAnswer_;
    });
  }
  void TearDown() override {
    pl::SetMessageBoxHook(nullptr);
    if (printer_)
      ClosePrinter(printer_);
  }
  HDC Open(const DEVMODEW *dm = nullptr) { return CreateDCW(u"WINSPOOL", name_.c_str(), nullptr, dm); }
  /* A DOCUMENTPROPERTYHEADER of the printer with output `out` (1576
   * bytes) and mode `fMode`. */
  DOCUMENTPROPERTYHEADER Header(std::vector<BYTE> *out, DWORD fMode) {
    DOCUMENTPROPERTYHEADER h{};
    h.cbSize = sizeof h;
    h.hPrinter = printer_;
    h.pszPrinterName = name_.data();
    h.pdmOut = reinterpret_cast<DEVMODEW *>(out->data());
    h.cbOut = 1576;
    h.fMode = fMode;
    return h;
  }
  /* One document of `pages` pages; true when every call succeeded. */
  static bool PrintPages(HDC dc, int pages, const WCHAR *name = u"Report") {
    DOCINFOW di{sizeof di, name, nullptr, nullptr, 0};
    if (StartDocW(dc, &di) <= 0)
      return false;
    for (int i = 0; i < pages; ++i) {
      if (StartPage(dc) <= 0)
        return false;
      Rectangle(dc, 10, 10, 200, 100);
      if (EndPage(dc) <= 0)
        return false;
    }
    return EndDoc(dc) > 0;
  }

  struct Box {
    std::u16string text, caption;
    UINT style;
  };
  std::string resources_ = "pdrvres.so"; /* built file of pdrvres.vrs */
  std::u16string name_ = u"QV Sample";
  HANDLE printer_ = nullptr;
  std::vector<Box> boxes_;
  int boxAnswer_ = IDOK;
};

}  // namespace doctest

#endif /* ENTRY_TESTS_DOCEVENT_FIXTURE_H */
