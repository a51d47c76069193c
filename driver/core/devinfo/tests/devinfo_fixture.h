// Test fixture of the device information: a builder model in the stand-in
// driver folder with the device-communication library's two builds beside
// it, a dialog window whose DWLP_USER holds a page record (session and
// working settings), and the stand-in's fixture and call log.
#ifndef DRVCORE_DEVINFO_FIXTURE_H
#define DRVCORE_DEVINFO_FIXTURE_H

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dddbuild.h"
#include "dialog_window.h"
#include "ddd_query.h"
#include "devinfo.h"
#include "driver_context.h"
#include "fixture.h"
#include "item_access.h"
#include "item_table.h"
#include "pl/le.h"
#include "settings_blocks.h"
#include "ui_services.h"
#include "user32.h"

namespace devtest {

using dddb::NodeBody;
using dddb::Value;

constexpr uint32_t kFormat = 0x1600;

/* Feature bits 0xFFFF00nn of words 1 and 2 (header entry 39). */
inline std::vector<uint32_t> FeatureWords(std::initializer_list<uint32_t> codes) {
  std::vector<uint32_t> w = {0, 0};
  for (uint32_t c : codes) w[(c & 0xFFFF) / 32 - 1] |= 1u << ((c & 0xFFFF) % 32);
  return w;
}

/* A model naming the two library builds (6 and 24), strings 7, 8, 37. */
inline dddb::Model DeviceModel(std::initializer_list<uint32_t> features = {}) {
  dddb::Model m;
  m.modelName = "Device Model";
  m.format = kFormat;
  m.Num(2, 600);
  m.Num(26, 0);
  m.Nums(39, FeatureWords(features));
  m.Texts(36, {"qvdevcom.dll", "QVMODEL", "NET", "", "", "", "", "", "", "", "", "", "", "", "", "", "qvdevcom2.dll"});
  m.Text(37, "QV-NET-2");
  return m;
}

class DeviceTest : public DriverDirTest {
 public:
  void SetUp() override {
    DriverDirTest::SetUp();
    namespace fs = std::filesystem;
    for (const auto &[from, to] : {std::pair<const char *, const char *>{DRVCORE_QVDEVCOM_BUILT, "qvdevcom.so"},
                                   {DRVCORE_QVDEVCOM2_BUILT, "qvdevcom2.so"}})
      fs::copy_file(from, pl::RootPath(std::string("drives/c/Drivers/") + to), fs::copy_options::overwrite_existing);
    pdrv::devq_ResetBinderForTest();
    settings_.assign(pdrv::kSettingsBlockSize, 0);
    printerData_.assign(pdrv::kPrinterDataBlockSize, 0);
    document_.session = &session_;
    document_.working.settings = settings_.data();
    document_.working.printerData = printerData_.data();
    window_ = MakeDialogWindow(&document_);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    if (window_) DestroyWindow(window_);
    if (context_) pdrv::dctx_Close(context_);
    pdrv::devq_ResetBinderForTest();
    DriverDirTest::TearDown();
  }
  /* Writes `m` as C:\Drivers\D.DDD, opens its context and gives the
   * session its feature words. */
  void Open(const dddb::Model &m) {
    if (context_) pdrv::dctx_Close(context_);
    dddb::Built b = dddb::Build(m);
    ASSERT_EQ(b.error, "");
    WriteRootFile("drives/c/Drivers/D.DDD", std::string(b.primary.begin(), b.primary.end()));
    context_ = pdrv::dctx_OpenFile(u"C:\\Drivers\\D.DDD", nullptr);
    ASSERT_NE(context_, nullptr);
    session_.context = context_;
    pdrv::ddd_GetFeatureWords(&context_->primary, session_.features);
  }
  void Answers(const std::string &lines) { WriteRootFile("drives/c/qvdevcom/answers.ini", "[answers]\n" + lines); }
  std::string Calls() { return ReadRootFile("drives/c/qvdevcom/calls.log"); }
  void SetText(WORD ddmid, const std::u16string &t) {
    const WCHAR *p = t.c_str();
    ASSERT_EQ(pdrv::ddm_SetItem(ddmid, reinterpret_cast<DEVMODEW *>(settings_.data()), printerData_.data(), 6,
                                INT32((t.size() + 1) * 2), &p),
              0u);
  }
  void Set(WORD ddmid, uint32_t v) {
    WORD stored = 0, iface = 0;
    pdrv::ddm_FindItem(ddmid, &stored, &iface, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    const WORD t = iface ? iface : stored;
    BYTE buf[4];
    pl_put32(buf, v);
    const INT32 size = (t == 2 || t == 3) ? 2 : (t == 8 ? 1 : 4);
    ASSERT_EQ(pdrv::ddm_SetItem(ddmid, reinterpret_cast<DEVMODEW *>(settings_.data()), printerData_.data(), t, size,
                                buf),
              0u);
  }
  /* A device session of `mode` over the model's parameters. */
  HANDLE Session(WORD mode, const char *address = nullptr) {
    pdrv::DeviceQueryParams *p = pdrv::devq_BuildDeviceParams(window_, context_, u"IP_192.0.2.7", u"QV Office",
                                                              u"QV Office");
    if (!p) return nullptr;
    HANDLE s = pdrv::devq_OpenDeviceSession(window_, p, mode, address);
    pdrv::devq_FreeDeviceParams(p);
    return s;
  }

  HWND window_ = nullptr;
  pdrv::UiSession session_{};
  pdrv::UiDocument document_{};
  pdrv::DriverContext *context_ = nullptr;
  std::vector<BYTE> settings_, printerData_;
};

}  // namespace devtest

#endif /* DRVCORE_DEVINFO_FIXTURE_H */
