/*
 * machine.cpp - creates, resets and inspects a machine root.
 *
 *   machine [--root DIR] init [--reset] [--from BINDIR]...
 *   machine [--root DIR] path | list | profile | profile set SEC KEY VALUE
 *   machine [--root DIR] run PROGRAM [ARGS...]
 *   machine [--root DIR] reg ...        (reg.cpp)
 *   machine [--root DIR] svc ...        (svc.cpp)
 *   machine [--root DIR] spool ...      (spool.cpp)
 *   machine [--root DIR] hosts ...      (hosts.cpp)
 *   machine [--root DIR] shot ...       (shot.cpp)
 *   machine [--root DIR] snap ...       (snap.cpp)
 *   machine [--root DIR] eventlog       (eventlog.cpp)
 *   machine [--root DIR] restart        (restart.cpp)
 *   machine [--root DIR] device ...     (device.cpp)
 *
 * The root is DIR, else PL_MACHINE_ROOT, else the default of pl/root.h.
 * Every command but init refuses a folder that holds no machine root.
 * `init --from BINDIR` installs the modules listed in BINDIR/modules.txt:
 * 64-bit ones into C:\Windows\System32, 32-bit ones into
 * C:\Windows\SysWOW64, as Windows keeps them, and interface-language
 * files ("mui-LANG" lines) into C:\Windows\MUI\Fallback\LANG.  A bin folder holding the
 * sample model (sample/) also gets the sample driver's files copied into
 * the native driver folder (spool\drivers\x64), under the names they have
 * there, ready for AddPrinterDriver.  Inits of one root run one after
 * another (a lock inside the root); an init over an existing root and a
 * reset first shut down the root's service manager, and a reset refuses a
 * folder that is not a machine root.
 *
 * Exit code: 0 all done, 1 a step failed (the reason on stderr), 2 a
 * usage error; `run` answers the program's own exit code (128 + N when
 * signal N ended it).
 */
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pl/root.h"
#include "pl/scm.h"
#include "sample_files.h"
#include "tool_error.h"
#include "windows.h"

namespace fs = std::filesystem;

namespace {

constexpr const char *kTool = "machine";

int Usage() {
  fprintf(stderr,
          "usage: machine [--root DIR] init [--reset] [--from BINDIR]...\n"
          "       machine [--root DIR] path | list | profile | profile set SECTION KEY VALUE\n"
          "       machine [--root DIR] run PROGRAM [ARGS...]\n"
          "       machine [--root DIR] reg export KEY [FILE] | import FILE | get KEY [NAME] | set KEY NAME DATA\n"
          "       machine [--root DIR] svc boot | shutdown | start NAME [ARG]... | stop NAME | query NAME | list |\n"
          "                                power EVENT\n"
          "       machine [--root DIR] spool printers | ports | jobs PRINTER | attach PORT SOCKET |\n"
          "                                  add-monitor NAME DLL | add-driver NAME CONFIGFILE [MONITOR] |\n"
          "                                  add-printer NAME PORT DRIVER [bidi] | pause PRINTER |\n"
          "                                  resume PRINTER | print PRINTER FILE\n"
          "       machine [--root DIR] eventlog\n"
          "       machine [--root DIR] restart\n"
          "       machine [--root DIR] device plug PORT SOCKET | unplug PORT | tree\n"
          "       machine [--root DIR] hosts | hosts add ADDRESS NAME... | hosts remove NAME\n"
          "       machine [--root DIR] shot HWND|[--class NAME] [--title TEXT] OUT.png\n"
          "       machine [--root DIR] snap MODULE DIALOG-ID [LANGUAGE] OUT.png | snap box CAPTION TEXT OUT.png\n"
          "exit code: 0 done, 1 a step failed, 2 a usage error; run: the program's own\n");
  return tool::kExitUsage;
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

/* Copies src to dest through a new file renamed over it, so a process
 * that has the old file mapped keeps its image.  False with the
 * destination and the reason printed. */
bool CopyOver(const fs::path &src, const fs::path &dest) {
  const fs::path tmp = dest.string() + ".new";
  std::error_code ec;
  fs::copy_file(src, tmp, fs::copy_options::overwrite_existing, ec);
  if (!ec) {
    fs::rename(tmp, dest, ec);
  }
  if (ec) {
    std::error_code ignored;
    fs::remove(tmp, ignored);
    tool::Say(kTool, "cannot install " + src.string() + " as " + dest.string() + ": " + ec.message());
    return false;
  }
  return true;
}

/* Installs every module of bin/modules.txt; answers the number copied,
 * -1 after a failure (printed). */
int Install(const fs::path &bin) {
  std::ifstream list(bin / "modules.txt");
  if (!list) {
    tool::Say(kTool, bin.string() + " has no modules.txt (not a bin folder of a build)");
    return -1;
  }
  int n = 0, missing = 0;
  std::string kind, name, file;
  while (list >> kind >> name >> file) {
    fs::path src = bin / file;
    int bits = ElfBits(src);
    if (!bits) {
      tool::Say(kTool, src.string() + " is not built");
      ++missing;
      continue;
    }
    /* "mui-LANG NAME FILE": a module's interface-language file, kept as
     * Windows keeps them, in C:\Windows\MUI\Fallback\LANG\NAME. */
    fs::path dest = fs::path(SystemFolder(bits)) / file;
    if (kind.rfind("mui-", 0) == 0) {
      dest = fs::path(pl::RootPath("drives/c/Windows/MUI/Fallback")) / kind.substr(4) / name;
      std::error_code ec;
      fs::create_directories(dest.parent_path(), ec);
    }
    if (!CopyOver(src, dest)) {
      return -1;
    }
    ++n;
  }
  if (missing) {
    tool::Say(kTool, std::to_string(missing) + " modules of " + bin.string() + " are not built; build the tree first");
    return -1;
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
  if (ec) {
    tool::Say(kTool, "cannot create " + folder.string() + ": " + ec.message());
    return -1;
  }
  int n = 0;
  for (const qvsample::DriverFile &f : qvsample::kDriverFiles) {
    const std::string name(f.name, f.name + std::char_traits<char16_t>::length(f.name));
    if (!CopyOver(bin / f.built, folder / name)) {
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

/* Shuts down the service manager of the root when one runs there, so
 * nothing of the root keeps running where no command reaches it.  False
 * (printed, with how to do it) when one runs and cannot be shut down. */
bool StopRootManager(const std::string &root) {
  const DWORD err = pl::scm::ShutdownMachine();
  if (err == ERROR_SUCCESS || err == RPC_S_SERVER_UNAVAILABLE) {
    return true;
  }
  tool::Fail(kTool, "the service manager of " + root + " runs and was not shut down", err);
  tool::Say(kTool, "shut it down with machine svc shutdown (as an administrator), then init again");
  return false;
}

int Init(const std::vector<std::string> &args, const std::string &root) {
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
  const bool existed = fs::exists(root, ec);
  /* A folder another init is resetting has no profile.ini for a moment,
   * but holds the inits' lock file: it is a root, waited for below. */
  if (reset && existed && !pl::IsMachineRoot(root) && !pl::RootInitLock::MadeIn(root) && !fs::is_empty(root, ec)) {
    return tool::Say(kTool, root + " is not a machine root (it has no profile.ini); it is not reset");
  }
  pl::RootInitLock lock(root);
  if (!lock.ok()) {
    return tool::Say(kTool, lock.why());
  }
  if (pl::IsMachineRoot(root) && !StopRootManager(root)) {
    return tool::kExitFailed;
  }
  std::string err;
  if (reset && !pl::ClearMachineRoot(root, &err)) {
    return tool::Say(kTool, err + "; the root is not reset");
  }
  if (!pl::InitMachineRoot(root, &err)) {
    return tool::Say(kTool, err);
  }
  pl::ReloadProfile();
  for (const auto &b : from) {
    int n = Install(b);
    if (n < 0) {
      return tool::kExitFailed;
    }
    printf("installed %d modules from %s\n", n, b.c_str());
    int files = InstallSampleDriver(b);
    if (files < 0) {
      return tool::kExitFailed;
    }
    if (files > 0) {
      printf("installed the sample driver's %d files into the driver folder\n", files);
    }
  }
  if (!RegisterHtmlHelp()) {
    return tool::Say(kTool, "cannot register the HTML Help control");
  }
  printf("machine root: %s\n", root.c_str());
  return tool::kExitOk;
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

/* Runs a program of the root (by its installed name) or a host program
 * (by its path) with the root named in its environment; answers its exit
 * code. */
int Run(const std::vector<std::string> &args, const std::string &root) {
  std::string prog = args[1];
  bool found = false;
  for (int bits : {64, 32}) {
    fs::path cand = fs::path(SystemFolder(bits)) / prog;
    std::error_code ec;
    if (prog.find('/') == std::string::npos && fs::is_regular_file(cand, ec)) {
      prog = cand.string();
      found = true;
      break;
    }
  }
  std::error_code ec;
  if (!found && (prog.find('/') == std::string::npos || !fs::is_regular_file(prog, ec))) {
    return tool::Say("machine run", "no program " + prog +
                                        " in this root's C:\\Windows\\System32 or SysWOW64 (nor a host file of that "
                                        "path); init the root with --from BINDIR");
  }
  std::string line = "PL_MACHINE_ROOT=" + Quote(root) + " exec " + Quote(prog);
  for (size_t i = 2; i < args.size(); ++i) {
    line += " " + Quote(args[i]);
  }
  fflush(stdout);
  int rc = system(line.c_str());
  if (rc == -1) {
    return tool::Say("machine run", "cannot start " + prog);
  }
  if (WIFSIGNALED(rc)) {
    tool::Say("machine run", prog + " was ended by signal " + std::to_string(WTERMSIG(rc)));
    return 128 + WTERMSIG(rc);
  }
  return WEXITSTATUS(rc);
}

int Profile(const std::vector<std::string> &args, const std::string &root) {
  if (args.size() == 1) {
    std::string text, why;
    if (!tool::ReadHostFile(root + "/profile.ini", size_t(1) << 20, &text, &why)) {
      return tool::Say(kTool, root + "/profile.ini " + why);
    }
    fputs(text.c_str(), stdout);
    return tool::kExitOk;
  }
  if (args.size() == 5 && args[1] == "set") {
    std::string why;
    if (!pl::CheckProfileValue(args[2], args[3], args[4], &why)) {
      fprintf(stderr, "machine profile: %s\n", why.c_str());
      return tool::kExitUsage;
    }
    if (!pl::SetProfileValue(args[2], args[3], args[4], &why)) {
      return tool::Say("machine profile", why);
    }
    return tool::kExitOk;
  }
  return Usage();
}

}  // namespace

int RegCommand(const std::vector<std::string> &args);
int SvcCommand(const std::vector<std::string> &args);
int SpoolCommand(const std::vector<std::string> &args);
int HostsCommand(const std::vector<std::string> &args);
int ShotCommand(const std::vector<std::string> &args);
int SnapCommand(const std::vector<std::string> &args);
int EventLogCommand(const std::vector<std::string> &args);
int RestartCommand(const std::vector<std::string> &args);
int DeviceCommand(const std::vector<std::string> &args);

/* `machine run` for the other commands (device.cpp runs devinst). */
int RunProgram(const std::vector<std::string> &args) { return Run(args, pl::MachineRoot()); }

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--root") {
    if (args.size() < 2) {
      return Usage();
    }
    fs::path r = fs::absolute(args[1]);
    pl::UseMachineRoot(r.string());
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) {
    return Usage();
  }
  const std::string root = pl::MachineRoot();
  const std::string &cmd = args[0];
  static const char *const kCommands[] = {"init", "path",  "list", "profile", "run",     "reg",
                                          "svc",  "spool", "hosts", "shot",    "snap", "eventlog", "restart", "device"};
  if (std::find_if(std::begin(kCommands), std::end(kCommands), [&](const char *c) { return cmd == c; }) ==
      std::end(kCommands)) {
    return Usage();
  }
  if (cmd == "init") {
    return Init(args, root);
  }
  if (!pl::IsMachineRoot(root)) {
    return tool::Say(kTool, "no machine root at " + root + "; run machine init");
  }
  if (cmd == "path" && args.size() == 1) {
    printf("%s\n", root.c_str());
    return tool::kExitOk;
  }
  if (cmd == "profile") {
    return Profile(args, root);
  }
  if (cmd == "list" && args.size() == 1) {
    const pl::MachineProfile &p = pl::Profile();
    printf("machine root: %s\n", root.c_str());
    printf("Windows %u.%u build %u (platform %u, product type %u)%s\n", p.major, p.minor, p.build, p.platformId,
           p.productType, p.system64 ? ", 64-bit" : ", 32-bit");
    printf("code pages: ANSI %u, OEM %u; languages: user %u, UI %u\n", p.ansiCodePage, p.oemCodePage,
           p.userLangId, p.uiLangId);
    printf("computer name: %s\n", p.computerName.c_str());
    ListFolder("64-bit modules (C:\\Windows\\System32)", 64);
    ListFolder("32-bit modules (C:\\Windows\\SysWOW64)", 32);
    return tool::kExitOk;
  }
  if (cmd == "run" && args.size() >= 2) {
    return Run(args, root);
  }
  if (cmd == "reg") return RegCommand(args);
  if (cmd == "svc") return SvcCommand(args);
  if (cmd == "spool") return SpoolCommand(args);
  if (cmd == "hosts") return HostsCommand(args);
  if (cmd == "shot") return ShotCommand(args);
  if (cmd == "snap") return SnapCommand(args);
  if (cmd == "eventlog") return EventLogCommand(args);
  if (cmd == "restart") return RestartCommand(args);
  if (cmd == "device") return DeviceCommand(args);
  return Usage();
}
