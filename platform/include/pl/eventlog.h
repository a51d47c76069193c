/*
 * pl/eventlog.h - the event log's file inside the layer: one record per
 * line, written by ReportEvent (advapi/eventlog.h), read by tests and by
 * `machine eventlog`.
 *
 * The log NAME is the file eventlog/NAME.log of the machine root.  A line
 * is tab-separated fields:
 *
 *   record number (decimal, the first record is 1, each next one more)
 *   time written, UTC, "YYYY-MM-DDTHH:MM:SSZ", from the writer's clock
 *   source name
 *   event id, "0x" and 8 hexadecimal digits (severity bits included)
 *   type (decimal EVENTLOG_* value)
 *   category (decimal)
 *   computer name
 *   the user's SID as "S-1-..." or "-" for none
 *   number of insertion strings n (decimal), then n fields, one string each
 *   binary data as lower-case hexadecimal pairs (empty: none)
 *
 * Texts are UTF-8 with backslash, tab, line feed and carriage return
 * written as \\ \t \n \r.  Writers append whole lines under an exclusive
 * lock of the file, so the lines of concurrent processes never mix and
 * their numbers rise by one; a line a reader cannot parse (a writer that
 * died mid-write) is passed over.
 */
#ifndef PL_EVENTLOG_H
#define PL_EVENTLOG_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "wintypes.h"

namespace pl {

/* One record, as read back. */
struct EventRecord {
  DWORD record = 0;                 /* record number                        */
  std::string timeWritten;          /* "YYYY-MM-DDTHH:MM:SSZ"               */
  std::string source;               /* source name (UTF-8)                  */
  DWORD eventId = 0;                /* full 32-bit event id                 */
  WORD type = 0;                    /* EVENTLOG_* type                      */
  WORD category = 0;                /* category                             */
  std::string computer;             /* computer name (UTF-8)                */
  std::string sid;                  /* "S-1-..." or empty for none          */
  std::vector<std::string> strings; /* insertion strings (UTF-8)            */
  std::vector<uint8_t> data;        /* binary data                          */
};

/* Host path of log `name` ("Application"). */
PL_INTERNAL std::string EventLogPath(std::string_view name);

/* Appends rec to log `name` as the next record: rec.record is set to the
 * number given, every other field is written as it stands.  Answers
 * ERROR_SUCCESS or the Win32 code of the file's failure. */
PL_INTERNAL DWORD AppendEventRecord(std::string_view name, EventRecord *rec);

/* Every record of log `name`, in file order (an absent log: none).  False
 * with the Win32 code in *error when the file cannot be read. */
PL_INTERNAL bool ReadEventLog(std::string_view name, std::vector<EventRecord> *out, DWORD *error = nullptr);

/* The line of rec without its line feed, and the record of one line
 * (false for a line that is not a whole record). */
PL_INTERNAL std::string FormatEventLine(const EventRecord &rec);
PL_INTERNAL bool ParseEventLine(std::string_view line, EventRecord *rec);

}  // namespace pl

#endif /* PL_EVENTLOG_H */
