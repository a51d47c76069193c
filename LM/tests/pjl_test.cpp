// The monitor's PJL: header and trailer bytes, the generated job name,
// and the detection of a job's language and name from its first bytes.
#include <cstring>

#include "lm_fake.h"
#include "pl/root.h"

using namespace lmtest;

namespace {

std::string Built(DWORD (*fn)(const char *, char *), const char *name) {
  char out[kLmHeaderBuffer];
  DWORD n = fn(name, out);
  return std::string(out, n);
}

std::string Trailer(const char *name, bool withName, bool ps) {
  char out[kLmHeaderBuffer];
  DWORD n = lm_BuildTrailer(name, withName, ps, out);
  return std::string(out, n);
}

TEST(LmPjl, HeaderAndTrailerBytes) {
  const std::string gen = "0350524948AB12CD0001E240";
  ASSERT_EQ(gen.size(), 24u);
  const std::string forty(40, 'J');
  EXPECT_EQ(Built(lm_BuildHeader, gen.c_str()),
            "\x1b%-12345X@PJL USTATUS DEVICE=ON\r\n@PJL USTATUS JOB=ON\r\n@PJL USTATUS PAGE=ON\r\n"
            "@PJL INFO STATUS\r\n@PJL JOB NAME=\"0350524948AB12CD0001E240\"\r\n");
  struct Case {
    const char *what;
    std::string name;
    bool withName, ps;
    std::string bytes;
  } cases[] = {
      {"generated name", gen, true, false, "@PJL EOJ NAME=\"" + gen + "\"\r\n\x1b%-12345X"},
      {"40 characters", forty, true, false, "@PJL EOJ NAME=\"" + forty + "\"\r\n\x1b%-12345X"},
      {"PostScript prefix", gen, true, true, "\x04\x1b%-12345X@PJL EOJ NAME=\"" + gen + "\"\r\n\x1b%-12345X"},
      {"no name", gen, false, false, "@PJL EOJ\r\n\x1b%-12345X"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Trailer(c.name.c_str(), c.withName, c.ps), c.bytes);
  }
  EXPECT_EQ(Trailer(gen.c_str(), true, false).size(), 51u);
  EXPECT_EQ(Trailer(forty.c_str(), true, false).size(), 67u);
  /* A name is cut at 80 characters. */
  const std::string long100(100, 'x');
  EXPECT_EQ(Trailer(long100.c_str(), true, false), "@PJL EOJ NAME=\"" + std::string(80, 'x') + "\"\r\n\x1b%-12345X");
}

TEST(LmPjl, Crc16Arc) {
  EXPECT_EQ(lm_Crc16Arc(reinterpret_cast<const BYTE *>("abc"), 3), 0x9738);
  EXPECT_EQ(lm_Crc16Arc(reinterpret_cast<const BYTE *>("********"), 8), 0xC6A0);
  EXPECT_EQ(lm_Crc16Arc(reinterpret_cast<const BYTE *>("123456789"), 9), 0xBB3D);
  EXPECT_EQ(lm_Crc16Arc(nullptr, 0), 0);
}

TEST(LmPjl, GeneratedNameFromTheComputerNameAndTheTick) {
  pl::ClockSetVirtual(true, 0x12AB34CD);
  struct Case {
    const char *computer;
    const char *name;
  } cases[] = {
      {"abc", "03616263000097381" "2AB34CD"},
      {"", "0300000000000" "0C6A012AB34CD"},
      {"PRINTHOST", "035052494E54" "FFFF12AB34CD"}, /* CRC checked below */
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.computer);
    ASSERT_TRUE(pl::SetProfileValue("Machine", "ComputerName", c.computer));
    char name[kLmNameChars] = {};
    lm_GenerateJobName(name);
    ASSERT_EQ(std::strlen(name), 24u) << name;
    EXPECT_EQ(std::string(name, 12), std::string(c.name, 12));
    std::string src = *c.computer ? c.computer : "********";
    char crc[5];
    std::snprintf(crc, sizeof crc, "%04X", lm_Crc16Arc(reinterpret_cast<const BYTE *>(src.data()), src.size()));
    EXPECT_EQ(std::string(name + 12, 4), crc);
    EXPECT_EQ(std::string(name + 16), "12AB34CD") << "the tick, eight digits";
  }
  pl::ClockSetVirtual(true, 5);
  char name[kLmNameChars] = {};
  lm_GenerateJobName(name);
  EXPECT_EQ(std::string(name + 16), "00000005") << "zero-padded";
  pl::ClockSetVirtual(false);
}

/* One detection over a zeroed port context. */
struct Detected {
  LmPortContext ctx{};
  std::string data;
  DWORD bits = 0;
  explicit Detected(const std::string &bytes) : data(bytes) {
    std::memcpy(ctx.jobName, "GENERATEDNAME000000000000", 24);
    bits = lm_DetectLanguage(&ctx, reinterpret_cast<BYTE *>(data.data()), DWORD(data.size()));
  }
};

TEST(LmPjl, Detection) {
  const std::string uel = "\x1b%-12345X";
  const std::string gen(24, 'G');
  struct Case {
    const char *what;
    std::string bytes;
    LONG language, postScript, uel, idInData, lineSeen;
    std::string name, idCopy;
    DWORD bits;
  } cases[] = {
      {"named JOBATTR and KRDL", uel + "@PJL SET JOBATTR=\"@JCID=JOB42\"\n@PJL ENTER LANGUAGE=KRDL\n", kLmLangPage, 0,
       1, 1, 1, "JOB42", "JOB42", 0},
      {"empty @JCID=", uel + "@PJL SET JOBATTR=\"@JCID=\"\n@PJL ENTER LANGUAGE=PCLXL\n", kLmLangPage, 0, 1, 0, 1,
       "GENERATEDNAME00000000000", "GENERATEDNAME00000000000", 0},
      {"ENTER POSTSCRIPT", uel + "@PJL ENTER LANGUAGE=POSTSCRIPT\n%!PS\n", kLmLangPostScript, 1, 1, 0, 1,
       "GENERATEDNAME00000000000", "GENERATEDNAME00000000000", 0},
      {"ENTER another language", uel + "@PJL ENTER LANGUAGE=PCL\n", kLmLangOther, 0, 1, 0, 1,
       "GENERATEDNAME00000000000", "GENERATEDNAME00000000000", 0},
      {"mode PRINTER", uel + "@PJL JOB MODE=PRINTER\n@PJL ENTER LANGUAGE=KRDL\n", kLmLangPage, 0, 1, 0, 1,
       "GENERATEDNAME00000000000", "GENERATEDNAME00000000000", kLmJobModePrinter},
      {"mode DIRECTFAX", uel + "@PJL JOB MODE=DIRECTFAX\r\n@PJL ENTER LANGUAGE=KRDL\r\n", kLmLangPage, 0, 1, 0, 1,
       "GENERATEDNAME00000000000", "GENERATEDNAME00000000000", kLmJobModeFax},
      {"PostScript document", "%!PS-Adobe-3.0\n%%Title: x\n", kLmLangPostScript, 1, 0, 0, 0,
       "GENERATEDNAME00000000000", "GENERATEDNAME00000000000", 0},
      {"raw data", "plain bytes", kLmLangOther, 0, 0, 0, 0, "GENERATEDNAME00000000000", "GENERATEDNAME00000000000",
       0},
      {"UEL without ENTER: empty id copy", uel + "@PJL SET JOBATTR=\"@JCID=KEPT\"\n@PJL COMMENT x\n", kLmLangOther,
       0, 1, 1, 0, "KEPT", "", 0},
      {"buffer cut inside a prefix", uel + "@PJL SET JOBATTR=\"@JC", kLmLangOther, 0, 1, 0, 0,
       "GENERATEDNAME00000000000", "", 0},
      {"cut inside ENTER", uel + "@PJL ENT", kLmLangOther, 0, 1, 0, 0, "GENERATEDNAME00000000000", "", 0},
      {"the first ENTER ends the scan", uel + "@PJL ENTER LANGUAGE=KRDL\n@PJL SET JOBATTR=\"@JCID=LATE\"\n",
       kLmLangPage, 0, 1, 0, 1, "GENERATEDNAME00000000000", "GENERATEDNAME00000000000", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Detected d(c.bytes);
    EXPECT_EQ(d.ctx.jobLanguage, c.language);
    EXPECT_EQ(d.ctx.postScriptJob, c.postScript);
    EXPECT_EQ(d.ctx.jobStartsWithUel, c.uel);
    EXPECT_EQ(d.ctx.jobIdInData, c.idInData);
    EXPECT_EQ(d.ctx.languageLineSeen, c.lineSeen);
    EXPECT_EQ(std::string(d.ctx.jobName), c.name);
    EXPECT_EQ(std::string(d.ctx.jobIdCopy), c.idCopy);
    EXPECT_EQ(d.bits, c.bits);
  }
  /* The empty identification is sent as six blanks. */
  Detected empty(uel + "@PJL SET JOBATTR=\"@JCID=\"\n@PJL ENTER LANGUAGE=KRDL\n");
  EXPECT_EQ(empty.data, uel + "@PJL SET JOBATTR=\"      \"\n@PJL ENTER LANGUAGE=KRDL\n");
}

TEST(LmPjl, JcidNameStaysInsideItsLineAndHoldsNoControlCharacter) {
  const std::string uel = "\x1b%-12345X", gen = "GENERATEDNAME00000000000";
  struct Case {
    const char *what;
    std::string bytes;
    std::string name;
  } cases[] = {
      {"ends at CR", uel + "@PJL SET JOBATTR=\"@JCID=ABC\r\n@PJL ENTER LANGUAGE=KRDL\r\n", "ABC"},
      {"ends at LF", uel + "@PJL SET JOBATTR=\"@JCID=ABC\n@PJL ENTER LANGUAGE=KRDL\n", "ABC"},
      {"ends at the buffer's end", uel + "@PJL SET JOBATTR=\"@JCID=ABCDEF", "ABCDEF"},
      {"at most 80", uel + "@PJL SET JOBATTR=\"@JCID=" + std::string(120, 'Q') + "\"\n", std::string(80, 'Q')},
      {"a control character: not taken", uel + "@PJL SET JOBATTR=\"@JCID=A\x1b" "B\"\n", gen},
      {"a NUL: not taken", uel + "@PJL SET JOBATTR=\"@JCID=A" + std::string(1, '\0') + "B\"\n", gen},
      {"a DEL: not taken", uel + "@PJL SET JOBATTR=\"@JCID=A\x7f\"\n", gen},
      {"nothing before CR: not taken", uel + "@PJL SET JOBATTR=\"@JCID=\r\n", gen},
      {"cut right after @JCID=", uel + "@PJL SET JOBATTR=\"@JCID=", gen},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Detected d(c.bytes);
    EXPECT_EQ(std::string(d.ctx.jobName), c.name);
    EXPECT_EQ(d.ctx.jobIdInData, c.name != gen ? 1 : 0);
    char header[kLmHeaderBuffer];
    DWORD n = lm_BuildHeader(d.ctx.jobName, header);
    std::string line(header, n);
    EXPECT_EQ(line.substr(line.rfind("@PJL JOB")), "@PJL JOB NAME=\"" + c.name + "\"\r\n");
  }
}

}  // namespace
