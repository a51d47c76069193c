/*
 * fuzz_rpc.cpp - the RPC side of fuzz entries (fuzz_rpc.h).
 */
#include "fuzz_rpc.h"

#include <string.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>
#include <vector>

#include "runtime.h"

namespace pl::test {

bool FuzzRpcWaitEndpoint(const char *endpoint) {
  for (int i = 0; i < 2000; ++i) {
    int fd = pl::rpc::ConnectEndpoint(endpoint);
    if (fd >= 0) {
      pl::rpc::CloseFd(fd);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

void FuzzRpcExchange(const char *endpoint, const pl::rpc::IfIdentity &ifc, const uint8_t *data, size_t size) {
  if (size == 0) return;
  std::vector<BYTE> wire;
  if (data[0] == 0xFF) {
    wire.assign(data + 1, data + size);
  } else {
    pl::rpc::FrameHeader h{};
    h.magic = pl::rpc::kFrameMagic;
    h.version = pl::rpc::kFrameVersion;
    h.type = pl::rpc::kRequest;
    h.drep[0] = pl::rpc::kDrepInteger;
    h.drep[1] = pl::rpc::kDrepFloat;
    h.length = DWORD(size - 1);
    h.callId = 1;
    h.iface = ifc.id;
    h.major = ifc.major;
    h.minor = ifc.minor;
    h.procnum = data[0];
    wire.resize(sizeof h);
    memcpy(wire.data(), &h, sizeof h);
    wire.insert(wire.end(), data + 1, data + size);
  }
  int fd = pl::rpc::ConnectEndpoint(endpoint);
  if (fd < 0) return;
  pl::rpc::ConnectAnswer answer = 0;
  if (pl::rpc::RecvAll(fd, &answer, sizeof answer, 5000) == sizeof answer && answer == RPC_S_OK &&
      pl::rpc::SendAll(fd, wire.data(), wire.size())) {
    shutdown(fd, SHUT_WR);
    BYTE buf[4096];
    /* Until the server hangs up; a server that never does is a fault the
     * fuzzer's time-out shows. */
    while (pl::rpc::RecvAll(fd, buf, sizeof buf, 5000) == sizeof buf) {
    }
  }
  pl::rpc::CloseFd(fd);
}

}  // namespace pl::test
