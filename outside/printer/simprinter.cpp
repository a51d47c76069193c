/*
 * simprinter.cpp - the simulated printer as a program.
 *
 *   simprinter [--usb SOCKET] [--tcp PORT] [--tcp6 PORT] [--lpr PORT] [--lpr6 PORT]
 *              [--capture DIR] [--control SOCKET]
 *   simprinter ctl SOCKET COMMAND...
 *
 * --tcp serves raw TCP, --lpr a line printer daemon (any queue), on
 * 127.0.0.1 (the "6" forms on ::1); port 0 picks a free port, printed as
 * "tcp N" / "lpr N". With --capture, each job that ends is written whole
 * to DIR/job<N>.bin (its page data; N from 1, in the order received), and
 * each connection that carried bytes, once it ends, to DIR/raw<N>.bin
 * (every byte it carried, PJL included; N from 1 in the order the
 * connections began). It serves one printer on the given sockets until
 * "quit" arrives on the control socket (or it is killed). Control
 * commands, one line each, one answer ("ok", "error ...", or the data
 * asked for):
 *   status CODE          firmware status code
 *   cover WORD           cover word (255: closed)
 *   jam CODE             paper jam code
 *   stall 0|1            stop / resume taking data
 *   model TEXT           the device ID's model (MDL:), the rest of the line
 *   mfg TEXT             the device ID's manufacturer (MFG:)
 *   noid 0|1             answer no device ID at all / answer it again
 *   cancel               the panel's cancel of the job being received
 *   unplug | replug      the USB device goes away / comes back
 *   noff 0|1             replies without / with their closing form feed
 *   deviceid             the device ID
 *   jobs                 "N" then one "name<TAB>language<TAB>pages<TAB>bytes<TAB>canceled" line per job
 *   connections          "N" then one "bytes<TAB>open|closed" line per connection
 *   quit
 * "ctl" sends one command to a running printer's control socket and
 * prints the answer (exit 1 when it begins with "error").
 *
 * Every option takes its value; a PORT is a whole number from 0 to 65535;
 * the capture folder must exist.  Exit code: 0 after "quit", 1 when a
 * socket cannot be served (the reason on stderr), 2 a usage error.
 */
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "simprinter_core.h"
#include "tool_args.h"

namespace {

/* The rest of a control line after its command word, as a device-ID
 * value: no ';' or control characters (they would make another field). */
bool ValueOf(std::istringstream &in, std::string *out) {
  std::string v;
  std::getline(in >> std::ws, v);
  for (char c : v) {
    if (c == ';' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  *out = v;
  return !v.empty();
}

/* Answers one control line; sets *quit for "quit". */
std::string Command(simp::Printer &p, simp::UsbServer *usb, const std::string &line, bool *quit) {
  std::istringstream in(line);
  std::string cmd;
  in >> cmd;
  simp::Status s = p.GetStatus();
  unsigned long v = 0;
  if (cmd == "quit") { *quit = true; return "ok"; }
  if (cmd == "deviceid") return p.DeviceId();
  if (cmd == "jobs") {
    auto jobs = p.Jobs();
    std::string out = std::to_string(jobs.size());
    for (const auto &j : jobs) {
      out += "\n" + j.name + "\t" + j.language + "\t" + std::to_string(j.pages) + "\t" +
             std::to_string(j.data.size()) + "\t" + (j.canceled ? "canceled" : "-");
    }
    return out;
  }
  if (cmd == "connections") {
    auto conns = p.Connections();
    std::string out = std::to_string(conns.size());
    for (const auto &c : conns) out += "\n" + std::to_string(c.bytes.size()) + "\t" + (c.open ? "open" : "closed");
    return out;
  }
  if (cmd == "model" || cmd == "mfg") {
    std::string text;
    if (!ValueOf(in, &text)) return "error: a name without ';' or control characters is needed";
    if (cmd == "model") p.SetModel(p.Manufacturer(), text);
    else p.SetModel(text, p.ModelName());
    return "ok";
  }
  if (cmd == "cancel") return p.PanelCancel() ? "ok" : "error: no job is being received";
  if (cmd == "unplug" || cmd == "replug") {
    if (!usb) return "error: no USB device";
    if (cmd == "unplug") { usb->Unplug(); return "ok"; }
    return usb->Replug() ? "ok" : "error: cannot listen";
  }
  if (!(in >> v)) return "error: missing number";
  if (cmd == "status") s.firmware = uint32_t(v);
  else if (cmd == "cover") s.cover = uint16_t(v);
  else if (cmd == "jam") s.jam = uint32_t(v);
  else if (cmd == "stall") { p.SetStalled(v != 0); return "ok"; }
  else if (cmd == "noid") { p.SetDeviceIdAnswer(v == 0); return "ok"; }
  else if (cmd == "noff") { p.SetNoFormFeed(v != 0); return "ok"; }
  else return "error: unknown command";
  p.SetStatus(s);
  return "ok";
}

/* "ctl SOCKET COMMAND...": one command to a running printer. */
int Ctl(int argc, char **argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: simprinter ctl SOCKET COMMAND...\n");
    return tool::kExitUsage;
  }
  std::string path = argv[2], line;
  for (int i = 3; i < argc; ++i) line += (i > 3 ? " " : "") + std::string(argv[i]);
  sockaddr_un a{};
  if (path.size() >= sizeof a.sun_path) return 2;
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    std::fprintf(stderr, "simprinter: nothing listens on %s\n", path.c_str());
    return 1;
  }
  line += "\n";
  if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != ssize_t(line.size())) return 1;
  ::shutdown(fd, SHUT_WR);
  std::string answer;
  char buf[4096];
  for (ssize_t k; (k = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, size_t(k));
  ::close(fd);
  std::fputs(answer.c_str(), stdout);
  return answer.rfind("error", 0) == 0 ? 1 : 0;
}

/* Serves the control socket at path until "quit"; 1 after printing why it
 * cannot be served. */
int Control(simp::Printer &p, simp::UsbServer *usb, const std::string &path) {
  sockaddr_un a{};
  if (path.size() >= sizeof a.sun_path) {
    std::fprintf(stderr, "simprinter: the control socket path is longer than %zu bytes: %s\n",
                 sizeof a.sun_path - 1, path.c_str());
    return tool::kExitFailed;
  }
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ::unlink(path.c_str());
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
    std::fprintf(stderr, "simprinter: cannot listen on %s: %s\n", path.c_str(), std::strerror(errno));
    if (fd >= 0) ::close(fd);
    return tool::kExitFailed;
  }
  bool quit = false;
  while (!quit) {
    int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    std::string buf;
    char ch;
    while (!quit && ::recv(c, &ch, 1, 0) == 1) {
      if (ch != '\n') { buf += ch; continue; }
      std::string ans = Command(p, usb, buf, &quit) + "\n";
      buf.clear();
      if (::send(c, ans.data(), ans.size(), MSG_NOSIGNAL) < 0) break;
    }
    ::close(c);
  }
  ::close(fd);
  ::unlink(path.c_str());
  return 0;
}

/* Writes each job that has ended into dir, once, and each connection
 * that carried bytes once it has ended, until *stop (and once more then). */
void Capture(simp::Printer &p, const std::string &dir, const std::atomic<bool> *stop) {
  size_t written = 0, conns = 0, raw = 0;
  for (bool last = false; !last;) {
    last = *stop;
    auto jobs = p.Jobs();
    while (written < jobs.size() && jobs[written].complete) {
      std::ofstream(dir + "/job" + std::to_string(written + 1) + ".bin", std::ios::binary) << jobs[written].data;
      ++written;
    }
    auto all = p.Connections();
    while (conns < all.size() && !all[conns].open) {
      if (!all[conns].bytes.empty()) {
        std::ofstream(dir + "/raw" + std::to_string(++raw) + ".bin", std::ios::binary) << all[conns].bytes;
      }
      ++conns;
    }
    if (!last) ::usleep(100 * 1000);
  }
}

/* ": " and the system's reason of the last failed call, or "". */
std::string Why() { return errno ? std::string(": ") + std::strerror(errno) : std::string(); }

int Usage() {
  std::fprintf(stderr,
               "usage: simprinter [--usb SOCKET] [--tcp PORT] [--tcp6 PORT] [--lpr PORT] [--lpr6 PORT] "
               "[--capture DIR] --control SOCKET\n"
               "exit code: 0 after quit, 1 a socket cannot be served, 2 a usage error\n");
  return tool::kExitUsage;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1 && std::string(argv[1]) == "ctl") return Ctl(argc, argv);
  simp::Printer printer;
  std::unique_ptr<simp::UsbServer> usb;
  std::unique_ptr<simp::LoopbackServer> tcp, tcp6, lpr, lpr6;
  std::string control, capture;
  for (int i = 1; i < argc; i += 2) {
    const std::string opt = argv[i];
    const bool known = opt == "--usb" || opt == "--tcp" || opt == "--tcp6" || opt == "--lpr" || opt == "--lpr6" ||
                       opt == "--control" || opt == "--capture";
    if (!known) {
      std::fprintf(stderr, "simprinter: unknown option %s\n", opt.c_str());
      return Usage();
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "simprinter: %s needs a value\n", opt.c_str());
      return Usage();
    }
    const std::string val = argv[i + 1];
    if (opt == "--usb") {
      usb = std::make_unique<simp::UsbServer>(printer, val);
      errno = 0;
      if (!usb->Start()) {
        std::fprintf(stderr, "simprinter: cannot listen on %s%s\n", val.c_str(), Why().c_str());
        return tool::kExitFailed;
      }
    } else if (opt == "--tcp" || opt == "--tcp6" || opt == "--lpr" || opt == "--lpr6") {
      const bool v6 = opt.back() == '6';
      long long port = 0;
      if (!tool::ParseInteger(val, 0, 65535, &port)) {
        return tool::BadNumber("simprinter", (opt + " PORT").c_str(), val, 0, 65535);
      }
      auto &t = opt == "--tcp" ? tcp : opt == "--tcp6" ? tcp6 : opt == "--lpr" ? lpr : lpr6;
      if (opt.compare(0, 5, "--tcp") == 0) {
        t = std::make_unique<simp::TcpServer>(printer, v6, uint16_t(port));
      } else {
        t = std::make_unique<simp::LprServer>(printer, v6, uint16_t(port));
      }
      errno = 0;
      if (!t->Start()) {
        std::fprintf(stderr, "simprinter: cannot listen on port %s%s\n", val.c_str(), Why().c_str());
        return tool::kExitFailed;
      }
      std::printf("%s %u\n", opt.c_str() + 2, t->Port());
      std::fflush(stdout);
    } else if (opt == "--control") {
      control = val;
    } else {
      struct stat st{};
      if (::stat(val.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "simprinter: the capture folder %s is not a folder\n", val.c_str());
        return tool::kExitUsage;
      }
      capture = val;
    }
  }
  if (control.empty()) {
    std::fprintf(stderr, "simprinter: --control SOCKET is required\n");
    return Usage();
  }
  std::atomic<bool> stop{false};
  std::thread capturer;
  if (!capture.empty()) {
    capturer = std::thread(Capture, std::ref(printer), capture, &stop);
  }
  int rc = Control(printer, usb.get(), control);
  stop = true;
  if (capturer.joinable()) {
    capturer.join();
  }
  return rc;
}
