/*
 * machine.cpp - creates, resets and inspects a machine root.
 *
 *   machine [--root DIR] init [--reset] [--from BINDIR]...
 *   machine [--root DIR] path | list | profile | profile set SEC KEY VALUE
 *   machine [--root DIR] run PROGRAM [ARGS...]
 *   machine [--root DIR] reg ...        (reg.cpp)
 *   machine [--root DIR] eventlog       (eventlog.cpp)
 *   machine [--root DIR] svc ...        (svc.cpp)
 *   machine [--root DIR] hosts ...      (hosts.cpp)
 *   machine [--root DIR] shot ...       (shot.cpp)
 *   machine [--root DIR] snap ...       (snap.cpp)
 *
 * The root is DIR, else PL_MACHINE_ROOT, else the default of pl/root.h.
 * `init --from BINDIR` installs the modules listed in BINDIR/modules.txt:
 * 64-bit ones into C:\Windows\System32, 32-bit ones into
 * C:\Windows\SysWOW64, as Windows keeps them.  A bin folder holding the
 * sample model (sample/) also gets the sample driver's files copied into
 * the native driver folder (spool\drivers\x64), under the names they have
 * there, ready for AddPrinterDriver.
 */
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <algorithm>

#include "pl/root.h"
#include "sample_files.h"
#include "windows.h"

namespace fs = std::filesystem;

namespace {

int Usage() {
  fprintf(stderr,
          "usage: machine [--root DIR] init [--reset] [--from BINDIR]...\n"
          "       machine [--root DIR] path | list | profile | profile set SECTION KEY VALUE\n"
          "       machine [--root DIR] run PROGRAM [ARGS...]\n"
          "       machine [--root DIR] eventlog\n"
          "       machine [--root DIR] svc boot|shutdown|start|stop|query|list|power ...\n"
          "       machine [--root DIR] hosts | hosts add ADDRESS NAME... | hosts remove NAME\n"
          "       machine [--root DIR] spool printers|ports|jobs|attach|add-monitor|add-driver|add-printer|\n"
          "                                  pause|resume|print ...\n"
          "       machine [--root DIR] shot HWND|[--class NAME] [--title TEXT] OUT.png\n"
          "       machine [--root DIR] snap MODULE DIALOG-ID [LANGUAGE] OUT.png\n");
  return 2;
}

/* 32 or 64 from an ELF file's class byte; 0 if it is not ELF. */
int ElfBits(const fs::path &p) {
  std::ifstream f(p, std::ios::binary);
  char h[5] = {};
  if (!f.read(h, 5) || h[0] != 0x7f || h[1] != 'E' || h[2] != 'L' || h[3] != 'F') {
    return 0;
  }
  return h[4] == 1 ? 32 : h[4] == 2 ? 64 : 0;
}

std::string SystemFolder(int bits) {
  return pl::RootPath(bits == 32 ? "drives/c/Windows/SysWOW64" : "drives/c/Windows/System32");
}

/* Installs every module of bin/modules.txt; answers the number copied. */
int Install(const fs::path &bin) {
  std::ifstream list(bin / "modules.txt");
  if (!list) {
    fprintf(stderr, "machine: %s has no modules.txt\n", bin.c_str());
    return -1;
  }
  int n = 0;
  std::string kind, name, file;
  while (list >> kind >> name >> file) {
    fs::path src = bin / file;
    int bits = ElfBits(src);
    if (!bits) {
      fprintf(stderr, "machine: %s is not built\n", src.c_str());
      continue;
    }
    std::error_code ec;
    fs::copy_file(src, fs::path(SystemFolder(bits)) / file, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      fprintf(stderr, "machine: cannot install %s: %s\n", src.c_str(), ec.message().c_str());
      return -1;
    }
    ++n;
  }
  return n;
}

/* Copies the sample driver's files of `bin` into the native driver folder;
 * answers the number copied, 0 when the bin folder has no sample model or
 * no user-interface library (the 32-bit tree), -1 on a failed copy. */
int InstallSampleDriver(const fs::path &bin) {
  for (const qvsample::DriverFile &f : qvsample::kDriverFiles) {
    if (!fs::exists(bin / f.built)) {
      return 0;
    }
  }
  const fs::path folder = fs::path(SystemFolder(64)) / "spool" / "drivers" / "x64";
  std::error_code ec;
  fs::create_directories(folder, ec);
  int n = 0;
  for (const qvsample::DriverFile &f : qvsample::kDriverFiles) {
    const std::string name(f.name, f.name + std::char_traits<char16_t>::length(f.name));
    fs::copy_file(bin / f.built, folder / name, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      fprintf(stderr, "machine: cannot install %s: %s\n", f.built, ec.message().c_str());
      return -1;
    }
    ++n;
  }
  return n;
}

/* The HTML Help control's class, as its installer registers it, when the
 * control is installed (drivers find HtmlHelpW through it). */
bool RegisterHtmlHelp() {
  if (!fs::exists(fs::path(SystemFolder(64)) / "hhctrl.so") && !fs::exists(fs::path(SystemFolder(32)) / "hhctrl.so")) {
    return true;
  }
  HKEY k = nullptr;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{ADB880A6-D8FF-11CF-9377-00AA003B7A11}\\InprocServer32", 0, nullptr,
                      0, KEY_ALL_ACCESS, nullptr, &k, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  static const WCHAR path[] = u"C:\\Windows\\System32\\hhctrl.ocx";
  const LONG r = RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(path), sizeof path);
  RegCloseKey(k);
  return r == ERROR_SUCCESS;
}

void ListFolder(const char *title, int bits) {
  printf("%s:\n", title);
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(SystemFolder(bits), ec)) {
    if (ElfBits(e.path()) == bits) {
      names.push_back(e.path().filename().string());
    }
  }
  std::sort(names.begin(), names.end());
  for (const auto &n : names) {
    printf("  %s\n", n.c_str());
  }
  if (names.empty()) {
    printf("  (none)\n");
  }
}

std::string Quote(const std::string &s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == "--root") {
    fs::path r = fs::absolute(args[1]);
    pl::UseMachineRoot(r.string());
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) {
    return Usage();
  }
  const std::string root = pl::MachineRoot();
  const std::string &cmd = args[0];

  if (cmd == "init") {
    std::vector<fs::path> from;
    bool reset = false;
    for (size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--reset") {
        reset = true;
      } else if (args[i] == "--from" && i + 1 < args.size()) {
        from.push_back(fs::absolute(args[++i]));
      } else {
        return Usage();
      }
    }
    std::error_code ec;
    if (reset) {
      fs::remove_all(root, ec);
    }
    std::string err;
    if (!pl::InitMachineRoot(root, &err)) {
      fprintf(stderr, "machine: %s\n", err.c_str());
      return 1;
    }
    pl::ReloadProfile();
    for (const auto &b : from) {
      int n = Install(b);
      if (n < 0) {
        return 1;
      }
      printf("installed %d modules from %s\n", n, b.c_str());
      int files = InstallSampleDriver(b);
      if (files < 0) {
        return 1;
      }
      if (files > 0) {
        printf("installed the sample driver's %d files into the driver folder\n", files);
      }
    }
    if (!RegisterHtmlHelp()) {
      fprintf(stderr, "machine: cannot register the HTML Help control\n");
      return 1;
    }
    printf("machine root: %s\n", root.c_str());
    return 0;
  }
  if (cmd == "path") {
    printf("%s\n", root.c_str());
    return 0;
  }
  if (cmd == "profile" && args.size() == 1) {
    std::ifstream f(root + "/profile.ini");
    std::stringstream ss;
    ss << f.rdbuf();
    fputs(ss.str().c_str(), stdout);
    return 0;
  }
  if (cmd == "profile" && args.size() == 5 && args[1] == "set") {
    return pl::SetProfileValue(args[2], args[3], args[4]) ? 0 : 1;
  }
  if (cmd == "list") {
    const pl::MachineProfile &p = pl::Profile();
    printf("machine root: %s\n", root.c_str());
    printf("Windows %u.%u build %u (platform %u, product type %u)%s\n", p.major, p.minor, p.build, p.platformId,
           p.productType, p.system64 ? ", 64-bit" : ", 32-bit");
    printf("code pages: ANSI %u, OEM %u; languages: user %u, UI %u\n", p.ansiCodePage, p.oemCodePage,
           p.userLangId, p.uiLangId);
    printf("computer name: %s\n", p.computerName.c_str());
    ListFolder("64-bit modules (C:\\Windows\\System32)", 64);
    ListFolder("32-bit modules (C:\\Windows\\SysWOW64)", 32);
    return 0;
  }
  if (cmd == "run" && args.size() >= 2) {
    std::string prog = args[1];
    for (int bits : {64, 32}) {
      fs::path cand = fs::path(SystemFolder(bits)) / prog;
      if (fs::exists(cand)) {
        prog = cand.string();
        break;
      }
    }
    std::string line = "PL_MACHINE_ROOT=" + Quote(root) + " " + Quote(prog);
    for (size_t i = 2; i < args.size(); ++i) {
      line += " " + Quote(args[i]);
    }
    int rc = system(line.c_str());
    return rc == -1 ? 1 : WEXITSTATUS(rc);
  }
  if (cmd == "reg") { extern int RegCommand(const std::vector<std::string> &); return RegCommand(args); }
  if (cmd == "svc") { extern int SvcCommand(const std::vector<std::string> &); return SvcCommand(args); }
  if (cmd == "spool") { extern int SpoolCommand(const std::vector<std::string> &); return SpoolCommand(args); }
  if (cmd == "hosts") { extern int HostsCommand(const std::vector<std::string> &); return HostsCommand(args); }
  if (cmd == "shot") { extern int ShotCommand(const std::vector<std::string> &); return ShotCommand(args); }
  if (cmd == "snap") { extern int SnapCommand(const std::vector<std::string> &); return SnapCommand(args); }
  if (cmd == "eventlog") { extern int EventLogCommand(const std::vector<std::string> &); return EventLogCommand(args); }
  return Usage();
}
