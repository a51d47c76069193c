/*
 * srm_items_test.cpp - the built-in item table: its order under the
 * system's string comparison, exact lookups, the server types of the
 * kinds, and the initial values of the configuration items.
 */
#include "unit_support.h"

#include "srm_printerdb.h"

namespace {

using namespace srm;
using srm::test::Dword;

// Collects the addresses of the table's own rows, since FindRowIn searches a list of pointers. The
// loop binds by reference, so no row is copied and callers can test a lookup by pointer identity.
// The rows must outlive this call.
std::vector<const ItemRow *> Builtin() {
  std::vector<const ItemRow *> v;
  for (const ItemRow &r : BuiltinRows()) {
    v.push_back(&r);
  }
  return v;
}

TEST(SrmItems, TableIsSortedInTheSystemOrder) {
  // Adding or removing a built-in row means changing this count too.
  ASSERT_EQ(CountBuiltinRows(), 77u);
  const auto rows = BuiltinRows();
  for (size_t i = 1; i < rows.size(); ++i) {
    // The strict comparison also rejects two neighbours with equal names.
    EXPECT_LT(CompareItemNames(rows[i - 1].name, rows[i].name), 0) << rows[i - 1].name << " / " << rows[i].name;
  }
  /* Pairs a table in plain byte order gets the other way round, and
   * prefixes before their extensions. */
  const struct {
    // For example, in byte order 'R' (0x52) comes before 'l' (0x6C), which would put CRURemain
    // ahead of ClientStatus.
    const char *first, *second;
  } pairs[] = {
      {"ClientStatus", "CRURemain"},       {"CompulsivePolling", "CRURemain"},
      {"CoverageInfo", "CRURemain"},       {"RunningPSW", "RWResult"},
      {"TunebayUstatusStart", "TunebayUstatusStart_MC"},
      {"TunebayUstatusStart_MC", "TunebayUstatusStart_Send"},
      {"PrinterStatus2", "PrinterStatusEx"}, {"JMValue", "JMValue2"},
  };
  for (const auto &p : pairs) {
    EXPECT_LT(CompareItemNames(p.first, p.second), 0) << p.first << " / " << p.second;
  }
}

TEST(SrmItems, LookupIsExact) {
  const auto rows = Builtin();
  for (const ItemRow *r : rows) {
    EXPECT_EQ(FindRowIn(rows, r->name), r) << r->name;
  }
  // Wrong case, a name cut short, a name with one letter more, the empty string and two names
  // without a built-in row must all miss.
  for (const char *miss : {"printername", "PRINTERNAME", "PrinterNam", "PrinterNameX", "", "NotifyMsg", "ErrNSMError"}) {
    EXPECT_EQ(FindRowIn(rows, miss), nullptr) << miss;
  }
  EXPECT_EQ(FindRowIn(rows, nullptr), nullptr);
}

TEST(SrmItems, KindsAndServerTypes) {
  // A kind is one low bit, and higher bits do not disturb it: 0x00310004 is still a DWORD. Two
  // kind bits together (0x06) or none give -1.
  const struct {
    DWORD flags;
    LONG type;
  } cases[] = {
      {0x01, SDB_TYPE_BYTE},      {0x02, SDB_TYPE_WORD},   {0x00310004, SDB_TYPE_DWORD},
      {0x08, SDB_TYPE_STRING},    {0x0C030210, SDB_TYPE_COUNTED}, {0x20, SDB_TYPE_FIXED},
      {0x40, SDB_TYPE_COMPOSITE}, {0x90, -1} /* a queue row */, {0x06, -1}, {0, -1},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(ServerType(c.flags), c.type) << std::hex << c.flags;
  }
  /* Composite sizes are the sums of their members (ErrNSMError counts 4). */
  const auto rows = Builtin();
  for (const ItemRow *r : rows) {
    if (RowKind(*r) != SRM_ITEM_COMPOSITE) {
      continue;
    }
    // A composite's initial value is read as a NUL-terminated list of member names, each closed by
    // a semicolon. Text after the last semicolon would not be counted.
    std::string members(reinterpret_cast<const char *>(r->initial));
    DWORD sum = 0;
    for (size_t at = 0, end; (end = members.find(';', at)) != std::string::npos; at = end + 1) {
      const std::string name = members.substr(at, end - at);
      const ItemRow *m = FindRowIn(rows, name.c_str());
      // A member with no row adds 1000000, so that a misspelt name makes the sum fail instead of
      // passing unnoticed.
      sum += m ? m->size : (name == "ErrNSMError" ? 4 : 1000000);
    }
    EXPECT_EQ(sum, r->size) << r->name;
  }
}

TEST(SrmItems, InitialValuesOfConfigurationItems) {
  const auto rows = Builtin();
  // Values are little-endian. In the counted ones the first DWORD is the number of bytes after it:
  // PrinterBinConfig has a 4-byte count and 5 entries of 12 bytes, so 4 + 60 = 64.
  const struct {
    const char *name;
    std::vector<BYTE> value;
  } cases[] = {
      {"PrinterBinConfig", {64, 0, 0, 0, 5, 0, 0, 0,
                            1, 0, 1, 0, 9, 0, 1, 0, 0, 0, 0, 0,  2, 0, 2, 0, 9, 0, 1, 0, 0, 0, 0, 0,
                            3, 0, 3, 0, 9, 0, 1, 0, 0, 0, 0, 0,  0xE9, 3, 0xE9, 3, 9, 0, 1, 0, 0, 0, 0, 0,
                            0xD1, 7, 0xD1, 7, 9, 0, 1, 0, 0, 0, 0, 0}},
      {"PrinterOptConfig", {12, 0, 0, 0, 1, 0, 0, 0, 0xD1, 7, 0xD1, 7, 0, 0, 0, 0}},
      {"PrinterFontInfo", {8, 0, 0, 0, 1, 0, 0, 0, 0xD5, 0x0A, 0, 0}},
      {"AccessControlList", {4, 0, 0, 0, 0, 0, 0, 0}},
      {"UserAuthority", {1, 0, 0, 0}},
      {"ServerOS", std::vector<BYTE>(12, 0xFF)},
      {"ErrNoPaper", {0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const auto &c : cases) {
    const ItemRow *r = FindRowIn(rows, c.name);
    ASSERT_NE(r, nullptr) << c.name;
    EXPECT_EQ(RowInitialValue(*r), c.value) << c.name;
  }
  EXPECT_EQ(ExtraItems().size(), 3u);
}

TEST(SrmItems, RegistryRowsMergeIntoTheTable) {
  HKEY k = nullptr;
  const std::string key = std::string(kDriversKey) + "\\D\\" + kStatusVariables;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  // Writes one registry row: the initial value's length at offset 0, the flags at 4 and the
  // initial bytes from 8. JobStatus thus becomes a 12-byte value.
  auto put = [&](const char *name, DWORD flags, const std::string &init) {
    std::vector<BYTE> v(8 + init.size());
    pl_put32(v.data(), static_cast<DWORD>(init.size()));
    pl_put32(v.data() + 4, flags);
    std::memcpy(v.data() + 8, init.data(), init.size());
    RegSetValueExA(k, name, 0, REG_BINARY, v.data(), static_cast<DWORD>(v.size()));
  };
  put("JobStatus", 0x10004, std::string("\1\0\0\0", 4)); /* replaces the built-in row */
  put("Zeta", 0x10004, std::string("\2\0\0\0", 4));
  // The length 30 is 29 characters plus the terminating NUL, which belongs to the stored list.
  put("Both", 0x10040, std::string("JobStatus;Zeta;PrinterStatus;", 30));
  RegCloseKey(k);
  SrmManager h;
  h.driver = "D";
  ASSERT_EQ(BuildItemTable(&h), SRM_OK);
  // Three values were written but only two rows are added, because JobStatus takes the place of a
  // built-in one.
  ASSERT_EQ(h.rows.size(), BuiltinRows().size() + 2);
  for (size_t i = 1; i < h.rows.size(); ++i) {
    EXPECT_LT(CompareItemNames(h.rows[i - 1]->name, h.rows[i]->name), 0) << h.rows[i]->name;
  }
  const ItemRow *job = FindRow(&h, "JobStatus");
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->flags, 0x1010004u) << "marked as a registry row";
  EXPECT_EQ(job->period, 60000u) << "the built-in row's period";
  EXPECT_EQ(job->hooks.event, nullptr);
  EXPECT_EQ(RowInitialValue(*job), Dword(1));
  EXPECT_EQ(FindRow(&h, "Zeta")->period, 0u);
  EXPECT_EQ(FindRow(&h, "Both")->size, 20u) << "4 + 4 + the built-in PrinterStatus's 12";
  /* A driver without Status Variables gets the built-in rows alone; an
   * unknown driver no table. */
  h.driver = "Elsewhere";
  // The same manager is built again, so the equal count also shows that the rows of driver D are
  // gone.
  ASSERT_EQ(BuildItemTable(&h), SRM_OK);
  EXPECT_EQ(h.rows.size(), BuiltinRows().size());
  h.driver.clear();
  EXPECT_EQ(BuildItemTable(&h), SRM_E_MEMORY);
}

}  // namespace
