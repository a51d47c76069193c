/*
 * usblink.h - the link to a simulated USB printer, as a stream that
 * ReadFile and WriteFile use (pl/stream.h): what CreateFile answers for a
 * usbprint interface path.
 *
 * The printer listens on a Unix socket of the machine root's run folder
 * and speaks the wire of the USB port monitor: a request is an opcode
 * byte and a little-endian uint32 length, then the payload; the answer a
 * uint32, then for 'R' and 'I' that many bytes ('W' data -> bytes taken;
 * 'R' max -> reply bytes; 'I' -> the device ID).
 */
#ifndef PL_SETUPAPI_USBLINK_H
#define PL_SETUPAPI_USBLINK_H

#include <cstdint>
#include <string>

#include "pl/stream.h"

namespace usblink {

/* How long a read with nothing waiting looks again (layer clock, ms). */
constexpr DWORD kLinkTimeoutMs = 100;
/* How long a write offers data to a printer that takes none (ms). */
constexpr DWORD kWriteTimeoutMs = 30000;
/* How long one answer of the printer may take (real ms). */
constexpr int kAnswerTimeoutMs = 5000;

class Link : public pl::Stream {
 public:
  explicit Link(int fd) : fd_(fd) {}
  ~Link() override;
  pl::ObjKind Kind() const override { return pl::ObjKind::Other; }
  /* What the printer has sent, up to n bytes; 0 bytes (and TRUE) when it
   * sent nothing within kLinkTimeoutMs.  False (ERROR_GEN_FAILURE) when
   * the link broke. */
  bool Read(void *buf, DWORD n, DWORD *got) override;
  /* Offers all n bytes; ERROR_TIMEOUT when the printer took none for
   * kWriteTimeoutMs, ERROR_GEN_FAILURE when the link broke. */
  bool Write(const void *buf, DWORD n, DWORD *put) override;
  bool Flush() override { return true; }

 private:
  int fd_; /* the connection to the printer's socket */
};

/* Connects to the printer socket at host path `socket`; -1 when nothing
 * listens there. */
int Connect(const std::string &socket);

/* The printer's IEEE 1284 device ID ('I', without its length prefix) on
 * connection fd, at most `max` bytes; false when the link broke or the
 * printer answered more than that. */
bool DeviceId(int fd, std::string *out, uint32_t max);

}  // namespace usblink

#endif /* PL_SETUPAPI_USBLINK_H */
