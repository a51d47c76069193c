/*
 * simprinter_client.h - a test client of the simulated printer's Unix
 * socket: the requests of UsbServer, one call each.
 */
#ifndef SIMPRINTER_CLIENT_H
#define SIMPRINTER_CLIENT_H

#include <cstdint>
#include <string>

namespace simp {

class UsbClient {
 public:
  ~UsbClient();
  bool Connect(const std::string &path);  /* false when nothing listens */
  void Close();
  /* Sends `data`; answers the bytes taken, or -1 when the link broke. */
  long Write(const std::string &data);
  /* Up to `max` reply bytes ("" when none); false when the link broke. */
  bool Read(uint32_t max, std::string *out);
  bool DeviceId(std::string *out);
  bool EndJob();

 private:
  bool Request(char op, const std::string &payload, uint32_t *head, std::string *body, bool counted);
  int fd_ = -1;
};

}  // namespace simp

#endif
