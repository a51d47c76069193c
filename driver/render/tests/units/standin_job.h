// A job's PDEV on the sample printer with the back-end stand-in bound
// (direct mode, a RAW spooler job under it): the fixture of tests that
// write or draw into an open page and read back what the spool file and
// the stand-in's journal got.
#ifndef PDRV_RENDER_TESTS_STANDIN_JOB_H
#define PDRV_RENDER_TESTS_STANDIN_JOB_H

#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../backend_options.h"
#include "backend.h"
#include "defaults.h"
#include "dmalink.h"
#include "job.h"
#include "kernel32.h"
#include "pdev.h"
#include "qvraster.h"
#include "render_ctx.h"
#include "sample_printer.h"
#include "settings_blocks.h"
#include "util.h"
#include "winspool.h"
#include "../spool_capture.h"

class StandInJob : public ::testing::Test {
 protected:
  void SetUp() override {
    printer_ = std::make_unique<qvtest::SamplePrinter>();
    ASSERT_TRUE(printer_->ok()) << printer_->error();
    const std::u16string dll = qvtest::VersionFolder() + u"\\pdrvgr.dll";
    HMODULE self = LoadLibraryExW(dll.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(self, nullptr);
    pdrv::util_SetModuleHandle(self);
    ASSERT_TRUE(pdrv::dmalink_Load(self));
    std::vector<BYTE> dm(pdrv::kDevmodeWithTrailerSize, 0), printerData(pdrv::kPrinterDataBlockSize, 0);
    pdrv::DriverContext *c = pdrv::dctx_Open(printer_->handle());
    ASSERT_NE(c, nullptr);
    ASSERT_NE(pdrv::devm_BuildDefaults(c, reinterpret_cast<DEVMODEW *>(dm.data()), printerData.data(), u"QV Sample"),
              0);
    pdrv::dctx_Close(c);
    auto *d = reinterpret_cast<DEVMODEW *>(dm.data());
    d->dmDriverExtra = WORD(pdrv::kDevmodeWithTrailerSize - pdrv::kPublicDevmodeSize);
    d->dmScale = 100;
    d->dmPrintQuality = 600;
    const WORD trailer = 24;
    memcpy(dm.data() + pdrv::kDevmodeTrailerOffset, &trailer, 2);
    dm_ = dm;
    pdev_ = Enable();
    ASSERT_NE(pdev_, nullptr);
    ASSERT_TRUE(SetPrinterW(printer_->handle(), 0, nullptr, PRINTER_CONTROL_PAUSE));
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"Stand-in job"), nullptr, const_cast<LPWSTR>(u"RAW")};
    ASSERT_NE(StartDocPrinterW(printer_->handle(), 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
    channel_.mode = pdrv::kChannelDirect;
    channel_.printer = printer_->handle();
    pdev_->channel = &channel_;
  }
  /* A PDEV of the fixture's DEVMODE. */
  pdrv::RenderPdev *Enable() {
    GDIINFO g{};
    DEVINFO di{};
    return pdrv::pdev_Enable(reinterpret_cast<DEVMODEW *>(dm_.data()), 0, nullptr, sizeof g,
                             reinterpret_cast<ULONG *>(&g), sizeof di, &di, reinterpret_cast<HDEV>(this),
                             printer_->handle());
  }
  void TearDown() override {
    if (pdev_) {
      pdrv::be_Close(&channel_);
      if (pdev_->renderContext) pdrv::rc_Destroy(pdev_->renderContext);
      pdev_->renderContext = nullptr;
      pdev_->channel = nullptr;
      pdrv::pdev_Disable(pdev_);
    }
    pdrv::dmalink_Release();
  }
  /* The stand-in's data file (its options). */
  static void Options(const std::string &text) {
    ASSERT_TRUE(qvtest::WriteBackEndOptions(text));
  }
  /* One colour page of w x h pixels with `draw` run while it is open
   * (job flags of an open page, a render context); the decoded stream. */
  qvraster::Stream Page(FLOAT w, FLOAT h, const std::function<void()> &draw) {
    qvraster::Stream stream;
    EXPECT_EQ(pdrv::be_Open(pdev_), 0);
    pdrv::BackEndState *s = channel_.backEnd;
    if (!s) return stream;
    s->page.size = sizeof s->page, s->page.width = w, s->page.length = h;
    s->pageExtra.size = sizeof s->pageExtra, s->pageExtra.colourKind = kKrPageColour;
    EXPECT_EQ(pdrv::be_StartPage(&channel_), 0);
    pdev_->jobFlags |= pdrv::kJobOpen | pdrv::kJobOutputStarted | pdrv::kJobSheetOpen | pdrv::kJobPageOpen;
    pdev_->renderContext = pdrv::rc_Create(pdev_, 1);
    EXPECT_NE(pdev_->renderContext, nullptr);
    draw();
    EXPECT_EQ(pdrv::be_ShowPage(&channel_), 0);
    EXPECT_EQ(pdrv::be_Close(&channel_), 0);
    EndDocPrinter(printer_->handle());
    std::string error;
    EXPECT_TRUE(qvraster::Decode(qvtest::FirstSpoolFile(), &stream, &error)) << error;
    return stream;
  }
  /* The job data runs before the first page, joined. */
  static std::string Before(const qvraster::Stream &s) {
    std::string all;
    for (size_t i = 0; i < s.data.size() && (s.dataBefore.empty() || i < s.dataBefore[0]); ++i) all += s.data[i];
    return all;
  }
  /* The journal's lines that start with `call`. */
  static std::vector<std::string> Journal(const std::u16string &path, const std::string &call) {
    std::string host;
    for (char16_t c : path) host += char(c);
    std::vector<std::string> lines;
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return lines;
    std::string text;
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got) text.append(buf, got);
    CloseHandle(f);
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      if (line.rfind(call, 0) == 0) lines.push_back(line);
    return lines;
  }

  std::unique_ptr<qvtest::SamplePrinter> printer_;
  pdrv::RenderPdev *pdev_ = nullptr;
  pdrv::OutputChannel channel_;
  std::vector<BYTE> dm_;
};

#endif /* PDRV_RENDER_TESTS_STANDIN_JOB_H */
