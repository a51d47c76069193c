// The small programs beside the machine tool tried as a new user would,
// one table each, run as `machine run PROGRAM ...` on fresh roots: the
// status database client, the request manager client, the resource probe,
// the demo's printer tools, the discovery refresh, the simulated printer's
// command line, and the console runs of the spooler and status database
// service programs.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>

#include "tool_fixture.h"

using tooltest::Row;
using tooltest::State;

namespace {

TEST(Sdbcall, EveryCaseOfTheTable) {
  tooltest::RunTable({
      {"no call", State::kInstalled, {"run", "sdbcall"}, 2, "exit code: 0 every call answered 0, 1 a call failed"},
      {"an unknown call", State::kInstalled, {"run", "sdbcall", "frob"}, 2, "unknown call frob"},
      {"a negative time", State::kInstalled, {"run", "sdbcall", "lock", "1", "-1"}, 2,
       "lock MS must be a whole number from 0 to 2147483647, not \"-1\""},
      {"a session that is no number", State::kInstalled, {"run", "sdbcall", "close", "abc"}, 2, "close S must be"},
      {"a type past its range", State::kInstalled, {"run", "sdbcall", "item", "1", "N", "256", "0"}, 2,
       "item TYPE must be a whole number from 0 to 255"},
      {"hexadecimal data with a sign", State::kInstalled, {"run", "sdbcall", "write", "1", "N", "-1"}, 2,
       "\"-1\" is not hexadecimal data"},
      {"a call that is cut short", State::kInstalled, {"run", "sdbcall", "open"}, 2, "open needs DB"},
      {"no server", State::kInstalled, {"run", "sdbcall", "create", "X"}, 1,
       "create: rpc 1722\nsdbcall: create: error 1722: The RPC server is unavailable.\nsdbcall: the status database "
       "service QVSVJPSDB is not running in this root"},
      {"a call the server refuses", State::kStatusServer, {"run", "sdbcall", "open", "Nope"}, 1, "open: -3"},
      {"every call answered 0", State::kStatusServer, {"run", "sdbcall", "create", "D", "init", "@", "close", "@"}, 0,
       "close: 0"},
      {"a wake that times out", State::kStatusServer, {"run", "sdbcall", "wake", "D", "I", "Changed", "10"}, 1,
       ": timeout"},
  });
}

TEST(Srmcall, EveryCaseOfTheTable) {
  tooltest::RunTable({
      {"no calls", State::kInstalled, {"run", "srmcall"}, 2, "usage: srmcall PRINTER KIND"},
      {"a hold of -1 ms", State::kInstalled, {"run", "srmcall", "P", "6", "hold", "-1"}, 2,
       "hold MS must be a whole number from 0 to 3600000, not \"-1\""},
      {"a hold of text", State::kInstalled, {"run", "srmcall", "P", "6", "hold", "abc"}, 2, "not \"abc\""},
      {"a kind that is no number", State::kInstalled, {"run", "srmcall", "P", "six"}, 2, "KIND must be"},
      {"hexadecimal data that is not", State::kInstalled, {"run", "srmcall", "P", "6", "write", "I", "zz"}, 2,
       "\"zz\" is not hexadecimal data"},
      {"an unknown call", State::kInstalled, {"run", "srmcall", "P", "6", "frob"}, 2, "unknown call"},
      {"a PrinterStatus word past the third", State::kInstalled,
       {"run", "srmcall", "P", "3", "awaitstatus", "3", "0x10", "100"}, 2,
       "awaitstatus W must be a whole number from 0 to 2, not \"3\""},
      {"a mask wider than 32 bits", State::kInstalled,
       {"run", "srmcall", "P", "3", "awaitstatus", "2", "0x100000000", "100"}, 2, "awaitstatus MASK must be"},
      {"a verb without its name", State::kInstalled, {"run", "srmcall", "P", "2", "verb"}, 2, "missing argument: verb"},
      {"a library that does not start", State::kInstalled, {"run", "srmcall", "P", "6", "current"}, 1,
       "srmcall: cannot load PSTATREQ.DLL: error 1114"},
  });
}

TEST(Showres, EveryCaseOfTheTable) {
  tooltest::RunTable({
      {"no arguments", State::kInstalled, {"run", "showres"}, 2, "usage: showres MODULE ID"},
      {"an id past 16 bits", State::kInstalled, {"run", "showres", "DEMORES.DLL", "4294967297"}, 2,
       "ID must be a whole number from 0 to 65535, not \"4294967297\""},
      {"a negative language", State::kInstalled, {"run", "showres", "DEMORES.DLL", "1", "-1"}, 2, "LANGID must be"},
      {"a string in two languages", State::kInstalled, {"run", "showres", "DEMORES.DLL", "1", "1033", "1041"}, 0,
       "language 1041: "},
      {"no such module", State::kInstalled, {"run", "showres", "NOPE.DLL", "1"}, 1,
       "error 126: The specified module could not be found."},
      // A module is found by its own Windows name: no extension is .dll,
      // another extension is another file.
      {"a name without extension", State::kInstalled, {"run", "showres", "demores", "1"}, 0,
       "loaded demores as C:\\Windows\\System32\\demores.dll"},
      {"another extension", State::kInstalled, {"run", "showres", "DEMORES.DLLxyz", "1"}, 1, "error 126"},
      {"a program's extension", State::kInstalled, {"run", "showres", "demores.exe", "1"}, 1, "error 126"},
      {"a trailing dot", State::kInstalled, {"run", "showres", "DEMORES.", "1"}, 1, "error 126"},
      {"no such string", State::kInstalled, {"run", "showres", "DEMORES.DLL", "999"}, 1, "not found (error"},
  });
}

TEST(PrintDialog, EveryCaseOfTheTable) {
  tooltest::RunTable({
      {"help", State::kInstalled, {"run", "printdialog", "--help"}, 0, "usage: printdialog PRINTER"},
      {"an unknown option", State::kInstalled, {"run", "printdialog", "--bogus"}, 2, "usage: printdialog"},
      {"no printer", State::kInstalled, {"run", "printdialog"}, 2, "usage: printdialog"},
      {"two printers", State::kInstalled, {"run", "printdialog", "A", "B"}, 2, "usage: printdialog"},
      {"a second run reuses the printer", State::kInstalled, {"run", "printdialog", "QV Office"}, 0, "papers (",
       {}, {"run", "printdialog", "QV Office"}, 0, "papers ("},
      {"a printer name with a dash", State::kInstalled, {"run", "printdialog", "--", "-QV"}, 0,
       "printer -QV of driver"},
      {"no sample driver files", State::kBare, {"run", "{bin}/printdialog", "QV Office"}, 1,
       "cannot add the sample driver"},
  });
}

TEST(UiDemo, EveryCaseOfTheTable) {
  tooltest::RunTable({
      {"help", State::kInstalled, {"run", "uidemo", "--help"}, 0, "usage: uidemo RENDERER"},
      {"no argument", State::kInstalled, {"run", "uidemo"}, 2, "usage: uidemo"},
      {"a sheet language of no number", State::kInstalled, {"run", "uidemo", "--sheet", "en"}, 2,
       "usage: uidemo --sheet LANG"},
      {"a recording module not in the driver folder", State::kInstalled, {"run", "uidemo", "nosuch.dll"}, 1,
       "cannot add the sample driver \"QV Sample (recording renderer)\""},
      {"no sample driver files", State::kBare, {"run", "{bin}/uidemo", "tstgr.dll"}, 1,
       "cannot add the sample driver"},
  });
}

TEST(SettingsDemo, EveryCaseOfTheTable) {
  tooltest::RunTable({
      {"help", State::kInstalled, {"run", "settingsdemo", "--help"}, 0, "usage: settingsdemo"},
      {"an argument", State::kInstalled, {"run", "settingsdemo", "QV"}, 2, "no other argument"},
      {"a second run reuses the printer", State::kInstalled, {"run", "settingsdemo"}, 0, "merged an application",
       {}, {"run", "settingsdemo"}, 0, "merged an application DEVMODE asking for Letter and 2 copies: 1"},
  });
}

TEST(PrintJob, EveryCaseOfTheTable) {
  tooltest::RunTable({
      {"help", State::kInstalled, {"run", "printjob", "--help"}, 0, "usage: printjob [--layout 4up|booklet"},
      {"a layout of no folder", State::kInstalled, {"run", "printjob", "--layout", "booklet"}, 2, "usage: printjob"},
      {"a layout it does not know", State::kInstalled, {"run", "printjob", "--layout", "2up", "{root}"}, 2,
       "usage: printjob"},
      {"the booklet's page order, every side a picture", State::kInstalled,
       {"run", "printjob", "--layout", "booklet", "{root}"}, 0, "top half: page 1, bottom half: page 8", {}, {}, 0,
       "",
       [](const tooltest::Root &root) {
         for (int side = 1; side <= 4; ++side) {
           const std::string png = root.path() + "/booklet-side-" + std::to_string(side) + ".png";
           FILE *f = fopen(png.c_str(), "rb");
           EXPECT_NE(f, nullptr) << png;
           if (f) fclose(f);
         }
       }},
      {"four to a side", State::kInstalled, {"run", "printjob", "--layout", "4up", "{root}"}, 0,
       "top left: page 1, top right: page 2, bottom left: page 3, bottom right: page 4"},
  });
}

TEST(PrintDraw, EveryCaseOfTheTable) {
  tooltest::RunTable({
      {"no folder", State::kInstalled, {"run", "printdraw"}, 2, "usage: printdraw OUTPUT-FOLDER"},
      {"a folder that does not exist", State::kInstalled, {"run", "printdraw", "{root}/none"}, 1,
       "direct-side-1.png"},
      {"both jobs, every side a picture", State::kInstalled, {"run", "printdraw", "{root}"}, 0,
       "the reverse-order copy's sides are the in-order sides, last first: yes", {}, {}, 0, "",
       [](const tooltest::Root &root) {
         for (const char *job : {"direct", "reverse"})
           for (int side = 1; side <= 3; ++side) {
             const std::string png = root.path() + "/" + job + "-side-" + std::to_string(side) + ".png";
             FILE *f = fopen(png.c_str(), "rb");
             EXPECT_NE(f, nullptr) << png;
             if (f) fclose(f);
           }
       }},
  });
}

TEST(Simprinter, EveryCaseOfTheTable) {
  tooltest::RunTable({
      {"no control socket", State::kBare, {"run", "{bin}/simprinter"}, 2, "--control SOCKET is required"},
      {"an option without its value", State::kBare, {"run", "{bin}/simprinter", "--control"}, 2,
       "--control needs a value"},
      {"a port that is no number", State::kBare, {"run", "{bin}/simprinter", "--tcp", "abc", "--control", "x"}, 2,
       "--tcp PORT must be a whole number from 0 to 65535, not \"abc\""},
      {"a port past 65535", State::kBare, {"run", "{bin}/simprinter", "--lpr", "70000", "--control", "x"}, 2,
       "not \"70000\""},
      {"an unknown option", State::kBare, {"run", "{bin}/simprinter", "--speed", "9"}, 2, "unknown option --speed"},
      {"a capture folder that is not there", State::kBare,
       {"run", "{bin}/simprinter", "--capture", "{root}/none", "--control", "{root}/c.sock"}, 2,
       "the capture folder {root}/none is not a folder"},
      {"a control socket that cannot be made", State::kBare,
       {"run", "{bin}/simprinter", "--control", "{root}/none/c.sock"}, 1, "cannot listen on {root}/none/c.sock"},
  });
}

TEST(Discover, EveryCaseOfTheTable) {
  tooltest::RunTable({
      {"no set-up ini", State::kInstalled, {"run", "discover"}, 2, "usage: discover SETUPINI"},
      {"a set-up ini that is not there", State::kInstalled, {"run", "discover", "C:\\none.ini"}, 1,
       "discover: cannot read the set-up ini C:\\none.ini: error 2"},
      {"a folder", State::kInstalled, {"run", "discover", "C:\\Windows"}, 1, "error 267"},
  });
}

TEST(ServicePrograms, ConsoleRunsSayWhatWentWrong) {
  tooltest::RunTable({
      {"spoolsv from a console", State::kInstalled, {"run", "spoolsv"}, 1,
       "spoolsv: not started by the service manager: error 1063: The service process could not connect to the "
       "service controller.\nspoolsv: it runs as the service Spooler: install it with spoolsv -install"},
      {"spoolsv -install without a manager", State::kInstalled, {"run", "spoolsv", "-install"}, 1,
       "the service manager is not running in this root; run machine svc boot"},
      {"spoolsv with an unknown switch", State::kInstalled, {"run", "spoolsv", "-x"}, 2, "usage: spoolsv"},
      {"spoolsv -install twice", State::kBooted, {"run", "spoolsv", "-install"}, 0, "the Spooler service is installed",
       {}, {"run", "spoolsv", "-install"}, 0, "installed already"},
      {"PSTATDB from a console", State::kInstalled, {"run", "PSTATDB"}, 1,
       "PSTATDB: not started by the service manager: error 1063"},
      {"PSTATDB -v without a manager", State::kInstalled, {"run", "PSTATDB", "-v"}, 1,
       "要求は失敗しました（エラーコード = 1722）。"},
  });
}

}  // namespace
