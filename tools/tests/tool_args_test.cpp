// The tools' strict arguments: numbers and hexadecimal data as the command
// lines give them.
#include <gtest/gtest.h>

#include "tool_args.h"

namespace {

TEST(ToolArgs, NumbersAreReadWholeInTheirRange) {
  struct Case {
    const char *text;
    long long min, max;
    bool ok;
    long long value;
  } cases[] = {
      {"0", 0, 10, true, 0},
      {"10", 0, 10, true, 10},
      {"11", 0, 10, false, 0},
      {"-1", 0, 10, false, 0},            // no sign where none is allowed
      {"-5", -10, 10, true, -5},
      {"+5", 0, 10, false, 0},
      {"0x1f", 0, 255, true, 31},
      {"0X1F", 0, 255, true, 31},
      {"0x", 0, 255, false, 0},
      {"1f", 0, 255, false, 0},           // hexadecimal only after 0x
      {"", 0, 10, false, 0},
      {" 5", 0, 10, false, 0},
      {"5 ", 0, 10, false, 0},
      {"12abc", 0, 100, false, 0},
      {"4294967297", 0, 65535, false, 0}, // wraps to 1 in a 32-bit read
      {"4294967295", 0, 0xFFFFFFFFLL, true, 0xFFFFFFFFLL},
      {"99999999999999999999999", 0, 0x7FFFFFFFFFFFFFFFLL, false, 0},
      {"-9223372036854775808", -0x7FFFFFFFFFFFFFFFLL - 1, 0, true, -0x7FFFFFFFFFFFFFFFLL - 1},
  };
  for (const Case &c : cases) {
    long long v = 42;
    EXPECT_EQ(tool::ParseInteger(c.text, c.min, c.max, &v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : 42) << c.text;
  }
}

TEST(ToolArgs, HexDataIsPairsOfDigitsOnly) {
  struct Case {
    const char *text;
    bool ok;
    std::vector<unsigned char> bytes;
  } cases[] = {
      {"", true, {}},
      {"05000000", true, {5, 0, 0, 0}},
      {"aBFf", true, {0xab, 0xff}},
      {"5", false, {}},
      {"-1", false, {}},  // strtoul would take it as 0xff
      {"+1", false, {}},
      {" 1", false, {}},
      {"0g", false, {}},
  };
  for (const Case &c : cases) {
    std::vector<unsigned char> out;
    EXPECT_EQ(tool::ParseHex(c.text, &out), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(out, c.bytes) << c.text;
    }
  }
}

}  // namespace
