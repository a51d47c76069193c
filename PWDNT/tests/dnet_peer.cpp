/*
 * dnet_peer.cpp - the DNET pipe's server for the watcher's tests, in the
 * place of the status provider's session responder: it serves
 * "\\.\pipe\DNET" one connection at a time with scripted answers, sets
 * the event named by its first argument once the pipe exists, and ends
 * when a client sends 'q'.
 *
 *   dnet_peer READY-EVENT answer TEXT1 [TEXT2 ...]   LPTn gets TEXTn ("NO" past the list)
 *   dnet_peer READY-EVENT silent                     reads the digit, never answers
 */
#include <cstring>
#include <string>

#include "windows.h"

int main(int argc, char **argv) {
  if (argc < 3) {
    return 2;
  }
  const bool silent = std::strcmp(argv[2], "silent") == 0;
  HANDLE pipe = CreateNamedPipeA("\\\\.\\pipe\\DNET", PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 512, 512, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) {
    return 3;
  }
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[1]);
  if (ready) {
    SetEvent(ready);
    CloseHandle(ready);
  }
  for (;;) {
    if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) {
      return 4;
    }
    char digit = 0;
    DWORD done = 0;
    if (ReadFile(pipe, &digit, 1, &done, nullptr) && done == 1) {
      if (digit == 'q') {
        DisconnectNamedPipe(pipe);
        break;
      }
      if (silent) {
        char more;
        ReadFile(pipe, &more, 1, &done, nullptr); /* until the client gives up */
      } else {
        const int n = digit - '0';
        const std::string answer = n >= 1 && 2 + n < argc ? argv[2 + n] : "NO";
        WriteFile(pipe, answer.data(), static_cast<DWORD>(answer.size()), &done, nullptr);
      }
    }
    DisconnectNamedPipe(pipe);
  }
  CloseHandle(pipe);
  return 0;
}
