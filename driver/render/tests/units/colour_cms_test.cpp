// Colour management of a job: the setting flags from item tables, the
// stages of colour runs (hand-computed pixels, gray, black, the monitor
// model), ICC profiles from the colour folder with the warning answered
// OK and Cancel and refused paths, the outside engine stand-in bound by
// name with its order of calls, and the engine grouping of images.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "backend.h"
#include "colorprofile.h"
#include "colour_cms.h"
#include "iccgen.h"
#include "kernel32.h"
#include "pl/msgbox.h"
#include "pdev.h"
#include "pending_images.h"
#include "pl/path.h"
#include "user32.h"

namespace {

using namespace pdrv;
namespace fs = std::filesystem;

/* Items as a table; a missing number cannot be read. */
struct Items {
  std::map<WORD, INT32> numbers;
  std::map<WORD, std::u16string> texts;
  // The reader holds a pointer to this object and copies nothing: the Items must outlive it, and a
  // later change to the maps shows through a reader made earlier.
  CmsItemReader reader() {
    return CmsItemReader{this,
                         [](void *c, WORD id, INT32 *v) -> BOOL {
                           auto &m = static_cast<Items *>(c)->numbers;
                           auto it = m.find(id);
                           // A missing number is reported as unreadable, which the callers must
                           // keep apart from a number that is present and 0.
                           if (it == m.end()) return FALSE;
                           *v = it->second;
                           return TRUE;
                         },
                         [](void *c, WORD id) -> const WCHAR * {
                           auto &m = static_cast<Items *>(c)->texts;
                           auto it = m.find(id);
                           // The pointer leads into the map's own string and holds only while that
                           // entry is left unchanged.
                           return it == m.end() ? nullptr : it->second.c_str();
                         }};
  }
};

/* A colour job's items: colour mode 2, nothing switched on. */
Items Job() {
  Items i;
  // Items 454 and 455 are present as 0 because leaving them out is a different case: without 455 a
  // colour run fails, and without 454 it is copied.
  i.numbers = {{270, 2}, {454, 0}, {455, 0}};
  return i;
}

std::u16string ColorFolder() {
  WCHAR sys[MAX_PATH] = {};
  GetSystemDirectoryW(sys, MAX_PATH);
  return std::u16string(sys) + u"\\spool\\drivers\\color";
}

std::string Host(const std::u16string &win) {
  std::string h;
  DWORD err = 0;
  // A path that cannot be converted is recorded as a test failure, but the helper still returns,
  // with whatever h holds.
  EXPECT_TRUE(pl::WindowsToHost(win, &h, &err));
  return h;
}

void Write(const std::u16string &path, const std::vector<uint8_t> &bytes) {
  fs::create_directories(fs::path(Host(path)).parent_path());
  FILE *f = fopen(Host(path).c_str(), "wb");
  // A fatal assertion leaves only this helper; the calling test runs on without the file.
  ASSERT_NE(f, nullptr);
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

TEST(ColourSettings, FlagsFromItemTables) {
  // Some rows differ in one item to show which one decides. Item 273 = 1 with 279 = 10 gives 0x1,
  // but without 279 the matrix has no values and gives 0. Item 270 changed from 2 to 1 drops the
  // text gray bit 0x2.
  struct Case {
    const char *name;
    std::map<WORD, INT32> numbers;
    std::map<WORD, std::u16string> texts;
    WORD flags;
  } cases[] = {
      {"nothing", {}, {}, 0},
      {"text matrix", {{1314, 1}, {273, 1}, {279, 10}}, {}, 0x1},
      {"text matrix, zero values", {{1314, 1}, {273, 1}}, {}, 0},
      {"text gray in a colour job", {{1314, 1}, {273, 1}, {275, 5}, {270, 2}, {1326, 1}}, {}, 0x3},
      {"no text gray in a mono job", {{1314, 1}, {273, 1}, {275, 5}, {270, 1}, {1326, 1}}, {}, 0x1},
      {"graphics and image", {{1314, 1}, {273, 6}, {284, 1}, {277, 2}, {1327, 1}}, {}, 0x4 | 0x8 | 0x10},
      {"common matrix and gray", {{1314, 0}, {273, 4}, {282, 3}, {1327, 1}}, {}, 0x20 | 0x40},
      {"common ignores per-kind values", {{1314, 0}, {273, 1}, {275, 3}}, {}, 0},
      {"monitor model", {{286, 1}, {287, 2}, {288, 4}}, {}, 0x80},
      {"monitor model out of range", {{286, 1}, {287, 6}}, {}, 0},
      {"profile 1", {{286, 2}, {1303, 1}}, {{1832, u"a.icm"}}, 0x100},
      {"profile 1 without a name", {{286, 2}, {1303, 1}}, {{1832, u""}}, 0},
      {"profile 2 shared", {{286, 2}, {1304, 1}, {1305, 1}}, {{1832, u"a.icm"}}, 0x200},
      {"profile 2 of its own", {{286, 2}, {1304, 1}}, {{1833, u"b.icm"}}, 0x200},
      {"profile 2 of its own, none named", {{286, 2}, {1304, 1}}, {{1832, u"a.icm"}}, 0},
      {"engine", {{291, 3}}, {}, 0x400},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Items i;
    i.numbers = c.numbers;
    i.texts = c.texts;
    const CmsItemReader r = i.reader();
    EXPECT_EQ(cms_ReadSettings(&r), c.flags);
  }
}

/* Stages of runs on hand-computed colours (B, G, R in). */
TEST(ColourRuns, GrayBlackAndMatrix) {
  // Kind 0 is text and kind 1 graphics, and items 454 and 455 hold a bit for each: 1 for text, 2
  // for graphics. Result 1 means three bytes a colour, result 2 one ink byte. Gray 40 gives (80 *
  // 85 + 40 * 86) >> 8 = 40, inverted to 215; white gives 255, inverted to 0.
  struct Case {
    const char *name;
    std::map<WORD, INT32> numbers;
    int kind;
    std::vector<BYTE> in, out;
    int result;
  } cases[] = {
      {"nothing on: copied", {{270, 2}, {454, 0}, {455, 0}}, 0, {10, 20, 30}, {10, 20, 30}, 1},
      /* gray wanted, all gray: ((B + R) 85 + G 86) >> 8 = gray, inverted */
      {"gray text", {{270, 2}, {454, 0}, {455, 1}}, 0, {40, 40, 40, 255, 255, 255}, {215, 0}, 2},
      {"gray wanted for graphics only", {{270, 2}, {454, 0}, {455, 2}}, 0, {40, 40, 40}, {40, 40, 40}, 1},
      {"a colour run stays colour", {{270, 2}, {454, 0}, {455, 3}}, 1, {10, 20, 30}, {10, 20, 30}, 1},
      {"mono job, black for both", {{270, 1}, {454, 3}, {455, 3}}, 1, {10, 20, 30, 255, 255, 255, 254, 255, 255},
       {0, 0, 0, 255, 255, 255, 0, 0, 0}, 1},
      {"black for text only", {{270, 1}, {454, 1}, {455, 0}}, 1, {10, 20, 30}, {10, 20, 30}, 1},
      {"gray and black: any ink is full", {{270, 2}, {454, 3}, {455, 3}}, 0, {40, 40, 40, 255, 255, 255}, {255, 0}, 2},
      {"item 454 unreadable: copied", {{270, 2}, {455, 1}}, 0, {40, 40, 40}, {40, 40, 40}, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Items i;
    i.numbers = c.numbers;
    const CmsItemReader r = i.reader();
    ColorJobState *s = nullptr;
    ASSERT_EQ(cms_OpenWith(&s, &r, nullptr, nullptr), kCmsOk);
    // The output has room for three bytes a colour, which is enough for either result; the filler
    // 0xEE makes bytes that were never written show up in the comparison.
    std::vector<BYTE> out(c.in.size(), 0xEE);
    const int n = int(c.in.size() / 3);
    EXPECT_EQ(cms_ConvertColors(s, &r, c.in.data(), out.data(), n, c.kind, FALSE), c.result);
    // With result 2 only the first n bytes are output, so the rest is cut off before comparing.
    out.resize(c.out.size());
    EXPECT_EQ(out, c.out);
    cms_Close(&s);
    EXPECT_EQ(s, nullptr);
  }
  /* Unreadable colour mode or item 455, a bad kind, missing arguments. */
  Items i = Job();
  const CmsItemReader r = i.reader();
  ColorJobState *s = nullptr;
  ASSERT_EQ(cms_OpenWith(&s, &r, nullptr, nullptr), kCmsOk);
  BYTE in[3] = {1, 2, 3}, out[3];
  EXPECT_EQ(cms_ConvertColors(s, &r, in, out, 1, 2, FALSE), -1);
  EXPECT_EQ(cms_ConvertColors(nullptr, &r, in, out, 1, 0, FALSE), -1);
  // The reader sees this removal at once, so the same state that could convert before now fails
  // for want of item 455.
  i.numbers.erase(455);
  EXPECT_EQ(cms_ConvertColors(s, &r, in, out, 1, 0, FALSE), -1);
  cms_Close(&s);
  EXPECT_EQ(cms_OpenWith(nullptr, &r, nullptr, nullptr), kCmsBadArgs);
}

TEST(ColourRuns, OverlayMarksAndTheMatrixStage) {
  Items i = Job();
  // Item 273 = 2 switches on the graphics matrix alone, and items 276, 280 and 284 supply its
  // three values in the order clr_BuildAdjustMatrix takes them. Insert would not replace a number
  // Job() has already set; none of these is among them.
  i.numbers.insert({{1314, 1}, {273, 2}, {276, 30}, {280, 20}, {284, 10}});
  const CmsItemReader r = i.reader();
  ColorJobState *s = nullptr;
  ASSERT_EQ(cms_OpenWith(&s, &r, nullptr, nullptr), kCmsOk);
  ASSERT_NE(s->graphicsMatrix, nullptr);
  EXPECT_EQ(s->textMatrix, nullptr);
  const BYTE in[6] = {10, 100, 200, 0, 0, 0};
  BYTE got[6], want[6];
  ColorAdjustMatrix m;
  ASSERT_EQ(clr_BuildAdjustMatrix(&m, 30, 20, 10), 0);
  // The expected bytes come from the same matrix functions, so this test proves which matrix a run
  // is sent through, not the matrix arithmetic itself.
  clr_ApplyAdjustMatrix(&m, in, want, 2);
  EXPECT_EQ(cms_ConvertColors(s, &r, in, got, 2, 1, FALSE), 1);
  EXPECT_EQ(memcmp(got, want, 6), 0) << "graphics colours take the graphics matrix";
  EXPECT_EQ(cms_ConvertColors(s, &r, in, got, 2, 0, FALSE), 1);
  EXPECT_EQ(memcmp(got, in, 6), 0) << "text has no matrix";
  EXPECT_EQ(cms_ConvertColors(s, &r, in, got, 2, 1, TRUE), 1);
  EXPECT_EQ(memcmp(got, in, 6), 0) << "a mark of the user-interface library takes no stage";

  /* A run of 0x10001 colours goes in pieces: the same as one at a time,
   * and the scratch buffer is not made again for the next run. */
  std::vector<BYTE> big(size_t(0x10001) * 3), conv(big.size());
  // The bytes count up in sevens and wrap at 256, so neighbouring colours differ: 0, 7, 14 is
  // followed by 21, 28, 35.
  for (size_t k = 0; k < big.size(); ++k) big[k] = BYTE(k * 7);
  EXPECT_EQ(cms_ConvertColors(s, &r, big.data(), conv.data(), 0x10001, 1, FALSE), 1);
  BYTE one[3];
  // The probes are the first colour and the last two, where a wrong offset or a dropped remainder
  // after the split would show.
  for (size_t k : {size_t(0), size_t(0xFFFF), size_t(0x10000)}) {
    clr_ApplyAdjustMatrix(&m, big.data() + 3 * k, one, 1);
    EXPECT_EQ(memcmp(one, conv.data() + 3 * k, 3), 0) << k;
  }
  const BYTE *scratch = s->scratch;
  EXPECT_EQ(cms_ConvertColors(s, &r, in, got, 2, 1, FALSE), 1);
  EXPECT_EQ(s->scratch, scratch) << "a run allocates nothing once the buffer exists";
  // cms_RunStages does not split a run itself; its caller must keep the count below 0x10000.
  EXPECT_EQ(cms_RunStages(s, kStageMatrix, 1, big.data(), conv.data(), 0x10000), -5);
  cms_Close(&s);
}

TEST(ColourProfiles, MonitorModels) {
  // The fields go to items 287 and 288. Each refused row has one value just past its range and the
  // other valid: 3 is too large for the white and 5 for the gamma.
  struct Case {
    INT32 w, g;
    bool built;
  } cases[] = {{0, 0, true}, {1, 3, true}, {2, 4, true}, {3, 0, false}, {0, 5, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "white " << c.w << " gamma " << c.g);
    Items i = Job();
    i.numbers.insert({{286, 1}, {287, c.w}, {288, c.g}});
    const CmsItemReader r = i.reader();
    ColorJobState *s = nullptr;
    // Values out of range do not make the open fail; the state simply has no profile.
    ASSERT_EQ(cms_OpenWith(&s, &r, nullptr, nullptr), kCmsOk);
    EXPECT_EQ(s->profileA != nullptr, c.built);
    const BYTE in[3] = {20, 120, 220};
    BYTE out[3];
    // For a model that was built only the success of the run is checked, not the colours it gives.
    EXPECT_EQ(cms_ConvertColors(s, &r, in, out, 1, 0, FALSE), 1);
    if (!c.built) {
      EXPECT_EQ(memcmp(in, out, 3), 0) << "no model converts nothing";
    }
    cms_Close(&s);
  }
}

// Each test starts with a valid profile in the colour folder. The message box is replaced by a
// hook that records the text and gives the answer the test has chosen, so no dialog waits for a
// user.
class ColourIcc : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = ColorFolder();
    good_ = folder_ + u"\\QVGOOD.ICM";
    Write(good_, test::MakeIcc(test::IccSpec{}));
    pl::SetMessageBoxHook([this](HWND, const WCHAR *text, const WCHAR *caption, UINT style) {
      boxes_.push_back(text);
      EXPECT_EQ(std::u16string(caption), u"警告");
      // The low four bits of the style select the buttons; the icon and other bits are left
      // unchecked.
      EXPECT_EQ(style & 0xF, UINT(MB_OKCANCEL));
      return answer_;
    });
  }
  // The hook captures this fixture, so it must be removed before the fixture is destroyed.
  void TearDown() override { pl::SetMessageBoxHook(nullptr); }
  int Open(Items &i, ColorJobState **s) {
    // The reader lives only for the open call; later conversions are given a reader of their own.
    const CmsItemReader r = i.reader();
    return cms_OpenWith(s, &r, nullptr, nullptr);
  }
  std::u16string folder_, good_;
  std::vector<std::u16string> boxes_;
  int answer_ = IDOK;
};

TEST_F(ColourIcc, ProfilesFromTheColourFolder) {
  Items i = Job();
  i.numbers.insert({{286, 2}, {1303, 1}, {1304, 1}, {1305, 1}});
  i.texts[1832] = good_;
  ColorJobState *s = nullptr;
  ASSERT_EQ(Open(i, &s), kCmsOk);
  ASSERT_NE(s->icc1, nullptr);
  EXPECT_EQ(s->icc2, s->icc1) << "item 1305 shares profile 1 with images";
  EXPECT_TRUE(boxes_.empty());
  /* The run goes through the profile exactly as the engine converts. */
  ColorProfile p{};
  // These are the bytes SetUp wrote to the file, loaded here from memory to get the expected
  // colour without the job state.
  const std::vector<uint8_t> bytes = test::MakeIcc(test::IccSpec{});
  ASSERT_EQ(cpe_LoadIccMemory(&p, bytes.data(), bytes.size()), kCpeOk);
  const BYTE in[3] = {30, 90, 150};
  BYTE want[3], got[3];
  cpe_ConvertPixels(&p, in, want, 1);
  cpe_FreeProfile(&p);
  // If the profile left this colour unchanged, the comparison below would pass even with the
  // profile stage skipped.
  ASSERT_NE(memcmp(in, want, 3), 0) << "the profile changes the colour";
  const CmsItemReader r = i.reader();
  EXPECT_EQ(cms_ConvertColors(s, &r, in, got, 1, 0, FALSE), 1);
  EXPECT_EQ(memcmp(got, want, 3), 0);
  cms_Close(&s);

  /* Profile 2 of its own, profile 1 not switched on, 1305 = 1: 1832's file. */
  Items j = Job();
  // Without item 1303 profile 1 is not loaded, so profile 2 cannot share it and has to load the
  // file named by item 1832 itself.
  j.numbers.insert({{286, 2}, {1304, 1}, {1305, 1}});
  j.texts[1832] = good_;
  ASSERT_EQ(Open(j, &s), kCmsOk);
  EXPECT_EQ(s->icc1, nullptr);
  EXPECT_NE(s->icc2, nullptr);
  cms_Close(&s);
}

/* The warning's text: string 1 of the resource file with the profile's name. */
TEST_F(ColourIcc, TheWarningNamesTheProfile) {
  std::error_code ec;
  // The resource file is built beside the test program, whose folder is found through the
  // process's own link, and is then copied to where the emulated C: drive expects it.
  const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
  fs::create_directories(Host(u"C:\\drv"), ec);
  fs::copy_file(bin / "pdrvres.so", Host(u"C:\\drv\\pdrvres.vrs"), fs::copy_options::overwrite_existing, ec);
  // The copy sets the error code anew, so this checks the copy and not the directory call before
  // it.
  ASSERT_FALSE(ec) << ec.message();
  HMODULE resources = LoadLibraryW(u"C:\\drv\\pdrvres.vrs");
  ASSERT_NE(resources, nullptr);
  Items i = Job();
  i.numbers.insert({{286, 2}, {1303, 1}});
  i.texts[1832] = folder_ + u"\\NONE.ICM";
  const CmsItemReader r = i.reader();
  ColorJobState *s = nullptr;
  // The fixture's answer is still OK, so the open succeeds without the profile and only the text
  // of the box is in question.
  EXPECT_EQ(cms_OpenWith(&s, &r, resources, nullptr), kCmsOk);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], u"The ICC profile " + folder_ + u"\\NONE.ICM cannot be used.\nPrinting goes on without colour correction.");
  cms_Close(&s);
  FreeLibrary(resources);
}

TEST_F(ColourIcc, UnusableProfilesWarn) {
  // This copy has the good file's name and contents, so its folder is the only reason for its
  // refusal.
  Write(u"C:\\elsewhere\\QVGOOD.ICM", test::MakeIcc(test::IccSpec{}));
  test::IccSpec broken;
  // A wrong signature makes a file that is in the right folder and can be read, but is no profile.
  broken.magic = "xxxx";
  Write(folder_ + u"\\BROKEN.ICM", test::MakeIcc(broken));
  // p1 goes to item 1832 and p2 to item 1833. No row expects two boxes: when profile 1 fails,
  // profile 2 is not tried, even where it names the good file.
  struct Case {
    const char *name;
    std::u16string p1, p2;
    int answer, result;
    size_t boxes;
  } cases[] = {
      {"outside the colour folder, OK", u"C:\\elsewhere\\QVGOOD.ICM", u"", IDOK, kCmsOk, 1},
      {"a UNC path, Cancel", u"\\\\host\\share\\QVGOOD.ICM", u"", IDCANCEL, kCmsIcc1Refused, 1},
      {"a relative climb, Cancel", folder_ + u"\\..\\QVGOOD.ICM", u"", IDCANCEL, kCmsIcc1Refused, 1},
      {"missing, Cancel", folder_ + u"\\NONE.ICM", u"", IDCANCEL, kCmsIcc1Refused, 1},
      {"not a profile, OK", folder_ + u"\\BROKEN.ICM", u"", IDOK, kCmsOk, 1},
      {"profile 1 fails: profile 2 is skipped", folder_ + u"\\NONE.ICM", good_, IDOK, kCmsOk, 1},
      {"profile 2 fails, Cancel", good_, folder_ + u"\\NONE.ICM", IDCANCEL, kCmsIcc2Refused, 1},
      {"profile 2 fails, OK", good_, folder_ + u"\\NONE.ICM", IDOK, kCmsOk, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    boxes_.clear();
    answer_ = c.answer;
    Items i = Job();
    // Item 1305 = 0 makes profile 2 use its own name from item 1833 instead of sharing profile 1.
    i.numbers.insert({{286, 2}, {1303, 1}, {1304, 1}, {1305, 0}});
    i.texts[1832] = c.p1;
    if (!c.p2.empty()) i.texts[1833] = c.p2;
    ColorJobState *s = nullptr;
    EXPECT_EQ(Open(i, &s), c.result);
    EXPECT_EQ(boxes_.size(), c.boxes);
    if (!boxes_.empty()) {
      EXPECT_EQ(boxes_[0].substr(0, 4), u"ICCプ") << "the built-in text without resources";
    }
    if (c.result == kCmsOk) {
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s->icc1 != nullptr, c.p1 == good_);
      EXPECT_EQ(s->icc2, nullptr) << "the failed or skipped profile stays empty";
    } else {
      // Cancel ends the open without a state, so the cms_Close below is also called on a null one.
      EXPECT_EQ(s, nullptr);
    }
    cms_Close(&s);
  }
}

class ColourEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ec;
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    fs::create_directories(Host(u"C:\\drv"), ec);
    fs::copy_file(bin / "qvcolor.so", Host(u"C:\\drv\\qvcolor.dll"), fs::copy_options::overwrite_existing, ec);
    ASSERT_FALSE(ec) << ec.message();
    /* The test's own reference keeps the record across the state's close. */
    module_ = LoadLibraryW(u"C:\\drv\\qvcolor.dll");
    ASSERT_NE(module_, nullptr);
    script_ = reinterpret_cast<void (*)(int, int)>(GetProcAddress(module_, "QVC_Script"));
    log_ = reinterpret_cast<int (*)(char *, int)>(GetProcAddress(module_, "QVC_Log"));
    ASSERT_TRUE(script_ && log_);
    // Entry -1 scripts no answer and clears the record, so nothing carries over from an earlier
    // test.
    script_(-1, 0);
  }
  void TearDown() override {
    // TearDown also runs after a failed assertion in SetUp, when the library may not have been
    // loaded.
    if (module_) FreeLibrary(module_);
  }
  std::string Log() {
    char buf[4096];
    log_(buf, sizeof buf);
    return buf;
  }
  /* A state of the items with the engine in mode 5 from C:\\drv, its
   * record cleared. */
  ColorJobState *WithEngine(Items i) {
    // The items came in by value, so setting the engine mode here leaves the caller's copy as it
    // was.
    i.numbers[291] = 5;
    const CmsItemReader r = i.reader();
    const CmsFiles files{u"C:\\drv\\", u"qvcolor.dll", u"QV4200.ICM"};
    ColorJobState *s = nullptr;
    EXPECT_EQ(cms_OpenWith(&s, &r, nullptr, &files), kCmsOk);
    // A function that returns a value cannot use a fatal assertion, so the callers check for null
    // themselves.
    EXPECT_TRUE(s && s->engine.handle);
    // This drops the load call from the record and also resets the script, so a test must set its
    // own answer after calling WithEngine.
    script_(-1, 0);
    return s;
  }
  HMODULE module_ = nullptr;
  void (*script_)(int, int) = nullptr;
  int (*log_)(char *, int) = nullptr;
};

TEST_F(ColourEngine, BoundByNameAndClosedInOrder) {
  Items i = Job();
  i.numbers[291] = 5;
  const CmsItemReader r = i.reader();
  const CmsFiles files{u"C:\\drv\\", u"qvcolor.dll", u"QV4200.ICM"};
  ColorJobState *s = nullptr;
  ASSERT_EQ(cms_OpenWith(&s, &r, nullptr, &files), kCmsOk);
  EXPECT_NE(s->engine.handle, 0u);
  EXPECT_EQ(s->engine.mode, 5);
  // The handle is turned into text before the close, which frees the state and sets s to null.
  const std::string h = std::to_string(s->engine.handle);
  cms_Close(&s);
  // The parameters must be deleted before the engine is freed, since both calls need the handle
  // that the free gives up.
  EXPECT_EQ(Log(), "ZRT_LoadZRT32 C:\\drv\\QV4200.ICM\nZRT_DeleteParam32 " + h + "\nZRT_FreeZRT32 " + h + "\n");
}

TEST_F(ColourEngine, AnEngineThatCannotBeUsedIsLeftOut) {
  // The first four rows stop before any engine call, so their record is empty. In the last the
  // library is bound and its load call answers with handle 0, so the load line stands alone, with
  // no delete or free for a handle that never existed.
  struct Case {
    const char *name;
    const WCHAR *library, *parameters;
    int failLoad;
    std::string log;
  } cases[] = {
      {"a library outside the driver folder", u"..\\drv\\qvcolor.dll", u"QV4200.ICM", 0, ""},
      {"an absolute library name", u"C:\\drv\\qvcolor.dll", u"QV4200.ICM", 0, ""},
      {"a parameter file outside the folder", u"qvcolor.dll", u"\\\\host\\p.icm", 0, ""},
      {"a missing library", u"qvnone.dll", u"QV4200.ICM", 0, ""},
      {"a zero handle", u"qvcolor.dll", u"QV4200.ICM", 1, "ZRT_LoadZRT32 C:\\drv\\QV4200.ICM\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    script_(-1, 0);
    // Entry 0 of the script is the load call.
    if (c.failLoad) script_(0, c.failLoad);
    Items i = Job();
    i.numbers[291] = 1;
    const CmsItemReader r = i.reader();
    const CmsFiles files{u"C:\\drv\\", c.library, c.parameters};
    ColorJobState *s = nullptr;
    ASSERT_EQ(cms_OpenWith(&s, &r, nullptr, &files), kCmsOk) << "nothing is reported";
    EXPECT_EQ(s->engine.handle, 0u);
    // A library that was loaded but gave no handle must be let go again, not kept in the state.
    EXPECT_EQ(s->engine.library, nullptr);
    cms_Close(&s);
    EXPECT_EQ(Log(), c.log) << "nothing freed that was not made";
  }
}

/* A queued image of B, G, R pixels (format 4), or of palette indices
 * with their palette after them (format 11), as the bitmap output
 * leaves it on the list. */
PendingImage *Queue(PendingImageList *list, const std::vector<BYTE> &pixels, WORD width, WORD height,
                    const std::vector<BYTE> &palette = {}) {
  PendingImage *e = icache_Append(list);
  ColourImageParams p{};
  p.width = width, p.height = height;
  // The palette alone decides the format, and its bytes must follow the pixels directly in the
  // same block.
  p.pixelFormat = palette.empty() ? 4 : 11;
  p.pixelLength = DWORD(pixels.size());
  p.paletteCount = WORD(palette.size() / 3), p.paletteBytes = WORD(palette.size());
  // The extra byte keeps the size above zero even when there are no pixels.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, pixels.size() + palette.size() + 1);
  auto *to = static_cast<BYTE *>(GlobalLock(memory));
  memcpy(to, pixels.data(), pixels.size());
  if (!palette.empty()) memcpy(to + pixels.size(), palette.data(), palette.size());
  GlobalUnlock(memory);
  EXPECT_EQ(icache_SetHeader(e, &p), 0);
  // The header is set first, then the memory is handed over. Nothing was locked through the entry,
  // so the address is null. The helper does not free the block afterwards.
  EXPECT_EQ(icache_UnlockData(e, nullptr, memory), 0);
  return e;
}

/* An entry's first n bytes of memory. */
std::vector<BYTE> Memory(PendingImage *e, size_t n) {
  void *at = nullptr;
  HGLOBAL h = nullptr;
  EXPECT_EQ(icache_LockData(e, &at, &h), 0);
  // The bytes are copied while the entry is locked, because the address need not hold after the
  // unlock. The caller must keep n within the entry's block.
  std::vector<BYTE> out(static_cast<BYTE *>(at), static_cast<BYTE *>(at) + n);
  icache_UnlockData(e, at, h);
  return out;
}

/* B, G, R to R, G, B; and every byte inverted, as the stand-in engine converts. */
std::vector<BYTE> Swapped(std::vector<BYTE> v) {
  // Only whole triples are swapped; one or two bytes left at the end would stay as they are.
  for (size_t i = 0; i + 2 < v.size(); i += 3) std::swap(v[i], v[i + 2]);
  return v;
}
std::vector<BYTE> Inverted(std::vector<BYTE> v) {
  for (BYTE &b : v) b = BYTE(255 - b);
  return v;
}

/* The queued images of a page pass the engine in two passes, in list
 * order: its parameters from every image, then each converted; the image
 * matrix after the engine; every image in the back end's R, G, B order.
 * A failing entry fails the whole conversion with -6, a decline at the
 * end leaves the engine out of the second pass. */
TEST_F(ColourEngine, TheQueuedImagesPassTheEngineInTwoPasses) {
  // H stands for the handle, which is known only once a state is open; each case puts the number
  // in before comparing.
  const std::string all =
      "ZRT_CreateParam_Begin32 H 5 2\nZRT_CreateParam32 H 2x1\nZRT_CreateParam32 H 1x1\nZRT_CreateParam_End32 H 2\n"
      "ZRT_ColorConvert32 H 2x1\nZRT_ColorConvert32 H 1x1\nZRT_DeleteParam32 H\n";
  // This is the first pass alone, the part of the record left when the end call fails or declines.
  const std::string params =
      "ZRT_CreateParam_Begin32 H 5 2\nZRT_CreateParam32 H 2x1\nZRT_CreateParam32 H 1x1\nZRT_CreateParam_End32 H 2\n";
  struct Case {
    const char *name;
    int entry, answer;  /* the stand-in's script (-1 none) */
    int engineSwitch;
    bool engineBit, matrix;
    int result;
    std::string log;
    bool converted;     /* the engine's conversion shows */
  } cases[] = {
      {"the engine converts the group", -1, 0, 1, true, false, 0, all, true},
      {"the matrix after the engine", -1, 0, 1, true, true, 0, all, true},
      {"the matrix alone", -1, 0, 1, false, true, 0, "", false},
      {"switch 0 leaves the engine out", -1, 0, 0, true, false, 0, "", false},
      {"no engine stage: only the order", -1, 0, 1, false, false, 0, "", false},
      {"the engine declines at the end", 7, 1, 1, true, false, 0, params + "ZRT_DeleteParam32 H\n", false},
      {"the group's begin fails", 2, 3, 1, true, false, -6, "ZRT_CreateParam_Begin32 H 5 2\n", false},
      {"a parameter call fails", 3, 1, 1, true, false, -6, "ZRT_CreateParam_Begin32 H 5 2\nZRT_CreateParam32 H 2x1\n",
       false},
      {"the end fails", 4, 2, 1, true, false, -6, params, false},
      {"a conversion fails", 6, 1, 1, true, false, -6, params + "ZRT_ColorConvert32 H 2x1\n", false},
      {"the delete fails", 5, 1, 1, true, false, -6, all, true},
  };
  // The first image is 2 x 1 pixels and the second 1 x 1, so their sizes tell them apart in the
  // record.
  const std::vector<BYTE> a{1, 2, 3, 40, 50, 60}, b{100, 150, 200};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Items i = Job();
    if (c.matrix) i.numbers.insert({{273, 4}, {274, 20}});
    ColorJobState *s = WithEngine(i);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->imageMatrix != nullptr, c.matrix);
    // The script is set only now because WithEngine has just cleared it.
    if (c.entry >= 0) script_(c.entry, c.answer);
    // The image stages are set directly, so that each row can combine engine and matrix freely
    // whatever the items would have given.
    s->imageFlags = WORD((c.engineBit ? kStageEngine : 0) | (c.matrix ? kStageMatrix : 0));
    PendingImageList *list = nullptr;
    ASSERT_EQ(icache_CreateList(&list), 0);
    PendingImage *first = Queue(list, a, 2, 1), *second = Queue(list, b, 1, 1);
    EXPECT_EQ(cms_ConvertQueuedImages(s, list, c.engineSwitch), c.result);
    std::string log = c.log;
    const std::string h = std::to_string(s->engine.handle);
    // Only an H after a space is replaced, and the search goes on behind it; the digits put in can
    // never match again.
    for (size_t at = log.find(" H"); at != std::string::npos; at = log.find(" H", at + 1)) log.replace(at + 1, 1, h);
    EXPECT_EQ(Log(), log);
    // After a failure the pixels are not compared, so the test promises nothing about what a
    // broken run leaves in them.
    if (c.result == 0) {
      // The steps follow the conversion's own order, which matters because the matrix works on B,
      // G, R. With the engine alone 1, 2, 3 is inverted to 254, 253, 252 and then swapped to 252,
      // 253, 254.
      auto expect = [&](std::vector<BYTE> v) {
        if (c.converted) v = Inverted(v);
        if (c.matrix) clr_ApplyAdjustMatrix(s->imageMatrix, v.data(), v.data(), v.size() / 3);
        return Swapped(v);
      };
      EXPECT_EQ(Memory(first, a.size()), expect(a));
      EXPECT_EQ(Memory(second, b.size()), expect(b));
      // Four components are reported only while the engine stage is still set, so a caller has to
      // ask after the conversion and not before.
      EXPECT_EQ(cms_GetComponentCount(s), c.converted ? 4 : 3) << "a decline or switch 0 ends the engine stage";
    }
    icache_DestroyList(&list);
    cms_Close(&s);
  }
}

/* A palette image of the group converts its palette, never through the
 * engine; an entry whose header does not fit its memory, or no list,
 * is a list error; an empty list asks nothing of the engine. */
TEST_F(ColourEngine, PalettesEntriesThatDoNotFitAndAnEmptyList) {
  ColorJobState *s = WithEngine(Job());
  ASSERT_NE(s, nullptr);
  PendingImageList *list = nullptr;
  ASSERT_EQ(icache_CreateList(&list), 0);
  // The engine bit is set for the whole test, so a missing engine line below comes from the image
  // or the list and not from the settings.
  s->imageFlags = kStageEngine;
  EXPECT_EQ(cms_ConvertQueuedImages(s, list, 1), 0);
  EXPECT_EQ(Log(), "") << "an empty list";
  // Two palette entries in B, G, R serve four one-byte indices; the second image is an ordinary 1
  // x 1 one.
  const std::vector<BYTE> indices{0, 1, 1, 0}, palette{0, 0, 255, 255, 255, 255}, rgb{9, 8, 7};
  PendingImage *indexed = Queue(list, indices, 4, 1, palette);
  Queue(list, rgb, 1, 1);
  EXPECT_EQ(cms_ConvertQueuedImages(s, list, 1), 0);
  const std::string h = std::to_string(s->engine.handle);
  // The begin and end lines still carry the 2 seen with two plain images, but only the 1 x 1 image
  // has a parameter and a convert line.
  EXPECT_EQ(Log(), "ZRT_CreateParam_Begin32 " + h + " 5 2\nZRT_CreateParam32 " + h + " 1x1\nZRT_CreateParam_End32 " +
                       h + " 2\nZRT_ColorConvert32 " + h + " 1x1\nZRT_DeleteParam32 " + h + "\n");
  std::vector<BYTE> both = indices;
  both.insert(both.end(), palette.begin(), palette.end());
  // The first entry 0, 0, 255 becomes 255, 0, 0 and white stays white. The indices have to stay
  // untouched, or the pixels would point at other entries.
  std::vector<BYTE> want = indices, swapped = Swapped(palette);
  want.insert(want.end(), swapped.begin(), swapped.end());
  EXPECT_EQ(Memory(indexed, both.size()), want) << "indices kept, the palette in R, G, B";

  icache_Clear(list);
  PendingImage *bad = Queue(list, rgb, 2, 1); /* 2 x 1 pixels want 6 bytes */
  // The size check does not depend on the engine: with switch 0 the 3-byte block is still refused.
  EXPECT_EQ(cms_ConvertQueuedImages(s, list, 0), kCmsBadArgs);
  EXPECT_EQ(bad->locked, nullptr) << "nothing left locked";
  EXPECT_EQ(cms_ConvertQueuedImages(s, nullptr, 0), kCmsBadArgs);
  EXPECT_EQ(cms_ConvertQueuedImages(nullptr, list, 0), kCmsBadArgs);
  icache_DestroyList(&list);
  cms_Close(&s);
}

TEST(ColourGroups, BandsOfOneImageJoinAGroup) {
  ColorJobState s{};
  // All steps run on one state, so each result depends on the steps before it and their order must
  // stay. Result 6 starts a group, 7 joins the current one and 8 means no grouping.
  struct Step {
    UINT64 id;
    int bits;
    INT32 x, y;
    int mode, operand, result;
  } steps[] = {
      {7, 24, 100, 0, 2, 204, 6},   /* a new group                               */
      {7, 24, 100, 64, 2, 204, 7},  /* the next band, same x: joins, y leaves    */
      {7, 24, 100, 128, 2, 204, 7}, /* x still matches                           */
      {7, 24, 300, 0, 2, 204, 6},   /* another x and y: a new group              */
      {8, 24, 300, 0, 2, 204, 6},   /* another image                             */
      {8, 32, 300, 0, 2, 204, 6},   /* another depth                             */
      {8, 32, 300, 0, 2, 136, 8},   /* not a source copy: the key cleared        */
      {8, 32, 300, 0, 2, 204, 6},   /* so the same image starts again            */
      {8, 8, 300, 0, 2, 204, 8},    /* 8 bits are never grouped                  */
  };
  for (const Step &t : steps) {
    SCOPED_TRACE(testing::Message() << "image " << t.id << " at " << t.x << ", " << t.y);
    EXPECT_EQ(cms_CheckImageGroup(&s, t.id, t.bits, t.x, t.y, t.mode, t.operand), t.result);
  }
  EXPECT_EQ(cms_GetComponentCount(&s), 3);
  // The engine bit alone raises the count to 4; this state has no engine handle at all.
  s.imageFlags = kStageEngine;
  EXPECT_EQ(cms_GetComponentCount(&s), 4);
  EXPECT_EQ(cms_GetComponentCount(nullptr), -1);
}

TEST(ColourImages, PixelsAndPalettes) {
  Items i = Job();
  const CmsItemReader r = i.reader();
  ColorJobState *s = nullptr;
  ASSERT_EQ(cms_OpenWith(&s, &r, nullptr, nullptr), kCmsOk);
  const BYTE px[6] = {0, 0, 0, 255, 255, 255};
  BYTE out[6];
  EXPECT_EQ(cms_ConvertImagePixels(s, px, out, 2, 1, nullptr, nullptr, 0, 4, 24, FALSE), 1);
  EXPECT_EQ(memcmp(out, px, 6), 0);
  /* Ink gray: 255 - ((77 R + 151 G + 28 B) >> 8). */
  EXPECT_EQ(cms_ConvertImagePixels(s, px, out, 2, 1, nullptr, nullptr, 0, 4, 24, TRUE), 2);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[1], 0);
  const BYTE palette[3] = {28, 151, 77};
  BYTE converted[3];
  // For a palette image only the palette is converted, so the pixels may be null. The entry gives
  // (5929 + 22801 + 784) >> 8 = 115, and its ink is 140.
  EXPECT_EQ(cms_ConvertImagePixels(s, nullptr, nullptr, 4, 4, palette, converted, 1, 11, 8, TRUE), 2);
  EXPECT_EQ(converted[0], 255 - ((77 * 77 + 151 * 151 + 28 * 28) >> 8));
  // The width is refused before any pixel is read, which matters here because px holds only two
  // pixels.
  EXPECT_EQ(cms_ConvertImagePixels(s, px, out, 0x10000, 1, nullptr, nullptr, 0, 4, 24, FALSE), -5);
  EXPECT_EQ(cms_ConvertImagePixels(s, px, out, 2, 1, nullptr, nullptr, 0, 3, 24, FALSE), -1);
  // Format 11 means palette indices, and 16 bits a pixel does not go with it.
  EXPECT_EQ(cms_ConvertImagePixels(s, px, out, 2, 1, nullptr, nullptr, 0, 11, 16, FALSE), -1);
  cms_Close(&s);
}

/* The drawing calls' seam: a PDEV whose job has no colour state only
 * turns B, G, R into R, G, B; a state converts by kind. */
TEST(ColourSeam, DrawColorsOfAPdev) {
  // A zeroed PDEV stands for a job without a colour state.
  RenderPdev pdev{};
  const BYTE in[6] = {1, 2, 3, 4, 5, 6};
  BYTE out[6];
  EXPECT_EQ(cms_ConvertDrawColors(&pdev, in, out, 2), 1);
  const BYTE swapped[6] = {3, 2, 1, 6, 5, 4};
  EXPECT_EQ(memcmp(out, swapped, 6), 0);
  EXPECT_EQ(cms_ConvertDrawColorsOf(&pdev, in, out, 2, 2), -1) << "a kind other than text and graphics";
  EXPECT_EQ(cms_ConvertDrawColors(&pdev, nullptr, out, 1), -1);
  // Without a state this gives 0, which is none of the grouping results 6, 7 and 8.
  EXPECT_EQ(cms_PrepareImage(&pdev, 1, 0, 0, 24, 2, 204), 0) << "no state: nothing to prepare";
}

}  // namespace
