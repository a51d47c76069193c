// Base64 and the scrambler: the RFC 4648 vectors both ways, whitespace,
// the error codes, input that is not terminated, bytes of 128 and above,
// and the scramble round trip with the built key.
#include <gtest/gtest.h>

#include <string>

#include "b64.h"
#include "scramble_key.h"

using namespace pdrv;

namespace {

std::string Encode(const std::string &in) {
  char out[64] = {};
  int n = -1;
  EXPECT_EQ(b64_Encode(reinterpret_cast<const BYTE *>(in.data()), int(in.size()), out, &n, sizeof out), kB64Ok);
  return std::string(out, size_t(n));
}

std::string Decode(const std::string &in, int *rc = nullptr) {
  BYTE out[64] = {};
  int n = -1;
  const int r = b64_Decode(in.data(), int(in.size()), out, &n, sizeof out);
  if (rc) *rc = r;
  return std::string(reinterpret_cast<char *>(out), size_t(n < 0 ? 0 : n));
}

}  // namespace

TEST(B64, Rfc4648VectorsBothWays) {
  const std::pair<const char *, const char *> cases[] = {
      {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto &[plain, text] : cases) {
    EXPECT_EQ(Encode(plain), text);
    EXPECT_EQ(Decode(text), plain);
  }
}

TEST(B64, WhitespaceAndBoundedInput) {
  EXPECT_EQ(Decode(" Zm\t9v\r\nYm Fy\n"), "foobar");
  /* the text's end is its zero: no terminator needed, nothing read past */
  const char unterminated[4] = {'Z', 'm', '9', 'v'};
  BYTE out[8] = {};
  int n = 0;
  EXPECT_EQ(b64_Decode(unterminated, 4, out, &n, sizeof out), kB64Ok);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 3), "foo");
  /* a length that stops after two characters of a group ends the data before it */
  EXPECT_EQ(b64_Decode("Zm9vYmFy", 6, out, &n, sizeof out), kB64Ok);
  EXPECT_EQ(n, 3);
}

TEST(B64, HighBytesCountAsOutsideTheAlphabet) {
  // 0xFF has value 255, like '*': both give the same bits.
  EXPECT_EQ(Decode("\xff\xff\xff\xff"), Decode("****"));
}

TEST(B64, ErrorCodes) {
  BYTE b[8];
  char c[8];
  int n = 0;
  EXPECT_EQ(b64_Encode(nullptr, 1, c, &n, 8), kB64NullPointer);
  EXPECT_EQ(b64_Decode("Zg==", 0, b, &n, 8), kB64BadLength);
  EXPECT_EQ(b64_Encode(reinterpret_cast<const BYTE *>("a"), 1, c, &n, 3), kB64NoRoom);
  EXPECT_EQ(b64_Decode("Zm9vYmFy", 8, b, &n, 5), kB64NoRoom);
  EXPECT_EQ(b64_Scramble(reinterpret_cast<const BYTE *>("abcde"), 5, b, &n, 4), kB64NoRoom);
  EXPECT_EQ(n, 4);
}

TEST(B64, ScrambleUsesTheKeyAndRoundTrips) {
  const BYTE data[7] = {0, 0, 0, 0, 0, 1, 2};
  BYTE once[7], twice[7];
  int n = 0;
  ASSERT_EQ(b64_Scramble(data, 7, once, &n, 7), kB64Ok);
  EXPECT_EQ(n, 7);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(once[i], kScrambleKey[i]);
  EXPECT_EQ(once[5], BYTE(1 ^ kScrambleKey[1]));
  ASSERT_EQ(b64_Scramble(once, 7, twice, &n, 7), kB64Ok);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(twice), 7), std::string(reinterpret_cast<const char *>(data), 7));
}
