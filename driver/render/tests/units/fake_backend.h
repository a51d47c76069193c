// A back end that only journals: every KR_ call becomes one line with
// its arguments, pointed-to data written out where its size is known
// (colours by kind, corners, points, dashes, pattern and image bytes,
// glyph records, page blocks), so a direct page and its replay can be
// compared call by call.  `failName`/`failAt` fail the n-th call of one
// function with 1.
#ifndef PDRV_RENDER_TESTS_FAKE_BACKEND_H
#define PDRV_RENDER_TESTS_FAKE_BACKEND_H

#include <stdio.h>
#include <string.h>

#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "backend.h"
#include "pl/le.h"

namespace fakebe {

struct Journal {
  std::vector<std::string> lines;
  std::string failName;
  int failAt = 0, seen = 0;
  std::string Text() const {
    std::string s;
    for (auto &l : lines) s += l + "\n";
    return s;
  }
};

inline Journal &J() {
  static Journal j;
  return j;
}

inline std::string Hex(const void *p, size_t n) {
  if (!p) return "null";
  std::string s;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    snprintf(b, sizeof b, "%02x", static_cast<const unsigned char *>(p)[i]);
    s += b;
  }
  return s;
}

template <class T>
std::string Arg(T v) {
  char b[64];
  if constexpr (std::is_pointer_v<T>) {
    return v ? "p" : "null";
  } else if constexpr (std::is_floating_point_v<T>) {
    snprintf(b, sizeof b, "%.9g", double(v));
  } else {
    snprintf(b, sizeof b, "%lld", static_cast<long long>(v));
  }
  return b;
}

inline int Log(int slot, std::string line) {
  Journal &j = J();
  const std::string name = kKrFunctionNames[slot - 1];
  j.lines.push_back(name + line);
  return name == j.failName && ++j.seen == j.failAt ? 1 : 0;
}

inline size_t ColourBytes(unsigned kind) { return kind == 4 ? 3 : kind == 3 ? 1 : 0; }

/* What a pointer argument holds, by the slot and the other arguments. */
template <int Slot, class... A>
std::string Data(const std::tuple<A...> &t) {
  using std::get;
  if constexpr (Slot == 3) return " " + Hex(get<2>(t), 8) + " " + Hex(get<3>(t), 8);
  else if constexpr (Slot == 9) return " " + Hex(get<4>(t), size_t(get<3>(t)) * 4);
  else if constexpr (Slot == 14) return " " + Hex(get<3>(t), ColourBytes(get<2>(t)));
  else if constexpr (Slot == 15)
    return " " + Hex(get<1>(t), 8) + " " + Hex(get<6>(t), ColourBytes(get<3>(t))) + " " +
           Hex(get<7>(t), ColourBytes(get<4>(t)));
  else if constexpr (Slot == 16)
    return " " + Hex(get<1>(t), 8) + " " + Hex(get<6>(t), ColourBytes(get<3>(t))) + " " +
           Hex(get<7>(t), ColourBytes(get<4>(t))) + " " +
           Hex(get<11>(t), size_t((get<9>(t) + 7) / 8) * get<10>(t));
  else if constexpr (Slot == 17) return " " + Hex(get<1>(t), 8) + " " + Hex(get<9>(t), get<8>(t));
  else if constexpr (Slot == 22) return " " + Hex(get<2>(t), size_t(get<1>(t)) * 8);
  else if constexpr (Slot == 27) return " " + Hex(get<13>(t), get<12>(t));
  else if constexpr (Slot == 28)
    return " " + Hex(get<19>(t), get<18>(t)) + " " + Hex(get<24>(t), get<13>(t)) + " " +
           Hex(get<25>(t), get<23>(t));
  else if constexpr (Slot == 32)
    return " " + Hex(get<1>(t), sizeof(KrPageExtraBlock)) + " " + Hex(get<2>(t), sizeof(KrPathBlock)) + " " +
           Hex(get<3>(t), sizeof(KrPageBlock));
  else if constexpr (Slot == 44) return " " + Hex(get<2>(t), size_t(get<1>(t)) * 24);
  else if constexpr (Slot == 51) return " " + Hex(get<4>(t), size_t(get<1>(t)) * 24);
  else if constexpr (Slot == 55)
    return " " + Hex(get<4>(t), get<4>(t) ? pl_get32(static_cast<const BYTE *>(get<4>(t)) + 4) : 0);
  else return "";
}

template <int Slot, class F>
struct Fake;
template <int Slot, class R, class... A>
struct Fake<Slot, R (*)(A...)> {
  static R Call(A... a) {
    std::string line;
    ((line += " " + Arg(a)), ...);
    line += Data<Slot>(std::tuple<A...>(a...));
    const int failed = Log(Slot, line);
    if constexpr (std::is_pointer_v<R>) return nullptr;
    else return R(failed);
  }
};

/* The table of fakes. */
inline KrFunctionTable Table() {
  KrFunctionTable t{};
#define FAKE_SLOT(slot, name, result, params) t.name = &Fake<slot, PFN_##name>::Call;
  KR_FUNCTIONS(FAKE_SLOT)
#undef FAKE_SLOT
  return t;
}

}  // namespace fakebe

#endif  // PDRV_RENDER_TESTS_FAKE_BACKEND_H
