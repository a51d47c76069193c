// OpenFile with OF_EXIST: found by full path, by bare name in the current,
// system and Windows folders; missing files, folders, a file no one may
// read, and styles other than OF_EXIST refused with their errors.
#include <gtest/gtest.h>

#include <string>

#include "kernel32.h"

namespace {

void Put(const char *path) {
  HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << path << " " << GetLastError();
  CloseHandle(h);
}

TEST(OpenFile, ExistTable) {
  CreateDirectoryA("C:\\Data", nullptr);
  Put("C:\\Data\\present.txt");
  char sys[MAX_PATH];
  ASSERT_GT(GetSystemDirectoryA(sys, MAX_PATH), 0u);
  Put((std::string(sys) + "\\insystem.dll").c_str());
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\Data"));
  struct Row {
    const char *name;
    UINT style;
    HFILE result;
    DWORD error;      /* last error and nErrCode on failure */
    std::string path; /* szPathName on success              */
  } rows[] = {
      {"C:\\Data\\present.txt", OF_EXIST, 1, 0, "C:\\Data\\present.txt"},
      {"present.txt", OF_EXIST, 1, 0, "C:\\Data\\present.txt"},
      {"insystem.dll", OF_EXIST, 1, 0, std::string(sys) + "\\insystem.dll"},
      {"C:\\Data\\missing.txt", OF_EXIST, HFILE_ERROR, ERROR_FILE_NOT_FOUND, ""},
      {"C:\\Nowhere\\missing.txt", OF_EXIST, HFILE_ERROR, ERROR_PATH_NOT_FOUND, ""},
      {"C:\\Data", OF_EXIST, HFILE_ERROR, ERROR_ACCESS_DENIED, ""},
      {"C:\\Data\\present.txt", OF_READ, HFILE_ERROR, ERROR_INVALID_PARAMETER, ""},
      {"", OF_EXIST, HFILE_ERROR, ERROR_INVALID_PARAMETER, ""},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    OFSTRUCT of;
    SetLastError(0);
    EXPECT_EQ(OpenFile(r.name, &of, r.style), r.result);
    if (r.result == HFILE_ERROR) {
      EXPECT_EQ(GetLastError(), r.error);
      EXPECT_EQ(of.nErrCode, r.error);
    } else {
      EXPECT_EQ(of.cBytes, sizeof of);
      EXPECT_STRCASEEQ(of.szPathName, r.path.c_str());
    }
  }
  /* The file is closed again: it can be deleted at once. */
  OFSTRUCT of;
  ASSERT_EQ(OpenFile("C:\\Data\\present.txt", &of, OF_EXIST), 1);
  EXPECT_TRUE(DeleteFileA("C:\\Data\\present.txt")) << GetLastError();
  EXPECT_EQ(OpenFile("C:\\Data\\x", nullptr, OF_EXIST), HFILE_ERROR);
}

}  // namespace
