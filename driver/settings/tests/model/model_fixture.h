// The fixture of the printer-level tests: a printer of the sample model
// installed in the layer's spooler and the driver context opened for it.
#ifndef PDRV_MODEL_FIXTURE_H
#define PDRV_MODEL_FIXTURE_H

#include <gtest/gtest.h>

#include "driver_context.h"
#include "sample_printer.h"

struct SamplePrinterContext : ::testing::Test {
  qvtest::SamplePrinter printer;
  pdrv::DriverContext *context = nullptr;
  void SetUp() override {
    ASSERT_TRUE(printer.ok()) << printer.error();
    context = pdrv::dctx_Open(printer.handle());
    ASSERT_NE(context, nullptr);
  }
  void TearDown() override {
    if (context) pdrv::dctx_Close(context);
  }
};

#endif /* PDRV_MODEL_FIXTURE_H */
