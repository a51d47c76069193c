/*
 * unit_support.h - what the request manager's unit tests share: the real
 * status database server in a child process, and a handle record made by
 * hand on a printer database holding every built-in item, entered in the
 * process's handle list so the exports find it.
 */
#ifndef SRM_UNIT_SUPPORT_H
#define SRM_UNIT_SUPPORT_H

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "service_fixture.h"
#include "srm_internal.h"

PLAPI BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved);

namespace srm::test {

/* The library's process attach, as the loader runs it, on an installed
 * suite (its key with DIRPATH); the detach at the end. */
class Attached {
 public:
  Attached() {
    HKEY k = nullptr;
    const char dir[] = "C:\\Suite\\";
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSuiteKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(k, "DIRPATH", 0, REG_SZ, reinterpret_cast<const BYTE *>(dir), sizeof dir);
    RegCloseKey(k);
    /* The server program is installed there (opens need it). */
    CreateDirectoryA("C:\\Suite", nullptr);
    HANDLE f = CreateFileA("C:\\Suite\\PSTATDB.EXE", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    EXPECT_NE(f, INVALID_HANDLE_VALUE);
    CloseHandle(f);
    EXPECT_TRUE(DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr));
  }
  ~Attached() { DllMain(nullptr, DLL_PROCESS_DETACH, nullptr); }
};

/* The server for one test, stopped at its end. */
class SrmServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    attached_ = std::make_unique<Attached>();
    svc_ = sdb::test::StartService();
  }
  void TearDown() override {
    for (auto &m : managers_) {
      UnlinkManager(m.get());
      if (m->session) {
        DbCloseDatabase(m->session);
      }
      if (m->dbMutex) {
        CloseHandle(m->dbMutex);
      }
    }
    sdb::test::StopService(svc_);
    attached_.reset();
  }

  /* A handle on printer whose database (created here unless it exists)
   * holds every built-in item with its initial value, the composites'
   * member lists and the three extra items. */
  SrmManager *Open(const char *printer = "P1", const char *user = "alice", const char *db = "QVSVJPSRM_DB1",
                   bool fill = true) {
    auto m = std::make_unique<SrmManager>();
    std::strncpy(m->printer, printer, sizeof m->printer - 1);
    std::strncpy(m->user, user, sizeof m->user - 1);
    std::strncpy(m->database, db, sizeof m->database - 1);
    for (const ItemRow &r : BuiltinRows()) {
      m->rows.push_back(&r);
    }
    m->dbMutex = CreateMutexA(nullptr, FALSE, nullptr);
    if (DbCreateDatabase(db, &m->session) == SDB_OK && !fill) {
      DbSetInitialized(m->session);
    } else if (m->session) {
      for (const ItemRow *r : m->rows) {
        const LONG type = ServerType(r->flags);
        if (type == SDB_TYPE_COMPOSITE) {
          DbCreateItem(m->session, r->name, type, static_cast<LONG>(r->size), 0, nullptr);
        } else if (type >= 0) {
          const std::vector<BYTE> v = RowInitialValue(*r);
          DbCreateItem(m->session, r->name, type, static_cast<LONG>(r->size ? r->size : v.size()), 0, v.data());
        }
      }
      for (const ItemRow *r : m->rows) {
        if (ServerType(r->flags) == SDB_TYPE_COMPOSITE) {
          DbWriteItemString(m->session, r->name, reinterpret_cast<const char *>(r->initial));
        }
      }
      const BYTE empty[8] = {4, 0, 0, 0, 0, 0, 0, 0};
      for (const ExtraItem &e : ExtraItems()) {
        std::vector<BYTE> zeros(e.size, 0);
        DbCreateItem(m->session, e.name, e.type, static_cast<LONG>(e.size), 0,
                     e.type == SDB_TYPE_COUNTED ? empty : zeros.data());
      }
      DbSetInitialized(m->session);
      DbWriteItem(m->session, "PrinterName", reinterpret_cast<const BYTE *>(m->printer), SRM_PRINTER_NAME_BYTES);
    } else {
      EXPECT_EQ(DbOpenDatabase(db, &m->session), SDB_OK);
    }
    AppendManager(m.get());
    managers_.push_back(std::move(m));
    return managers_.back().get();
  }

  static ManagerHandle H(SrmManager *m) { return reinterpret_cast<ManagerHandle>(m); }

  std::unique_ptr<Attached> attached_;
  sdb::test::ServiceChild svc_;
  std::vector<std::unique_ptr<SrmManager>> managers_;
};

/* Little-endian DWORD bytes. */
inline std::vector<BYTE> Dword(DWORD v) {
  std::vector<BYTE> b(4);
  pl_put32(b.data(), v);
  return b;
}

/* A 292-byte job record. */
inline std::vector<BYTE> Job(const char *doc, const char *user, DWORD id) {
  std::vector<BYTE> j(sizeof(SpoolerQueueEntryA), 0);
  std::strncpy(reinterpret_cast<char *>(j.data()), doc, SRM_DOCUMENT_CHARS - 1);
  std::strncpy(reinterpret_cast<char *>(j.data()) + SRM_DOCUMENT_CHARS, user, SRM_JOB_USER_CHARS - 1);
  SrmSetJobId(j.data(), id);
  return j;
}

}  // namespace srm::test

#endif /* SRM_UNIT_SUPPORT_H */
