/*
 * inprocess.cpp - the road tests' printers and jobs live in the test
 * process's own spooler (and its children's), not in a spooler service;
 * the monitor-road tests leave this out and call the Spooler service.
 */
#include "pl/spoolhook.h"

namespace {

const bool kInProcess = (pl::SpoolerUseInProcess(), true);

}  // namespace
