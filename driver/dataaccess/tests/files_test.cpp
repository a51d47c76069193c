// Document files: the transfer file written and read in the user's temp
// folder, its malformed and short forms, the one-time file, refused
// paths, and the files of the driver core's own reader and writer.
#include "fixture.h"

#include <filesystem>

#include "kernel32.h"
#include "pl/le.h"
#include "pl/path.h"
#include "transfer.h"

namespace {

struct Files : DmaFixture {
  std::u16string temp;
  void SetUp() override {
    DmaFixture::SetUp();
    WCHAR t[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, t);
    ASSERT_GT(n, 0u);
    temp.assign(t, n);
    CreateDirectoryW(temp.c_str(), nullptr);
  }
  std::u16string In(const std::u16string &name) { return temp + name; }
  void SetPath(WORD ddmid, const std::u16string &path) {
    const WCHAR *p = path.c_str();
    ASSERT_EQ(pdrv::dma_SetValue(ddmid, ctx.settings, ctx.printerData, pdrv::kTypeText, INT32(2 * path.size() + 2),
                                 &p),
              pdrv::kItemOk);
  }
  std::vector<BYTE> Read(const std::u16string &path) {
    BYTE *data = nullptr;
    DWORD size = 0;
    if (pdrv::store_ReadWholeFile(path.c_str(), &data, &size) != pdrv::kReadDone) return {};
    std::vector<BYTE> v(data, data + size);
    GlobalFree(data);
    return v;
  }
  void Write(const std::u16string &path, const std::vector<BYTE> &bytes) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    ASSERT_TRUE(bytes.empty() || WriteFile(h, bytes.data(), DWORD(bytes.size()), &done, nullptr));
    CloseHandle(h);
  }
  bool Exists(const std::u16string &path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
  std::string Host(const std::u16string &path) {
    std::string h;
    DWORD err = 0;
    EXPECT_TRUE(pl::WindowsToHost(path, &h, &err));
    return h;
  }
};

/* Section bytes: NDEV001 (version, data), TMBINFO (data), fax list. */
std::vector<BYTE> Dev(DWORD version, DWORD length, DWORD dataBytes) {
  std::vector<BYTE> v(24 + dataBytes, 0x11);
  pdrv::rec_PutTag(v.data(), pdrv::kDevTag);
  pl_put32(v.data() + 16, version);
  pl_put32(v.data() + 20, length);
  return v;
}
std::vector<BYTE> Tmb(DWORD length, DWORD dataBytes) {
  std::vector<BYTE> v(20 + dataBytes, 0x22);
  pdrv::rec_PutTag(v.data(), pdrv::kTmbTag);
  pl_put32(v.data() + 16, length);
  return v;
}
std::vector<BYTE> Fax(WORD count, DWORD entries) {
  std::vector<BYTE> v(1442 + 742 * entries, 0x33);
  pdrv::rec_PutTag(v.data(), pdrv::kFaxTag);
  pl_put16(v.data() + 16, count);
  return v;
}
std::vector<BYTE> Cat(std::initializer_list<std::vector<BYTE>> parts) {
  std::vector<BYTE> out;
  for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(Files, ExtractThenReplace) {
  const std::u16string path = In(u"job.dat");
  SetPath(374, path);
  std::vector<BYTE> dev = Dev(21048, 3976, 3976), tmb = Tmb(5, 5), fax = Fax(1, 1);
  DocPropBuffers out{{{dev.data(), DWORD(dev.size())}, {tmb.data(), DWORD(tmb.size())}, {fax.data(), DWORD(fax.size())}, {}}};
  ASSERT_EQ(DMA_ExtractDocProp(&ctx, out), DMA_OK);
  EXPECT_EQ(Read(path), Cat({dev, tmb, fax})); /* the pairs in order */
  std::vector<BYTE> a(4000), b(100), c(3000);
  DocPropBuffers in{{{a.data(), 1}, {b.data(), 1}, {nullptr, 0}, {}}};
  ASSERT_EQ(DMA_ReplaceDocProp(&ctx, &in), DMA_E_MORE_DATA);
  EXPECT_EQ(in.pairs[0].size, dev.size());
  EXPECT_EQ(in.pairs[1].size, tmb.size());
  EXPECT_EQ(in.pairs[2].size, fax.size());
  in = DocPropBuffers{{{a.data(), 4000}, {b.data(), 100}, {c.data(), 3000}, {}}};
  ASSERT_EQ(DMA_ReplaceDocProp(&ctx, &in), DMA_OK);
  EXPECT_EQ(std::vector<BYTE>(a.begin(), a.begin() + dev.size()), dev);
  EXPECT_EQ(std::vector<BYTE>(c.begin(), c.begin() + fax.size()), fax);
  EXPECT_EQ(in.pairs[0].size, 4000u); /* counts stay as set */
  /* the driver core's reader takes this file */
  std::vector<BYTE> ext(3976);
  BYTE *list = nullptr, *tmbData = nullptr;
  DWORD tmbLen = 0;
  ASSERT_TRUE(pdrv::store_ReadTransferFile(path.c_str(), &list, ext.data(), &tmbData, &tmbLen));
  EXPECT_EQ(tmbLen, 5u);
  ASSERT_NE(list, nullptr);
  GlobalFree(list);
  GlobalFree(tmbData);
  /* an empty path writes nothing and succeeds */
  SetPath(374, u"");
  EXPECT_EQ(DMA_ExtractDocProp(&ctx, out), DMA_OK);
}

TEST_F(Files, FilesOfTheCoreWriterReadHere) {
  const std::u16string path = In(u"core.dat");
  Write(path, {});
  std::vector<BYTE> ext(3976, 0x44), tmb(7, 0x55), fax = Fax(0, 0);
  ASSERT_TRUE(pdrv::store_WriteTransferFile(path.c_str(), fax.data(), WORD(fax.size()), ext.data(), 3976, tmb.data(), 7));
  SetPath(374, path);
  std::vector<BYTE> a(4000), b(100), c(1442);
  DocPropBuffers in{{{a.data(), 4000}, {b.data(), 100}, {c.data(), 1442}, {}}};
  ASSERT_EQ(DMA_ReplaceDocProp(&ctx, &in), DMA_OK);
  EXPECT_EQ(pl_get32(a.data() + 20), 3976u);
  EXPECT_EQ(b[20], 0x55);
  EXPECT_TRUE(pdrv::rec_TagEquals(c.data(), pdrv::kFaxTag));
}

TEST_F(Files, MalformedAndShortFiles) {
  const std::u16string path = In(u"bad.dat");
  SetPath(374, path);
  struct Case {
    const char *what;
    std::vector<BYTE> file;
    int want;
    DWORD dev = 0, tmb = 0, fax = 0; /* counts after -5 */
  } cases[] = {
      {"10 bytes", std::vector<BYTE>(10, 0), DMA_E_MORE_DATA, 0, 0, 0},
      {"version 21047", Cat({Dev(21047, 0, 0), Tmb(0, 0)}), DMA_E_TF_FORMAT},
      {"wrong tag", Cat({Tmb(0, 0), Tmb(0, 0)}), DMA_E_TF_FORMAT},
      {"NDEV001 beyond the file", Dev(21048, 100, 10), DMA_E_TF_FORMAT},
      {"huge NDEV001 length", Dev(21048, 0xFFFFFFF0u, 10), DMA_E_TF_FORMAT},
      {"TMBINFO beyond the file", Cat({Dev(21048, 0, 0), Tmb(50, 1)}), DMA_E_TF_FORMAT},
      {"wrong TMBINFO tag", Cat({Dev(21048, 0, 0), Dev(21048, 0, 0)}), DMA_E_TF_FORMAT},
      {"fax list short of its count", Cat({Dev(21048, 0, 0), Tmb(0, 0), Fax(2, 1)}), DMA_E_TF_FORMAT},
      {"wrong fax tag", Cat({Dev(21048, 0, 0), Tmb(0, 0), std::vector<BYTE>(1442, 1)}), DMA_E_TF_FORMAT},
      {"NDEV001 only", Dev(21048, 8, 8), DMA_E_MORE_DATA, 32, 0, 0},
      {"TMBINFO only (20-23 bytes)", Tmb(2, 2), DMA_E_MORE_DATA, 0, 22, 0},
  };
  for (const Case &c : cases) {
    Write(path, c.file);
    DocPropBuffers in{};
    EXPECT_EQ(DMA_ReplaceDocProp(&ctx, &in), c.want) << c.what;
    if (c.want == DMA_E_MORE_DATA) {
      EXPECT_EQ(in.pairs[0].size, c.dev) << c.what;
      EXPECT_EQ(in.pairs[1].size, c.tmb) << c.what;
      EXPECT_EQ(in.pairs[2].size, c.fax) << c.what;
    }
  }
  /* the NDEV001-only file reads once pair 2 has a pointer; stray bytes after a fax list are ignored */
  Write(path, Dev(21048, 8, 8));
  std::vector<BYTE> a(64, 0), b(1, 0x77);
  DocPropBuffers in{{{a.data(), 64}, {b.data(), 0}, {}, {}}};
  ASSERT_EQ(DMA_ReplaceDocProp(&ctx, &in), DMA_OK);
  EXPECT_EQ(b[0], 0x77);
  Write(path, Cat({Dev(21048, 0, 0), Tmb(0, 0), Fax(0, 0), {9}}));
  std::vector<BYTE> c(1442);
  b.assign(20, 0); /* the pair's buffer holds the 20 bytes it claims */
  in = DocPropBuffers{{{a.data(), 64}, {b.data(), 20}, {c.data(), 1442}, {}}};
  EXPECT_EQ(DMA_ReplaceDocProp(&ctx, &in), DMA_OK);
  DeleteFileW(path.c_str());
  EXPECT_EQ(DMA_ReplaceDocProp(&ctx, &in), DMA_E_TF_OPEN);
  EXPECT_EQ(DMA_ReplaceDocProp(&ctx, nullptr), DMA_E_FAILED);
}

TEST_F(Files, OneTimeFile) {
  const std::u16string path = In(u"once.bin");
  SetPath(375, path);
  std::vector<BYTE> data = {1, 2, 3};
  OneTimeData d{{{}, {}, {data.data(), 3}, {}}};
  ASSERT_EQ(DMA_ExtractOneTime(&ctx, d), DMA_OK);
  EXPECT_EQ(Read(path), data);
  d.pairs[2].data = nullptr;
  EXPECT_EQ(DMA_ExtractOneTime(&ctx, d), DMA_E_FAILED);
  SetPath(375, u"C:\\elsewhere.bin");
  d.pairs[2].data = data.data();
  EXPECT_EQ(DMA_ExtractOneTime(&ctx, d), DMA_E_OT_CREATE);
  EXPECT_FALSE(Exists(u"C:\\elsewhere.bin"));
}

TEST_F(Files, RefusedPathsTouchNoFile) {
  namespace fs = std::filesystem;
  const std::u16string victim = u"C:\\victim.txt";
  Write(victim, {'k', 'e', 'e', 'p'});
  CreateDirectoryW(In(u"sub").c_str(), nullptr);
  fs::create_symlink(Host(victim), Host(In(u"link.dat")));
  fs::create_directory_symlink(Host(u"C:\\"), Host(In(u"dirlink")));
  fs::create_symlink(Host(In(u"missing.dat")), Host(In(u"dangling.dat")));
  const std::u16string paths[] = {
      victim,
      u"\\\\server\\share\\job.dat",
      u"\\\\.\\pipe\\job",
      u"\\\\?\\" + In(u"job.dat"),
      In(u"sub\\..\\..\\victim.txt"),
      In(u"sub\\.\\job.dat"),
      In(u"NUL"),
      In(u"link.dat"),
      In(u"dirlink\\victim.txt"),
      In(u"dangling.dat"),
      temp,
  };
  std::vector<BYTE> dev = Dev(21048, 0, 0), tmb = Tmb(0, 0);
  for (const std::u16string &p : paths) {
    SetPath(374, p);
    DocPropBuffers out{{{dev.data(), 24}, {tmb.data(), 20}, {}, {}}};
    EXPECT_EQ(DMA_ExtractDocProp(&ctx, out), DMA_E_TF_OPEN) << std::string(p.begin(), p.end());
    DocPropBuffers in{};
    EXPECT_EQ(DMA_ReplaceDocProp(&ctx, &in), DMA_E_TF_OPEN) << std::string(p.begin(), p.end());
    EXPECT_FALSE(pdrv::store_WriteTransferFile(p.c_str(), nullptr, 0, dev.data(), 0, nullptr, 0));
  }
  EXPECT_EQ(Read(victim), (std::vector<BYTE>{'k', 'e', 'e', 'p'}));
  EXPECT_FALSE(fs::exists(Host(In(u"missing.dat"))));
  /* an unterminated item is refused too */
  BYTE *item = const_cast<BYTE *>(ItemAddress(374));
  for (int i = 0; i < 258; i += 2) pl_put16(item + i, u'a');
  DocPropBuffers out{{{dev.data(), 24}, {tmb.data(), 20}, {}, {}}};
  EXPECT_EQ(DMA_ExtractDocProp(&ctx, out), DMA_E_TF_OPEN);
}

}  // namespace
