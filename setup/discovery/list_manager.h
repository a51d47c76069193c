/*
 * list_manager.h - the discovery wizard's list manager: the device and
 * printer vectors the pages show and the front end receives, built from
 * the network search, the installed printers and the user's input; the
 * naming of new printers and shares; the clash checks; the port, address,
 * share and USB helpers.
 *
 * Results follow the wizard's convention: counts are signed 32-bit,
 * booleans 1 or 0, and an index outside a vector gives 0 and changes
 * nothing.  The manager has no lock: one thread uses it at a time.
 *
 * The installed printers are read once per top-level operation (one
 * BuildPrinterList, one check, one rebuild), at its start; every name test
 * inside it uses that snapshot.  A name test called by itself reads a
 * fresh one.
 *
 * Two seams are filled by the wizard: the mask and gateway asker of
 * ConfigureLinkLocalDevices (default: the user cancels) and the Plug and
 * Play re-enumeration behind Refresh flag 0x02 (default: nothing).
 */
#ifndef SETUP_DISCOVERY_LIST_MANAGER_H
#define SETUP_DISCOVERY_LIST_MANAGER_H

#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "network_search.h"
#include "records.h"
#include "setup_ini.h"
#include "winspool.h"

/* Refresh flags. */
constexpr int kRefreshNetwork = 0x01;    /* network search and AddSearchResults      */
constexpr int kRefreshInstalled = 0x02;  /* re-enumeration, then RebuildExistingPrinters */
constexpr int kRefreshManual = 0x04;     /* AppendManualDevices                     */
constexpr int kRefreshPortNaming = 0x10; /* name ports by address                    */
constexpr int kRefreshClear = 0x80;      /* ClearDevices first                       */

/* Clash check flags. */
constexpr int kClashPrinterName = 1; /* two printers of one name            */
constexpr int kClashPortName = 2;    /* two devices on one port             */
constexpr int kClashShareName = 4;   /* two shares of one name              */
constexpr int kClashNoAddress = 8;   /* a link-local device without address */

/* Kind bits of work entries. */
constexpr DWORD kKindMain = 1, kKindPostScript = 2, kKindFax = 4;

/* A port's address as the port monitors' values give it (the tail of a
 * work entry, or a record of its own). */
struct PortAddressRecord {
  char portName[260]; /* the port                                          */
  DWORD found;        /* 1: the port's value was found                     */
  char address[280];  /* dotted IPv4 after resolution, or the value read   */
};

/* One installed printer that uses one of the model's drivers. */
struct PrinterWorkEntry {
  char driver[260];        /* its driver          */
  char printer[260];       /* its name            */
  PortAddressRecord port;  /* its port's address  */
};

/* The record IpCfg_SetIP takes (60 bytes). */
struct IpConfigRecord {
  char address[20]; /* the new IPv4 address */
  char mask[20];    /* the subnet mask      */
  char gateway[20]; /* the default gateway  */
};
static_assert(sizeof(IpConfigRecord) == 60, "IpConfigRecord");

/* One usbprint interface or one printer device (524 bytes). */
struct UsbPrinterEntry {
  char location[260];   /* its location text, or a printer device's description */
  char devicePath[260]; /* the interface's device path                          */
  DWORD portNumber;     /* "Port Number" of the interface's key                 */
};
static_assert(sizeof(UsbPrinterEntry) == 524, "UsbPrinterEntry");

class CPrinterListManager {
 public:
  /* The asker of a subnet mask and gateway: TRUE with both texts (OK), or
   * FALSE (Cancel).  Its argument is the wizard's language. */
  using IpSettingsAsker = std::function<bool(WORD language, std::string *mask, std::string *gateway)>;
  /* The Plug and Play re-enumeration of the model. */
  using Reenumerator = std::function<void(const SetupModelInfo &model)>;

  CPrinterListManager();
  ~CPrinterListManager();
  CPrinterListManager(const CPrinterListManager &) = delete;
  CPrinterListManager &operator=(const CPrinterListManager &) = delete;

  /* ---- the model (setup_ini.cpp) ---- */
  void LoadModel(const char *path);

  /* ---- the vectors ---- */
  int Refresh(int flags);
  int SnapshotInstalledPrinters();
  int AddSearchResults(int portNaming);
  /* AddSearchResults without its search: the results the search object
   * holds now. */
  int AppendSearchResults(int portNaming);
  void AddManualDevice(const PrinterDeviceRecord &device);
  int AddLocalPortDevice(const PRINTER_INFO_2A &printer);
  int AppendManualDevices();
  void ClearDevices();
  void ClearManualDevices();
  void ClearPrinters();
  int BuildPrinterList(int selectBits, int share, int makeDefault, int takeOverExisting, int dropFaxWithoutInf);
  int GetDevice(int index, PrinterDeviceRecord *out) const;
  int GetPrinter(int index, TargetPrinterRecord *out) const;
  int ReplaceDevice(int index, const PrinterDeviceRecord &device);
  int ReplacePrinter(int index, const TargetPrinterRecord &printer);
  int GetDeviceCount() const { return int(devices_.size()); }
  int GetPrinterCount() const { return int(printers_.size()); }
  int SetPrinterSelected(int index, int selected);
  int SetDefaultPrinter(int index);
  BOOL TestDevice(int index, int what) const;
  int BuildWorkList();
  int RebuildExistingPrinters();
  BOOL KeepInstalledPrinter(const char *name);
  int RecheckSelectedPrinters();
  int CountPrintersToInstall() const;
  BOOL GetSingleTcpIpAddress(std::string *address) const;
  std::string GetDriverOfPrinter(const char *name);
  BOOL NeedsAdobePsDriver() const;

  /* ---- clash checks ---- */
  BOOL CheckDuplicateDevices(int *index, int *flags) const;
  BOOL CheckPortConflicts(int *index, int *flags) const;
  BOOL CheckDuplicatePrinters(int *index, int *flags) const;
  BOOL CheckNameConflicts(int *index, int *flags);

  /* ---- names ---- */
  std::string MakeUniquePrinterName(const std::string &base);
  std::string MakePsPrinterName(const std::string &base) const;
  std::string MakeFaxPrinterName(const std::string &base) const;
  std::string NextShareName();
  static std::string MakeShareName(const std::string &name);
  BOOL PrinterNameExists(const std::string &name);
  BOOL ShareNameExists(const std::string &name);
  DWORD FindInstalledKinds(const PRINTER_INFO_2A &printer) const;
  DWORD GetDriverKindsOnPort(const char *port) const;

  /* ---- ports and addresses (port_helpers.cpp) ---- */
  static int ClassifyPortName(const char *port);
  BOOL ReadRpxPortAddress(PortAddressRecord *record) const;
  BOOL ReadPortAddress(PortAddressRecord *record) const;
  int FindPortByAddress(PrinterDeviceRecord *device) const;
  BOOL PortExists(const PrinterDeviceRecord &device) const;
  BOOL IsSamePortAddress(const PrinterDeviceRecord &device) const;
  int AssignPortName(PrinterDeviceRecord *device, int byAddress);
  static BOOL ShareExists(const char *name);
  static BOOL GetOwnAdapterInfo(const char *ownAddress, std::string *address, std::string *mask,
                                std::string *gateway);
  int ConfigureLinkLocalDevices(WORD language);

  /* ---- USB (usb_identify.cpp) ---- */
  int CountConnectedModelDevices();
  int CountModelPrinterDevices();
  /* GetPnPInstallMode's answer from the two counts: 1 none connected,
   * 3 as many printer devices as connected printers, else 2. */
  int PnpInstallMode();

  /* ---- state the wizard and the tests read ---- */
  CNetworkSearch &Search() { return search_; }
  const SetupModelInfo &ModelInfo() const { return model_; }
  const std::string &ModelSection() const { return modelSection_; }
  const std::string &KrDriver() const { return kr_; }
  const std::string &PsColorDriver() const { return psColor_; }
  const std::string &PsMonoDriver() const { return psMono_; }
  const std::string &FaxDriver() const { return fax_; }
  const std::string &FaxInf() const { return faxInf_; }
  const std::string &PostScriptInf() const { return psInf_; }
  const std::string &NameFormat(int which) const; /* 0 NET, 1 ADD, 2 SHARE */
  int OsVersionCode() const { return osCode_; }
  void SetServerFlag(int on) { serverFlag_ = on ? 1 : 0; }
  int ServerFlag() const { return serverFlag_; }
  const std::vector<PrinterDeviceRecord> &Devices() const { return devices_; }
  const std::vector<TargetPrinterRecord> &Printers() const { return printers_; }
  const std::vector<TargetPrinterRecord> &ExistingPrinters() const { return existing_; }
  const std::vector<PrinterWorkEntry> &WorkList() const { return work_; }
  void SetIpSettingsAsker(IpSettingsAsker asker) { asker_ = std::move(asker); }
  void SetReenumerator(Reenumerator r) { reenumerate_ = std::move(r); }
  /* How many times the installed printers were read (the bench reports it). */
  int SnapshotsTaken() const { return snapshotsTaken_; }

 private:
  /* One top-level operation's snapshot of the installed printers. */
  class SnapshotScope {
   public:
    explicit SnapshotScope(CPrinterListManager *m);
    ~SnapshotScope();

   private:
    CPrinterListManager *m_;
  };
  friend class SnapshotScope;

  bool HasPostScript() const { return !psColor_.empty() || !psMono_.empty(); }
  bool HasFax() const { return !fax_.empty(); }
  const PRINTER_INFO_2A *Installed(DWORD i) const;
  TargetPrinterRecord ExistingRecord(const PRINTER_INFO_2A &printer, int deviceIndex) const;
  void TakeOverInstalled(const PRINTER_INFO_2A &printer);
  PrinterDeviceRecord MakeNetworkDevice(const SnmpSearchResult &result) const;

  std::vector<PrinterDeviceRecord> devices_;   /* the device vector                    */
  std::vector<TargetPrinterRecord> printers_;  /* the printer vector                   */
  std::vector<PrinterDeviceRecord> manual_;    /* devices added by hand                */
  std::vector<TargetPrinterRecord> existing_;  /* installed printers on local ports    */
  std::vector<PrinterWorkEntry> work_;         /* the work list                        */
  int serverFlag_ = 0;                         /* page 0's server check box            */
  /* The model. */
  std::string iniPath_;                        /* the set-up ini                       */
  std::string modelSection_;                   /* its model section                    */
  std::string kr_, psColor_, psMono_, fax_;    /* the four driver names                */
  std::string faxInf_;                         /* the fax INF of this environment      */
  std::string psInf_;                          /* the PostScript INF for NT 4          */
  std::string formatNet_, formatAdd_, formatShare_; /* checked name formats ("" if unsafe) */
  SetupModelInfo model_ = {};                  /* the wizard's copy of the model       */
  SetupIniReader reader_;                      /* its reader                           */
  /* The installed printers. */
  std::vector<BYTE> snapshot_;                 /* EnumPrintersA level 2 answer          */
  DWORD snapshotCount_ = 0;                    /* printers in it                       */
  std::unordered_set<std::string> installedNames_;  /* their names, upper-cased    */
  std::unordered_set<std::string> installedShares_; /* their share names, upper-cased */
  int scopeDepth_ = 0;                         /* nested snapshot scopes               */
  int snapshotsTaken_ = 0;                     /* reads so far                         */
  CNetworkSearch search_;                      /* the network search                   */
  int osCode_ = 0;                             /* classifier A                         */
  int manualCounter_ = 0;                      /* next number for PRINTERNAME_ADD      */
  int networkPortCounter_ = 0;                 /* next number for "NtwkPort%.2d"       */
  int printerNameCounter_ = 0;                 /* this build's printer-name counter    */
  int shareNameCounter_ = 0;                   /* this build's share-name counter      */
  IpSettingsAsker asker_;                      /* asks for mask and gateway            */
  Reenumerator reenumerate_;                   /* re-enumerates the model's devices    */
  bool wsaStarted_ = false;                    /* WSAStartup for the resolver calls    */
};

#endif /* SETUP_DISCOVERY_LIST_MANAGER_H */
