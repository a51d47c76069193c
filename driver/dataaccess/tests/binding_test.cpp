// The built library bound as the rendering library binds it: loaded from
// a driver folder of the machine root by name, both core exports looked
// up, a text read turned into a pointer inside the caller's block, a
// write, unloading and a second load; and calls from several threads.
#include "fixture.h"

#include <filesystem>
#include <thread>

#include "kernel32.h"
#include "pl/path.h"

namespace {

using Binding = DmaFixture;

/* Copies the built library into a driver folder of the fresh root, as
 * the installer puts it there; answers its Windows path. */
std::u16string InstallLibrary() {
  const std::u16string dir = sizeof(void *) == 4 ? u"C:\\Windows\\System32\\spool\\drivers\\W32X86\\3"
                                                 : u"C:\\Windows\\System32\\spool\\drivers\\x64\\3";
  std::string host;
  DWORD err = 0;
  EXPECT_TRUE(pl::WindowsToHost(dir, &host, &err));
  std::filesystem::create_directories(host);
  std::filesystem::copy_file(PDRV_DM_BUILT, std::filesystem::path(host) / std::filesystem::path(PDRV_DM_BUILT).filename(),
                             std::filesystem::copy_options::overwrite_existing);
  return dir + u"\\" + PDRV_DM_FILE;
}

/* A looked-up export as its own pointer type. */
template <class Fn>
Fn As(FARPROC p) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)(void)>(p));
}

TEST_F(Binding, LoadLookUpReadWriteFreeReload) {
  const std::u16string path = InstallLibrary();
  for (int round = 0; round < 2; ++round) {
    HMODULE m = LoadLibraryW(path.c_str());
    ASSERT_NE(m, nullptr) << GetLastError();
    auto get = As<PFN_dma_GetValue>(GetProcAddress(m, "dma_GetValue"));
    auto set = As<PFN_dma_SetValue>(GetProcAddress(m, "dma_SetValue"));
    ASSERT_NE(get, nullptr);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(GetProcAddress(m, "ddm_FindItem"), nullptr); /* the core stays inside */
    const WCHAR *text = u"Stamp";
    ASSERT_EQ(set(297, ctx.settings, ctx.printerData, 6, 12, &text), 0u);
    WORD type = 0, location = 9;
    INT32 size = 0;
    BYTE value[8] = {};
    ASSERT_EQ(get(297, ctx.settings, ctx.printerData, &type, &size, value, &location), 0u);
    EXPECT_EQ(type, 6);
    EXPECT_EQ(size, 12);
    ULONG_PTR offset = 0;
    memcpy(&offset, value, sizeof offset);
    const BYTE *p = reinterpret_cast<const BYTE *>(ctx.settings) + offset;
    EXPECT_EQ(location, 0);
    EXPECT_EQ(p, ItemAddress(297));
    EXPECT_EQ(WideItem(297), u"Stamp");
    EXPECT_EQ(get(9999, ctx.settings, ctx.printerData, &type, &size, value, &location), 1u);
    auto setText = As<PFN_DMA_SetStringData>(GetProcAddress(m, "DMA_SetStringData"));
    ASSERT_NE(setText, nullptr);
    EXPECT_EQ(setText(nullptr, kIdStampName, "x", 1), DMA_E_FAILED);
    EXPECT_TRUE(FreeLibrary(m));
  }
}

TEST_F(Binding, ThreadsWithTheirOwnBlocksAgree) {
  auto work = [](int seed, std::string *result) {
    std::vector<BYTE> s(pdrv::kSettingsBlockSize, 0), pd(pdrv::kPrinterDataBlockSize, 0);
    DmaContext c{};
    c.settings = reinterpret_cast<DEVMODEW *>(s.data());
    c.printerData = pd.data();
    for (int i = 0; i < 2000; ++i) {
      const std::string t = "text" + std::to_string((seed + i) % 97);
      if (DMA_SetStringData(&c, kIdStampName, t.c_str(), 0) != DMA_OK ||
          DMA_SetStringData(&c, 0x9001, t.c_str(), 0) != DMA_OK || DMA_SetValue(&c, kIdByte300, i) != DMA_OK) {
        *result = "failed";
        return;
      }
    }
    char buf[64];
    DWORD size = sizeof buf;
    DMA_GetStringData(&c, kIdStampName, buf, &size);
    DWORD v = 0;
    DMA_GetValue(&c, kIdByte300, &v);
    *result = std::string(buf) + "/" + std::to_string(v) + "/" +
              std::string(reinterpret_cast<char *>(pd.data() + 3052), 32);
  };
  std::string alone;
  work(5, &alone);
  std::vector<std::string> results(4);
  std::vector<std::thread> threads;
  for (auto &r : results) threads.emplace_back(work, 5, &r);
  for (auto &t : threads) t.join();
  for (const auto &r : results) EXPECT_EQ(r, alone);
}

}  // namespace
