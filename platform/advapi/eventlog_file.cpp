/*
 * eventlog_file.cpp - the event log's file (pl/eventlog.h): record lines,
 * locked appends, reading back.
 *
 * A writer opens the log for appending, takes an exclusive flock(2) on it,
 * reads the number of the last whole record from the file's tail, and
 * writes its own line in one write(2).  The lock serialises writers of
 * every process, so numbers rise by one; a tail without its line feed (a
 * writer that died mid-write) is closed off by a line feed first, so the
 * next record starts a line of its own.
 */
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "pl/eventlog.h"
#include "pl/path.h"
#include "pl/root.h"
#include "pl/syscalls.h"
#include "winerror.h"

namespace {

pl::SysCall g_sys[] = {
    {"open", (void *)&::open, nullptr},
    {"close", (void *)&::close, nullptr},
    {"write", (void *)&::write, nullptr},
    {"pread", (void *)&::pread, nullptr},
    {"fstat", (void *)&::fstat, nullptr},
    {"flock", (void *)&::flock, nullptr},
    {"mkdir", (void *)&::mkdir, nullptr},
};
pl::SysCallTable g_sysTable(g_sys, sizeof g_sys / sizeof g_sys[0]);
#define osOpen ((int (*)(const char *, int, ...))g_sys[0].current)
#define osClose ((int (*)(int))g_sys[1].current)
#define osWrite ((ssize_t(*)(int, const void *, size_t))g_sys[2].current)
#define osPread ((ssize_t(*)(int, void *, size_t, off_t))g_sys[3].current)
#define osFstat ((int (*)(int, struct stat *))g_sys[4].current)
#define osFlock ((int (*)(int, int))g_sys[5].current)
#define osMkdir ((int (*)(const char *, mode_t))g_sys[6].current)

/* Folder of the logs inside the machine root. */
constexpr const char *kLogFolder = "eventlog";
/* Bytes read at a time while looking for the last line. */
constexpr size_t kTailChunk = 4096;

/* Text with \, tab, LF and CR escaped. */
std::string Escape(std::string_view s) {
  std::string o;
  o.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '\\': o += "\\\\"; break;
      case '\t': o += "\\t"; break;
      case '\n': o += "\\n"; break;
      case '\r': o += "\\r"; break;
      default: o += c;
    }
  }
  return o;
}

/* The text of an escaped field; false for a dangling or unknown escape. */
bool Unescape(std::string_view s, std::string *out) {
  out->clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      *out += s[i];
      continue;
    }
    if (++i >= s.size()) {
      return false;
    }
    switch (s[i]) {
      case '\\': *out += '\\'; break;
      case 't': *out += '\t'; break;
      case 'n': *out += '\n'; break;
      case 'r': *out += '\r'; break;
      default: return false;
    }
  }
  return true;
}

/* A decimal or 0x-hexadecimal number of at most max; false otherwise. */
bool Number(std::string_view s, uint64_t max, uint64_t *v) {
  if (s.empty() || s.size() > 20) {
    return false;
  }
  std::string t(s);
  char *end = nullptr;
  errno = 0;
  unsigned long long n = strtoull(t.c_str(), &end, t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X') ? 16 : 10);
  if (errno || *end || t[0] == '-' || t[0] == '+' || n > max) {
    return false;
  }
  *v = n;
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/* The number of the last whole record in the open log of size bytes (0:
 * none), and whether the file ends in a line feed.  Reads the tail
 * backwards in chunks, line by line, until a line parses; a record of any
 * length is gathered whole. */
bool LastRecord(int fd, off_t size, DWORD *last, bool *endsWithNewline) {
  *last = 0;
  *endsWithNewline = true;
  std::string buf; /* bytes [pos, size) of the file */
  off_t pos = size;
  /* Prepends one more chunk; false at the start of the file or on error. */
  bool ok = true;
  auto more = [&]() -> bool {
    if (pos == 0) {
      return false;
    }
    size_t n = static_cast<size_t>(pos < static_cast<off_t>(kTailChunk) ? pos : static_cast<off_t>(kTailChunk));
    std::string chunk(n, '\0');
    if (osPread(fd, chunk.data(), n, pos - static_cast<off_t>(n)) != static_cast<ssize_t>(n)) {
      ok = false;
      return false;
    }
    pos -= static_cast<off_t>(n);
    buf.insert(0, chunk);
    return true;
  };
  if (size == 0) {
    return true;
  }
  if (!more()) {
    return ok;
  }
  *endsWithNewline = buf.back() == '\n';
  /* End of the candidate line: the last line feed (a torn tail after it
   * is passed over), as a distance from the end of the file. */
  size_t fromEnd;
  for (;;) {
    size_t nl = buf.rfind('\n');
    if (nl != std::string::npos) {
      fromEnd = buf.size() - nl;
      break;
    }
    if (!more()) {
      return ok;
    }
  }
  for (;;) {
    size_t lineEnd = buf.size() - fromEnd;
    size_t prev = lineEnd == 0 ? std::string::npos : buf.rfind('\n', lineEnd - 1);
    if (prev == std::string::npos && more()) {
      continue; /* the line starts before what is read */
    }
    if (!ok) {
      return false;
    }
    size_t start = prev == std::string::npos ? 0 : prev + 1;
    pl::EventRecord r;
    if (lineEnd > start && pl::ParseEventLine(std::string_view(buf).substr(start, lineEnd - start), &r)) {
      *last = r.record;
      return true;
    }
    if (prev == std::string::npos) {
      return true; /* the first line of the file: no record */
    }
    fromEnd = buf.size() - prev;
  }
}

}  // namespace

namespace pl {

std::string EventLogPath(std::string_view name) {
  return RootPath(std::string(kLogFolder) + "/" + std::string(name) + ".log");
}

std::string FormatEventLine(const EventRecord &rec) {
  char num[32];
  std::string o = std::to_string(rec.record);
  o += '\t';
  o += Escape(rec.timeWritten);
  o += '\t';
  o += Escape(rec.source);
  snprintf(num, sizeof num, "\t0x%08X\t%u\t%u\t", static_cast<unsigned>(rec.eventId), rec.type, rec.category);
  o += num;
  o += Escape(rec.computer);
  o += '\t';
  o += rec.sid.empty() ? "-" : Escape(rec.sid);
  o += '\t';
  o += std::to_string(rec.strings.size());
  for (const auto &s : rec.strings) {
    o += '\t';
    o += Escape(s);
  }
  o += '\t';
  static const char kHex[] = "0123456789abcdef";
  for (uint8_t b : rec.data) {
    o += kHex[b >> 4];
    o += kHex[b & 15];
  }
  return o;
}

bool ParseEventLine(std::string_view line, EventRecord *rec) {
  std::vector<std::string_view> f;
  size_t start = 0;
  for (size_t i = 0; i <= line.size(); ++i) {
    if (i == line.size() || line[i] == '\t') {
      f.push_back(line.substr(start, i - start));
      start = i + 1;
    }
  }
  /* Eight fixed fields, the count, the strings, the data. */
  if (f.size() < 10) {
    return false;
  }
  EventRecord r;
  uint64_t v;
  if (!Number(f[0], 0xFFFFFFFFu, &v) || v == 0) return false;
  r.record = static_cast<DWORD>(v);
  if (!Unescape(f[1], &r.timeWritten) || r.timeWritten.size() != 20) return false;
  if (!Unescape(f[2], &r.source)) return false;
  if (!Number(f[3], 0xFFFFFFFFu, &v)) return false;
  r.eventId = static_cast<DWORD>(v);
  if (!Number(f[4], 0xFFFF, &v)) return false;
  r.type = static_cast<WORD>(v);
  if (!Number(f[5], 0xFFFF, &v)) return false;
  r.category = static_cast<WORD>(v);
  if (!Unescape(f[6], &r.computer)) return false;
  if (f[7] != "-" && !Unescape(f[7], &r.sid)) return false;
  if (!Number(f[8], 0xFFFF, &v) || f.size() != 10 + v) return false;
  for (size_t i = 0; i < v; ++i) {
    std::string s;
    if (!Unescape(f[9 + i], &s)) return false;
    r.strings.push_back(std::move(s));
  }
  std::string_view hex = f.back();
  if (hex.size() % 2) return false;
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    r.data.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  *rec = std::move(r);
  return true;
}

DWORD AppendEventRecord(std::string_view name, EventRecord *rec) {
  std::string folder = RootPath(kLogFolder);
  if (osMkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
    return ErrnoToError(errno);
  }
  int fd = osOpen(EventLogPath(name).c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    return ErrnoToError(errno);
  }
  DWORD err = ERROR_SUCCESS;
  int rc;
  while ((rc = osFlock(fd, LOCK_EX)) != 0 && errno == EINTR) {
  }
  struct stat st;
  DWORD last = 0;
  bool newline = true;
  if (rc != 0 || osFstat(fd, &st) != 0 || !LastRecord(fd, st.st_size, &last, &newline)) {
    err = ErrnoToError(errno);
  } else if (last == 0xFFFFFFFFu) {
    err = ERROR_LOG_FILE_FULL;
  } else {
    rec->record = last + 1;
    std::string line = (newline ? "" : "\n") + FormatEventLine(*rec) + "\n";
    size_t done = 0;
    while (done < line.size()) {
      ssize_t n = osWrite(fd, line.data() + done, line.size() - done);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        err = n < 0 ? ErrnoToError(errno) : ERROR_WRITE_FAULT;
        break;
      }
      done += static_cast<size_t>(n);
    }
  }
  osClose(fd); /* releases the lock */
  return err;
}

bool ReadEventLog(std::string_view name, std::vector<EventRecord> *out, DWORD *error) {
  out->clear();
  int fd = osOpen(EventLogPath(name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) {
      return true;
    }
    if (error) {
      *error = ErrnoToError(errno);
    }
    return false;
  }
  std::string text;
  char buf[65536];
  off_t at = 0;
  for (;;) {
    ssize_t n = osPread(fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      if (error) {
        *error = ErrnoToError(errno);
      }
      osClose(fd);
      return false;
    }
    if (n == 0) {
      break;
    }
    text.append(buf, static_cast<size_t>(n));
    at += n;
  }
  osClose(fd);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      break; /* a torn last line */
    }
    EventRecord r;
    if (ParseEventLine(std::string_view(text).substr(start, end - start), &r)) {
      out->push_back(std::move(r));
    }
    start = end + 1;
  }
  return true;
}

}  // namespace pl
