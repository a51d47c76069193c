/*
 * records.h - the discovery wizard's records: what the user chose, as the
 * installation front end receives it and hands it unchanged to the
 * installation library.
 *
 * A PrinterDeviceRecord is one physical printer reached through one port;
 * a TargetPrinterRecord one logical printer (a queue) to create or keep on
 * such a device.  Both cross from the wizard to the installation library
 * as a RecordVector: a 16-byte object naming contiguous elements.  Every
 * number is a little-endian 32-bit value and every text a NUL-terminated
 * ANSI string in a fixed field; the layouts are pinned below, field by
 * field.  The installation library includes this header unchanged.
 */
#ifndef SETUP_DISCOVERY_RECORDS_H
#define SETUP_DISCOVERY_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#include "windows.h"

/* The vector object by which a record vector crosses from the wizard
 * through the front end to the installation library (32-bit addresses:
 * the installer set is 32-bit). */
struct RecordVector {
  uint32_t aux;         /* no meaning; readers ignore it                      */
  uint32_t begin;       /* address of the first element, 0 when never filled  */
  uint32_t end;         /* address just behind the last element               */
  uint32_t capacityEnd; /* address just behind the allocated room             */
};

/* The number of elements of elemSize bytes a vector object names. */
inline size_t RecordVectorCount(const RecordVector &v, size_t elemSize) {
  if (v.begin == 0 || v.end < v.begin || elemSize == 0) return 0;
  return (v.end - v.begin) / elemSize;
}

/* Fills a vector object for count elements of elemSize bytes at `first`
 * with room for `capacity`; false when an address does not fit the
 * 32-bit form (only a 64-bit build can meet that). */
inline bool MakeRecordVector(const void *first, size_t count, size_t capacity, size_t elemSize, RecordVector *out) {
  const uintptr_t b = reinterpret_cast<uintptr_t>(first);
  const uintptr_t cap = b + capacity * elemSize;
  if (cap > 0xFFFFFFFFu || capacity < count) return false;
  out->aux = 0;
  out->begin = first ? uint32_t(b) : 0;
  out->end = first ? uint32_t(b + count * elemSize) : 0;
  out->capacityEnd = first ? uint32_t(cap) : 0;
  return true;
}

/* How a device is reached (PrinterDeviceRecord::PortKind). */
enum PortKindValue : DWORD {
  kPortTcpIp = 1,       /* a TCP/IP network port (search answers, TCP/IP devices added by hand) */
  kPortNetworkPath = 2, /* a network path (UNC); such a printer is never shared                */
  kPortLocal = 3,       /* an existing local port other than USB ("LPT...")                    */
  kPortUsb = 4,         /* an existing USB port ("USB...")                                     */
};
typedef DWORD PortKind;

/* The kind of driver of a logical printer, the set-up ini key of each. */
enum DriverPdlCodeValue : DWORD {
  kPdlPcl = 1,     /* PCL      */
  kPdlPsColor = 2, /* PS_COLOR */
  kPdlPsMono = 3,  /* PS_MONO  */
  kPdlFax = 4,     /* FAX      */
  kPdlKr = 5,      /* KR: the model's main (host-based) driver */
  kPdlXps = 6,     /* XPS      */
};
typedef DWORD DriverPdlCode;

/* Bits of a search answer's flags (PrinterDeviceRecord::AnswerFlags). */
constexpr DWORD kAnswerAnswered = 0x00000001; /* the printer answered the search   */
constexpr DWORD kAnswerMacAsked = 0x00010000; /* its hardware address was asked for */

/* One physical printer reached through one port (1084 bytes). */
struct PrinterDeviceRecord {
  char DisplayName[260];     /* the name as listed (formatted for new devices, the printer's for installed ones) */
  char ModelSection[260];    /* the set-up ini's model section it belongs to                              */
  DWORD AnswerFlags;         /* kAnswer* of the search answer; the Add Printer page's value; else 0        */
  char PortName[260];        /* the port to create or use; the path itself for a network path            */
  DWORD PortKind;            /* kPort* (PortKind)                                                                    */
  char Address[129];         /* IPv4 dotted or IPv6 text; "0.0.0.0" for a link-local answer until typed   */
  char TypedHostName[129];   /* a host name typed by hand (used before Address when not empty)           */
  char HardwareAddress[18];  /* 12 hex digits of a search answer; "-" and 5 digits for a device by hand   */
  DWORD LinkLocalAddress;    /* the 169.254/16 address still to change (network order), else 0          */
  DWORD ExistingPort;        /* 1: the port exists; the installation library creates none                */
  DWORD AddedByHand;         /* 1: added on the Add Printer page                                           */
  DWORD ToInstall;           /* 1: the user chose the device                                               */
  DWORD HasInstalledPrinter; /* 1: made from the port of an installed printer                             */
};

/* One logical printer to create or keep (1332 bytes). */
struct TargetPrinterRecord {
  char DriverName[260];         /* left empty here; the installation library fills its copy        */
  DWORD DriverPdlCode;          /* kPdl* (DriverPdlCode): 5 main, 2 PostScript, 4 fax as this library writes them  */
  char LogicalPrinterName[260]; /* the printer's name                                                */
  DWORD Shared;                 /* 1: to be shared                                                   */
  char ShareName[260];          /* its share name (when Shared)                                      */
  DWORD MakeDefault;            /* 1: to become the default printer                                  */
  DWORD ColourMode;             /* 1 colour and black-and-white, 2 black-and-white only, 3 colour with password */
  char TypedPassword[260];      /* the colour password as typed (not read by the installer)         */
  char ColourPassword[260];     /* the colour password encoded; zero unless ColourMode is 3         */
  DWORD DeviceIndex;            /* index of its device in the device vector ((DWORD)-1: none)       */
  DWORD Selected;               /* 1: to be installed or kept                                        */
  DWORD Exists;                 /* 1: already installed (only renaming and defaults)                 */
  DWORD Reserved;               /* 0                                                                 */
};

static_assert(sizeof(RecordVector) == 16, "RecordVector");
static_assert(offsetof(RecordVector, begin) == 4 && offsetof(RecordVector, end) == 8 &&
              offsetof(RecordVector, capacityEnd) == 12, "RecordVector fields");
static_assert(sizeof(PrinterDeviceRecord) == 1084, "PrinterDeviceRecord");
static_assert(offsetof(PrinterDeviceRecord, DisplayName) == 0 && offsetof(PrinterDeviceRecord, ModelSection) == 260 &&
              offsetof(PrinterDeviceRecord, AnswerFlags) == 520 && offsetof(PrinterDeviceRecord, PortName) == 524 &&
              offsetof(PrinterDeviceRecord, PortKind) == 784 && offsetof(PrinterDeviceRecord, Address) == 788 &&
              offsetof(PrinterDeviceRecord, TypedHostName) == 917 &&
              offsetof(PrinterDeviceRecord, HardwareAddress) == 1046 &&
              offsetof(PrinterDeviceRecord, LinkLocalAddress) == 1064 &&
              offsetof(PrinterDeviceRecord, ExistingPort) == 1068 && offsetof(PrinterDeviceRecord, AddedByHand) == 1072 &&
              offsetof(PrinterDeviceRecord, ToInstall) == 1076 &&
              offsetof(PrinterDeviceRecord, HasInstalledPrinter) == 1080,
              "PrinterDeviceRecord fields");
static_assert(sizeof(TargetPrinterRecord) == 1332, "TargetPrinterRecord");
static_assert(offsetof(TargetPrinterRecord, DriverName) == 0 && offsetof(TargetPrinterRecord, DriverPdlCode) == 260 &&
              offsetof(TargetPrinterRecord, LogicalPrinterName) == 264 && offsetof(TargetPrinterRecord, Shared) == 524 &&
              offsetof(TargetPrinterRecord, ShareName) == 528 && offsetof(TargetPrinterRecord, MakeDefault) == 788 &&
              offsetof(TargetPrinterRecord, ColourMode) == 792 && offsetof(TargetPrinterRecord, TypedPassword) == 796 &&
              offsetof(TargetPrinterRecord, ColourPassword) == 1056 &&
              offsetof(TargetPrinterRecord, DeviceIndex) == 1316 && offsetof(TargetPrinterRecord, Selected) == 1320 &&
              offsetof(TargetPrinterRecord, Exists) == 1324 && offsetof(TargetPrinterRecord, Reserved) == 1328,
              "TargetPrinterRecord fields");

#endif /* SETUP_DISCOVERY_RECORDS_H */
