/*
 * wmframe.h - the frames of window messages between processes
 * (transport.cpp; docs/ARCHITECTURE.md, "Windows and messages").
 */
#ifndef PL_USER_WMFRAME_H
#define PL_USER_WMFRAME_H

#include <stdint.h>

namespace pl::user::frame {

/* Frame kinds. */
enum : uint32_t {
  kPost = 1,   /* PostMessage / PostThreadMessage             */
  kSend = 2,   /* SendMessage: an answer is awaited           */
  kNotify = 3, /* SendNotifyMessage: sent, no answer          */
  kReply = 4,  /* the answer to kSend                         */
};
/* Frame mark ('PLWM'). */
constexpr uint32_t kFrameMagic = 0x4D574C50u;
/* Largest payload accepted (a WM_COPYDATA of 16 MB). */
constexpr uint32_t kMaxPayload = 16u << 20;
/* Longest text a WM_GETTEXT may ask for across processes. */
constexpr uint64_t kMaxGetText = 1u << 16;

struct FrameHdr {
  uint32_t magic;  /* kFrameMagic                                     */
  uint32_t kind;   /* k*                                              */
  uint32_t id;     /* request number (kSend, kReply)                  */
  uint32_t hwnd;   /* target window, 0 for a thread message           */
  uint32_t tid;    /* target thread of a thread message               */
  uint32_t msg;    /* message number                                  */
  uint32_t flags;  /* kReply: 0 or a Windows error; else text present */
  uint32_t payload; /* bytes after the header                         */
  uint64_t wp;     /* wParam                                          */
  int64_t lp;      /* lParam (a value, never a pointer), or the result */
  uint64_t extra;  /* dwData of a WM_COPYDATA                         */
};
static_assert(sizeof(FrameHdr) == 56, "fixed layout");

}  // namespace pl::user::frame

#endif /* PL_USER_WMFRAME_H */
