// The device installer's readers of outside text: a printer's device ID
// into its hardware id, and an INF's DriverVer into a date and version.
#include <gtest/gtest.h>

#include <string>

#include "devid.h"
#include "kernel32.h"

namespace {

TEST(DeviceId, HardwareIdOfTheDeviceId) {
  struct Case {
    const char *what;
    std::string id;
    const char16_t *want; /* nullptr: none */
  } cases[] = {
      {"the sample printer", "MFG:Orvanex;MDL:QV-4200 Office/Duo;CMD:PJL;CLS:PRINTER;", u"USBPRINT\\OrvanexQV-4200_Office/Duo"},
      {"long key names, any case, no last ';'", "manufacturer:Acme;model:P 1", u"USBPRINT\\AcmeP_1"},
      {"spaces around keys and values", " MFG : Acme ; MDL : P1 ;", u"USBPRINT\\AcmeP1"},
      {"the first of repeated keys", "MDL:A;MDL:B;MFG:M;MFG:N", u"USBPRINT\\MA"},
      {"commas, controls and high bytes", "MFG:a,b;MDL:\x01\x7f\xff" "c;", u"USBPRINT\\a_b___c"},
      {"no manufacturer", "MDL:Solo;", u"USBPRINT\\Solo"},
      {"no model", "MFG:Acme;CMD:PJL;", nullptr},
      {"an empty model", "MFG:Acme;MDL:;", nullptr},
      {"entries without ':'", "junk;;MDL;", nullptr},
      {"a model too long", "MDL:" + std::string(200, 'x'), nullptr},
      {"empty", "", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::u16string hw;
    const bool ok = devid::HardwareIdOf(c.id, &hw);
    EXPECT_EQ(ok, c.want != nullptr);
    if (ok && c.want) {
      EXPECT_EQ(hw, c.want);
    }
  }
}

TEST(DeviceId, DriverVer) {
  struct Case {
    const char16_t *text;
    bool ok;
    WORD year, month, day;
    ULONGLONG version;
  } cases[] = {
      {u"06/01/2026,1.0.0.0", true, 2026, 6, 1, 0x0001000000000000ull},
      {u"2/29/2024, 65535.2.3.4", true, 2024, 2, 29, 0xFFFF000200030004ull},
      {u"12/31/1601", true, 1601, 12, 31, 0},
      {u"02/29/2023,1.0", false, 0, 0, 0, 0},
      {u"13/01/2026", false, 0, 0, 0, 0},
      {u"01/01/1600", false, 0, 0, 0, 0},
      {u"01/01/2026,65536.0", false, 0, 0, 0, 0},
      {u"01/01/2026,1.2.3.4.5", false, 0, 0, 0, 0},
      {u"01/01/2026,1.", false, 0, 0, 0, 0},
      {u"01/01/2026 x", false, 0, 0, 0, 0},
      {u"", false, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
    FILETIME ft{};
    ULONGLONG v = 0;
    ASSERT_EQ(devid::DriverVerOf(c.text, &ft, &v), c.ok);
    if (!c.ok) continue;
    SYSTEMTIME st{};
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
    EXPECT_EQ(st.wYear, c.year);
    EXPECT_EQ(st.wMonth, c.month);
    EXPECT_EQ(st.wDay, c.day);
    EXPECT_EQ(v, c.version);
  }
}

}  // namespace
