/*
 * printer_context.h - what the capability and upgrade tests share: the
 * sample printer, its driver context and the lock slots, for one test.
 */
#ifndef PDRV_TESTS_PRINTER_CONTEXT_H
#define PDRV_TESTS_PRINTER_CONTEXT_H

#include <gtest/gtest.h>

#include "driver_context.h"
#include "sample_printer.h"
#include "util.h"

class PrinterContext : public ::testing::Test {
 protected:
  void SetUp() override {
    pdrv::util_InitAllLocks();
    ASSERT_TRUE(printer.ok()) << printer.error();
    c = pdrv::dctx_Open(printer.handle());
    ASSERT_NE(c, nullptr);
  }
  void TearDown() override {
    if (c) pdrv::dctx_Close(c);
    pdrv::util_DeleteAllLocks();
  }
  qvtest::SamplePrinter printer;   /* driver and printer "QV Sample" */
  pdrv::DriverContext *c = nullptr; /* its context                   */
};

#endif /* PDRV_TESTS_PRINTER_CONTEXT_H */
