/*
 * fuzz_rpc.h - the RPC side of fuzz entries of an interface's server.
 *
 * The entry starts the real server of the interface in its own process
 * once (in PlFuzzSetUp, over the in-process bindings the layer has), then
 * hands every input to FuzzRpcExchange: it connects to the endpoint as
 * any local client does, writes the input as the frames of one
 * connection, ends its side and reads every answer until the server hangs
 * up.  So the bytes meet the same decoding, checks and bodies as a real
 * client's.
 *
 * Input: a first byte 0xFF means the rest is raw bytes of the connection
 * (headers included); any other first byte is a procedure number, and the
 * rest is that call's body, sent behind a well-formed header of the
 * interface, so most inputs reach the body's unmarshalling.
 */
#ifndef PL_TESTSUPPORT_FUZZ_RPC_H
#define PL_TESTSUPPORT_FUZZ_RPC_H

#include <stddef.h>
#include <stdint.h>

#include "rpc/interface.h"

namespace pl::test {
/* Waits (real time, bounded) until endpoint accepts a connection. */
bool FuzzRpcWaitEndpoint(const char *endpoint);
/* One input against the server of interface `ifc` at endpoint (see above). */
void FuzzRpcExchange(const char *endpoint, const pl::rpc::IfIdentity &ifc, const uint8_t *data, size_t size);
/* The identity of interface If (its UUID and versions). */
template <typename If>
pl::rpc::IfIdentity FuzzRpcIdentity() {
  return {If::kId, If::kMajor, If::kMinor};
}
}  // namespace pl::test

#endif /* PL_TESTSUPPORT_FUZZ_RPC_H */
