/*
 * usb_identify.cpp - USB identification (usb_identify.h) and the list
 * manager's two counts behind GetPnPInstallMode.
 */
#include "usb_identify.h"

#include <cstdio>
#include <cstring>

namespace {

const char kUel[] = "\x1b%-12345X"; /* PJL's universal exit language sequence */
constexpr int kAttempts = 3;         /* reads of one reply                     */
constexpr DWORD kAttemptGapMs = 1000; /* pause after a failed attempt          */
constexpr DWORD kChunk = 1024;       /* bytes per read                         */

/* A property as text (size protocol: the size, then the value). */
bool Property(HDEVINFO set, SP_DEVINFO_DATA *d, DWORD prop, std::string *out) {
  DWORD need = 0, type = 0;
  SetupDiGetDeviceRegistryPropertyA(set, d, prop, &type, nullptr, 0, &need);
  if (need == 0) return false;
  std::vector<BYTE> buf(need + 1, 0);
  if (!SetupDiGetDeviceRegistryPropertyA(set, d, prop, &type, buf.data(), need, &need)) return false;
  *out = reinterpret_cast<const char *>(buf.data());
  return true;
}

template <size_t N>
void Put(char (&field)[N], const std::string &s) {
  std::snprintf(field, N, "%s", s.c_str());
}

}  // namespace

/* ---- the PJL exchange ---- */

bool PjlExchange::Attempt(HANDLE device) {
  for (;;) {
    char chunk[kChunk];
    DWORD got = 0;
    if (!ReadFile(device, chunk, kChunk, &got, nullptr) || got == 0) return false;
    if (reply_.size() + got > kMaxReply) return false; /* a device that keeps sending */
    reply_.append(chunk, got);
    readPos_ = reply_.size();
    if (std::memchr(chunk, '\f', got)) break;
  }
  return command_.rfind("@PJL ECHO", 0) == 0 || reply_.compare(0, command_.size(), command_) == 0;
}

BOOL PjlExchange::Run(const char *devicePath, const char *command, std::string *answer) {
  answer->clear();
  command_ = command ? command : "";
  reply_.clear();
  body_.clear();
  readPos_ = 0;
  HANDLE device = CreateFileA(devicePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) return FALSE;
  framed_ = std::string(kUel) + command_ + (command_.empty() || command_.back() != '\n' ? "\n" : "") + kUel;
  DWORD written = 0;
  bool ok = WriteFile(device, framed_.data(), DWORD(framed_.size()), &written, nullptr) && written == framed_.size();
  bool counted = false;
  for (int attempt = 0; ok && attempt < kAttempts && !counted; ++attempt) {
    counted = Attempt(device);
    if (!counted && reply_.size() >= kMaxReply) break; /* over the cap: no attempt can succeed */
    if (!counted && attempt + 1 < kAttempts) Sleep(kAttemptGapMs);
  }
  CloseHandle(device);
  if (!counted) return FALSE;
  const size_t lf = reply_.find('\n');
  body_ = lf == std::string::npos ? std::string() : reply_.substr(lf + 1);
  if (!body_.empty()) body_.pop_back(); /* the form feed */
  std::string line = body_.substr(0, body_.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  *answer = line;
  return TRUE;
}

/* ---- the enumerator ---- */

CUsbPrinterEnumerator::~CUsbPrinterEnumerator() { Reset(); }

void CUsbPrinterEnumerator::Reset() {
  if (set_ != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(set_);
  set_ = INVALID_HANDLE_VALUE;
  if (device_ != INVALID_HANDLE_VALUE) CloseHandle(device_);
  device_ = INVALID_HANDLE_VALUE;
  entries_.clear();
  readPos_ = 0;
}

int CUsbPrinterEnumerator::ListUsbPrintInterfaces() {
  Reset();
  set_ = SetupDiGetClassDevsA(&GUID_DEVINTERFACE_USBPRINT, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set_ == INVALID_HANDLE_VALUE) return 0;
  SP_DEVICE_INTERFACE_DATA ifd{};
  ifd.cbSize = sizeof ifd;
  for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set_, nullptr, &GUID_DEVINTERFACE_USBPRINT, i, &ifd); ++i) {
    DWORD need = 0;
    SetupDiGetDeviceInterfaceDetailA(set_, &ifd, nullptr, 0, &need, nullptr);
    if (need < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) continue;
    std::vector<BYTE> buf(need, 0);
    auto *detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A *>(buf.data());
    detail->cbSize = sizeof *detail;
    SP_DEVINFO_DATA dev{};
    dev.cbSize = sizeof dev;
    if (!SetupDiGetDeviceInterfaceDetailA(set_, &ifd, detail, need, &need, &dev)) continue;
    std::string service, location;
    if (!Property(set_, &dev, SPDRP_SERVICE, &service) || service != "usbprint") continue;
    Property(set_, &dev, SPDRP_LOCATION_INFORMATION, &location);
    UsbPrinterEntry e{};
    Put(e.location, location);
    Put(e.devicePath, detail->DevicePath);
    HKEY k = SetupDiOpenDeviceInterfaceRegKey(set_, &ifd, 0, KEY_READ);
    if (k != reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE)) {
      DWORD type = 0, size = sizeof e.portNumber;
      if (RegQueryValueExA(k, "Port Number", nullptr, &type, reinterpret_cast<BYTE *>(&e.portNumber), &size) !=
              ERROR_SUCCESS ||
          type != REG_DWORD) {
        e.portNumber = 0;
      }
      RegCloseKey(k);
    }
    entries_.push_back(e);
  }
  return int(entries_.size());
}

int CUsbPrinterEnumerator::ListPrinterDevices() {
  Reset();
  set_ = SetupDiGetClassDevsA(&GUID_DEVCLASS_PRINTER, nullptr, nullptr, DIGCF_PRESENT);
  if (set_ == INVALID_HANDLE_VALUE) return 0;
  SP_DEVINFO_DATA dev{};
  dev.cbSize = sizeof dev;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set_, i, &dev); ++i) {
    std::string desc;
    Property(set_, &dev, SPDRP_DEVICEDESC, &desc);
    UsbPrinterEntry e{};
    Put(e.location, desc);
    entries_.push_back(e);
  }
  return int(entries_.size());
}

/* ---- the counts ---- */

int CPrinterListManager::CountConnectedModelDevices() {
  CUsbPrinterEnumerator usb;
  usb.ListUsbPrintInterfaces();
  const bool byAnswer = osCode_ == 18 || osCode_ == 19;
  int n = 0;
  for (const UsbPrinterEntry &e : usb.Entries()) {
    if (byAnswer) {
      PjlExchange pjl;
      std::string answer;
      if (pjl.Run(e.devicePath, "@PJL INFO ID\r\n", &answer) && answer == model_.UsbId) ++n;
    } else if (std::strcmp(e.location, model_.LocationInfo) == 0) {
      ++n;
    }
  }
  return n;
}

int CPrinterListManager::CountModelPrinterDevices() {
  CUsbPrinterEnumerator usb;
  usb.ListPrinterDevices();
  int n = 0;
  for (const UsbPrinterEntry &e : usb.Entries()) {
    if (std::strcmp(e.location, model_.KrDriver) == 0) ++n;
  }
  return n;
}

int CPrinterListManager::PnpInstallMode() {
  const int connected = CountConnectedModelDevices();
  if (connected == 0) return 1;
  return CountModelPrinterDevices() >= connected ? 3 : 2;
}
