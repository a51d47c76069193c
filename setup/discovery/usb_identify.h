/*
 * usb_identify.h - the model's printers on USB: the usbprint interfaces
 * and printer devices of the device tree, and the PJL exchange that asks
 * a USB printer for its model ("@PJL INFO ID").
 */
#ifndef SETUP_DISCOVERY_USB_IDENTIFY_H
#define SETUP_DISCOVERY_USB_IDENTIFY_H

#include <string>
#include <vector>

#include "list_manager.h"
#include "setupapi.h"

/* One PJL command to a device path and its answer. */
class PjlExchange {
 public:
  /* The longest reply taken; a longer one fails the attempt. */
  static constexpr size_t kMaxReply = 64 * 1024;
  /* Sends command (framed by the universal exit sequence, a line feed
   * added when missing) with one write, then up to 3 attempts, 1000 ms
   * apart, read the reply in chunks of up to 1024 bytes until one holds a
   * form feed; a reply counts when the command is an "@PJL ECHO" or the
   * reply begins with the command.  TRUE with the first line of the reply's
   * body (carriage return dropped) in *answer. */
  BOOL Run(const char *devicePath, const char *command, std::string *answer);

 private:
  bool Attempt(HANDLE device);

  std::string command_; /* the command                         */
  std::string framed_;  /* what was written                    */
  std::string reply_;   /* what came back                      */
  std::string body_;    /* the reply less its first line and form feed */
  size_t readPos_ = 0;  /* bytes of reply_ read so far         */
};

/* The usbprint interfaces or the printer devices present now. */
class CUsbPrinterEnumerator {
 public:
  ~CUsbPrinterEnumerator();
  /* Every interface whose device's service is exactly "usbprint": its
   * location, device path and port number. */
  int ListUsbPrintInterfaces();
  /* Every printer-class device: its description as the entry's first text. */
  int ListPrinterDevices();
  const std::vector<UsbPrinterEntry> &Entries() const { return entries_; }

 private:
  void Reset();

  HDEVINFO set_ = INVALID_HANDLE_VALUE;  /* the device information set */
  std::vector<UsbPrinterEntry> entries_; /* what was listed            */
  size_t readPos_ = 0;                   /* the next entry to read     */
  HANDLE device_ = INVALID_HANDLE_VALUE; /* an open device             */
  PjlExchange pjl_;                      /* its exchange               */
};

#endif /* SETUP_DISCOVERY_USB_IDENTIFY_H */
