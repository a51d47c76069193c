/*
 * tool_fixture.cpp - fresh roots in a state, and the tables' loop
 * (tool_fixture.h).
 */
#include "tool_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "pl/root.h"

namespace fs = std::filesystem;

namespace tooltest {

namespace {

/* The status database service's program and name in this build. */
constexpr const char *kStatusProgram = "PSTATDB";
constexpr const char *kStatusService = "QVSVJPSDB";

std::string Bin() { return fs::path(pl::test::BinPath("machine")).parent_path().string(); }

/* Runs `machine ARGS` on root until its output holds want (bounded). */
bool WaitFor(const Root &r, const std::vector<std::string> &args, const std::string &want) {
  for (int i = 0; i < 300; ++i) {
    if (r.Machine(args).output.find(want) != std::string::npos) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); /* another process starts */
  }
  return false;
}

}  // namespace

Root::Root(State state) {
  static int n = 0;
  path_ = pl::MachineRoot() + "/rows/" + std::to_string(++n);
  std::error_code ec;
  fs::create_directories(fs::path(path_).parent_path(), ec);
  switch (state) {
    case State::kMissing:
      return;
    case State::kNotRoot:
      fs::create_directories(path_, ec);
      std::ofstream(path_ + "/keep.txt") << "mine";
      return;
    case State::kBare:
      Step({"init"});
      return;
    default:
      break;
  }
  if (!Step({"init", "--from", Bin()}) || state == State::kInstalled || !Step({"svc", "boot"}) ||
      state == State::kBooted) {
    return;
  }
  if (state == State::kSpooler) {
    if (Step({"run", "spoolsv", "-install"}) && Step({"svc", "start", "Spooler"}) &&
        !WaitFor(*this, {"svc", "query", "Spooler"}, "RUNNING")) {
      why_ = "the Spooler service did not reach RUNNING";
    }
    return;
  }
  if (Step({"run", kStatusProgram, "-i"}) && Step({"svc", "start", kStatusService}) &&
      !WaitFor(*this, {"run", "sdbcall", "create", "Probe"}, "create: 0")) {
    why_ = "the status database service did not answer";
  }
}

Root::~Root() {
  if (pl::IsMachineRoot(path_)) {
    Machine({"svc", "shutdown"});
  }
  std::error_code ec;
  fs::remove_all(path_, ec);
  fs::remove(file(), ec);
}

bool Root::Step(const std::vector<std::string> &args) {
  pl::test::ChildResult r = Machine(args);
  if (r.exitCode != 0) {
    why_ = "machine";
    for (const auto &a : args) why_ += " " + a;
    why_ += " failed (" + std::to_string(r.exitCode) + "): " + r.output;
    return false;
  }
  return true;
}

std::vector<std::string> Root::Expand(const std::vector<std::string> &args) const {
  std::vector<std::string> out;
  for (std::string a : args) {
    for (const auto &[key, value] : {std::pair<std::string, std::string>{"{root}", path_}, {"{bin}", Bin()},
                                     {"{file}", file()}}) {
      for (size_t at; (at = a.find(key)) != std::string::npos;) {
        a.replace(at, key.size(), value);
      }
    }
    out.push_back(a);
  }
  return out;
}

pl::test::ChildResult Root::Machine(const std::vector<std::string> &args, int timeoutSeconds) const {
  pl::test::ProgramOptions o;
  o.env = {"PL_MACHINE_ROOT=" + path_};
  o.timeoutSeconds = timeoutSeconds;
  return pl::test::RunProgram(pl::test::BinPath("machine"), Expand(args), o);
}

pl::test::ChildResult Root::Program(const std::string &name, const std::vector<std::string> &args) const {
  pl::test::ProgramOptions o;
  o.env = {"PL_MACHINE_ROOT=" + path_};
  return pl::test::RunProgram(pl::test::BinPath(name), Expand(args), o);
}

void RunTable(const std::vector<Row> &rows) {
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Root root(row.state);
    ASSERT_TRUE(root.ok()) << root.why();
    if (!row.fileContent.empty()) {
      std::ofstream(root.file(), std::ios::binary) << row.fileContent;
    }
    pl::test::ChildResult r = root.Machine(row.args);
    const std::string fragment = root.Expand({row.fragment})[0];
    EXPECT_EQ(r.exitCode, row.rc) << r.output;
    EXPECT_NE(r.output.find(fragment), std::string::npos) << "wanted: " << fragment << "\n" << r.output;
    if (!row.then.empty()) {
      pl::test::ChildResult t = root.Machine(row.then);
      const std::string thenFragment = root.Expand({row.thenFragment})[0];
      EXPECT_EQ(t.exitCode, row.thenRc) << t.output;
      EXPECT_NE(t.output.find(thenFragment), std::string::npos)
          << "wanted afterwards: " << thenFragment << "\n" << t.output;
    }
    if (row.check) {
      row.check(root);
    }
  }
}

}  // namespace tooltest
