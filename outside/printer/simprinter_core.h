/*
 * simprinter_core.h - the simulated printer at the far end of a port.
 *
 * A Printer takes job bytes, follows the PJL around them (UEL, USTATUS,
 * INFO, INQUIRE, JOB/EOJ, ENTER LANGUAGE), keeps the jobs it has received
 * and queues the replies a real printer would send back: USTATUS DEVICE,
 * JOB (START, END, CANCELED), PAGE and EOJ; INFO STATUS, PAGECOUNT, CONFIG
 * (its output trays as a TAB-indented enumeration) and VARIABLES; INQUIRE.
 * Its IEEE 1284 device ID carries the whole status record Base64-encoded
 * in the "STS:" field.
 * UsbServer, TcpServer and LprServer carry it over a Unix socket (the USB
 * stand-in), a raw loopback TCP socket or a loopback line printer daemon
 * (127.0.0.1 or ::1 only).  Besides the jobs it keeps a raw capture: every
 * byte each connection carried to it, in order.  Its panel can cancel the
 * job being received, and the USB stand-in can be unplugged and plugged
 * in again.
 */
#ifndef SIMPRINTER_CORE_H
#define SIMPRINTER_CORE_H

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace simp {

/* The firmware status code of a printer that is ready and idle. */
constexpr uint32_t kFirmwareReady = 4880;
/* The firmware status code of an open cover. */
constexpr uint32_t kFirmwareCoverOpen = 3840;

/* The printer's status record, in host order; packed big-endian into the
 * 60 bytes that the "STS:" field carries. */
struct Status {
  uint32_t firmware = kFirmwareReady; /* firmware status code */
  uint16_t hwHigh = 0;        /* hardware error, high half */
  uint16_t hwLow = 0;         /* hardware error, low half */
  uint32_t hwDetail = 0;      /* hardware error detail */
  uint8_t phase = 0;          /* phase byte */
  uint8_t memory32 = 4;       /* installed memory in units of 32 MB */
  uint16_t cover = 0xFF;      /* cover word (0xFF: all closed) */
  std::array<uint16_t, 4> supply{0x6400, 0x6400, 0x6400, 0x6400}; /* supply words: level in bits 8-14 */
  uint8_t state54 = 0;        /* byte 24: 1 = the printing state is the one of a stored job */
  uint8_t extConfig = 0;      /* byte 25: 1 = extended configuration (with the ready state) */
  uint16_t word26 = 0;        /* bytes 26-27 (not read by the monitor) */
  uint16_t periodic = 0;      /* periodic-replacement parts word */
  uint16_t tray1 = 0x4000;    /* tray 1 word: bits 14-15 tray kind, bit 12 paper level */
  uint32_t tray1Extra = 0;    /* bytes 32-35: tray 1 extra value */
  std::array<uint16_t, 2> trays{};     /* bytes 36 and 42: trays 2 and 3, as tray 1's word */
  std::array<uint32_t, 2> trayExtras{}; /* bytes 38 and 44: their extra values */
  uint16_t feed = 0x0002;     /* feed word: bits 13-15 feeder, 7-12 media, 0-5 paper size code */
  uint16_t word50 = 0;        /* bytes 50-51 (not read by the monitor) */
  uint32_t jam = 0;           /* paper jam code */
  uint8_t blockKB = 16;       /* receive buffer block size in KB */
  uint8_t freeBlocks = 64;    /* receive buffer free blocks */
};

/* What the printer reports of its configuration (INFO CONFIG). */
struct Config {
  bool duplex = true;             /* a duplex unit is installed                 */
  bool secondOutTray = true;      /* the second output tray (OUTTRAY2) is fitted */
  std::string intray1 = "NORMAL"; /* tray 1's type: NORMAL or LARGE             */
};

/* One PJL variable (INFO VARIABLES, INQUIRE). */
struct Variable {
  std::string name;                 /* "POWERSAVETIME"                          */
  std::string value;                /* its current value                        */
  std::vector<std::string> choices; /* enumerated values, or the range's ends   */
  bool range = false;               /* choices are the two ends of a range      */
};

/* One job as the printer received it. */
struct Job {
  std::string name;      /* PJL job name ("" for a job without PJL JOB) */
  std::string language;  /* ENTER LANGUAGE value ("" when none) */
  std::string data;      /* the page data (what followed ENTER LANGUAGE, or all of a raw job) */
  unsigned pages = 0;    /* pages printed (form feeds in the data, at least 1) */
  bool complete = false; /* EOJ seen or the stream ended */
  bool canceled = false; /* cancelled at the panel: the rest of its data was dropped */
};

/* What one connection carried to the printer: every byte it took, in
 * order, PJL and page data alike. */
struct Connection {
  std::string bytes;  /* the bytes taken */
  bool open = true;   /* the connection has not ended yet */
};

/* The 60-byte record of `s` (big-endian fields). */
std::array<uint8_t, 60> PackStatus(const Status &s);
/* The "STS:" value of `s`: 80 Base64 characters with two non-alphabet
 * separators between groups, 82 characters in all. */
std::string EncodeStatus(const Status &s);

/* The simulated printer. Thread-safe. */
class Printer {
 public:
  Printer();
  /* The device ID text: MFG, MDL, CMD, CLS and STS fields ("" when the
   * printer is set to answer none). */
  std::string DeviceId() const;
  /* Takes up to `n` bytes; answers how many were taken (0 while stalled,
   * at most the free room of the receive buffer otherwise). */
  size_t Write(const void *data, size_t n);
  /* Moves up to `max` reply bytes into `out`; answers the count. */
  size_t Read(std::string *out, size_t max);
  /* The sender closed its stream: a job left open ends here. */
  void EndOfStream();
  /* A connection begins / ends (the servers call these around a client;
   * Write outside a connection opens one). */
  void Connect();
  void Disconnect();
  /* Every connection so far, oldest first, with what it carried. */
  std::vector<Connection> Connections() const;
  /* The panel's cancel: the job being received is marked cancelled, the
   * rest of its page data is dropped until its end, and a CANCELED job
   * message goes back (when USTATUS JOB is on).  False when no job is
   * being received. */
  bool PanelCancel();
  /* false: the printer answers no device ID at all. */
  void SetDeviceIdAnswer(bool on);

  void SetStatus(const Status &s);
  Status GetStatus() const;
  void SetConfig(const Config &c);
  /* Sets a variable's value (a new name is added as a range 0-999).
   * DEFAULT name=value sets it too; DINQUIRE name answers it (LANG is a
   * variable of its own, ENGLISH at first). */
  void SetVariable(const std::string &name, const std::string &value);
  std::vector<Variable> Variables() const;
  /* The replies to INFO CONFIG, INFO VARIABLES and INQUIRE name, as the
   * printer sends them. */
  std::string ConfigReply() const;
  std::string VariablesReply() const;
  std::string InquireReply(const std::string &name) const;
  void SetModel(const std::string &mfg, const std::string &mdl);
  std::string Manufacturer() const;  /* the device ID's MFG: value */
  std::string ModelName() const;     /* the device ID's MDL: value */
  /* Stalled: Write takes nothing (a printer that stopped reading). */
  void SetStalled(bool on);
  /* Receive room per Write call (default 1 MB). */
  void SetRoom(size_t bytes);
  /* Fault: replies lose their closing form feed (a reader that waits for
   * it never sees the end). */
  void SetNoFormFeed(bool on);
  /* The service tag INFO SERVICETAG answers (default "SIM0001"). */
  void SetServiceTag(const std::string &tag);
  /* A PJL line beginning with `prefix` (after "@PJL ") is answered with
   * `reply` as given (a scripted reply, e.g. of a QRA command). */
  void ScriptReply(const std::string &prefix, const std::string &reply);
  /* Each Read brings at most `n` bytes (0: no limit): replies split
   * across reads. */
  void SetReadChunk(size_t n);
  /* How many USTATUSOFF commands came (each turns every USTATUS off). */
  unsigned UstatusOffCount() const;
  std::vector<Job> Jobs() const;
  unsigned PageCount() const;

 private:
  void Feed(char c);
  void Line(const std::string &line);
  void Reply(const std::string &text);
  void EndJob();
  std::string ConfigText() const;
  std::string VariablesText() const;
  std::string InquireText(const std::string &name) const;

  mutable std::mutex mu_;   /* guards everything below */
  Status status_;           /* current status record */
  Config config_;           /* what INFO CONFIG reports */
  std::vector<Variable> variables_; /* what INFO VARIABLES and INQUIRE report */
  std::string mfg_, mdl_;   /* device ID names */
  bool stalled_ = false;    /* Write takes nothing */
  size_t room_ = 1 << 20;   /* bytes taken per Write at most */
  bool noFormFeed_ = false; /* replies are sent without their form feed */
  std::string replies_;     /* bytes waiting for Read */
  std::vector<Job> jobs_;   /* jobs received, oldest first */
  bool inJob_ = false;      /* jobs_.back() is open */
  bool pjl_ = false;        /* in PJL command mode (after a UEL) */
  std::string line_;        /* PJL line being collected */
  std::string tail_;        /* last bytes of page data, to spot a UEL */
  bool uDevice_ = false, uJob_ = false, uPage_ = false; /* USTATUS switches */
  unsigned pageCount_ = 0;  /* lifetime page counter */
  bool discard_ = false;    /* page data of the open job is dropped (panel cancel) */
  bool jobLine_ = false;    /* the open job began with a JOB line */
  bool deviceIdOn_ = true;  /* the printer answers its device ID */
  std::vector<Connection> connections_; /* the raw capture, oldest first */
  std::string serviceTag_ = "SIM0001"; /* INFO SERVICETAG */
  std::vector<std::pair<std::string, std::string>> scripts_; /* ScriptReply's */
  size_t readChunk_ = 0;    /* bytes per Read at most (0: all) */
  unsigned ustatusOff_ = 0; /* USTATUSOFF commands received */
};

/* Serves a Printer on a Unix socket: each request is an opcode byte and a
 * little-endian uint32 length, then the payload; each answer a uint32
 * length (or count) and its bytes.
 *   'W' data       -> uint32 bytes taken
 *   'R' uint32 max -> uint32 n, n reply bytes
 *   'I'            -> uint32 n, the device ID
 *   'E'            -> uint32 0 (end of the job stream)
 * Closing the connection also ends the job stream. */
class UsbServer {
 public:
  UsbServer(Printer &p, std::string path);
  ~UsbServer();
  bool Start();  /* binds and listens; false when the socket cannot be made */
  void Stop();
  /* The device goes away: the connection in use is dropped (a request not
   * yet answered is not taken) and the socket is gone, so a connect
   * fails; Replug makes it listen again. */
  void Unplug() { Stop(); }
  bool Replug() { return Start(); }
  const std::string &Path() const { return path_; }

 private:
  void Serve();
  void Session(int fd);
  Printer &p_;
  std::string path_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread th_;
};

/* What the loopback servers share: a listening socket on 127.0.0.1 (or
 * ::1 with `v6`), one client at a time, a reset fault. Port 0 picks a
 * free port (see Port()). */
class LoopbackServer {
 public:
  LoopbackServer(Printer &p, bool v6, uint16_t port);
  virtual ~LoopbackServer();
  bool Start();
  void Stop();
  uint16_t Port() const { return port_; }
  /* Fault: the next connection is reset (RST) once it has received `n`
   * bytes of job data; 0 turns the fault off. */
  void SetResetAfter(size_t n) { resetAfter_ = n; }

 protected:
  virtual void Session(int fd) = 0;
  Printer &p_;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> resetAfter_{0}; /* reset after this many bytes (0: never) */

 private:
  bool v6_;
  uint16_t port_;
  int fd_ = -1;
  std::thread th_;
};

/* Serves a Printer as a raw TCP port: what arrives is job data, the
 * replies go back on the same connection; a connection's end ends the
 * job. */
class TcpServer : public LoopbackServer {
 public:
  TcpServer(Printer &p, bool v6, uint16_t port) : LoopbackServer(p, v6, port) {}
  ~TcpServer() override { Stop(); }

 private:
  void Session(int fd) override;
};

/* One job as the line printer daemon received it. */
struct LprJob {
  std::string queue;    /* the queue named by the "receive job" command */
  std::string control;  /* the control file's text */
  std::string dataName; /* the data file's name ("dfA...") */
  std::string data;     /* the data file, exactly as received */
};

/* Serves a Printer as a line printer daemon (RFC 1179) on loopback: a
 * "receive job" command (02 queue LF) and its control-file (02) and
 * data-file (03) subcommands, each answered with a zero byte. A job whose
 * files both arrived whole is handed to the Printer when its connection
 * ends; an aborted (01) or cut job is dropped. */
class LprServer : public LoopbackServer {
 public:
  LprServer(Printer &p, bool v6, uint16_t port) : LoopbackServer(p, v6, port) {}
  ~LprServer() override { Stop(); }
  /* The one queue accepted (others are refused with a non-zero byte);
   * "" (the default) accepts any. */
  void SetQueue(const std::string &q);
  /* The jobs received whole, oldest first. */
  std::vector<LprJob> Received() const;

 private:
  void Session(int fd) override;
  mutable std::mutex mu_;        /* guards queue_ and received_ */
  std::string queue_;            /* accepted queue, "" for any */
  std::vector<LprJob> received_; /* jobs received whole */
};

}  // namespace simp

#endif
