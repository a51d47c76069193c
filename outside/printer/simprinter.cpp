/*
 * simprinter.cpp - the simulated printer as a program.
 *
 *   simprinter [--usb SOCKET] [--tcp PORT] [--tcp6 PORT] [--lpr PORT] [--lpr6 PORT]
 *              [--capture DIR] [--control SOCKET]
 *
 * --tcp serves raw TCP, --lpr a line printer daemon (any queue), on
 * 127.0.0.1 (the "6" forms on ::1); port 0 picks a free port, printed as
 * "tcp N" / "lpr N". With --capture, each job that ends is written whole
 * to DIR/job<N>.bin (N from 1, in the order received). It serves one
 * printer on the given sockets until "quit" arrives on the
 * control socket (or it is killed). Control commands, one line each, one
 * answer line each ("ok", "error ...", or the data asked for):
 *   status CODE          firmware status code
 *   cover WORD           cover word (255: closed)
 *   jam CODE             paper jam code
 *   stall 0|1            stop / resume taking data
 *   noff 0|1             replies without / with their closing form feed
 *   deviceid             the device ID
 *   jobs                 "N" then one "name<TAB>language<TAB>pages<TAB>bytes" line per job
 *   quit
 */
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "simprinter_core.h"

namespace {

/* Answers one control line; sets *quit for "quit". */
std::string Command(simp::Printer &p, const std::string &line, bool *quit) {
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
      out += "\n" + j.name + "\t" + j.language + "\t" + std::to_string(j.pages) + "\t" + std::to_string(j.data.size());
    }
    return out;
  }
  if (!(in >> v)) return "error: missing number";
  if (cmd == "status") s.firmware = uint32_t(v);
  else if (cmd == "cover") s.cover = uint16_t(v);
  else if (cmd == "jam") s.jam = uint32_t(v);
  else if (cmd == "stall") { p.SetStalled(v != 0); return "ok"; }
  else if (cmd == "noff") { p.SetNoFormFeed(v != 0); return "ok"; }
  else return "error: unknown command";
  p.SetStatus(s);
  return "ok";
}

int Control(simp::Printer &p, const std::string &path) {
  sockaddr_un a{};
  if (path.size() >= sizeof a.sun_path) return 2;
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ::unlink(path.c_str());
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) return 2;
  bool quit = false;
  while (!quit) {
    int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    std::string buf;
    char ch;
    while (!quit && ::recv(c, &ch, 1, 0) == 1) {
      if (ch != '\n') { buf += ch; continue; }
      std::string ans = Command(p, buf, &quit) + "\n";
      buf.clear();
      if (::send(c, ans.data(), ans.size(), MSG_NOSIGNAL) < 0) break;
    }
    ::close(c);
  }
  ::close(fd);
  ::unlink(path.c_str());
  return 0;
}

/* Writes each job that has ended into dir, once, until *stop. */
void Capture(simp::Printer &p, const std::string &dir, const std::atomic<bool> *stop) {
  size_t written = 0;
  while (!*stop) {
    auto jobs = p.Jobs();
    while (written < jobs.size() && jobs[written].complete) {
      std::ofstream(dir + "/job" + std::to_string(written + 1) + ".bin", std::ios::binary) << jobs[written].data;
      ++written;
    }
    ::usleep(100 * 1000);
  }
}

}  // namespace

int main(int argc, char **argv) {
  simp::Printer printer;
  std::unique_ptr<simp::UsbServer> usb;
  std::unique_ptr<simp::LoopbackServer> tcp, tcp6, lpr, lpr6;
  std::string control, capture;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string opt = argv[i], val = argv[i + 1];
    if (opt == "--usb") {
      usb = std::make_unique<simp::UsbServer>(printer, val);
      if (!usb->Start()) { std::fprintf(stderr, "simprinter: cannot listen on %s\n", val.c_str()); return 2; }
    } else if (opt == "--tcp" || opt == "--tcp6" || opt == "--lpr" || opt == "--lpr6") {
      const bool v6 = opt.back() == '6';
      const uint16_t port = uint16_t(std::atoi(val.c_str()));
      auto &t = opt == "--tcp" ? tcp : opt == "--tcp6" ? tcp6 : opt == "--lpr" ? lpr : lpr6;
      if (opt.compare(0, 5, "--tcp") == 0) {
        t = std::make_unique<simp::TcpServer>(printer, v6, port);
      } else {
        t = std::make_unique<simp::LprServer>(printer, v6, port);
      }
      if (!t->Start()) { std::fprintf(stderr, "simprinter: cannot listen on port %s\n", val.c_str()); return 2; }
      std::printf("%s %u\n", opt.c_str() + 2, t->Port());
      std::fflush(stdout);
    } else if (opt == "--control") {
      control = val;
    } else if (opt == "--capture") {
      capture = val;
    } else {
      std::fprintf(stderr,
                   "usage: simprinter [--usb SOCKET] [--tcp PORT] [--tcp6 PORT] [--lpr PORT] [--lpr6 PORT] "
                   "[--capture DIR] [--control SOCKET]\n");
      return 2;
    }
  }
  if (control.empty()) {
    std::fprintf(stderr, "simprinter: --control SOCKET is required\n");
    return 2;
  }
  std::atomic<bool> stop{false};
  std::thread capturer;
  if (!capture.empty()) {
    capturer = std::thread(Capture, std::ref(printer), capture, &stop);
  }
  int rc = Control(printer, control);
  stop = true;
  if (capturer.joinable()) {
    capturer.join();
  }
  return rc;
}
