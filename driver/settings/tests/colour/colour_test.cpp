// The preview's colour matrix, the profile check on real files and the
// profile path rule, and the absent device extension.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "colour.h"
#include "kernel32.h"
#include "pl/path.h"

using namespace pdrv;
namespace fs = std::filesystem;

namespace {

/* 3-byte pixel, blue green red. */
struct Bgr {
  // The members must stay adjacent and in this order: Apply hands the address of b to the matrix
  // code as the start of a three-byte pixel.
  BYTE b, g, r;
};

Bgr Apply(const ColorAdjustMatrix *m, Bgr in) {
  // Starts at zero, so a call that writes nothing shows up as a black pixel instead of passing for
  // a copy.
  Bgr out{};
  clr_ApplyAdjustMatrix(m, &in.b, &out.b, 1);
  return out;
}

TEST(ColourMatrix, NeutralIsTheIdentity) {
  ColorAdjustMatrix m{};
  ASSERT_EQ(clr_BuildAdjustMatrix(&m, 0, 0, 0), 0);
  // Indices 0, 4 and 8 are the diagonal; 65536 is 1.0 with 16 fraction bits.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(m.coef[i], i % 4 == 0 ? 65536 : 0) << i;
  for (int k = 0; k < 3; ++k) EXPECT_EQ(m.offset[k], 0);
  std::vector<BYTE> in(256 * 3), out(256 * 3);
  // Each channel runs through all 256 byte values. Red wraps, as 37 * 7 = 259 is stored as 3, but
  // 7 is odd, so no value repeats.
  for (int v = 0; v < 256; ++v) in[3 * v] = BYTE(v), in[3 * v + 1] = BYTE(255 - v), in[3 * v + 2] = BYTE(v * 7);
  clr_ApplyAdjustMatrix(&m, in.data(), out.data(), 256);
  EXPECT_EQ(in, out);
}

TEST(ColourMatrix, ValuesAreTruncatedAndClamped) {
  // Brightness counts half: 100 adds 50 to a channel, so 220 would reach 270 and stops at 255,
  // while -100 takes 40 to -10, which ends at 0.
  struct Case {
    int brightness, saturation, contrast;
    Bgr in, want;
  } cases[] = {
      {0, -100, 0, {0, 0, 255}, {38, 38, 166}},  /* desaturated red           */
      {300, 0, 0, {0, 0, 0}, {50, 50, 50}},       /* brightness clamped to 100 */
      {100, 0, 0, {0, 0, 0}, {50, 50, 50}},
      {0, 0, 0, {1, 254, 128}, {1, 254, 128}},    /* the limits kept as they are */
      {-100, 0, 0, {40, 60, 255}, {0, 10, 205}},  /* below 1 becomes 0         */
      {100, 0, 0, {220, 0, 250}, {255, 50, 255}}, /* above 254 becomes 255     */
  };
  for (const Case &c : cases) {
    ColorAdjustMatrix m{};
    ASSERT_EQ(clr_BuildAdjustMatrix(&m, c.brightness, c.saturation, c.contrast), 0);
    const Bgr got = Apply(&m, c.in);
    EXPECT_EQ(got.b, c.want.b) << c.brightness << "/" << c.saturation;
    EXPECT_EQ(got.g, c.want.g) << c.brightness << "/" << c.saturation;
    EXPECT_EQ(got.r, c.want.r) << c.brightness << "/" << c.saturation;
  }
}

TEST(ColourMatrix, CoefficientsAreTheTruncatedProducts) {
  ColorAdjustMatrix m{};
  ASSERT_EQ(clr_BuildAdjustMatrix(&m, 20, 40, -50), 0);
  /* s = 1.4, c = 0.85, offset = 10 + 0.15 * 255 = 48.25 */
  EXPECT_EQ(m.coef[0], (INT32)((0.3 * 0.85 + 0.7 * 1.4) * 65536.0));
  // 0.59 * (0.85 - 1.4) * 65536 is about -21266.4; the cast gives -21266, where rounding down
  // would give -21267.
  EXPECT_EQ(m.coef[1], (INT32)((0.59 * 0.85 - 0.59 * 1.4) * 65536.0)); /* negative, toward zero */
  // Blue's weight 0.11 belongs to the last coefficient and red's 0.3 to the first: the matrix runs
  // red, green, blue, although pixels are stored blue first.
  EXPECT_EQ(m.coef[8], (INT32)((0.11 * 0.85 + 0.89 * 1.4) * 65536.0));
  // 48.25 * 65536 = 3162112 exactly, so the offset has the same 16 fraction bits as the
  // coefficients.
  EXPECT_EQ(m.offset[0], (INT32)(48.25 * 65536.0));
  /* A null matrix still answers -1 after the arithmetic; a null matrix
   * applied copies, null pixels do nothing. */
  EXPECT_EQ(clr_BuildAdjustMatrix(nullptr, 0, 0, 0), -1);
  EXPECT_EQ(Apply(nullptr, Bgr{1, 2, 3}).r, 3);
  // Nothing is compared here: returning without touching the null pointers, despite a count of 5,
  // is the whole check.
  clr_ApplyAdjustMatrix(&m, nullptr, nullptr, 5);
}

/* A 132-byte profile header with the given codes. */
std::vector<BYTE> Header(const char *cls, const char *space, const char *pcs, const char *sig = "acsp",
                         size_t size = 132) {
  std::vector<BYTE> h(size, 0);
  // The last code ends at byte 36 + 4 = 40; a smaller block stays all zero. Each code must supply
  // four characters, hence the trailing space in "RGB " and "Lab ".
  if (size >= 40) {
    memcpy(&h[12], cls, 4);
    memcpy(&h[16], space, 4);
    memcpy(&h[20], pcs, 4);
    memcpy(&h[36], sig, 4);
  }
  return h;
}

// Works on real files: SetUp makes the system colour folder and C:\icc, an ordinary folder outside
// it, and the tests fill both.
class ProfileFiles : public ::testing::Test {
 protected:
  std::u16string colorDir;
  void SetUp() override {
    WCHAR sys[MAX_PATH];
    ASSERT_NE(GetSystemDirectoryW(sys, MAX_PATH), 0u);
    colorDir = std::u16string(sys) + u"\\spool\\drivers\\color";
    // CreateDirectoryW makes only the last part of a path, so parents come first. Results are
    // ignored because a folder left by an earlier test makes the call fail harmlessly.
    for (const char16_t *p : {u"\\spool", u"\\spool\\drivers", u"\\spool\\drivers\\color"})
      CreateDirectoryW((std::u16string(sys) + p).c_str(), nullptr);
    CreateDirectoryW(u"C:\\icc", nullptr);
  }
  // Replaces an existing file. The handle shares nothing, so it has to be closed before the
  // profile check can open the path. A failed ASSERT leaves only this helper, not the calling
  // test.
  static void Write(const std::u16string &path, const std::vector<BYTE> &bytes) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, bytes.data(), DWORD(bytes.size()), &n, nullptr));
    CloseHandle(h);
  }
  // Gives std::filesystem the host's name for a Windows path, needed to create symlinks. EXPECT is
  // used because ASSERT cannot stand in a function that returns a value.
  static std::string Host(const std::u16string &path) {
    std::string h;
    DWORD err = 0;
    EXPECT_TRUE(pl::WindowsToHost(path, &h, &err));
    return h;
  }
};

// nosigcmyk.icm is wrong in signature, class, colour space and connection space, yet must answer
// -5: the signature is judged first. The 100 and 131 byte files carry valid codes, so only their
// length can cause -3; 132 bytes are enough.
TEST_F(ProfileFiles, HeadersAreCheckedInOrder) {
  struct Case {
    const char *name;
    std::vector<BYTE> bytes;
    int want;
  } cases[] = {
      {"mntr.icm", Header("mntr", "RGB ", "XYZ "), 0},
      {"scnr.icm", Header("scnr", "RGB ", "Lab "), 0},
      {"long.icm", Header("mntr", "RGB ", "XYZ ", "acsp", 600), 0},
      {"prtr.icm", Header("prtr", "RGB ", "XYZ "), -6},
      {"cmyk.icm", Header("mntr", "CMYK", "Lab "), -6},
      {"pcs.icm", Header("mntr", "RGB ", "Luv "), -7},
      {"nosig.icm", Header("mntr", "RGB ", "XYZ ", "ascp"), -5},
      {"nosigcmyk.icm", Header("prtr", "CMYK", "Luv ", "xxxx"), -5},
      {"short.icm", Header("mntr", "RGB ", "XYZ ", "acsp", 100), -3},
      {"131.icm", Header("mntr", "RGB ", "XYZ ", "acsp", 131), -3},
  };
  for (const Case &c : cases) {
    const std::string path = std::string("C:\\icc\\") + c.name;
    Write(std::u16string(path.begin(), path.end()), c.bytes);
    EXPECT_EQ(clr_CheckIccProfile(path.c_str()), c.want) << c.name;
  }
}

TEST_F(ProfileFiles, RefusedPathsAreNotOpened) {
  Write(u"C:\\icc\\good.icm", Header("mntr", "RGB ", "XYZ "));
  // Both links lead to a valid profile, so following either one would give 0 instead of -2.
  fs::create_symlink(Host(u"C:\\icc\\good.icm"), Host(u"C:\\icc\\link.icm"));
  fs::create_directory_symlink(Host(u"C:\\icc"), Host(u"C:\\icclink"));
  const char *refused[] = {"\\\\server\\share\\good.icm", "\\\\.\\C:\\icc\\good.icm", "\\\\?\\C:\\icc\\good.icm",
                           "//server/share/good.icm", "C:\\icc\\link.icm", "C:\\icclink\\good.icm",
                           "C:\\icc\\missing.icm", "C:\\icc"};
  // A missing file and a folder share the answer -2 with the refused forms; only a null path has
  // its own, -1.
  for (const char *p : refused) EXPECT_EQ(clr_CheckIccProfile(p), -2) << p;
  EXPECT_EQ(clr_CheckIccProfile(nullptr), -1);
  EXPECT_EQ(clr_CheckIccProfile("C:\\icc\\good.icm"), 0);
  /* Read-only: a profile that is read-only and open for reading elsewhere
   * is still checked. */
  SetFileAttributesW(u"C:\\icc\\good.icm", FILE_ATTRIBUTE_READONLY);
  // While this handle is open, sharing only reading, a check that asked for write access would
  // fail, as it would on the read-only attribute.
  HANDLE other = CreateFileW(u"C:\\icc\\good.icm", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  EXPECT_EQ(clr_CheckIccProfile("C:\\icc\\good.icm"), 0);
  CloseHandle(other);
}

TEST_F(ProfileFiles, StoredPathsStayInTheColourFolder) {
  const std::u16string good = colorDir + u"\\sample.icm";
  Write(good, Header("mntr", "RGB ", "XYZ "));
  // The folder has to exist: a name that is not there yet is allowed, so only a real folder can
  // show that folders are refused.
  CreateDirectoryW((colorDir + u"\\sub").c_str(), nullptr);
  // A path through this link begins with the colour folder but ends up in C:\icc, so comparing the
  // beginning alone would accept it.
  fs::create_symlink(Host(u"C:\\icc"), Host(colorDir + u"\\linked"));
  struct Case {
    std::u16string path;
    BOOL want;
  } cases[] = {
      {good, TRUE},
      {colorDir + u"\\new.icm", TRUE},       /* not there yet: may be opened later */
      {colorDir + u"\\sub\\x.icm", TRUE},
      {colorDir + u"\\sub", FALSE},          /* a folder */
      {colorDir + u"\\", FALSE},
      {colorDir, FALSE},
      {colorDir + u"\\..\\x.icm", FALSE},    /* not in full form */
      {colorDir + u"\\sub\\..\\x.icm", FALSE},
      {colorDir + u"/x.icm", FALSE},
      {colorDir + u"\\linked\\good.icm", FALSE},
      {u"C:\\icc\\good.icm", FALSE},
      {u"\\\\server\\share\\x.icm", FALSE},
      {u"\\\\?\\" + good, FALSE},
      {u"x.icm", FALSE},
      {u"", FALSE},
  };
  for (const Case &c : cases)
    EXPECT_EQ(clr_IsProfilePathAllowed(c.path.c_str(), MAX_PATH), c.want) << std::string(c.path.begin(), c.path.end());
  EXPECT_FALSE(clr_IsProfilePathAllowed(nullptr, MAX_PATH));
  // size() leaves out the terminator, so the same path that was allowed with MAX_PATH is now
  // refused.
  EXPECT_FALSE(clr_IsProfilePathAllowed(good.c_str(), good.size())); /* unterminated within its room */
}

TEST(Extension, AnswersAsAbsent) {
  // The x is a marker: ext_QueryFolder must answer 0 and leave the caller's buffer as it was.
  WCHAR buffer[261] = {u'x', 0};
  EXPECT_EQ(ext_QueryModelSupport(1, u"QV4200"), 0);
  EXPECT_EQ(ext_QueryModelSupport(0, nullptr), 0);
  EXPECT_EQ(ext_QueryFolder(3, buffer, 261), 0);
  EXPECT_EQ(buffer[0], u'x');
  EXPECT_EQ(ext_PageHandler(nullptr, 0, 0, 0), 0);
  EXPECT_EQ(ext_Open(), -100);
  EXPECT_EQ(ext_GetState(), -101);
  int data = 0;
  EXPECT_EQ(ext_Read(1, u"a", u"b", &data), -100);
  // Bad arguments give -1 rather than the -100 of a well-formed call, so they are checked before
  // the extension's absence is reported.
  EXPECT_EQ(ext_Read(0, u"a", u"b", &data), -1);
  EXPECT_EQ(ext_Read(1, nullptr, u"b", &data), -1);
  EXPECT_EQ(ext_Read(1, u"a", nullptr, &data), -1);
  EXPECT_EQ(ext_Read(1, u"a", u"b", nullptr), -1);
  EXPECT_EQ(ext_FreeResult(nullptr), -1);
  // The result and its data are separate LocalAlloc blocks; both are given up to ext_FreeResult,
  // and the test must not use or free them afterwards.
  auto *r = (ExtResult *)LocalAlloc(LPTR, sizeof(ExtResult));
  r->data = LocalAlloc(LPTR, 16);
  r->size = 16;
  EXPECT_EQ(ext_FreeResult(r), 1);
}

}  // namespace
