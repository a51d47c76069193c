/*
 * qvhelper.cpp - stand-in of the model's companion program (name-table
 * string 23), which the driver starts for every job: records the
 * argument vector it was started with, one argument a line after a line
 * "argc N", appended to qvhelper.log in the machine root.  The layer
 * splits the Windows command line into arguments by Windows' rules, so a
 * quoted printer name ("/PNAME:\"My Printer\"") arrives as one argument.
 * Once the record is written it sets the named event "QvHelperStarted"
 * when one exists, so a test can wait for the start it did not make.
 */
#include <stdlib.h>

#include <fstream>
#include <string>

#include "kernel32.h"

int main(int argc, char **argv) {
  const char *root = getenv("PL_MACHINE_ROOT");
  if (!root) return 2;
  {
    std::ofstream out(std::string(root) + "/qvhelper.log", std::ios::app);
    out << "argc " << argc << "\n";
    for (int i = 1; i < argc; ++i) out << argv[i] << "\n";
  }
  if (HANDLE started = OpenEventW(EVENT_MODIFY_STATE, FALSE, u"QvHelperStarted")) {
    SetEvent(started);
    CloseHandle(started);
  }
  return 0;
}
