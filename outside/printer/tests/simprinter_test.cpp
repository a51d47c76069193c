/*
 * simprinter_test.cpp - the simulated printer: its device ID and status
 * record, PJL intake and replies, and its socket servers.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <signal.h>
#include <spawn.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "simprinter_client.h"
#include "simprinter_core.h"

namespace {

// The nine-byte Universal Exit Language sequence: ESC, then %-12345X. The hex escape ends at '%',
// which is no hex digit, so it stands for the one byte 0x1B.
const std::string kUel = "\x1b%-12345X";

/* A job framed the way the language monitor frames one. */
std::string Framed(const std::string &name, const std::string &body) {
  // The order matters: the USTATUS switches come before the JOB line so that START is already
  // reported, and INFO STATUS before it so that its reply is queued first. The body starts right
  // after the line feed of ENTER LANGUAGE and runs to the next UEL, so it must not contain one
  // itself.
  return kUel + "@PJL USTATUS DEVICE=ON\r\n@PJL USTATUS JOB=ON\r\n@PJL USTATUS PAGE=ON\r\n@PJL INFO STATUS\r\n" +
         "@PJL JOB NAME=\"" + name + "\"\r\n" + kUel + "@PJL ENTER LANGUAGE=KRDL\r\n" + body + kUel +
         "@PJL EOJ NAME=\"" + name + "\"\r\n" + kUel;
}

/* Decodes an "STS:" value the way the monitor does: 82 characters,
 * non-alphabet characters skipped alone, groups of four. */
bool DecodeSts(const std::string &v, std::string *out) {
  // Padding counts as six zero bits. The check for a NUL byte is needed because strchr finds the
  // terminator of the alphabet too and would answer 64 for it.
  auto val = [](char c) -> int {
    const char *a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (c == '=') return 0;
    const char *p = c ? std::strchr(a, c) : nullptr;
    return p ? int(p - a) : -1;
  };
  // 80 Base64 characters plus two separators make 82; the 80 characters are 20 groups of three
  // bytes, which gives the 60-byte record.
  if (v.size() != 82) return false;
  out->clear();
  for (size_t i = 0; i < v.size();) {
    // A separator is passed over only here, between groups; one inside a group makes the decoding
    // fail below.
    if (val(v[i]) < 0) { i++; continue; }
    // Fewer than four characters are left, so reading a whole group would run past the end.
    if (i + 3 >= v.size()) return false;
    uint32_t w = 0;
    for (int k = 0; k < 4; k++) {
      int d = val(v[i + k]);
      if (d < 0) return false;
      // Four 6-bit digits build a 24-bit word, first digit highest. "AQID" gives 0, 16, 8, 3, so w
      // is 0x010203 and the bytes 01 02 03 are appended, each cast keeping the low eight bits.
      w = (w << 6) | uint32_t(d);
    }
    *out += char(w >> 16);
    *out += char(w >> 8);
    *out += char(w);
    i += 4;
  }
  return true;
}

// Cuts out what stands between "STS:" and the next ';'. The ID must contain the field; with no ';'
// after it the value runs to the end of the string.
std::string StsOf(const std::string &id) {
  size_t at = id.find("STS:");
  size_t end = id.find(';', at);
  return id.substr(at + 4, end - at - 4);
}

// Checks the record along two paths: decoded from the device ID text, and packed directly by
// PackStatus. Both must give the same 60 bytes.
TEST(SimPrinter, DeviceIdCarriesTheStatusRecordBigEndian) {
  simp::Printer p;
  simp::Status s;
  // Four different bytes, so that a swapped byte order shows: big-endian puts 1 at offset 0 and 4
  // at offset 3.
  s.firmware = 0x01020304;
  s.cover = 0x00FE;
  s.supply = {0x7700, 0x7F00, 0x1234, 0x0020};
  s.jam = 0xA0B0C0D0;
  s.memory32 = 8;
  p.SetStatus(s);
  std::string id = p.DeviceId();
  EXPECT_EQ(id.rfind("MFG:", 0), 0u);
  EXPECT_NE(id.find(";MDL:"), std::string::npos);
  EXPECT_NE(id.find(";CMD:PJL"), std::string::npos);
  std::string sts = StsOf(id), block;
  ASSERT_EQ(sts.size(), 82u);
  ASSERT_TRUE(DecodeSts(sts, &block));
  ASSERT_EQ(block.size(), 60u);
  // The block holds plain char, which may be signed; without the cast a byte such as 0xFE could
  // compare as -2.
  auto b = [&](size_t i) { return uint8_t(block[i]); };
  EXPECT_EQ(b(0), 1); EXPECT_EQ(b(3), 4);
  // Offset 13 follows from the fields before it: firmware 4 bytes, the two hardware halves 2 each,
  // the detail 4 and the phase 1.
  EXPECT_EQ(b(13), 8);
  EXPECT_EQ(b(14), 0x00); EXPECT_EQ(b(15), 0xFE);
  EXPECT_EQ(b(16), 0x77); EXPECT_EQ(b(18), 0x7F); EXPECT_EQ(b(20), 0x12); EXPECT_EQ(b(21), 0x34);
  EXPECT_EQ(b(52), 0xA0); EXPECT_EQ(b(55), 0xD0);
  // The length is given explicitly because the record contains zero bytes. The temporary array
  // lives until the end of this full expression, so its pointer stays valid for the copy.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(simp::PackStatus(s).data()), 60), block);
}

// Most values spell their own offsets in hex digits: word26 is 0x2627 and must land in bytes 26
// and 27. A field packed in the wrong place is then easy to recognise.
TEST(SimPrinter, EveryFieldOfTheRecordHasItsOffset) {
  simp::Status s;
  s.state54 = 1;
  s.extConfig = 1;
  s.word26 = 0x2627;
  s.periodic = 0x2829;
  s.tray1 = 0xD000;
  s.tray1Extra = 0x32333435;
  // The two trays are interleaved in the record, not stored array after array: word at 36, extra
  // at 38, then word at 42, extra at 44.
  s.trays = {0x3637, 0x4243};
  s.trayExtras = {0x38394041, 0x44454647};
  s.feed = 0x4849;
  s.word50 = 0x5051;
  s.blockKB = 8;
  s.freeBlocks = 3;
  const auto b = simp::PackStatus(s);
  // Each case gives an offset and the bytes expected from there on. The first one is the untouched
  // default firmware code: 4880 is 0x1310, hence 0, 0, 0x13, 0x10.
  struct Case {
    size_t at;
    std::vector<uint8_t> bytes;
  } cases[] = {{0, {0, 0, 0x13, 0x10}}, {24, {1}},  {25, {1}},          {26, {0x26, 0x27}},
               {28, {0x28, 0x29}},      {30, {0xD0, 0}}, {32, {0x32, 0x33, 0x34, 0x35}}, {36, {0x36, 0x37}},
               {38, {0x38, 0x39, 0x40, 0x41}}, {42, {0x42, 0x43}}, {44, {0x44, 0x45, 0x46, 0x47}},
               {48, {0x48, 0x49}},     {50, {0x50, 0x51}}, {56, {8, 3}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.at);
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + c.at, b.begin() + c.at + c.bytes.size()), c.bytes);
  }
  EXPECT_EQ(simp::Status{}.firmware, simp::kFirmwareReady);
}

TEST(SimPrinter, ConfigVariablesAndInquireReplies) {
  simp::Printer p;
  // Wraps one command in UELs, the first of which switches the printer to PJL. A single Read is
  // enough here because no read chunk is set, and it empties the queue, so each call sees only its
  // own reply.
  auto ask = [&](const std::string &line) {
    std::string in = kUel + line + "\r\n" + kUel, r;
    p.Write(in.data(), in.size());
    p.Read(&r, 1 << 20);
    return r;
  };
  /* INFO CONFIG: the duplex line and the output trays as an enumeration. */
  std::string config = ask("@PJL INFO CONFIG");
  EXPECT_EQ(config, p.ConfigReply());
  EXPECT_EQ(config.rfind("@PJL INFO CONFIG\r\n", 0), 0u);
  EXPECT_NE(config.find("\r\nDUPLEX\r\n"), std::string::npos);
  EXPECT_NE(config.find("\r\nOUT TRAYS [2 ENUMERATED]\r\n\tOUTTRAY1\r\n\tOUTTRAY2\r\n"), std::string::npos);
  EXPECT_NE(config.find("\r\nINTRAY1 TYPE=NORMAL\r\n"), std::string::npos);
  EXPECT_EQ(config.back(), '\f');
  // The values follow the member order of Config: no duplex unit, no second output tray, a large
  // tray 1. What is not fitted must vanish from the reply altogether, not be listed as off.
  p.SetConfig({false, false, "LARGE"});
  config = ask("@PJL INFO CONFIG");
  EXPECT_EQ(config.find("DUPLEX"), std::string::npos);
  EXPECT_EQ(config.find("OUTTRAY2"), std::string::npos);
  EXPECT_NE(config.find("INTRAY1 TYPE=LARGE"), std::string::npos);
  /* INFO VARIABLES: NAME=value [n kind] and TAB-indented choices. */
  p.SetVariable("POWERSAVETIME", "45");
  std::string vars = ask("@PJL INFO VARIABLES");
  EXPECT_EQ(vars.rfind("@PJL INFO VARIABLES\r\n", 0), 0u);
  // The number in brackets counts the indented choices, here the two ends of the range. Setting
  // the value to 45 leaves those ends at 1 and 240.
  EXPECT_NE(vars.find("\r\nPOWERSAVETIME=45 [2 RANGE]\r\n\t1\r\n\t240\r\n"), std::string::npos);
  EXPECT_NE(vars.find("\r\nOUTBIN=OUTTRAY1 [2 ENUMERATED]\r\n\tOUTTRAY1\r\n\tOUTTRAY2\r\n"), std::string::npos);
  EXPECT_EQ(vars.back(), '\f');
  /* INQUIRE: the value on the line after the name; "?" for none. */
  EXPECT_EQ(ask("@PJL INQUIRE POWERSAVETIME"), "@PJL INQUIRE POWERSAVETIME\r\n45\r\n\f");
  // An unknown name still gets a complete reply with its closing form feed, so a reader waiting
  // for the end is not left hanging.
  EXPECT_EQ(ask("@PJL INQUIRE NOSUCH"), "@PJL INQUIRE NOSUCH\r\n?\r\n\f");
}

TEST(SimPrinter, TheLanguageMonitorsQueriesAndScriptedReplies) {
  simp::Printer p;
  auto ask = [&](const std::string &line) {
    std::string in = kUel + line + "\r\n" + kUel, r, piece;
    p.Write(in.data(), in.size());
    while (p.Read(&piece, 1 << 20)) r += piece;
    return r;
  };
  // The cases share one printer and run in order: the DEFAULT line, which sends nothing back, sets
  // the value that the two queries after it expect.
  struct Case {
    const char *line;
    const char *reply;
  } cases[] = {
      {"@PJL INFO SERVICETAG", "@PJL INFO SERVICETAG\r\nSIM0001\r\n\f"},
      {"@PJL DINQUIRE LANG", "@PJL DINQUIRE LANG\r\nENGLISH\r\n\f"},
      {"@PJL DEFAULT QRAAUTOLOG=ON", ""},
      {"@PJL DINQUIRE QRAAUTOLOG", "@PJL DINQUIRE QRAAUTOLOG\r\nON\r\n\f"},
      {"@PJL INQUIRE QRAAUTOLOG", "@PJL INQUIRE QRAAUTOLOG\r\nON\r\n\f"},
      {"@PJL DINQUIRE NOSUCH", "@PJL DINQUIRE NOSUCH\r\n?\r\n\f"},
      {"@PJL QRA GETLOG", "@PJL QRA GETLOG\r\nLOG=1,2,3\r\n\f"},
  };
  // Has to be registered before the loop reaches its command. The prefix leaves out "@PJL ", while
  // the reply is sent exactly as given and so carries its own form feed.
  p.ScriptReply("QRA GETLOG", "@PJL QRA GETLOG\r\nLOG=1,2,3\r\n\f");
  for (const Case &c : cases) {
    EXPECT_EQ(ask(c.line), c.reply) << c.line;
  }
  /* USTATUSOFF turns every unsolicited message off. */
  ask("@PJL USTATUS JOB=ON");
  ask("@PJL USTATUSOFF");
  EXPECT_EQ(p.UstatusOffCount(), 1u);
  // USTATUS JOB was on until the USTATUSOFF, so an empty answer to a JOB line shows that the
  // switch was really cleared.
  EXPECT_EQ(ask("@PJL JOB NAME=\"Q\""), "") << "no JOB START message any more";
  /* Replies split across reads. */
  p.SetServiceTag("TAG4242");
  p.SetReadChunk(5);
  std::string in = kUel + "@PJL INFO SERVICETAG\r\n" + kUel, piece;
  p.Write(in.data(), in.size());
  // The chunk limit of 5 wins over the much larger maximum asked for, so the first piece is just
  // "@PJL " and the rest stays queued.
  ASSERT_EQ(p.Read(&piece, 1 << 20), 5u);
  EXPECT_EQ(piece, "@PJL ");
}

// One EOJ command yields two messages, JOB END first and USTATUS EOJ after it. They differ in the
// spelling of the count: PAGES=2 in the first, PAGE=2 in the second, for two form feeds in the
// data.
TEST(SimPrinter, EojCommandIsReportedAfterTheJobsEnd) {
  simp::Printer p;
  std::string job = Framed("03EOJ", "a\fb\f"), r;
  p.Write(job.data(), job.size());
  p.Read(&r, 1 << 20);
  const size_t end = r.find("@PJL USTATUS JOB\r\nEND\r\nNAME=\"03EOJ\"\r\nPAGES=2\r\n\f");
  const size_t eoj = r.find("@PJL USTATUS EOJ\r\nEND\r\nNAME=\"03EOJ\"\r\nPAGE=2\r\n\f");
  ASSERT_NE(end, std::string::npos);
  ASSERT_NE(eoj, std::string::npos);
  EXPECT_LT(end, eoj);
  /* Without USTATUS JOB, or with no job open, no EOJ report. */
  simp::Printer quiet;
  // The same JOB and EOJ lines without any USTATUS command before them, so nothing may be queued.
  std::string bare = kUel + "@PJL JOB NAME=\"X\"\r\n@PJL EOJ NAME=\"X\"\r\n" + kUel;
  quiet.Write(bare.data(), bare.size());
  EXPECT_EQ(quiet.Read(&r, 1 << 20), 0u);
}

TEST(SimPrinter, FramedJobIsTakenAndReportedStartPagesEnd) {
  simp::Printer p;
  std::string job = Framed("03ABCDEF", "page1\fpage2\f");
  // The job is far below the default room of 1 MB, so one Write takes it whole. The jobs are
  // inspected right afterwards without waiting.
  ASSERT_EQ(p.Write(job.data(), job.size()), job.size());
  auto jobs = p.Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].name, "03ABCDEF");
  EXPECT_EQ(jobs[0].language, "KRDL");
  EXPECT_EQ(jobs[0].data, "page1\fpage2\f");
  EXPECT_EQ(jobs[0].pages, 2u);
  EXPECT_TRUE(jobs[0].complete);
  std::string r;
  p.Read(&r, 1 << 20);
  size_t info = r.find("@PJL INFO STATUS\r\nCODE=10001");
  size_t start = r.find("@PJL USTATUS JOB\r\nSTART\r\nNAME=\"03ABCDEF\"\r\n\f");
  size_t page2 = r.find("@PJL USTATUS PAGE\r\n2\r\n\f");
  size_t end = r.find("@PJL USTATUS JOB\r\nEND\r\nNAME=\"03ABCDEF\"\r\nPAGES=2\r\n\f");
  ASSERT_NE(info, std::string::npos);
  ASSERT_NE(start, std::string::npos);
  ASSERT_NE(page2, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  // The replies must come in the order of the events in the stream: status query, job start,
  // pages, job end.
  EXPECT_LT(info, start);
  EXPECT_LT(start, page2);
  EXPECT_LT(page2, end);
  EXPECT_EQ(p.PageCount(), 2u);
  /* Replies are handed out once. */
  EXPECT_EQ(p.Read(&r, 100), 0u);
}

// The literal below is split after \x1b because 'E' is a hex digit and would otherwise be read as
// part of the escape.
TEST(SimPrinter, RawDataAndFlowControl) {
  simp::Printer p;
  /* Raw bytes (no UEL) are a job that ends with the stream; a lone ESC
   * that starts no UEL stays data. */
  std::string raw = "\x1b" "E hello";
  EXPECT_EQ(p.Write(raw.data(), raw.size()), raw.size());
  // Raw data has no EOJ command, so only the end of the stream can complete this job.
  p.EndOfStream();
  ASSERT_EQ(p.Jobs().size(), 1u);
  EXPECT_EQ(p.Jobs()[0].data, raw);
  EXPECT_TRUE(p.Jobs()[0].complete);
  std::string r;
  EXPECT_EQ(p.Read(&r, 100), 0u) << "no USTATUS asked, nothing sent back";

  p.SetStalled(true);
  EXPECT_EQ(p.Write("abc", 3), 0u);
  p.SetStalled(false);
  p.SetRoom(2);
  // A short count is normal flow control: "ab" is taken, and the sender must offer the "c" again.
  EXPECT_EQ(p.Write("abc", 3), 2u);
}

// Both cases send the same two queries to one printer. With the fault on, the replies are
// otherwise unchanged but run into each other, since only the form feed separated them.
TEST(SimPrinter, InfoIdEchoAndTheMissingFormFeedFault) {
  simp::Printer p;
  const std::string ask = kUel + "@PJL INFO ID\r\n@PJL ECHO hello there\r\n" + kUel;
  struct Case {
    bool noFormFeed;
    const char *reply;
  } cases[] = {
      {false, "@PJL INFO ID\r\nQV-4200 Office/Duo\r\n\f@PJL ECHO hello there\r\n\f"},
      {true, "@PJL INFO ID\r\nQV-4200 Office/Duo\r\n@PJL ECHO hello there\r\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.noFormFeed);
    p.SetNoFormFeed(c.noFormFeed);
    ASSERT_EQ(p.Write(ask.data(), ask.size()), ask.size());
    std::string r;
    p.Read(&r, 4096);
    EXPECT_EQ(r, c.reply);
  }
  EXPECT_TRUE(p.Jobs().empty()) << "PJL queries are no job";
}

TEST(SimPrinter, UsbSocketCarriesJobRepliesAndDeviceId) {
  simp::Printer p;
  // PL_MACHINE_ROOT must be set in the environment and name an existing directory, where the
  // socket is created. The path has to stay short, as a Unix socket address holds only about a
  // hundred bytes.
  std::string path = std::string(std::getenv("PL_MACHINE_ROOT")) + "/usb001.sock";
  simp::UsbServer srv(p, path);
  ASSERT_TRUE(srv.Start());
  simp::UsbClient c;
  ASSERT_TRUE(c.Connect(path));
  std::string id;
  ASSERT_TRUE(c.DeviceId(&id));
  EXPECT_EQ(id, p.DeviceId());
  std::string job = Framed("J1", "x\f");
  EXPECT_EQ(c.Write(job), long(job.size()));
  std::string r;
  ASSERT_TRUE(c.Read(1 << 16, &r));
  EXPECT_NE(r.find("END\r\nNAME=\"J1\""), std::string::npos);
  ASSERT_TRUE(c.Write("tail"));
  // "tail" is raw data with no UEL or EOJ, so this request is what completes it as the second job.
  ASSERT_TRUE(c.EndJob());
  ASSERT_EQ(p.Jobs().size(), 2u);
  EXPECT_EQ(p.Jobs()[1].data, "tail");
  EXPECT_TRUE(p.Jobs()[1].complete);
  srv.Stop();
  c.Close();
  EXPECT_FALSE(c.Connect(path));
}

TEST(SimPrinter, TcpOnLoopbackBothFamilies) {
  for (bool v6 : {false, true}) {
    simp::Printer p;
    // Port 0 lets the system choose a free port, so the client below must ask Port() for the real
    // one.
    simp::TcpServer srv(p, v6, 0);
    if (!srv.Start()) {
      ASSERT_TRUE(v6) << "127.0.0.1 must be available";
      continue; /* a host without ::1 */
    }
    int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    sockaddr_storage ss{};
    socklen_t sl;
    if (v6) {
      auto *a = reinterpret_cast<sockaddr_in6 *>(&ss);
      a->sin6_family = AF_INET6; a->sin6_addr = in6addr_loopback; a->sin6_port = htons(srv.Port());
      sl = sizeof *a;
    } else {
      auto *a = reinterpret_cast<sockaddr_in *>(&ss);
      a->sin_family = AF_INET; a->sin_addr.s_addr = htonl(INADDR_LOOPBACK); a->sin_port = htons(srv.Port());
      sl = sizeof *a;
    }
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&ss), sl), 0);
    std::string job = Framed("NET", "p\f");
    ASSERT_EQ(::send(fd, job.data(), job.size(), 0), ssize_t(job.size()));
    std::string got;
    char buf[4096];
    // TCP may deliver the replies in pieces, so they are gathered and the whole text is searched
    // each time. Each wait is limited to five seconds, and a connection closed early fails the
    // check on recv.
    while (got.find("END\r\nNAME=\"NET\"") == std::string::npos) {
      pollfd pf{fd, POLLIN, 0};
      ASSERT_GT(::poll(&pf, 1, 5000), 0) << "no end-of-job reply";
      ssize_t k = ::recv(fd, buf, sizeof buf, 0);
      ASSERT_GT(k, 0);
      got.append(buf, size_t(k));
    }
    ::close(fd);
    // No wait is needed here: the END message just received is sent only when the job has ended.
    ASSERT_EQ(p.Jobs().size(), 1u);
    EXPECT_EQ(p.Jobs()[0].data, "p\f");
  }
}

TEST(SimPrinter, RawCaptureKeepsEveryByteOfEachConnection) {
  simp::Printer p;
  std::string path = std::string(std::getenv("PL_MACHINE_ROOT")) + "/raw.sock";
  simp::UsbServer srv(p, path);
  ASSERT_TRUE(srv.Start());
  const std::string first = Framed("A", "one\f"), second = "raw bytes";
  {
    simp::UsbClient c;
    ASSERT_TRUE(c.Connect(path));
    std::string id;
    ASSERT_TRUE(c.DeviceId(&id)); /* asked, not carried */
    // The cut falls after the nine-byte UEL and the '@' of the first command, so a PJL line is
    // split across two writes and must still be put together.
    ASSERT_EQ(c.Write(first.substr(0, 10)), 10);
    ASSERT_EQ(c.Write(first.substr(10)), long(first.size() - 10));
    ASSERT_TRUE(c.EndJob());
  }
  {
    simp::UsbClient c;
    ASSERT_TRUE(c.Connect(path));
    // With room for 4 bytes, "raw bytes" goes over as "raw " and then, from the remaining "bytes",
    // as "byte". The last 's' is never taken and so must be missing from the capture.
    p.SetRoom(4);
    ASSERT_EQ(c.Write(second), 4) << "only what was taken is captured";
    ASSERT_EQ(c.Write(second.substr(4)), 4);
  }
  // Polls for about two seconds at least before giving up. The size is tested first, so that
  // element 1 is read only once it exists.
  for (int i = 0; i < 200 && (p.Connections().size() < 2 || p.Connections()[1].open); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10)); /* the server's thread ends the connection */
  }
  auto conns = p.Connections();
  ASSERT_EQ(conns.size(), 2u);
  EXPECT_EQ(conns[0].bytes, first);
  EXPECT_FALSE(conns[0].open);
  EXPECT_EQ(conns[1].bytes, "raw byte");
  EXPECT_FALSE(conns[1].open);
  EXPECT_EQ(p.Jobs()[0].data, "one\f") << "the jobs still hold page data only";
}

TEST(SimPrinter, PanelCancelDropsTheRestOfTheJob) {
  simp::Printer p;
  EXPECT_FALSE(p.PanelCancel()) << "no job being received";
  std::string job = Framed("CXL", "page1\fpage2\f");
  // Everything before "page2" is sent first, so the first page is already stored when the panel
  // cancels.
  size_t cut = job.find("page2");
  ASSERT_EQ(p.Write(job.data(), cut), cut);
  EXPECT_TRUE(p.PanelCancel());
  // The cancelled data is still taken in full, though not stored; otherwise the sender would block
  // and the EOJ that ends the job would never arrive.
  ASSERT_EQ(p.Write(job.data() + cut, job.size() - cut), job.size() - cut);
  /* The next job prints whole. */
  std::string next = Framed("NEXT", "p\f");
  ASSERT_EQ(p.Write(next.data(), next.size()), next.size());
  auto jobs = p.Jobs();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_TRUE(jobs[0].canceled);
  EXPECT_EQ(jobs[0].data, "page1\f");
  EXPECT_TRUE(jobs[0].complete);
  EXPECT_FALSE(jobs[1].canceled);
  EXPECT_EQ(jobs[1].data, "p\f");
  std::string r;
  p.Read(&r, 1 << 20);
  EXPECT_NE(r.find("@PJL USTATUS JOB\r\nCANCELED\r\nNAME=\"CXL\"\r\n\f"), std::string::npos) << r;
  // There is one connection for both jobs, because the first Write opened it and nothing
  // disconnected it.
  EXPECT_EQ(p.Connections()[0].bytes, job + next) << "the raw capture keeps what was dropped";
}

TEST(SimPrinter, UnplugDropsTheLinkAndReplugServesAgain) {
  simp::Printer p;
  std::string path = std::string(std::getenv("PL_MACHINE_ROOT")) + "/plug.sock";
  simp::UsbServer srv(p, path);
  ASSERT_TRUE(srv.Start());
  simp::UsbClient c;
  ASSERT_TRUE(c.Connect(path));
  ASSERT_EQ(c.Write("before"), 6);
  srv.Unplug();
  // The failed bytes must not turn up later either: the first connection is checked below to
  // contain "before" and nothing else.
  EXPECT_EQ(c.Write("lost"), -1) << "the link is broken";
  simp::UsbClient d;
  EXPECT_FALSE(d.Connect(path)) << "nothing to connect to while unplugged";
  ASSERT_TRUE(srv.Replug());
  ASSERT_TRUE(d.Connect(path));
  ASSERT_EQ(d.Write("after"), 5);
  // Closing lets the server end the second connection, which the loop below waits for.
  d.Close();
  for (int i = 0; i < 200 && (p.Connections().size() < 2 || p.Connections()[1].open); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  auto conns = p.Connections();
  ASSERT_EQ(conns.size(), 2u);
  EXPECT_EQ(conns[0].bytes, "before");
  EXPECT_EQ(conns[1].bytes, "after");
  p.SetDeviceIdAnswer(false);
  EXPECT_EQ(p.DeviceId(), "");
  p.SetDeviceIdAnswer(true);
  EXPECT_NE(p.DeviceId().find("MDL:"), std::string::npos);
}

/* The program: its control commands and its capture folder. */
class SimPrinterProgram : public ::testing::Test {
 protected:
  // Starts the real program and waits up to about five seconds for its control socket to appear,
  // the sign that commands can be sent.
  void SetUp() override {
    root = std::getenv("PL_MACHINE_ROOT");
    std::filesystem::create_directories(root + "/cap");
    // The program is expected in the same directory as this test binary, which is found through
    // the Linux /proc link.
    std::string exe = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "simprinter";
    std::vector<std::string> args = {exe, "--usb", root + "/usb.sock", "--capture", root + "/cap", "--control",
                                     root + "/ctl.sock"};
    // posix_spawn wants a null-terminated array of pointers. These point into the strings of args,
    // which must stay alive and unchanged until the call is made.
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    for (int i = 0; i < 500 && !std::filesystem::exists(root + "/ctl.sock"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10)); /* the program starts */
    }
  }
  void TearDown() override {
    if (pid > 0) {
      Ctl("quit");
      int st = 0;
      // Waits until the program has really exited and reaps it, so no process outlives the test.
      waitpid(pid, &st, 0);
    }
  }
  /* One command through "simprinter ctl"; its output. */
  std::string Ctl(const std::string &cmd) {
    std::string exe = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "simprinter";
    std::string out = root + "/ctl.out";
    // The paths are quoted for the shell but the command is not, so it is split into words there.
    // A caller whose command contains a shell character such as ';' must bring its own quotes.
    std::string line = "'" + exe + "' ctl '" + root + "/ctl.sock' " + cmd + " > '" + out + "'";
    // This is the raw status from system(), good for telling zero from non-zero but not the plain
    // exit code.
    lastRc = std::system(line.c_str());
    std::ifstream in(out);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string root;
  pid_t pid = -1;
  int lastRc = 0;
};

TEST_F(SimPrinterProgram, ControlCommandsAndTheRawCapture) {
  EXPECT_EQ(Ctl("model Lumava VL620 k"), "ok\n");
  EXPECT_NE(Ctl("deviceid").find(";MDL:Lumava VL620 k;"), std::string::npos);
  EXPECT_EQ(Ctl("mfg Statvane Works"), "ok\n");
  EXPECT_EQ(Ctl("deviceid").rfind("MFG:Statvane Works;MDL:Lumava VL620 k;", 0), 0u);
  // In a device ID ';' ends a field, so this model name would smuggle in a second MDL field. The
  // inner quotes keep the shell from cutting the command at the ';'.
  EXPECT_EQ(Ctl("'model a;MDL:b'").rfind("error", 0), 0u) << "a model that would add a field";
  EXPECT_NE(lastRc, 0);
  EXPECT_EQ(Ctl("noid 1"), "ok\n");
  // With the device ID switched off the command still succeeds and prints an empty line.
  EXPECT_EQ(Ctl("deviceid"), "\n");
  EXPECT_EQ(Ctl("noid 0"), "ok\n");
  EXPECT_EQ(Ctl("cancel").rfind("error", 0), 0u) << "no job yet";

  simp::UsbClient c;
  ASSERT_TRUE(c.Connect(root + "/usb.sock"));
  std::string job = Framed("J", "page1\fpage2\f");
  size_t cut = job.find("page2");
  ASSERT_EQ(c.Write(job.substr(0, cut)), long(cut));
  EXPECT_EQ(Ctl("cancel"), "ok\n");
  ASSERT_EQ(c.Write(job.substr(cut)), long(job.size() - cut));
  ASSERT_TRUE(c.EndJob());
  EXPECT_EQ(Ctl("unplug"), "ok\n");
  EXPECT_EQ(c.Write("x"), -1);
  EXPECT_FALSE(c.Connect(root + "/usb.sock"));
  EXPECT_EQ(Ctl("replug"), "ok\n");
  ASSERT_TRUE(c.Connect(root + "/usb.sock"));
  ASSERT_EQ(c.Write("second"), 6);
  c.Close();
  std::string conns;
  for (int i = 0; i < 300; ++i) {
    conns = Ctl("connections");
    // The first line is the number of connections, then each has its byte count, a tab and its
    // state; "second" accounts for the 6.
    if (conns == "2\n" + std::to_string(job.size()) + "\tclosed\n6\tclosed\n") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(conns, "2\n" + std::to_string(job.size()) + "\tclosed\n6\tclosed\n");
  // Name, language, pages, bytes of data and state: the cancelled job kept one page, "page1" plus
  // its form feed, which makes 6 bytes.
  EXPECT_NE(Ctl("jobs").find("J\tKRDL\t1\t6\tcanceled"), std::string::npos) << Ctl("jobs");
  // Answers the whole file, or an empty string when it does not exist yet; the waiting loop below
  // relies on that.
  auto file = [&](const std::string &n) {
    std::ifstream in(root + "/cap/" + n, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  for (int i = 0; i < 300 && file("raw2.bin").empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10)); /* the capture thread writes them */
  }
  EXPECT_EQ(file("raw1.bin"), job);
  EXPECT_EQ(file("raw2.bin"), "second");
  // The job file contains page data only and stops at the cancel, while raw1.bin above has the PJL
  // and the dropped page as well.
  EXPECT_EQ(file("job1.bin"), "page1\f");
}

}  // namespace
