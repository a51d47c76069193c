/*
 * comdlg_test.cpp - the file dialogs answered by the UI script: a path
 * written back with its offsets, a cancel, a buffer too small, an answer
 * the flags refuse (the dialog stays open and the script is asked again),
 * the default extension, and a bad structure size.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commdlg.h"
#include "pl/uiscript.h"
#include "windows.h"

namespace {

using pl::UiAnswer;
using pl::UiEntry;
using pl::UiKind;

UiEntry PathEntry(UiKind k, const char16_t *p) { return UiEntry{k, u"*", u"*", UiAnswer{UiAnswer::Act::Path, 0, p}, 1}; }

TEST(FileDialog, ScriptedAnswersAndTheFlags) {
  ASSERT_TRUE(CreateDirectoryW(u"C:\\in", nullptr));
  HANDLE f = CreateFileW(u"C:\\in\\doc.prn", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  CloseHandle(f);
  struct Case {
    const char *what;
    bool save;
    DWORD flags;
    const char16_t *defExt;
    std::vector<UiEntry> script;
    DWORD bufSize;
    BOOL ok;
    DWORD error;
    std::u16string path;
    WORD offset, ext;
  } cases[] = {
      {"a path", false, OFN_FILEMUSTEXIST, nullptr, {PathEntry(UiKind::Open, u"C:\\in\\doc.prn")}, 260, TRUE, 0,
       u"C:\\in\\doc.prn", 6, 10},
      {"cancel", false, 0, nullptr, {UiEntry{UiKind::Open, u"*", u"*", UiAnswer{UiAnswer::Act::Cancel, 0, {}}, 1}},
       260, FALSE, 0, u"", 0, 0},
      {"a buffer too small", false, 0, nullptr, {PathEntry(UiKind::Open, u"C:\\in\\doc.prn")}, 8, FALSE,
       FNERR_BUFFERTOOSMALL, u"", 0, 0},
      {"refused, then another answer", false, OFN_FILEMUSTEXIST, nullptr,
       {PathEntry(UiKind::Open, u"C:\\in\\missing.prn"), PathEntry(UiKind::Open, u"C:\\in\\doc.prn")}, 260, TRUE, 0,
       u"C:\\in\\doc.prn", 6, 10},
      {"a folder that must exist", true, OFN_PATHMUSTEXIST, nullptr,
       {PathEntry(UiKind::Save, u"C:\\nowhere\\a.prn"),
        UiEntry{UiKind::Save, u"*", u"*", UiAnswer{UiAnswer::Act::Cancel, 0, {}}, 1}},
       260, FALSE, 0, u"", 0, 0},
      {"the default extension", true, OFN_PATHMUSTEXIST, u"prn", {PathEntry(UiKind::Save, u"C:\\in\\job")}, 260, TRUE,
       0, u"C:\\in\\job.prn", 6, 10},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    pl::SetUiScript(c.script);
    std::vector<WCHAR> buf(c.bufSize, 0);
    WCHAR title[64] = {};
    OPENFILENAMEW o{};
    o.lStructSize = sizeof o;
    o.lpstrFilter = u"Print files\0*.prn\0All files\0*.*\0";
    o.nFilterIndex = 1;
    o.lpstrFile = buf.data();
    o.nMaxFile = c.bufSize;
    o.lpstrFileTitle = title;
    o.nMaxFileTitle = 64;
    o.Flags = c.flags;
    o.lpstrDefExt = c.defExt;
    const size_t before = pl::UiRecords().size();
    EXPECT_EQ(c.save ? GetSaveFileNameW(&o) : GetOpenFileNameW(&o), c.ok);
    EXPECT_EQ(CommDlgExtendedError(), c.error);
    /* Every answer the script gave was asked for. */
    EXPECT_EQ(pl::UiRecords().size() - before, c.script.size());
    if (c.ok) {
      EXPECT_EQ(std::u16string(buf.data()), c.path);
      EXPECT_EQ(o.nFileOffset, c.offset);
      EXPECT_EQ(o.nFileExtension, c.ext);
      EXPECT_EQ(std::u16string(title), c.path.substr(c.offset));
    }
    if (c.error == FNERR_BUFFERTOOSMALL) {
      EXPECT_EQ(buf[0], WCHAR(14)); /* "C:\in\doc.prn" and its NUL */
    }
  }
  pl::ClearUiScript();
  OPENFILENAMEW bad{};
  bad.lStructSize = 10;
  EXPECT_FALSE(GetOpenFileNameW(&bad));
  EXPECT_EQ(CommDlgExtendedError(), DWORD(CDERR_STRUCTSIZE));
}

}  // namespace
