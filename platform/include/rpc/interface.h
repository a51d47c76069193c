/*
 * rpc/interface.h - RPC interfaces described once, in C++: the client
 * stubs and the server's dispatch table are produced from the description
 * at compile time; no procedure is marshalled by hand.
 *
 * An interface is a struct with its identity, its implicit binding and its
 * procedures in number order, each a function type whose parameters name
 * direction and type:
 *
 *   struct TestIf {
 *     static constexpr GUID kId = pl::rpc::ParseUuid("c16f80c6-6f35-4e0a-878d-aaba958c2fdc");
 *     static constexpr WORD kMajor = 1, kMinor = 0;
 *     static inline RPC_BINDING_HANDLE binding = nullptr;  // implicit handle
 *     using Procedures = pl::rpc::Procedures<
 *         LONG(pl::rpc::InString, pl::rpc::Out<ULONG_PTR>),                  // 0
 *         LONG(pl::rpc::In<ULONG_PTR>, pl::rpc::OutBlock<2>, pl::rpc::In<LONG>)>; // 1
 *   };
 *   inline constexpr pl::rpc::ClientStub<TestIf, 0> TestOpen{};   // client
 *   LONG (*)(const char *, ULONG_PTR *)                          // its body
 *   RPC_IF_HANDLE spec = pl::rpc::Server<TestIf, &Alloc, &Free, &Open, &Read>::Spec();
 *
 * Parameter kinds (Arg: the C type a caller passes and a body receives):
 *   In<T>           [in] T by value                      Arg T
 *   InRef<T>        [in] T* (reference pointer)          Arg const T *
 *   Out<T>          [out] T*                             Arg T *
 *   InOut<T>        [in, out] T*                         Arg T *
 *   InString        [in, string] char*                   Arg const char *
 *   InBlock<L>      [in, size_is(param L)] byte*         Arg const BYTE *
 *   OutBlock<L>     [out, size_is(param L)] byte*        Arg BYTE *
 *   InOutBlock<L>   [in, out, size_is(param L)] byte*    Arg BYTE *
 * T is a 32-bit integer, a pointer-sized integer (32 bits on the wire in
 * both trees; a value above 32 bits is refused at the sender with
 * RPC_X_BAD_STUB_DATA), or a fixed structure of 32- and 16-bit fields whose
 * size is a multiple of 4 (sent as its bytes; static_assert its size where
 * it is declared).  A block's length parameter L is an In<> 32-bit integer.
 * The result is a 32-bit integer.
 *
 * Wire (little-endian; every peer is built here): a frame is a 40-byte
 * FrameHeader and `length` body bytes.  A request's body holds the [in]
 * parameters in table order, a reply's the [out] parameters in order and
 * then the result, a fault's one 32-bit RPC status.  Every item starts at
 * a multiple of 4 (zero padding): an integer 4 bytes, a structure its
 * bytes, a string {maximum count, offset 0, actual count, bytes with the
 * NUL}, a block {count, bytes}.
 *
 * Unmarshalling is strict on both sides and happens before any body runs
 * and before anything sized by the peer is allocated: a truncated body,
 * trailing bytes, non-zero padding, a string whose actual count exceeds its
 * maximum, whose offset is not 0 or whose NUL is missing or early, a block
 * whose count differs from its length parameter, a negative length, a
 * count or frame above the frame limit ([Rpc] FrameLimit of the machine
 * profile, default 16 MiB) are all RPC_X_BAD_STUB_DATA.
 *
 * Server stubs point [in] strings and blocks into the received frame;
 * [out] blocks come from the allocation hooks the program gives (zeroed
 * here, freed once the reply is marshalled); an allocation that fails is
 * answered with RPC_S_OUT_OF_MEMORY.  A NULL block pointer is accepted at
 * the client only with length 0.
 */
#ifndef PL_RPC_INTERFACE_H
#define PL_RPC_INTERFACE_H

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "rpc.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the wire is little-endian and so is every host");

namespace pl::rpc {

/* ---- Wire ---- */

/* "PLRP" as read from the wire. */
inline constexpr DWORD kFrameMagic = 0x50524C50u;
/* Version of the frame layout. */
inline constexpr BYTE kFrameVersion = 1;
/* Data representation: little-endian integers, ASCII characters (byte 0),
 * IEEE floats (byte 1). */
inline constexpr BYTE kDrepInteger = 0x10;
inline constexpr BYTE kDrepFloat = 0x00;
/* The frame limit when the profile sets none (16 MiB). */
inline constexpr size_t kDefaultFrameLimit = 16u << 20;

/* Kinds of frames. */
enum FrameType : BYTE {
  kRequest = 0, /* client -> server: a call       */
  kReply = 1,   /* server -> client: its results  */
  kFault = 2,   /* server -> client: RPC status   */
};

/* The fixed header of every frame. */
struct FrameHeader {
  DWORD magic;    /* kFrameMagic                                   */
  BYTE version;   /* kFrameVersion                                 */
  BYTE type;      /* FrameType                                     */
  BYTE drep[2];   /* kDrepInteger, kDrepFloat                      */
  DWORD length;   /* body bytes after the header                   */
  DWORD callId;   /* chosen by the client, echoed in the answer    */
  GUID iface;     /* the interface's UUID                          */
  WORD major;     /* its major version                             */
  WORD minor;     /* its minor version                             */
  DWORD procnum;  /* the procedure number                          */
};
static_assert(sizeof(FrameHeader) == 40, "frame header");
static_assert(offsetof(FrameHeader, length) == 8 && offsetof(FrameHeader, iface) == 16 &&
                  offsetof(FrameHeader, procnum) == 36,
              "frame header layout");

/* An interface's identity. */
struct IfIdentity {
  GUID id;    /* UUID          */
  WORD major; /* major version */
  WORD minor; /* minor version */
};

/* A UUID from its text "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx"; false when
 * the text is not one. */
constexpr bool TryParseUuid(const char *s, size_t n, GUID *out) {
  if (n != 36) {
    return false;
  }
  BYTE b[16] = {};
  size_t k = 0;
  for (size_t i = 0; i < 36;) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (s[i] != '-') {
        return false;
      }
      ++i;
      continue;
    }
    int v = 0;
    for (int j = 0; j < 2; ++j, ++i) {
      char c = s[i];
      int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                                : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
      if (d < 0) {
        return false;
      }
      v = v * 16 + d;
    }
    b[k++] = static_cast<BYTE>(v);
  }
  out->Data1 = (DWORD(b[0]) << 24) | (DWORD(b[1]) << 16) | (DWORD(b[2]) << 8) | b[3];
  out->Data2 = static_cast<WORD>((b[4] << 8) | b[5]);
  out->Data3 = static_cast<WORD>((b[6] << 8) | b[7]);
  for (int i = 0; i < 8; ++i) {
    out->Data4[i] = b[8 + i];
  }
  return true;
}
/* The same for a literal in an interface description (a bad text does not
 * compile). */
consteval GUID ParseUuid(const char *s) {
  size_t n = 0;
  while (s[n]) {
    ++n;
  }
  GUID g{};
  if (!TryParseUuid(s, n, &g)) {
    throw "not a UUID";
  }
  return g;
}

/* Marshalled bytes, with room for the frame header in front.
 *
 * The bytes live in one buffer that grows by doubling, so a frame is
 * copied once.  A block of kAlignedBlock bytes or more is placed so that
 * its copy in the frame lies at the same offset within a 64-byte cache
 * line as its source: memcpy moves such a block at full speed, while
 * between two buffers whose distance is an arbitrary (or a small positive
 * multiple-of-4-KiB-plus-a-few) number of bytes it runs several, or on
 * some processors thirty, times slower.  The frame therefore starts
 * where that placement puts it inside the buffer (FrameData). */
class Writer {
 public:
  /* Blocks at least this large get their cache-line placement. */
  static constexpr size_t kAlignedBlock = 2048;

  Writer() { Grow(sizeof(FrameHeader) + 256, 0); end_ = start_ + sizeof(FrameHeader); }
  void U32(DWORD v) { Raw(&v, 4); }
  /* n bytes and zero padding to the next multiple of 4. */
  void Bytes(const void *p, size_t n) {
    if (n >= kAlignedBlock && !placed_) {
      Place(p, n);
    }
    Raw(p, n);
    static const BYTE zeros[4] = {};
    Raw(zeros, (4 - n % 4) % 4);
  }
  /* The frame: its header's room, then the body. */
  BYTE *FrameData() { return buf_.get() + start_; }
  size_t FrameSize() const { return end_ - start_; }
  size_t BodySize() const { return end_ - start_ - sizeof(FrameHeader); }

 private:
  static constexpr size_t kLine = 64; /* cache-line size */
  void Raw(const void *p, size_t n) {
    if (n == 0) {
      return;
    }
    if (cap_ - end_ < n) {
      /* Room for the small items that follow a block, so that a block is
       * copied once; the frame keeps its place within a cache line. */
      Grow(std::max(cap_ * 2, end_ + n + 256), start_ % kLine);
    }
    std::memcpy(buf_.get() + end_, p, n);
    end_ += n;
  }
  /* Before the first large block: room for it, and the frame moved so
   * that the block's copy shares its source's offset in a cache line. */
  void Place(const void *p, size_t n) {
    placed_ = true;
    const size_t inLine = reinterpret_cast<uintptr_t>(p) % kLine;
    const size_t used = end_ - start_;
    /* The frame's start within a line that puts byte `used` at inLine. */
    const size_t startInLine = (inLine + kLine - used % kLine) % kLine;
    Grow(std::max(cap_, used + n + 256 + kLine), startInLine);
  }
  /* A new buffer of `size` bytes with the frame copied to an offset that
   * is `startInLine` within a cache line. */
  void Grow(size_t size, size_t startInLine) {
    std::unique_ptr<BYTE[]> next(new BYTE[size + kLine]);
    const size_t base = reinterpret_cast<uintptr_t>(next.get()) % kLine;
    const size_t start = (startInLine + kLine - base) % kLine;
    const size_t used = end_ - start_;
    if (used) {
      std::memcpy(next.get() + start, buf_.get() + start_, used);
    }
    buf_ = std::move(next);
    cap_ = size + kLine;
    start_ = start;
    end_ = start + used;
  }
  std::unique_ptr<BYTE[]> buf_; /* the buffer                          */
  size_t cap_ = 0;              /* its size                            */
  size_t start_ = 0;            /* where the frame (its header) begins */
  size_t end_ = 0;              /* where the frame ends                */
  bool placed_ = false;         /* a large block has been placed       */
};

/* Reads a body strictly: every read fails once the bytes run out. */
class Reader {
 public:
  Reader(BYTE *p, size_t n) : p_(p), n_(n) {}
  bool U32(DWORD *v) {
    if (n_ - at_ < 4) {
      return false;
    }
    std::memcpy(v, p_ + at_, 4);
    at_ += 4;
    return true;
  }
  /* n bytes (pointer into the body) and their padding, which must be 0. */
  bool Bytes(size_t n, BYTE **p) {
    size_t pad = (4 - n % 4) % 4;
    if (n > n_ - at_ || pad > n_ - at_ - n) {
      return false;
    }
    *p = p_ + at_;
    for (size_t i = 0; i < pad; ++i) {
      if (p_[at_ + n + i] != 0) {
        return false;
      }
    }
    at_ += n + pad;
    return true;
  }
  bool AtEnd() const { return at_ == n_; }

 private:
  BYTE *p_;       /* the body        */
  size_t n_;      /* its length      */
  size_t at_ = 0; /* bytes consumed  */
};

/* ---- Values ---- */

/* Integers of 32 bits and pointer-sized ones; structures of 4-byte units. */
template <class T>
inline constexpr bool kIsWireInt = std::is_integral_v<T> && (sizeof(T) == 4 || sizeof(T) == sizeof(void *));
template <class T>
inline constexpr bool kIsWireStruct = std::is_class_v<T> && std::is_trivially_copyable_v<T> &&
                                      sizeof(T) % 4 == 0 && alignof(T) <= 4;
template <class T>
inline constexpr bool kIsWireValue = kIsWireInt<T> || kIsWireStruct<T>;

/* Marshals one value; false when a pointer-sized value does not fit in
 * 32 bits. */
template <class T>
bool PutValue(Writer &w, const T &v) {
  static_assert(kIsWireValue<T>, "not a type the wire carries");
  if constexpr (kIsWireInt<T>) {
    if constexpr (sizeof(T) > 4) {
      if constexpr (std::is_signed_v<T>) {
        if (v < INT32_MIN || v > INT32_MAX) {
          return false;
        }
      } else if (v > UINT32_MAX) {
        return false;
      }
    }
    w.U32(static_cast<DWORD>(v));
  } else {
    w.Bytes(&v, sizeof(T));
  }
  return true;
}
template <class T>
bool GetValue(Reader &r, T *v) {
  static_assert(kIsWireValue<T>, "not a type the wire carries");
  if constexpr (kIsWireInt<T>) {
    DWORD u;
    if (!r.U32(&u)) {
      return false;
    }
    if constexpr (std::is_signed_v<T>) {
      *v = static_cast<T>(static_cast<int32_t>(u));
    } else {
      *v = static_cast<T>(u);
    }
  } else {
    BYTE *p;
    if (!r.Bytes(sizeof(T), &p)) {
      return false;
    }
    std::memcpy(v, p, sizeof(T));
  }
  return true;
}

/* What a client stub raises for a malformed exchange or a null pointer. */
[[noreturn]] inline void Raise(RPC_STATUS s) { RpcRaiseException(s); }

/* A block as the server stub holds it. */
struct HeldBlock {
  BYTE *p = nullptr; /* its bytes (never NULL once unmarshalled) */
  DWORD count = 0;   /* its length                               */
  bool owned = false; /* allocated through the program's hook    */
};
/* Where a block of 0 bytes points (reference pointers are never NULL). */
inline BYTE g_emptyBlock[4];

/* ---- Parameter kinds ---- */

/* Each kind answers, for the client: Put (marshal the request part), Check
 * (validate its reply part), Store (copy it out); for the server: Get
 * (unmarshal), Arg (what the body receives), PutOut (marshal the reply
 * part).  kLen is the index of a block's length parameter (-1: none). */

template <class T>
struct In {
  static_assert(kIsWireValue<T>);
  using Arg = T;
  using Held = T;
  using Value = T;
  static constexpr int kLen = -1;
  static void Put(Writer &w, Arg a, long long) {
    if (!PutValue(w, a)) {
      Raise(RPC_X_BAD_STUB_DATA);
    }
  }
  static bool Check(Reader &, long long) { return true; }
  static void Store(Reader &, Arg, long long) {}
  static bool Get(Reader &r, Held *h, size_t) { return GetValue(r, h); }
  static Arg ArgOf(Held &h) { return h; }
  static bool PutOut(Writer &, Held &, long long) { return true; }
};

template <class T>
struct InRef {
  static_assert(kIsWireValue<T>);
  using Arg = const T *;
  using Held = T;
  static constexpr int kLen = -1;
  static void Put(Writer &w, Arg a, long long) {
    if (!a) {
      Raise(RPC_X_NULL_REF_POINTER);
    }
    if (!PutValue(w, *a)) {
      Raise(RPC_X_BAD_STUB_DATA);
    }
  }
  static bool Check(Reader &, long long) { return true; }
  static void Store(Reader &, Arg, long long) {}
  static bool Get(Reader &r, Held *h, size_t) { return GetValue(r, h); }
  static Arg ArgOf(Held &h) { return &h; }
  static bool PutOut(Writer &, Held &, long long) { return true; }
};

template <class T>
struct Out {
  static_assert(kIsWireValue<T>);
  using Arg = T *;
  using Held = T;
  static constexpr int kLen = -1;
  static void Put(Writer &, Arg a, long long) {
    if (!a) {
      Raise(RPC_X_NULL_REF_POINTER);
    }
  }
  static bool Check(Reader &r, long long) {
    T v;
    return GetValue(r, &v);
  }
  static void Store(Reader &r, Arg a, long long) { GetValue(r, a); }
  static bool Get(Reader &, Held *, size_t) { return true; }
  static Arg ArgOf(Held &h) { return &h; }
  static bool PutOut(Writer &w, Held &h, long long) { return PutValue(w, h); }
};

template <class T>
struct InOut {
  static_assert(kIsWireValue<T>);
  using Arg = T *;
  using Held = T;
  static constexpr int kLen = -1;
  static void Put(Writer &w, Arg a, long long) {
    if (!a) {
      Raise(RPC_X_NULL_REF_POINTER);
    }
    if (!PutValue(w, *a)) {
      Raise(RPC_X_BAD_STUB_DATA);
    }
  }
  static bool Check(Reader &r, long long) { return Out<T>::Check(r, 0); }
  static void Store(Reader &r, Arg a, long long) { GetValue(r, a); }
  static bool Get(Reader &r, Held *h, size_t) { return GetValue(r, h); }
  static Arg ArgOf(Held &h) { return &h; }
  static bool PutOut(Writer &w, Held &h, long long) { return PutValue(w, h); }
};

struct InString {
  using Arg = const char *;
  using Held = const char *;
  static constexpr int kLen = -1;
  static void Put(Writer &w, Arg a, long long) {
    if (!a) {
      Raise(RPC_X_NULL_REF_POINTER);
    }
    size_t n = std::strlen(a) + 1;
    if (n > UINT32_MAX) {
      Raise(RPC_X_BAD_STUB_DATA);
    }
    w.U32(static_cast<DWORD>(n));
    w.U32(0);
    w.U32(static_cast<DWORD>(n));
    w.Bytes(a, n);
  }
  static bool Check(Reader &, long long) { return true; }
  static void Store(Reader &, Arg, long long) {}
  static bool Get(Reader &r, Held *h, size_t limit) {
    DWORD max, offset, actual;
    BYTE *p;
    if (!r.U32(&max) || !r.U32(&offset) || !r.U32(&actual)) {
      return false;
    }
    if (offset != 0 || actual == 0 || actual > max || max > limit || !r.Bytes(actual, &p)) {
      return false;
    }
    /* The one NUL is the last byte. */
    if (p[actual - 1] != 0 || std::memchr(p, 0, actual - 1) != nullptr) {
      return false;
    }
    *h = reinterpret_cast<const char *>(p);
    return true;
  }
  static Arg ArgOf(Held &h) { return h; }
  static bool PutOut(Writer &, Held &, long long) { return true; }
};

/* The length of a block as its length parameter gives it, checked: not
 * negative, not above the frame limit. */
inline bool LengthOk(long long len, size_t limit) { return len >= 0 && static_cast<unsigned long long>(len) <= limit; }

/* Reads {count, bytes} of a block whose length parameter says len. */
inline bool GetBlock(Reader &r, HeldBlock *h, size_t limit) {
  DWORD count;
  if (!r.U32(&count) || count > limit || !r.Bytes(count, &h->p)) {
    return false;
  }
  h->count = count;
  if (count == 0) {
    h->p = g_emptyBlock;
  }
  return true;
}
/* Client side: validates the reply's {count, bytes} against len. */
inline bool CheckBlock(Reader &r, long long len, BYTE **p) {
  DWORD count;
  return r.U32(&count) && count == static_cast<unsigned long long>(len) && r.Bytes(count, p);
}
/* Client side: the request checks of a block of len bytes at a. */
inline void CheckBlockArg(const void *a, long long len, size_t limit) {
  if (!LengthOk(len, limit)) {
    Raise(RPC_X_BAD_STUB_DATA);
  }
  if (!a && len != 0) {
    Raise(RPC_X_NULL_REF_POINTER);
  }
}
/* Client side: the frame limit of the binding of the call in progress. */
PL_INTERNAL size_t CallFrameLimit();

template <int L>
struct InBlock {
  using Arg = const BYTE *;
  using Held = HeldBlock;
  static constexpr int kLen = L;
  static void Put(Writer &w, Arg a, long long len) {
    CheckBlockArg(a, len, CallFrameLimit());
    w.U32(static_cast<DWORD>(len));
    w.Bytes(a, static_cast<size_t>(len));
  }
  static bool Check(Reader &, long long) { return true; }
  static void Store(Reader &, Arg, long long) {}
  static bool Get(Reader &r, Held *h, size_t limit) { return GetBlock(r, h, limit); }
  static Arg ArgOf(Held &h) { return h.p; }
  static bool PutOut(Writer &, Held &, long long) { return true; }
};

template <int L>
struct OutBlock {
  using Arg = BYTE *;
  using Held = HeldBlock;
  static constexpr int kLen = L;
  static void Put(Writer &, Arg a, long long len) { CheckBlockArg(a, len, CallFrameLimit()); }
  static bool Check(Reader &r, long long len) {
    BYTE *p;
    return CheckBlock(r, len, &p);
  }
  static void Store(Reader &r, Arg a, long long len) {
    BYTE *p = nullptr;
    CheckBlock(r, len, &p);
    if (len) {
      std::memcpy(a, p, static_cast<size_t>(len));
    }
  }
  static bool Get(Reader &, Held *, size_t) { return true; }
  static Arg ArgOf(Held &h) { return h.p; }
  static bool PutOut(Writer &w, Held &h, long long) {
    w.U32(h.count);
    w.Bytes(h.p, h.count);
    return true;
  }
};

template <int L>
struct InOutBlock {
  using Arg = BYTE *;
  using Held = HeldBlock;
  static constexpr int kLen = L;
  static void Put(Writer &w, Arg a, long long len) { InBlock<L>::Put(w, a, len); }
  static bool Check(Reader &r, long long len) { return OutBlock<L>::Check(r, len); }
  static void Store(Reader &r, Arg a, long long len) { OutBlock<L>::Store(r, a, len); }
  static bool Get(Reader &r, Held *h, size_t limit) { return GetBlock(r, h, limit); }
  static Arg ArgOf(Held &h) { return h.p; }
  static bool PutOut(Writer &w, Held &h, long long len) { return OutBlock<L>::PutOut(w, h, len); }
};

/* Direction traits: which kinds carry bytes in the request / need an
 * allocation on the server. */
template <class P>
inline constexpr bool kIsOutBlock = false;
template <int L>
inline constexpr bool kIsOutBlock<OutBlock<L>> = true;
template <class P>
inline constexpr bool kIsInBlock = false;
template <int L>
inline constexpr bool kIsInBlock<InBlock<L>> = true;
template <int L>
inline constexpr bool kIsInBlock<InOutBlock<L>> = true;
template <class P>
inline constexpr bool kIsLengthKind = false;
template <class T>
inline constexpr bool kIsLengthKind<In<T>> = std::is_integral_v<T> && sizeof(T) == 4;

/* ---- Procedures ---- */

template <class... Sigs>
struct Procedures {
  static constexpr size_t kCount = sizeof...(Sigs);
  using Tuple = std::tuple<Sigs *...>;
};
/* The signature of procedure N of interface If. */
template <class If, size_t N>
using ProcAt = std::remove_pointer_t<std::tuple_element_t<N, typename If::Procedures::Tuple>>;

/* Compile-time checks of one signature. */
template <class R, class... P>
struct SigCheck {
  using Kinds = std::tuple<P...>;
  template <size_t I>
  static constexpr bool LenOk() {
    using K = std::tuple_element_t<I, Kinds>;
    if constexpr (K::kLen < 0) {
      return true;
    } else {
      static_assert(K::kLen < static_cast<int>(sizeof...(P)), "block length names no parameter");
      return kIsLengthKind<std::tuple_element_t<K::kLen, Kinds>>;
    }
  }
  template <size_t... I>
  static constexpr bool All(std::index_sequence<I...>) {
    return (LenOk<I>() && ...);
  }
  static constexpr bool kOk = std::is_integral_v<R> && sizeof(R) == 4 && All(std::index_sequence_for<P...>{});
};

/* The value of the length parameter of kind K out of a tuple of values. */
template <class K, class Tup>
long long LengthIn(const Tup &t) {
  if constexpr (K::kLen < 0) {
    return 0;
  } else {
    return static_cast<long long>(std::get<K::kLen>(t));
  }
}

/* ---- Client ---- */

/* Runtime entry of a client stub (rpcrt4): fills in the frame header of
 * request (Writer::FrameData), sends it over a connection of binding h and
 * answers the reply body in *reply.  Raises on every failure: a binding
 * that is not one (RPC_S_INVALID_BINDING), no server (RPC_S_SERVER_UNAVAILABLE),
 * the server gone during the call (RPC_S_CALL_FAILED), a malformed reply
 * (RPC_X_BAD_STUB_DATA), a fault answered by the server (its status). */
PL_INTERNAL void ClientCall(RPC_BINDING_HANDLE h, const IfIdentity &ifc, DWORD procnum, Writer &request,
                            std::vector<BYTE> *reply);
/* Makes h the binding whose frame limit CallFrameLimit answers on this
 * thread (RPC_S_INVALID_BINDING when it is not a binding). */
PL_INTERNAL void BeginClientCall(RPC_BINDING_HANDLE h);

template <class If, size_t N, class R, class... P>
R CallProc(RPC_BINDING_HANDLE h, typename P::Arg... args) {
  static_assert(SigCheck<R, P...>::kOk, "bad procedure description");
  BeginClientCall(h);
  std::tuple<typename P::Arg...> a(args...);
  Writer w;
  [&]<size_t... I>(std::index_sequence<I...>) {
    (P::Put(w, std::get<I>(a), LengthIn<P>(a)), ...);
  }(std::index_sequence_for<P...>{});
  std::vector<BYTE> reply;
  ClientCall(h, IfIdentity{If::kId, If::kMajor, If::kMinor}, static_cast<DWORD>(N), w, &reply);
  /* Validate the whole reply before anything reaches the caller. */
  R result{};
  {
    Reader r(reply.data(), reply.size());
    bool ok = [&]<size_t... I>(std::index_sequence<I...>) {
      return (P::Check(r, LengthIn<P>(a)) && ...);
    }(std::index_sequence_for<P...>{});
    if (!ok || !GetValue(r, &result) || !r.AtEnd()) {
      Raise(RPC_X_BAD_STUB_DATA);
    }
  }
  Reader r(reply.data(), reply.size());
  [&]<size_t... I>(std::index_sequence<I...>) {
    (P::Store(r, std::get<I>(a), LengthIn<P>(a)), ...);
  }(std::index_sequence_for<P...>{});
  return result;
}

/* The client stub of procedure N: a callable with the procedure's C
 * parameters, on the interface's implicit binding. */
template <class If, size_t N, class Sig = ProcAt<If, N>>
struct ClientStub;
template <class If, size_t N, class R, class... P>
struct ClientStub<If, N, R(P...)> {
  R operator()(typename P::Arg... args) const { return CallProc<If, N, R, P...>(If::binding, args...); }
};

/* ---- Server ---- */

/* One procedure's server stub: unmarshals body (n bytes, writable), runs
 * the body, marshals the reply into *out; answers RPC_S_OK or the status
 * of a fault.  limit is the frame limit. */
using DispatchFn = RPC_STATUS (*)(BYTE *body, size_t n, Writer *out, size_t limit);
/* The program's allocation hooks (midl_user_allocate / midl_user_free). */
using AllocFn = void *(*)(size_t);
using FreeFn = void (*)(void *);

/* What RpcServerRegisterIf receives (RPC_IF_HANDLE points to it). */
struct ServerIfSpec {
  IfIdentity ifc;          /* the interface                 */
  DWORD procCount;         /* procedures 0 .. procCount - 1 */
  const DispatchFn *procs; /* their server stubs            */
};

/* Runs f when the scope ends (the hooks' blocks are freed even when a body
 * raises). */
template <class F>
struct ScopeExit {
  explicit ScopeExit(F fn) : f(fn) {}
  ~ScopeExit() { f(); }
  F f; /* what runs */
};

template <class Sig, auto Body, AllocFn Alloc, FreeFn Free>
struct Stub;
template <class R, class... P, auto Body, AllocFn Alloc, FreeFn Free>
struct Stub<R(P...), Body, Alloc, Free> {
  static_assert(SigCheck<R, P...>::kOk, "bad procedure description");
  static_assert(std::is_convertible_v<decltype(Body), R (*)(typename P::Arg...)>,
                "a body's C signature must be the procedure's");
  using Held = std::tuple<typename P::Held...>;

  /* The value of the length parameter of kind K, from what was read. */
  template <class K>
  static long long Len(Held &h) {
    if constexpr (K::kLen < 0) {
      return 0;
    } else {
      return static_cast<long long>(std::get<K::kLen>(h));
    }
  }
  template <class K>
  static bool LenCheck([[maybe_unused]] typename K::Held &v, [[maybe_unused]] Held &h,
                       [[maybe_unused]] size_t limit) {
    if constexpr (K::kLen < 0) {
      return true;
    } else {
      long long len = Len<K>(h);
      if (!LengthOk(len, limit)) {
        return false;
      }
      if constexpr (kIsInBlock<K>) {
        return v.count == static_cast<unsigned long long>(len);
      }
      return true;
    }
  }
  template <class K>
  static bool Allocate([[maybe_unused]] typename K::Held &v, [[maybe_unused]] Held &h) {
    if constexpr (kIsOutBlock<K>) {
      size_t len = static_cast<size_t>(Len<K>(h));
      v.count = static_cast<DWORD>(len);
      if (len == 0) {
        v.p = g_emptyBlock;
        return true;
      }
      v.p = static_cast<BYTE *>(Alloc(len));
      if (!v.p) {
        return false;
      }
      v.owned = true;
      std::memset(v.p, 0, len);
    }
    return true;
  }
  template <class K>
  static void Release([[maybe_unused]] typename K::Held &v) {
    if constexpr (kIsOutBlock<K>) {
      if (v.owned) {
        Free(v.p);
        v.owned = false;
      }
    }
  }

  static RPC_STATUS Dispatch(BYTE *body, size_t n, Writer *out, size_t limit) {
    Held h{};
    Reader r(body, n);
    RPC_STATUS status = RPC_S_OK;
    [&]<size_t... I>(std::index_sequence<I...>) {
      /* 1. Every [in] part, then nothing left over; 2. lengths. */
      if (!(P::Get(r, &std::get<I>(h), limit) && ...) || !r.AtEnd() ||
          !(LenCheck<P>(std::get<I>(h), h, limit) && ...)) {
        status = RPC_X_BAD_STUB_DATA;
        return;
      }
      /* 3. [out] blocks from the program's hooks. */
      if (!(Allocate<P>(std::get<I>(h), h) && ...)) {
        (Release<P>(std::get<I>(h)), ...);
        status = RPC_S_OUT_OF_MEMORY;
        return;
      }
      /* 4. The body; 5. [out] parts and the result. */
      ScopeExit release([&] { (Release<P>(std::get<I>(h)), ...); });
      R result = Body(P::ArgOf(std::get<I>(h))...);
      if (!(P::PutOut(*out, std::get<I>(h), Len<P>(h)) && ...) || !PutValue(*out, result)) {
        status = RPC_X_BAD_STUB_DATA;
      }
    }(std::index_sequence_for<P...>{});
    return status;
  }
};

/* The server side of interface If: its bodies in procedure order and the
 * program's allocation hooks.  Spec() is what RpcServerRegisterIf takes. */
template <class If, AllocFn Alloc, FreeFn Free, auto... Bodies>
struct Server {
  static_assert(sizeof...(Bodies) == If::Procedures::kCount, "one body per procedure");
  template <size_t... I>
  static constexpr std::array<DispatchFn, sizeof...(I)> Table(std::index_sequence<I...>) {
    return {&Stub<ProcAt<If, I>, std::get<I>(std::tuple{Bodies...}), Alloc, Free>::Dispatch...};
  }
  static inline const std::array<DispatchFn, sizeof...(Bodies)> kTable =
      Table(std::make_index_sequence<sizeof...(Bodies)>{});
  static inline const ServerIfSpec kSpec = {{If::kId, If::kMajor, If::kMinor},
                                            static_cast<DWORD>(sizeof...(Bodies)), kTable.data()};
  static RPC_IF_HANDLE Spec() { return const_cast<ServerIfSpec *>(&kSpec); }
};

}  // namespace pl::rpc

#endif /* PL_RPC_INTERFACE_H */
