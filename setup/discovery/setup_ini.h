/*
 * setup_ini.h - the set-up ini of the installation media as the discovery
 * wizard reads it: the reader, the wizard's copy of the model, and the
 * check of the name formats it takes from the file.
 *
 * The file is a Windows profile file read with GetPrivateProfileString:
 * [Setting] Printer names (as one whole key, here) the key whose value is
 * the model section; the model section holds PDL, the driver names KR,
 * PS_COLOR, PS_MONO and FAX, the INF keys of each environment, OID_PRINTER,
 * the three name formats, the Plug and Play identifiers, USB_ID and
 * LOCATION_INFO.
 */
#ifndef SETUP_DISCOVERY_SETUP_INI_H
#define SETUP_DISCOVERY_SETUP_INI_H

#include <string>

#include "windows.h"

/* The wizard's copy of the model: each field at most 259 characters. */
struct SetupModelInfo {
  char ModelSection[260];  /* the model section's name                    */
  char OidPrinter[260];    /* OID_PRINTER: the model's sysObjectID        */
  char NameNet[260];       /* PRINTERNAME_NET: format of a found printer  */
  char NameAdd[260];       /* PRINTERNAME_ADD: format of one added by hand */
  char NameShare[260];     /* PRINTERNAME_SHARE: format of share names    */
  char KrDriver[260];      /* KR: the main driver's name                  */
  char PsColorDriver[260]; /* PS_COLOR                                    */
  char PsMonoDriver[260];  /* PS_MONO                                     */
  char FaxDriver[260];     /* FAX                                         */
  char PrtPnpKey[260];     /* PRT_PNPKEY                                  */
  char PrtName[260];       /* PRT_NAME                                    */
  char PrtVidPid[260];     /* PRT_VID_PID                                 */
  char ScnVidPid[260];     /* SCN_VID_PID                                 */
  char UsbId[260];         /* USB_ID: the first line of "@PJL INFO ID"    */
  char LocationInfo[260];  /* LOCATION_INFO of the USB interface          */
};
static_assert(sizeof(SetupModelInfo) == 15 * 260, "SetupModelInfo");

/* Reads values of one set-up ini. */
class SetupIniReader {
 public:
  /* Keeps the path and takes the file's size as the value buffer size
   * (the file is opened only for that).  FALSE when it cannot be opened:
   * the size stays 0 and every value reads empty. */
  BOOL Open(const char *path);
  /* [section] key into *out.  FALSE with *out empty when nothing was read
   * or the value is exactly "error" (the default that marks a missing
   * key, so a real "error" reads as missing too). */
  BOOL GetString(const char *section, const char *key, std::string *out) const;

 private:
  std::string path_;   /* the set-up ini                  */
  DWORD bufferSize_ = 0; /* the file's size in bytes      */
};

/* Fills *info from the reader: zeroed, then [Setting] Printer (one whole
 * key) to the model section, PDL, the driver names whose tokens PDL
 * contains, and the other keys; each cut to 259 characters. */
void ReadModelInfo(const SetupIniReader &reader, SetupModelInfo *info);

/* A name format the wizard may fill: exactly one conversion, of one of
 * the letters in `letters` ("s" for PRINTERNAME_NET, "diu" for the other
 * two), with optional flags, width and precision (up to three digits
 * each: every name field holds 259 characters); "%%" stands for a '%'.
 * Any other format (none, two, another letter, '*', a length modifier)
 * would read arguments that are not there and counts as missing. */
bool IsSafeNameFormat(const char *format, const char *letters);

#endif /* SETUP_DISCOVERY_SETUP_INI_H */
