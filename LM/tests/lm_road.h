/*
 * lm_road.h - the print road through pdrvlm, shared by the in-process
 * road test and the one against the Spooler service: jobs written with
 * OpenPrinterW, StartDocPrinterW, WritePrinter and EndDocPrinter reach the
 * simulated printers' raw capture framed (the supported model on USB001)
 * or unchanged (another model on USB002, a RAW port on 127.0.0.1), and
 * every job leaves the queue; "LM_" reads of a user process reach the
 * monitor's answers.
 */
#ifndef LM_TESTS_LM_ROAD_H
#define LM_TESTS_LM_ROAD_H

#include "lm_fixture.h"
#include "pl/le.h"

namespace lmtest {

/* The road's printers: the supported one (road.usb001), one of another
 * model on USB002, one on a RAW port.  Set up before the spooler starts
 * (AddPorts) and added through winspool once it runs (AddPrinters). */
struct RoadPrinters {
  Road road;                                    /* USB001, the supported model */
  UsbPrinter other{u"USB002", "usb002.sock"};   /* USB002, another model       */
  simp::Printer net;                            /* the RAW port's printer      */
  simp::TcpServer tcp{net, false, 0};           /* on 127.0.0.1                */

  bool AddPorts() {
    other.printer.SetModel("Orvanex", "QV-4200 Office/Duo");
    if (!road.Start() || !other.Start() || !tcp.Start()) {
      return false;
    }
    AddRawPort(u"IP_127.0.0.1", tcp.Port());
    return true;
  }
  /* The printers deleted again: the spooler closes their paths through
   * the monitor (what a port holds is freed before the process ends). */
  void DeletePrinters() {
    for (const char16_t *name : {kPrinter, u"Other", u"Net"}) {
      HANDLE h = nullptr;
      PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
      if (OpenPrinterW(const_cast<LPWSTR>(name), &h, &all)) {
        EXPECT_TRUE(DeletePrinter(h)) << GetLastError();
        ClosePrinter(h);
      }
    }
  }
  void AddPrinters() {
    road.AddMonitorAndPrinter();
    for (auto [name, port] : {std::pair{u"Other", u"USB002"}, std::pair{u"Net", u"IP_127.0.0.1"}}) {
      HANDLE h = AddPrinter(name, port, kDriverName, PRINTER_ATTRIBUTE_ENABLE_BIDI);
      ASSERT_NE(h, nullptr) << GetLastError();
      ClosePrinter(h);
    }
  }
};

/* The job bytes of the road: the driver's job with its pages. */
inline std::string RoadPages() {
  std::string pages;
  for (int p = 0; p < 3; ++p) {
    pages += "page " + std::to_string(p) + ": " + std::string(70000, char('a' + p)) + "\f";
  }
  return pages;
}

/* Prints `data` on `printer`, waits until the queue is empty and the
 * printer's connection closed; the raw capture. */
inline std::string PrintAndCapture(const char16_t *printer, simp::Printer &device, const std::string &data) {
  HANDLE h = nullptr;
  EXPECT_TRUE(OpenPrinterW(const_cast<LPWSTR>(printer), &h, nullptr)) << GetLastError();
  if (!h) {
    return "";
  }
  WriteJob(h, data);
  EXPECT_TRUE(WaitForJobs(h, 0, 30000)) << "the job left the queue";
  ClosePrinter(h);
  EXPECT_TRUE(WaitForConnections(device, 1, 10000));
  return RawCapture(device);
}

/* A job naming itself with "@JCID=": exactly the header for that name,
 * the job's bytes after its UEL, the trailer for that name. */
inline void RoadNamedJob(RoadPrinters &r) {
  const std::string data = DriverJob("ROADJOB-42", RoadPages());
  EXPECT_EQ(PrintAndCapture(kPrinter, r.road.usb001.printer, data),
            Header("ROADJOB-42") + data.substr(kUel.size()) + Trailer("ROADJOB-42"));
  auto jobs = r.road.usb001.printer.Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].name, "ROADJOB-42");
  EXPECT_TRUE(jobs[0].complete);
}

/* A job with an ENTER line but no name: one 24-character generated name
 * in header and trailer. */
inline void RoadGeneratedName(RoadPrinters &r) {
  const std::string data = DriverJob(nullptr, RoadPages());
  const std::string got = PrintAndCapture(kPrinter, r.road.usb001.printer, data);
  const std::string jobLine = "@PJL JOB NAME=\"";
  size_t at = got.find(jobLine);
  ASSERT_NE(at, std::string::npos) << "framed";
  const std::string name = got.substr(at + jobLine.size(), 24);
  EXPECT_EQ(name.substr(0, 2), "03");
  EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF"), std::string::npos) << name;
  EXPECT_EQ(got, Header(name) + data.substr(kUel.size()) + Trailer(name));
}

/* "LM_" names the registry does not hold, read with GetPrinterDataW, reach
 * the monitor: its answer convention is last error 87 with the bytes and
 * their count. */
inline void RoadConfigurationAnswers() {
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &h, nullptr));
  BYTE tray[164] = {};
  DWORD type = 0, needed = 0;
  EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"LM_InputTray"), &type, tray, sizeof tray, &needed),
            DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(needed, 164u);
  EXPECT_GE(pl_get32(tray), 1u) << "at least the printer's first tray";
  DWORD mb = 0;
  EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"LM_MemorySizeInMByte"), &type, reinterpret_cast<BYTE *>(&mb),
                            4, &needed),
            DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(needed, 4u);
  EXPECT_EQ(mb, 128u) << "the simulated printer's 4 x 32 MB";
  ClosePrinter(h);
}

/* The same job to another model and to a RAW port arrives unchanged. */
inline void RoadUnframed(RoadPrinters &r) {
  const std::string data = DriverJob("ROADJOB-42", RoadPages());
  EXPECT_EQ(PrintAndCapture(u"Other", r.other.printer, data), data) << "another model";
  EXPECT_EQ(PrintAndCapture(u"Net", r.net, data), data) << "a RAW port";
}

}  // namespace lmtest

#endif /* LM_TESTS_LM_ROAD_H */
