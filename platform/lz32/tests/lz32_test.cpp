// Compressed files: round trips through expand.exe and LZCopy of files a
// small encoder made, plain files copied, and short or malformed inputs
// refused with the destination left as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "child.h"
#include "lzdecode.h"
#include "lzexpand.h"
#include "pl/path.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;

/* The compressed form of `data`: greedy matches in the last 4000 bytes. */
std::string Encode(const std::string &data, char method = 'A') {
  std::string out = "SZDD\x88\xF0\x27\x33";
  out += method;
  // MissingChar must give this back: pdrvgr.dl_ stands for pdrvgr.dll.
  out += 'l';
  for (int i = 0; i < 4; ++i) out += char((data.size() >> (8 * i)) & 0xFF);
  size_t i = 0;
  while (i < data.size()) {
    // The flag byte goes before its items, at most eight, but is known only after them, so its
    // place is kept here and filled once the inner loop ends.
    size_t flagAt = out.size();
    out += '\0';
    unsigned flags = 0;
    for (int bit = 0; bit < 8 && i < data.size(); ++bit) {
      size_t bestLen = 0, bestFrom = 0;
      // Staying within 4000 bytes keeps each source inside the decoder's 4096-byte window. A match
      // may run past i into bytes it produces itself, which the decoder's bytewise copy rebuilds.
      for (size_t j = i > 4000 ? i - 4000 : 0; j < i; ++j) {
        size_t l = 0;
        while (l < 18 && i + l < data.size() && data[j + l] == data[i + l]) ++l;
        if (l > bestLen) bestLen = l, bestFrom = j;
      }
      // A pair holds lengths 3 to 18 (four bits plus 3), hence the limit of 18 above; shorter runs
      // go out as literals.
      if (bestLen >= 3) {
        // Byte k of the data lies in window slot (4080 + k) % 4096. A match from byte 20 has idx
        // 4; with length 5 it becomes the bytes 04 02.
        const size_t idx = (4080 + bestFrom) % 4096;
        out += char(idx & 0xFF);
        out += char(((idx >> 4) & 0xF0) | (bestLen - 3));
        i += bestLen;
      } else {
        flags |= 1u << bit;
        out += data[i++];
      }
    }
    out[flagAt] = char(flags);
  }
  return out;
}

std::string Host(const std::u16string &win) {
  std::string h;
  DWORD err = 0;
  EXPECT_TRUE(pl::WindowsToHost(win, &h, &err));
  return h;
}

void Put(const char *win, const std::string &bytes) {
  // Widens each char by itself, which is enough for the ASCII paths used here.
  const std::string h = Host(std::u16string(win, win + strlen(win)));
  fs::create_directories(fs::path(h).parent_path());
  std::ofstream(h, std::ios::binary) << bytes;
}

std::string Get(const char *win) {
  std::ifstream in(Host(std::u16string(win, win + strlen(win))), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

/* LZOpenFileA/LZCopy of src to dst; the copy's answer. */
LONG LzCopyFile(const char *src, const char *dst) {
  OFSTRUCT os{}, od{};
  INT s = LZOpenFileA(const_cast<LPSTR>(src), &os, OF_READ);
  if (s < 0) return s;
  INT d = LZOpenFileA(const_cast<LPSTR>(dst), &od, OF_CREATE);
  // A destination that fails to open gives its own negative code as the answer; the source is
  // closed either way.
  const LONG n = d < 0 ? d : LZCopy(s, d);
  LZClose(s);
  if (d >= 0) LZClose(d);
  return n;
}

int Expand(const char *src, const char *dst) {
  return pl::test::RunProgram(pl::test::BinPath("expand"), {src, dst}, {}).exitCode;
}

TEST(CompressedFiles, RoundTripsAndPlainCopies) {
  fs::create_directories(Host(u"C:\\out"));
  std::string text;
  for (int i = 0; i < 300; ++i) text += "pdrvgr.dll QV-4200 " + std::to_string(i % 7) + "\r\n";
  std::string binary;
  // 5000 bytes exceed the 4096-byte window, so the decoder's write position wraps.
  for (int i = 0; i < 5000; ++i) binary += char((i * 7919) >> 3);
  struct Case {
    const char *what;
    std::string expanded;
    bool compress;
  } cases[] = {
      {"repeating text", text, true}, {"binary", binary, true}, {"empty", "", true},
      {"a plain file", text, false},  {"blanks (the window's fill)", std::string(100, ' '), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string stored = c.compress ? Encode(c.expanded) : c.expanded;
    if (c.compress) {
      EXPECT_EQ(lz::MissingChar(stored), 'l');
    }
    Put("C:\\media\\pdrvgr.dl_", stored);
    ASSERT_EQ(Expand("C:\\media\\pdrvgr.dl_", "C:\\out\\pdrvgr.dll"), 0);
    EXPECT_EQ(Get("C:\\out\\pdrvgr.dll"), c.expanded);
    // LZCopy answers the number of bytes written, for plain files as well.
    EXPECT_EQ(LzCopyFile("C:\\media\\pdrvgr.dl_", "C:\\out\\lz.dll"), LONG(c.expanded.size()));
    EXPECT_EQ(Get("C:\\out\\lz.dll"), c.expanded);
  }
  /* Data past the stated size is not written. */
  std::string longer = Encode("abc");
  // "abc" uses three of its flag byte's eight bits. Decoding past the stated size would take the
  // added bytes for further items, so the 3 expected below shows that it stops inside the flag
  // byte.
  longer += "\xFFtrailing";
  Put("C:\\media\\x.dl_", longer);
  EXPECT_EQ(LzCopyFile("C:\\media\\x.dl_", "C:\\out\\x.dll"), 3);
  EXPECT_EQ(Get("C:\\out\\x.dll"), "abc");
}

TEST(CompressedFiles, ShortAndMalformedInputsWriteNothing) {
  fs::create_directories(Host(u"C:\\out"));
  std::string text;
  for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i) + "\n";
  const std::string good = Encode(text);
  std::string bigger = good;
  // Byte 13 is the size's highest: 1 << 24 is still under kMaxExpanded, so the decoder gets past
  // its size check and fails for want of data.
  bigger[13] = '\x01'; /* states 16 MiB more than it holds */
  struct Case {
    const char *what;
    std::string stored;
    LONG lz;
  } cases[] = {
      {"cut in half", good.substr(0, good.size() / 2), LZERROR_READ},
      {"cut in a match", good.substr(0, good.size() - 1), LZERROR_READ},
      {"header only", good.substr(0, 14), LZERROR_READ},
      {"a size the data lack", bigger, LZERROR_READ},
      {"another method", Encode(text, 'B'), LZERROR_UNKNOWNALG},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Put("C:\\media\\bad.dl_", c.stored);
    // Written anew for each case, so the check below shows that the failed expansion left the
    // destination alone.
    Put("C:\\out\\bad.dll", "old contents");
    EXPECT_EQ(Expand("C:\\media\\bad.dl_", "C:\\out\\bad.dll"), 1);
    EXPECT_EQ(Get("C:\\out\\bad.dll"), "old contents");
    size_t files = 0;
    for (const auto &e : fs::directory_iterator(Host(u"C:\\out"))) files += e.is_regular_file();
    EXPECT_EQ(files, 1u) << "no temporary file is left";
    EXPECT_EQ(LzCopyFile("C:\\media\\bad.dl_", "C:\\out\\lz.dll"), c.lz);
    // The next case counts the files in this folder again and expects bad.dll alone, so LZCopy's
    // destination has to go.
    fs::remove(Host(u"C:\\out\\lz.dll"));
  }
  /* Handles: a missing file, numbers LZOpenFileA never gave. */
  OFSTRUCT of{};
  EXPECT_EQ(LZOpenFileA(const_cast<LPSTR>("C:\\media\\none.dl_"), &of, OF_READ), LZERROR_BADINHANDLE);
  EXPECT_EQ(of.nErrCode, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(LZCopy(5, 6), LZERROR_BADINHANDLE);
  EXPECT_EQ(LZOpenFileA(const_cast<LPSTR>("C:\\media\\bad.dl_"), &of, 0x20), LZERROR_BADVALUE);
  EXPECT_EQ(Expand("C:\\media\\none.dl_", "C:\\out\\n.dll"), 1);
}

}  // namespace
