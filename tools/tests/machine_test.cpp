// The machine tool tried as a new user would: wrong arguments, missing or
// odd files and roots, every subcommand in the state that shows its case;
// inits of one root at once; a root its user may not write.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "pl/root.h"
#include "tool_fixture.h"

namespace fs = std::filesystem;
using tooltest::Root;
using tooltest::Row;
using tooltest::State;

namespace {

/* A .reg text with one section per level: HKCU\d, HKCU\d\k, ... down to
 * `levels` levels below HKCU (the section of level N on line N + 2). */
std::string NestedRegFile(int levels) {
  std::string text = "Windows Registry Editor Version 5.00\r\n\r\n", path = "HKEY_CURRENT_USER";
  for (int i = 1; i <= levels; ++i) {
    path += i == 1 ? "\\d" : "\\k";
    text += "[" + path + "]\r\n";
  }
  return text;
}

TEST(MachineTool, EveryCaseOfTheTable) {
  tooltest::RunTable({
      // Usage: every subcommand named; a bad one refused.
      {"no arguments", State::kMissing, {}, 2, "reg export KEY"},
      {"the usage names spool", State::kMissing, {}, 2, "spool printers"},
      {"the usage names the exit codes", State::kMissing, {}, 2, "exit code: 0 done, 1 a step failed, 2 a usage"},
      {"an unknown subcommand", State::kBare, {"frobnicate"}, 2, "usage: machine"},
      // A missing root is refused by every subcommand but init.
      {"list on a missing root", State::kMissing, {"list"}, 1, "no machine root at {root}; run machine init"},
      {"profile set on a missing root", State::kMissing, {"profile", "set", "Version", "Major", "6"}, 1,
       "no machine root at"},
      {"svc boot on a missing root", State::kMissing, {"svc", "boot"}, 1, "run machine init"},
      {"a folder that is no root", State::kNotRoot, {"list"}, 1, "no machine root at"},
      // init and reset.
      {"init of a missing root", State::kMissing, {"init"}, 0, "machine root: ", {}, {"list"}, 0, "Windows 10.0"},
      {"reset of a folder that is no root", State::kNotRoot, {"init", "--reset"}, 1,
       "is not a machine root (it has no profile.ini); it is not reset", {}, {}, 0, "",
       [](const Root &r) { EXPECT_TRUE(fs::exists(r.path() + "/keep.txt")); }},
      {"init from a folder that is no build", State::kBare, {"init", "--from", "{root}"}, 1, "has no modules.txt"},
      {"reset while the service manager and the spooler run", State::kSpooler, {"init", "--reset"}, 0,
       "machine root: ", {}, {"svc", "list"}, 1,
       "the service manager is not running in this root; run machine svc boot"},
      {"reset leaves a fresh root", State::kInstalled, {"init", "--reset"}, 0, "", {}, {"list"}, 0, "(none)"},
      // profile.
      {"a negative number refused", State::kBare, {"profile", "set", "Version", "Major", "-5"}, 2,
       "[Version] Major takes a whole number from 0 to 4294967295, not \"-5\"", {}, {"list"}, 0, "Windows 10.0"},
      {"a number too large for its field", State::kBare, {"profile", "set", "Locale", "UILanguage", "65536"}, 2,
       "from 0 to 65535"},
      {"a number with trailing text", State::kBare, {"profile", "set", "Version", "Build", "12x"}, 2,
       "not \"12x\""},
      {"a good number", State::kBare, {"profile", "set", "Version", "Major", "6"}, 0, "", {}, {"list"}, 0,
       "Windows 6.0"},
      {"a text key takes any text", State::kBare, {"profile", "set", "Machine", "ComputerName", "-x-"}, 0, "", {},
       {"list"}, 0, "computer name: -x-"},
      // run.
      {"run of a program that is not there", State::kBare, {"run", "nosuch"}, 1, "no program nosuch in this root"},
      {"run of a program ended by a signal", State::kBare, {"run", "/bin/sh", "-c", "kill -SEGV $$"}, 128 + 11,
       "was ended by signal 11"},
      {"run passes the exit code on", State::kBare, {"run", "/bin/sh", "-c", "exit 7"}, 7, ""},
      // reg.
      {"reg import of a folder", State::kBare, {"reg", "import", "{root}"}, 1, "is a directory"},
      {"reg import of a missing file", State::kBare, {"reg", "import", "{root}/none.reg"}, 1, "No such file"},
      {"reg import of a key too deep", State::kBare, {"reg", "import", "{file}"}, 1,
       "line 515 [HKEY_CURRENT_USER\\d\\k\\k", NestedRegFile(600), {"reg", "get", "HKCU\\d\\k"}, 0, ""},
      {"reg import says why", State::kBare, {"reg", "import", "{file}"}, 1,
       "the key is 513 levels deep, more than 512: error 87: The parameter is incorrect.", NestedRegFile(600)},
      {"reg import of a bad line", State::kBare, {"reg", "import", "{file}"}, 1,
       "line 4 [HKCU\\x]: bad value data: error 11",
       "Windows Registry Editor Version 5.00\n\n[HKCU\\x]\n\"v\"=dword:xyz\n", {"reg", "get", "HKCU\\x"}, 0, ""},
      {"reg get of a missing key", State::kBare, {"reg", "get", "HKLM\\Nope"}, 1, "key HKLM\\Nope does not exist"},
      {"reg get of an unknown root", State::kBare, {"reg", "get", "HKXX\\Nope"}, 1, "a key is named by its root"},
      {"reg set of bad data", State::kBare, {"reg", "set", "HKCU\\x", "v", "dword:-1"}, 2, "bad data dword:-1"},
      {"reg import and export of a key 512 deep", State::kBare, {"reg", "import", "{file}"}, 0, "",
       NestedRegFile(512), {"reg", "export", "HKCU\\d", "{root}/out.reg"}, 0, "",
       [](const Root &r) { EXPECT_GT(fs::file_size(r.path() + "/out.reg"), 511u * 511u); }},
      // svc.
      {"svc list before boot", State::kBare, {"svc", "list"}, 1,
       "error 1722: The RPC server is unavailable.\nmachine svc: the service manager is not running in this root; "
       "run machine svc boot"},
      {"svc start of no service", State::kBooted, {"svc", "start", "NoSuch"}, 1,
       "error 1060: The specified service does not exist as an installed service.\nmachine svc: no service named "
       "NoSuch"},
      {"svc boot twice", State::kBooted, {"svc", "boot"}, 1, "the service manager runs already"},
      {"svc stop of a stopped service", State::kBooted, {"svc", "stop", "RPCSS"}, 0, "", {}, {"svc", "stop", "RPCSS"},
       1, "RPCSS is not running"},
      {"svc power of an unknown event", State::kBooted, {"svc", "power", "sleep"}, 2, "usage: machine svc"},
      {"a running service removed can still be stopped", State::kSpooler, {"run", "spoolsv", "-remove"}, 0,
       "the Spooler service is removed", {}, {"svc", "stop", "Spooler"}, 0, "Spooler: STOP_PENDING"},
      {"a running service removed is stopped by the shutdown", State::kSpooler, {"run", "spoolsv", "-remove"}, 0, "",
       {}, {"svc", "shutdown"}, 0, ""},
      // spool.
      {"spool print of a folder", State::kInstalled, {"spool", "print", "X", "{root}"}, 1, "{root} is a directory"},
      {"spool print of an unreadable file", State::kInstalled, {"spool", "print", "X", "/proc/self/mem"}, 1,
       "/proc/self/mem cannot be read"},
      {"spool printers without the spooler", State::kBooted, {"spool", "printers"}, 1,
       "the Spooler service is not running in this root"},
      {"spool jobs of no printer", State::kSpooler, {"spool", "jobs", "Nope"}, 1, "no printer named Nope"},
      {"spool add-printer on no driver", State::kSpooler, {"spool", "add-printer", "P", "LPT1:", "Nope"}, 1,
       "no driver named Nope"},
      {"spool add-driver of a file that is no module", State::kSpooler, {"spool", "add-driver", "Junk", "/etc/passwd"},
       1, "error 193: /etc/passwd is not a valid Win32 application.", {}, {"spool", "add-printer", "P", "LPT1:", "Junk"},
       1, "no driver named Junk"},
      {"spool add-driver of a module", State::kSpooler, {"spool", "add-driver", "Good", "{bin}/testmods/tstui.so"}, 0,
       "", {}, {"spool", "add-printer", "P", "LPT1:", "Good"}, 0, ""},
      {"spool delete-printer of no printer", State::kSpooler, {"spool", "delete-printer", "Nope"}, 1,
       "no printer named Nope"},
      {"spool delete-printer of a printer", State::kSpooler, {"spool", "add-driver", "Good", "{bin}/testmods/tstui.so"},
       0, "", {}, {"spool", "add-printer", "P", "LPT1:", "Good"}, 0, "",
       [](const Root &r) {
         EXPECT_EQ(r.Machine({"spool", "delete-printer", "P"}).exitCode, 0);
         const auto jobs = r.Machine({"spool", "jobs", "P"});
         EXPECT_EQ(jobs.exitCode, 1);
         EXPECT_NE(jobs.output.find("no printer named P"), std::string::npos) << jobs.output;
       }},
      {"spool attach of a bad port", State::kInstalled, {"spool", "attach", "USBx", "a.sock"}, 2, "usage"},
      // device.
      {"device plug of a bad port", State::kInstalled, {"device", "plug", "USB1", "a.sock"}, 2,
       "usage: machine device"},
      {"device tree of a root without devices", State::kBare, {"device", "tree"}, 0, "(no devices)"},
      {"device unplug of a port with no device", State::kBare, {"device", "unplug", "USB009"}, 1,
       "no device is plugged on USB009"},
      {"device plug of an absent printer", State::kInstalled, {"device", "plug", "USB004", "none.sock"}, 1,
       "installation failed", {}, {"device", "tree"}, 0, "USB\\VID_0000&PID_0000\\USB004  USB Printing Support  (present)"},
      // hosts and shot.
      {"hosts add of an address that is not numeric", State::kBare, {"hosts", "add", "printer", "p"}, 2,
       "usage: machine hosts"},
      {"hosts add and remove", State::kBare, {"hosts", "add", "127.0.0.1", "printer"}, 0, "", {},
       {"hosts", "remove", "printer"}, 0, ""},
      {"shot of a handle that is no number", State::kBare, {"shot", "-1", "{root}/o.png"}, 2,
       "HWND must be a whole number"},
      {"shot of no window", State::kBare, {"shot", "0x1234", "{root}/o.png"}, 1, "no such window"},
      // eventlog.
      {"eventlog of a new root", State::kBare, {"eventlog"}, 0, ""},
      {"eventlog takes no argument", State::kBare, {"eventlog", "x"}, 2, "usage: machine eventlog"},
  });
}

TEST(MachineTool, InitsOfOneRootAtOnceRunOneAfterAnother) {
  Root root(State::kInstalled);
  ASSERT_TRUE(root.ok()) << root.why();
  std::vector<pl::test::ChildResult> runs;
  pl::test::ProgramOptions o;
  o.env = {"PL_MACHINE_ROOT=" + root.path()};
  o.wait = false;
  for (int i = 0; i < 4; ++i) {
    runs.push_back(pl::test::RunProgram(pl::test::BinPath("machine"), root.Expand({"init", "--reset", "--from", "{bin}"}), o));
  }
  for (auto &r : runs) {
    pl::test::ChildResult done = pl::test::WaitChild(r, 120);
    EXPECT_EQ(done.exitCode, 0) << done.output;
    EXPECT_EQ(done.output.find("cannot"), std::string::npos) << done.output;
  }
  EXPECT_EQ(root.Machine({"list"}).exitCode, 0);
}

TEST(MachineTool, ARootItsUserMayNotWriteIsNotResetAndSaysWhy) {
  if (!pl::test::CanRunUnprivileged()) {
    GTEST_SKIP() << "needs root to run a child as another user";
  }
  Root root(State::kBare);
  ASSERT_TRUE(root.ok()) << root.why();
  /* The tool and its libraries where the other user can read them. */
  const fs::path bin = fs::path(root.path()).parent_path() / "ubin";
  fs::create_directories(bin);
  const fs::path built = fs::path(pl::test::BinPath("machine")).parent_path();
  for (const auto &e : fs::directory_iterator(built)) {
    if (e.path().filename() == "machine" || e.path().extension() == ".so") {
      fs::copy_file(e.path(), bin / e.path().filename(), fs::copy_options::overwrite_existing);
    }
  }
  /* Every folder from the test's root down to the tool and the row's root. */
  for (fs::path p : {fs::path(pl::MachineRoot()), bin.parent_path(), bin, fs::path(root.path())}) {
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  }
  pl::test::ProgramOptions o;
  o.env = {"PL_MACHINE_ROOT=" + root.path()};
  o.unprivileged = true;
  pl::test::ChildResult r = pl::test::RunProgram((bin / "machine").string(), {"init", "--reset"}, o);
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("Permission denied"), std::string::npos) << r.output;
  EXPECT_TRUE(fs::exists(root.path() + "/profile.ini")) << "nothing reset";
  r = pl::test::RunProgram((bin / "machine").string(), {"profile", "set", "Version", "Major", "6"}, o);
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("cannot write " + root.path() + "/profile.ini"), std::string::npos) << r.output;
}

}  // namespace
