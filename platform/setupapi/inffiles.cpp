/*
 * inffiles.cpp - what a driver INF installs (inffiles.h).
 */
#include "inffiles.h"

#include "kernel32.h"
#include "setupapi.h"

namespace inf {

namespace {

/* The destination ids the layer maps. */
bool KnownDirid(DWORD id) { return id == 11 || id == 23 || (id >= 66000 && id <= 66003); }

// Plain decimal digits only, without sign or blanks. Nine digits give at most 999999999, which
// fits a DWORD, so the sum cannot overflow. *out is written only on success.
bool ParseNumber(const std::u16string &t, DWORD *out) {
  if (t.empty() || t.size() > 9) return false;
  DWORD v = 0;
  for (char16_t c : t) {
    if (c < u'0' || c > u'9') return false;
    v = v * 10 + DWORD(c - u'0');
  }
  *out = v;
  return true;
}

/* The destination id of file section `section` ([DestinationDirs] entry,
 * else DefaultDestDir, else 66000).  False when it is refused. */
bool DestinationOf(const Doc &d, std::u16string_view section, DWORD *id, DWORD *err) {
  const Section *dirs = d.Find(u"DestinationDirs");
  const Line *chosen = nullptr, *fallback = nullptr;
  if (dirs) {
    // The loop runs to the end, so of several entries with the same key the last one counts,
    // unlike Doc::Value, which takes the first.
    for (const Line &l : dirs->lines) {
      if (!l.hasKey) continue;
      if (NameEquals(l.key, section)) chosen = &l;
      if (NameEquals(l.key, u"DefaultDestDir")) fallback = &l;
    }
  }
  // The section's own entry hides the default: with "DefaultDestDir = 66000" and "Files = 66003",
  // Files goes to 66003. Only the line picked here is checked, so a bad default does no harm to a
  // section with its own entry.
  const Line *l = chosen ? chosen : fallback;
  if (!l) {
    *id = 66000;
    return true;
  }
  /* A second field is a subfolder: a path the layer does not take. */
  if (l->fields.size() != 1 || !ParseNumber(l->fields[0], id) || !KnownDirid(*id)) {
    *err = ERROR_INVALID_DATA;
    return false;
  }
  return true;
}

/* Adds the files of the CopyFiles lines of `section`. */
bool AddCopyFiles(const Doc &d, std::u16string_view section, std::vector<InstallFile> *out, DWORD *err) {
  const Section *s = d.Find(section);
  // A missing section is no error: FilesOf also asks for a ".CoInstallers" section that an INF
  // need not have.
  if (!s) return true;
  for (const Line &l : s->lines) {
    if (!l.hasKey || !NameEquals(l.key, u"CopyFiles")) continue;
    for (const std::u16string &token : l.fields) {
      if (token.empty()) continue;
      // "@a.dll" names one file directly, while any other token names a section that lists files.
      if (token[0] == u'@') {
        DWORD id = 0;
        if (!DestinationOf(d, u"", &id, err)) return false;
        const std::u16string name = token.substr(1);
        if (!SafeName(name)) {
          *err = ERROR_INVALID_NAME;
          return false;
        }
        out->push_back({name, id});
        continue;
      }
      DWORD id = 0;
      // Looked up before the section itself, so a refused destination fails the call even when the
      // file section does not exist.
      if (!DestinationOf(d, token, &id, err)) return false;
      const Section *files = d.Find(token);
      if (!files) continue;
      for (const Line &f : files->lines) {
        /* "destination[, source[, ...]]": both must be bare names. */
        const std::u16string &name = f.hasKey ? f.key : (f.fields.empty() ? std::u16string() : f.fields[0]);
        // A line that yields no name is refused as well, because SafeName rejects the empty
        // string. An empty second field is accepted.
        if (!SafeName(name) || (!f.hasKey && f.fields.size() > 1 && !f.fields[1].empty() && !SafeName(f.fields[1]))) {
          *err = ERROR_INVALID_NAME;
          return false;
        }
        // Only the destination name is kept, and a file listed twice is added twice.
        out->push_back({name, id});
      }
    }
  }
  return true;
}

}  // namespace

// ".." is refused anywhere in the name, so "a..b.dll" fails along with "..\a.dll".
bool SafeName(std::u16string_view name) {
  return !name.empty() && name.find_first_of(u"\\/:") == std::u16string_view::npos &&
         name.find(u"..") == std::u16string_view::npos;
}

std::u16string Decoration(std::u16string_view environment) {
  if (NameEquals(environment, u"Windows x64")) return u"NTamd64";
  if (NameEquals(environment, u"Windows NT x86")) return u"NTx86";
  return u"";
}

/* The models sections for `decoration`: decorated ones first. */
namespace {
// Returns names only; the sections need not exist, so callers skip those Find does not know. For
// NTamd64, "Acme = Models, NTamd64.10.0, NTx86" gives "Models.NTamd64.10.0", then "Models".
std::vector<std::u16string> ModelsSections(const Doc &d, std::u16string_view decoration) {
  std::vector<std::u16string> decorated, plain;
  const Section *m = d.Find(u"Manufacturer");
  if (!m) return {};
  for (const Line &l : m->lines) {
    if (l.fields.empty() || l.fields[0].empty()) continue;
    plain.push_back(l.fields[0]);
    for (size_t i = 1; i < l.fields.size(); ++i) {
      // A longer decoration matches only when a '.' follows the prefix, so "NTamd64.6.0" fits
      // NTamd64 but "NTamd64x" does not. The size test must come before the index. An empty
      // decoration takes each decorated name.
      if (decoration.empty() || NameEquals(l.fields[i], decoration) ||
          (l.fields[i].size() > decoration.size() && NameEquals(l.fields[i].substr(0, decoration.size()), decoration) &&
           l.fields[i][decoration.size()] == u'.')) {
        decorated.push_back(l.fields[0] + u"." + l.fields[i]);
      }
    }
  }
  // Decorated names of all manufacturers come before the plain ones, so FindModel, which stops at
  // its first hit, prefers a platform's own section.
  decorated.insert(decorated.end(), plain.begin(), plain.end());
  return decorated;
}
}  // namespace

// *model is both input and output. When it is set, the search is by name and hardwareId is
// ignored; when empty, the search is by hardwareId and *model receives the name found. Without a
// hit the outputs stay untouched.
bool FindModel(const Doc &d, std::u16string_view environment, std::u16string *model, std::u16string_view hardwareId,
               std::u16string *installSection, std::u16string *foundHardwareId) {
  for (const std::u16string &name : ModelsSections(d, Decoration(environment))) {
    const Section *s = d.Find(name);
    if (!s) continue;
    for (const Line &l : s->lines) {
      if (!l.hasKey || l.fields.empty()) continue;
      const bool match = !model->empty() ? NameEquals(l.key, *model) : false;
      bool hwMatch = false;
      if (model->empty()) {
        // Field 0 is the install section, so the hardware ids start at 1.
        for (size_t i = 1; i < l.fields.size(); ++i)
          if (NameEquals(l.fields[i], hardwareId)) hwMatch = true;
      }
      if (!match && !hwMatch) continue;
      if (model->empty()) *model = l.key;
      *installSection = l.fields[0];
      // This is the line's first id, not the one that matched: looking up "B" in "X = Sec, A, B"
      // gives "A".
      if (foundHardwareId) *foundHardwareId = l.fields.size() > 1 ? l.fields[1] : std::u16string();
      return true;
    }
  }
  return false;
}

std::vector<std::u16string> InstallSections(const Doc &d) {
  std::vector<std::u16string> out;
  for (const std::u16string &name : ModelsSections(d, u"")) {
    const Section *s = d.Find(name);
    if (!s) continue;
    for (const Line &l : s->lines) {
      if (!l.hasKey || l.fields.empty()) continue;
      bool seen = false;
      // Several models often share one install section, so each is listed once, in any case of
      // letters and in order of first appearance.
      for (const std::u16string &o : out) seen = seen || NameEquals(o, l.fields[0]);
      if (!seen) out.push_back(l.fields[0]);
    }
  }
  return out;
}

// Files gathered before an error remain in *out, so the list counts only when the result is true.
bool FilesOf(const Doc &d, std::u16string_view section, std::vector<InstallFile> *out, DWORD *err) {
  out->clear();
  return AddCopyFiles(d, section, out, err) && AddCopyFiles(d, std::u16string(section) + u".CoInstallers", out, err);
}

bool CopyNoLink(const std::u16string &source, const std::u16string &dest, DWORD *err) {
  const DWORD a = GetFileAttributesW(source.c_str());
  if (a == INVALID_FILE_ATTRIBUTES || (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    *err = a == INVALID_FILE_ATTRIBUTES ? GetLastError() : DWORD(ERROR_ACCESS_DENIED);
    return false;
  }
  // The flag opens a link itself instead of its target, should the path have become one since the
  // attributes were read.
  HANDLE in = CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (in == INVALID_HANDLE_VALUE) {
    *err = GetLastError();
    return false;
  }
  // The copy is written beside dest and renamed at the end, so a copy that fails midway leaves an
  // existing dest as it was.
  const std::u16string tmp = dest + u".plnew";
  // A leftover from an interrupted copy would make CREATE_NEW fail.
  DeleteFileW(tmp.c_str());
  HANDLE out = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  bool ok = out != INVALID_HANDLE_VALUE;
  if (!ok) *err = GetLastError();
  char buf[65536];
  DWORD got = 0, put = 0;
  while (ok && ReadFile(in, buf, sizeof buf, &got, nullptr) && got) {
    if (!WriteFile(out, buf, got, &put, nullptr) || put != got) {
      *err = GetLastError();
      ok = false;
    }
  }
  // Both handles are closed before the rename, since tmp was opened without sharing and could not
  // be moved while open.
  CloseHandle(in);
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  if (ok && !MoveFileExW(tmp.c_str(), dest.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    *err = GetLastError();
    ok = false;
  }
  // *err was stored earlier, so this cleanup cannot change the error reported.
  if (!ok) DeleteFileW(tmp.c_str());
  return ok;
}

}  // namespace inf
