// The trace: golden entry and exit lines, the bits, the item filter and
// categories, debugger output, nothing made while off, over-long lines,
// masked secrets, the configured folder and links refused.
#include <filesystem>
#include <regex>
#include <vector>

#include "fixture.h"
#include "settings_items.h"

using namespace pdrv;

namespace {

// Narrows each UTF-16 unit to one char, which keeps the name intact as long as it is ASCII.
std::string TraceName() {
  std::u16string w(kHostProfile.traceFileName + 1);  // without the backslash
  return std::string(w.begin(), w.end());
}
// Where the trace goes when the configuration has no LogDir.
std::string DefaultTrace() { return "drives/c/ProgramData/DEBUG_LOG/WIN2000/" + TraceName(); }

// A raw string, so the backslashes reach the regex unchanged. A matching stamp is 44 characters
// long, counting its last space.
const char kStamp[] = R"(\d\d-\d\d-\d{4} \d\d:\d\d:\d\d P\[[0-9a-f]{8}\] T\[[0-9a-f]{8}\] )";

size_t Count(const std::string &s, const std::string &what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// Adds zeroed settings blocks to the driver directory fixture, whose SetUp resets the log before
// each test body. A body must therefore write its configuration before its first log call.
class LogTest : public DriverDirTest {
 protected:
  // A settings block with a trailer and a PrinterDataBlock, all zero.
  std::vector<BYTE> dm_ = std::vector<BYTE>(kDevmodeWithTrailerSize, 0);
  std::vector<BYTE> pd_ = std::vector<BYTE>(kPrinterDataBlockSize, 0);
  // Points into the vector's own storage, so `dm_` must not be resized while the pointer is in
  // use.
  DEVMODEW *Dm() { return reinterpret_cast<DEVMODEW *>(dm_.data()); }
};

}  // namespace

TEST_F(LogTest, EntryAndExitLinesAreGolden) {
  WriteConfig("[LOG]\r\nLog=3\r\n");
  EXPECT_EQ(log_Enter(u"DrvDocumentEvent"), 1);
  EXPECT_EQ(log_Leave(u"DrvDocumentEvent RetValue = %d", 1), 1);
  const std::string got = ReadRootFile(DefaultTrace());
  // The exit line is followed by an empty line, which sets each call apart in the trace. The \r\n
  // here are real bytes, not regex escapes.
  const std::regex want(std::string("^") + kStamp + "IN <<DrvDocumentEvent\r\n" + kStamp +
                        "OUT>>DrvDocumentEvent RetValue = 1\r\n\r\n$");
  EXPECT_TRUE(std::regex_match(got, want)) << got;
}

TEST_F(LogTest, OffWritesAndCreatesNothing) {
  // The null entry must stay first, because the later ones leave a pdrv.cfg behind. Log=2 lacks
  // bit 0 and so counts as off, and so does a hex number of nine digits, even though its value
  // would be 3.
  const char *configs[] = {nullptr, "[LOG]\r\nLog=0\r\n", "[LOG]\r\nLog=2\r\n", "[LOG]\r\nLog=0x000000003\r\n",
                           "[LOG]\r\nLog=three\r\n", "[OTHER]\r\nLog=3\r\n"};
  for (const char *c : configs) {
    log_Reset();
    if (c) WriteConfig(c);
    // Being off is not a failure: the calls still return 1.
    EXPECT_EQ(log_Enter(u"DrvDocumentEvent"), 1);
    EXPECT_EQ(log_Leave(u"x"), 1);
    EXPECT_EQ(log_Printf(u"%d", 5), 1);
    EXPECT_FALSE(log_IsEnabled()) << (c ? c : "no file");
    EXPECT_FALSE(RootExists("drives/c/ProgramData/DEBUG_LOG")) << (c ? c : "no file");
  }
}

TEST_F(LogTest, DebuggerOutputCreatesNoFolder) {
  // The top bit sends the lines to the debugger, which the test's machine root keeps in debug.log.
  // The low bits are the same as in Log=3.
  WriteConfig("[LOG]\r\nLog=0x80000003\r\n");
  EXPECT_EQ(log_Enter(u"DrvDeviceCapabilities"), 1);
  EXPECT_EQ(log_Leave(u"DrvDeviceCapabilities RetValue = 0x%08lX", 0x12L), 1);
  EXPECT_FALSE(RootExists("drives/c/ProgramData/DEBUG_LOG"));
  const std::string dbg = ReadRootFile("debug.log");
  EXPECT_NE(dbg.find("IN <<DrvDeviceCapabilities"), std::string::npos) << dbg;
  EXPECT_NE(dbg.find("OUT>>DrvDeviceCapabilities RetValue = 0x00000012"), std::string::npos) << dbg;
}

TEST_F(LogTest, OverLongLinesAreDroppedWhole) {
  WriteConfig("[LOG]\r\nLog=3\r\n");
  // 513 characters is the longest text that is accepted, and 514 is the first that is refused.
  const std::u16string fits(513, u'a'), tooLong(514, u'b'), huge(2000, u'c');
  EXPECT_EQ(log_Printf(u"%s", fits.c_str()), 1);
  EXPECT_EQ(log_Printf(u"%s", tooLong.c_str()), 0);
  EXPECT_EQ(log_Printf(u"%s", huge.c_str()), 0);
  EXPECT_EQ(log_WriteLine(tooLong.c_str()), 0);
  EXPECT_EQ(log_Leave(u"%s", huge.c_str()), 0);
  // The stamp takes 44 characters and the marker 5, so with the name the line comes to 529,
  // although the name alone would fit.
  EXPECT_EQ(log_Enter(std::u16string(480, u'n').c_str()), 0);  // stamp + marker + name too long
  const std::string got = ReadRootFile(DefaultTrace());
  // Comparing the whole file shows that the refused lines left neither a cut-off part nor an empty
  // line.
  EXPECT_EQ(got, std::string(513, 'a') + "\r\n");
}

TEST_F(LogTest, ItemDumpBitsAndFilter) {
  // Bit 4 selects the low items, which include 0x0019 but stop before 0x0101 (257). No category
  // bits are set, so the category 0x40000 passes.
  WriteConfig("[LOG]\r\nLog=0x11\r\n");
  EXPECT_EQ(log_DumpItems(0x40000, u"<Items>", Dm(), pd_.data()), 1);
  std::string got = ReadRootFile(DefaultTrace());
  const std::string rule(69, '-');
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(got.rfind("<Items>\r\n" + rule + "\r\n[0x0001] = [", 0), 0u) << got.substr(0, 200);
  EXPECT_NE(got.find("[0x0019] = ["), std::string::npos);
  EXPECT_EQ(got.find("[0x0101]"), std::string::npos);
  EXPECT_EQ(got.substr(got.size() - rule.size() - 2), rule + "\r\n");

  // Filter lines in file order without repeats, after 257-471.
  std::filesystem::remove(pl::RootPath(DefaultTrace()));
  // The old trace is removed and the log reset, so that the file check below speaks for the new
  // configuration alone.
  log_Reset();
  WriteConfig("[LOG]\r\nLog=0x30\r\nLOGOUT.DDMID=0x719\r\nLOGOUT.DDMID=zz\r\nLOGOUT.DDMID=1817\r\n");
  // 0x30 lacks bit 0: nothing; 0x21 dumps 257-471 and then item 1817 once.
  EXPECT_EQ(log_DumpItems(0, nullptr, Dm(), pd_.data()), 1);
  EXPECT_FALSE(RootExists(DefaultTrace()));
  log_Reset();
  // 0x719 is 1817, so the first and third filter lines name the same item in two notations, and
  // the unreadable one between them is skipped.
  WriteConfig("[LOG]\r\nLog=0x21\r\nLOGOUT.DDMID=0x719\r\nLOGOUT.DDMID=zz\r\nLOGOUT.DDMID=1817\r\n");
  EXPECT_EQ(log_DumpItems(0, nullptr, Dm(), pd_.data()), 1);
  got = ReadRootFile(DefaultTrace());
  EXPECT_EQ(got.find("[0x0019]"), std::string::npos);
  EXPECT_EQ(Count(got, "[0x0719]"), 1u);
  // 0x01d7 is 471, the last item of the range, so the filtered item has to come after it.
  EXPECT_GT(got.find("[0x0719]"), got.find("[0x01d7] = ["));
  // With a null title the dump starts directly with the rule.
  EXPECT_EQ(got.rfind(rule + "\r\n[0x0101] = [", 0), 0u);
}

// The first 256 lines all name item 1 and the 257th names item 2. Item 2 must be missing, so the
// limit counts lines read, repeats included, and not distinct items.
TEST_F(LogTest, FilterReadsAtMost256Lines) {
  std::string cfg = "[LOG]\r\nLog=0x1\r\n";
  for (int i = 1; i <= 257; ++i) cfg += "LOGOUT.DDMID=" + std::to_string(i <= 256 ? 1 : 2) + "\r\n";
  WriteConfig(cfg);
  EXPECT_EQ(log_DumpItems(0, nullptr, Dm(), pd_.data()), 1);
  const std::string got = ReadRootFile(DefaultTrace());
  EXPECT_EQ(Count(got, "[0x0001]"), 1u);
  EXPECT_EQ(Count(got, "[0x0002]"), 0u);
}

// The bits from 0x10000 upwards choose categories. 0x40000 shares none with the configured 0x10000
// and is skipped, still returning 1. 0x30000 shares one, which is enough.
TEST_F(LogTest, Categories) {
  WriteConfig("[LOG]\r\nLog=0x10011\r\n");
  EXPECT_EQ(log_DumpItems(0x40000, u"no", Dm(), nullptr), 1);
  EXPECT_FALSE(RootExists(DefaultTrace()));
  EXPECT_EQ(log_DumpItems(0x30000, u"yes", Dm(), nullptr), 1);
  EXPECT_EQ(ReadRootFile(DefaultTrace()).rfind("yes\r\n", 0), 0u);
}

TEST_F(LogTest, SecretsAreMasked) {
  // 0x25 sets bits 0, 2 and 5. Bit 5 brings in item 436 (0x1b4) through the range 257-471, while
  // 1818 and 5130 come from the filter.
  WriteConfig("[LOG]\r\nLog=0x25\r\nLOGOUT.DDMID=1818\r\nLOGOUT.DDMID=5130\r\n");
  // Put a known text into a secret text item.
  const WCHAR *pw = u"hunter2";
  // Must succeed, or the search for the text below would find nothing simply because it was never
  // stored. The setter takes the address of the text pointer, not the text itself.
  ASSERT_EQ(dma_SetValue(1818, Dm(), pd_.data(), kTypeText, 16, &pw), kItemOk);
  EXPECT_EQ(log_DumpItems(0, nullptr, Dm(), pd_.data()), 1);
  EXPECT_EQ(log_DumpPrivateDevmode(nullptr, Dm(), 1818), 1);
  const std::string got = ReadRootFile(DefaultTrace());
  EXPECT_EQ(got.find("hunter2"), std::string::npos);
  EXPECT_NE(got.find("[0x01b4] = [***]"), std::string::npos);
  EXPECT_NE(got.find("[0x071a] = [***]"), std::string::npos);
  EXPECT_NE(got.find("FunctionID:1818(0x71A)       = ***"), std::string::npos) << got;
  for (WORD id : {436, 1813, 1818, 1858, 1865, 5130, 5159, 5160, 5161, 5175, 5181, 5182, 5185})
    EXPECT_TRUE(log_IsSecretItem(id)) << id;
  // The direct neighbour of 1818 stays readable, so secrets are matched by exact id.
  EXPECT_FALSE(log_IsSecretItem(1817));
}

TEST_F(LogTest, DevmodeDumps) {
  WriteConfig("[LOG]\r\nLog=0xD\r\n");
  // The orientation and pels-height bits. They print as hex without a prefix, 100001, and turn
  // exactly those names ON in the field list.
  Dm()->dmFields = 0x1 | 0x100000;
  // The copies bit is left clear in dmFields, yet the public dump must still print the value.
  Dm()->dmCopies = 3;
  EXPECT_EQ(log_DumpPublicDevmode(nullptr, Dm()), 1);
  EXPECT_EQ(log_DumpDevmodeFields(nullptr, Dm()), 1);
  // A null block returns 0 but still leaves a line in the trace, which the last check of this test
  // looks for.
  EXPECT_EQ(log_DumpDevmodeFields(nullptr, nullptr), 0);
  EXPECT_EQ(log_DumpPublicDevmode(u"T", nullptr), 0);
  const std::string got = ReadRootFile(DefaultTrace());
  EXPECT_EQ(got.rfind("\r\n<PublicDevmode>\r\ndmDeviceName       =\r\n", 0), 0u) << got.substr(0, 300);
  EXPECT_NE(got.find("dmFields           =100001\r\n"), std::string::npos);
  EXPECT_NE(got.find("dmCopies           =3\r\n"), std::string::npos);
  // The spelling and letter case of these labels are part of the expected text, so a change to
  // them in the dump breaks the test.
  EXPECT_NE(got.find("dmPanningHeight    =0\r\n\r\n<dmFields>\r\ndmOrientation = ON\r\n"), std::string::npos);
  EXPECT_NE(got.find("dmPelsheight = ON\r\ndmDisplayFlags = OFF\r\ndmDisplayFrequen = OFF\r\ndmICMMetHod = OFF\r\n"
                     "dmICMintent = OFF"),
            std::string::npos);
  EXPECT_NE(got.find("lpDevmode = NULL\r\nT\r\nlpdevmode = NULL\r\n"), std::string::npos);
}

TEST_F(LogTest, ConfiguredFolder) {
  // The folder does not exist yet, so the log has to create it. The trace then lies directly in
  // it, without the subfolders of the default path.
  WriteConfig("[LOG]\r\nLog=3\r\nLogDir=C:\\Traces\\Driver\r\n");
  EXPECT_EQ(log_Enter(u"DrvPrinterEvent"), 1);
  EXPECT_NE(ReadRootFile("drives/c/Traces/Driver/" + TraceName()).find("IN <<DrvPrinterEvent"), std::string::npos);
  EXPECT_FALSE(RootExists("drives/c/ProgramData/DEBUG_LOG"));
}

TEST_F(LogTest, LinksAreRefused) {
  namespace fs = std::filesystem;
  // A link as the folder.
  fs::create_directories(pl::RootPath("drives/c/Elsewhere"));
  fs::create_directory_symlink(pl::RootPath("drives/c/Elsewhere"), pl::RootPath("drives/c/Traces"));
  WriteConfig("[LOG]\r\nLog=3\r\nLogDir=C:\\Traces\r\n");
  // Returns 0, unlike a log that is merely off, and the link's target must stay empty.
  EXPECT_EQ(log_Enter(u"DrvPrinterEvent"), 0);
  EXPECT_TRUE(fs::is_empty(pl::RootPath("drives/c/Elsewhere")));
  // A link as the file.
  log_Reset();
  fs::create_directories(pl::RootPath("drives/c/Real"));
  WriteRootFile("drives/c/Target.txt", "keep");
  // Here the folder is real and the trace file's own name is the link, so writing through it would
  // change Target.txt.
  fs::create_symlink(pl::RootPath("drives/c/Target.txt"), pl::RootPath("drives/c/Real/" + TraceName()));
  WriteConfig("[LOG]\r\nLog=3\r\nLogDir=C:\\Real\r\n");
  EXPECT_EQ(log_Enter(u"DrvPrinterEvent"), 0);
  EXPECT_EQ(ReadRootFile("drives/c/Target.txt"), "keep");
}

TEST_F(LogTest, FlagsAndFilterChangeTogetherUnderConcurrentReaders) {
  // The top bit keeps the reader's output away from the trace file, and the filter line gives each
  // reload a list to rebuild.
  WriteConfig("[LOG]\r\nLog=0x80000001\r\nLOGOUT.DDMID=7\r\n");
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) {
      log_DumpItems(0, nullptr, Dm(), nullptr);
      log_Enter(u"x");
    }
  });
  for (int i = 0; i < 50; ++i) log_Initialize();
  stop = true;
  // The reader uses the fixture's block and the log's locks, so it must end before TearDown
  // deletes them. An ASSERT that returned before this join would destroy a running thread object
  // and end the process.
  reader.join();
  EXPECT_EQ(log_Flags(), 0x80000001u);
}
