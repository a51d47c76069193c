/*
 * dddbuild.cpp - lays out DDD file pairs from a Model (see dddbuild.h).
 */
#include "dddbuild.h"

#include <cstring>
#include <set>

namespace dddb {

namespace {

/* Header entry layout 0-41: {count (0 stored), element size (0 strings)}. */
constexpr int kLayout[42][2] = {
    {1, 4}, {1, 2}, {1, 4}, {0, 2}, {1, 2}, {1, 1}, {1, 4}, {1, 1}, {1, 4}, {1, 4}, {1, 2}, {1, 4}, {1, 4}, {1, 0},
    {0, 1}, {1, 4}, {1, 2}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 1}, {1, 2}, {1, 2}, {1, 4}, {0, 2},
    {0, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {0, 2}, {0, 0}, {0, 0}, {1, 0}, {1, 0}, {0, 4}, {1, 2}, {1, 2}};

/* Section order of the node kinds. */
constexpr int kKinds[21] = {3, 4, 5, 6, 17, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 19, 20, 21, 22, 23};

void Add16(Bytes &b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Add32(Bytes &b, uint32_t v) {
  Add16(b, uint16_t(v));
  Add16(b, uint16_t(v >> 16));
}
void Append(Bytes &b, const Bytes &x) { b.insert(b.end(), x.begin(), x.end()); }

void Field(Bytes &b, size_t at, const std::string &s, size_t width) {
  std::memcpy(b.data() + at, s.data(), s.size() < width ? s.size() : width);
}

}  // namespace

int HeaderElementSize(int entry) { return entry >= 0 && entry < 42 ? kLayout[entry][1] : -1; }
int HeaderFixedCount(int entry) { return entry >= 0 && entry < 42 ? kLayout[entry][0] : -1; }

Bytes EncodeString(const Str &s) {
  Bytes out;
  if (s.module) {
    /* A reference: room bytes, then module, id and a final 0. */
    Bytes stored = {0xFF};
    Add16(stored, s.module);
    Add16(stored, s.id);
    stored.push_back(0);
    Add16(out, uint16_t(stored.size()));
    Append(out, stored);
    return out;
  }
  Add16(out, uint16_t(s.ansi.size()));
  for (unsigned char c : s.ansi) out.push_back(uint8_t(~c));
  return out;
}

Value Value::Text(const Str &s) {
  Bytes e = EncodeString(s);
  return Value{6, Bytes(e.begin() + 2, e.end())};
}

NodeBody &NodeBody::u8(uint8_t v) {
  b_.push_back(v);
  return *this;
}
NodeBody &NodeBody::u16(uint16_t v) {
  Add16(b_, v);
  return *this;
}
NodeBody &NodeBody::u32(uint32_t v) {
  Add32(b_, v);
  return *this;
}
NodeBody &NodeBody::raw(const Bytes &b) {
  Append(b_, b);
  return *this;
}
NodeBody &NodeBody::text(const Str &s) {
  if (s.ansi.empty() && !s.module) return u16(0);
  Append(b_, EncodeString(s));
  return *this;
}
NodeBody &NodeBody::value(const Value &v) {
  b_.push_back(v.type);
  Add16(b_, uint16_t(v.bytes.size()));
  Append(b_, v.bytes);
  return *this;
}
NodeBody &NodeBody::cond(const Cond &c, bool joined) {
  Add16(b_, c.ddmid);
  b_.push_back(c.op);
  Add16(b_, c.second);
  value(c.value);
  if (joined) b_.push_back(c.connector);
  return *this;
}
NodeBody &NodeBody::array(uint16_t count, const Bytes &elements) {
  Add32(b_, uint32_t(elements.size() + 2));
  Add16(b_, count);
  Append(b_, elements);
  return *this;
}
NodeBody &NodeBody::ids(const std::vector<uint16_t> &v) {
  Bytes e;
  for (uint16_t x : v) Add16(e, x);
  return array(uint16_t(v.size()), e);
}
NodeBody &NodeBody::conds(const std::vector<Cond> &v, bool joined) {
  NodeBody e;
  for (const Cond &c : v) e.cond(c, joined);
  return array(uint16_t(v.size()), e.bytes());
}
NodeBody &NodeBody::triples(const std::vector<std::vector<uint16_t>> &v) {
  Bytes e;
  for (const auto &t : v)
    for (int i = 0; i < 3; ++i) Add16(e, i < (int)t.size() ? t[i] : 0);
  return array(uint16_t(v.size()), e);
}
NodeBody &NodeBody::strings(const std::vector<Str> &v) {
  NodeBody e;
  for (const Str &s : v) e.text(s);
  return array(uint16_t(v.size()), e.bytes());
}
NodeBody &NodeBody::values(const std::vector<Value> &v) {
  NodeBody e;
  for (const Value &x : v) e.value(x);
  return array(uint16_t(v.size()), e.bytes());
}

void Model::Num(int entry, uint32_t v) { Nums(entry, {v}); }
void Model::Nums(int entry, const std::vector<uint32_t> &v) {
  HeaderEntry &e = entries[entry];
  e.numbers.clear();
  for (uint32_t x : v) {
    Bytes b;
    Add32(b, x);
    b.resize(size_t(HeaderElementSize(entry) > 0 ? HeaderElementSize(entry) : 4));
    e.numbers.push_back(b);
  }
}
void Model::Text(int entry, const Str &s) { Texts(entry, {s}); }
void Model::Texts(int entry, const std::vector<Str> &v) { entries[entry].strings = v; }
void Model::Add(uint16_t kind, uint16_t id, const NodeBody &body, bool chained) {
  nodes.push_back(Node{kind, id, chained, body.bytes()});
}

Built Build(const Model &m) {
  Built out;
  /* What the reader's callers assume. */
  std::set<std::pair<int, int>> seen;
  std::map<int, int> position;
  for (const Node &n : m.nodes) {
    if (!seen.insert({n.kind, n.id}).second) {
      out.error = "node " + std::to_string(n.kind) + "/" + std::to_string(n.id) + " twice";
      return out;
    }
    int pos = ++position[n.kind];
    if ((n.kind == 7 || n.kind == 8 || n.kind == 13 || n.kind == 14) && n.id != pos) {
      out.error = "node " + std::to_string(n.kind) + "/" + std::to_string(n.id) + " not at its position";
      return out;
    }
    if ((n.kind == 3 || n.kind == 4) && n.body.size() >= 3) {
      size_t t = size_t(n.body[0] | (n.body[1] << 8));
      if (n.body.size() > 2 + t && n.body[2 + t] == 0) {
        out.error = "item " + std::to_string(n.id) + " of control kind 0";
        return out;
      }
    }
    if (n.kind < 3 || n.kind > 23 || n.kind == 2) {
      out.error = "unknown node kind " + std::to_string(n.kind);
      return out;
    }
  }
  if (m.chainedName.empty())
    for (const Node &n : m.nodes)
      if (n.chained) {
        out.error = "chained node without a chained file";
        return out;
      }

  /* Header entries 1-41. */
  Bytes entries;
  for (int e = 1; e <= 41; ++e) {
    auto it = m.entries.find(e);
    HeaderEntry none;
    const HeaderEntry &h = it == m.entries.end() ? none : it->second;
    int count = HeaderFixedCount(e), size = HeaderElementSize(e);
    size_t have = size == 0 ? h.strings.size() : h.numbers.size();
    if (count == 0) Add16(entries, uint16_t(have));
    size_t n = count == 0 ? have : size_t(count);
    for (size_t i = 0; i < n; ++i) {
      if (size == 0) {
        Append(entries, i < h.strings.size() ? EncodeString(h.strings[i]) : Bytes{0, 0});
      } else {
        Bytes v = i < h.numbers.size() ? h.numbers[i] : Bytes(size_t(size), 0);
        v.resize(size_t(size));
        Append(entries, v);
      }
    }
  }

  auto header = [&](const std::string &version) {
    Bytes b(224, 0);
    Field(b, 0, m.ident, 63);
    Field(b, 64, version, 23);
    b[92] = uint8_t(m.format >> 24);
    b[93] = uint8_t(m.format >> 16);
    b[94] = uint8_t(m.format >> 8);
    b[95] = uint8_t(m.format);
    Field(b, 96, m.modelName, 63);
    Field(b, 160, m.chainedName, 63);
    Add32(b, uint32_t(entries.size()));
    Append(b, entries);
    b.resize(b.size() + 6, 0);
    return b;
  };

  /* Both files: header, directory, sections, then their own nodes. */
  std::map<int, std::vector<const Node *>> byKind;
  for (const Node &n : m.nodes) byKind[n.kind].push_back(&n);
  std::map<const Node *, uint32_t> offsetOf;
  Bytes files[2];
  for (int f = 0; f < 2; ++f) {
    if (f == 1 && m.chainedName.empty()) break;
    files[f] = header(f == 0 ? m.version : m.chainedVersion);
  }
  uint32_t sectionsStart[2] = {0, 0};
  for (int f = 0; f < 2; ++f) {
    if (files[f].empty()) continue;
    uint32_t at = uint32_t(files[f].size()) + 21 * 7;
    sectionsStart[f] = at;
    for (int k : kKinds) at += 6 + 7 * uint32_t(byKind[k].size());
    for (const Node &n : m.nodes)
      if (n.chained == (f == 1)) {
        offsetOf[&n] = at;
        at += 6 + uint32_t(n.body.size());
      }
  }
  for (int f = 0; f < 2; ++f) {
    if (files[f].empty()) continue;
    Bytes &b = files[f];
    if (f == 0) out.layout.directory = uint32_t(b.size());
    uint32_t at = sectionsStart[f];
    for (int k : kKinds) {
      b.insert(b.end(), 3, 0);
      Add32(b, at);
      if (f == 0) out.layout.sectionOffset[k] = at;
      at += 6 + 7 * uint32_t(byKind[k].size());
    }
    for (int k : kKinds) {
      b.insert(b.end(), 4, 0);
      Add16(b, uint16_t(byKind[k].size()));
      for (const Node *n : byKind[k]) {
        b.push_back(n->chained ? 1 : 2);
        Add16(b, n->id);
        Add32(b, offsetOf[n]);
      }
    }
    for (const Node &n : m.nodes)
      if (n.chained == (f == 1)) {
        out.layout.nodeOffset[{n.kind, n.id}] = uint32_t(b.size());
        b.insert(b.end(), 4, 0);
        Add16(b, n.id);
        Append(b, n.body);
      }
  }
  out.primary = std::move(files[0]);
  out.chained = std::move(files[1]);
  return out;
}

NodeBody ItemBody(uint32_t format, const Str &name, uint8_t control, uint16_t defaultPos, uint16_t limits,
                  const std::vector<uint16_t> &options, const std::vector<uint16_t> &rules7,
                  const std::vector<uint16_t> &rules8, uint16_t picture, const Str &name2) {
  NodeBody b;
  b.text(name).u8(control).u16(defaultPos).u16(limits).ids(options).ids(rules7).ids(rules8).u16(picture);
  if (format >= 0x400) b.text(name2);
  return b;
}

NodeBody OptionBody(const Str &name, uint16_t linkedKind, uint16_t linkedId, uint16_t limits,
                    const std::vector<uint16_t> &rules7, const std::vector<uint16_t> &rules8, const Value &v,
                    uint16_t picture) {
  NodeBody b;
  b.text(name).u16(linkedKind).u16(linkedId).u16(limits).ids(rules7).ids(rules8).value(v).u16(picture);
  return b;
}

NodeBody SourceBody(uint32_t format, const Str &name, uint16_t limits, uint16_t w1,
                    const std::vector<uint16_t> &entries, const std::vector<uint16_t> &ids, uint8_t flag,
                    const Str &name2) {
  NodeBody b;
  b.text(name).u16(limits).u16(w1).ids(entries).ids(ids);
  if (format >= 0x200) b.u8(flag);
  if (format >= 0x400) b.text(name2);
  return b;
}

NodeBody PaperBody(uint32_t format, const Str &name, uint8_t b0, uint16_t limA, uint16_t limC, uint16_t limB,
                   uint16_t w3, uint16_t w4, uint8_t b1, uint16_t limD, uint16_t w6) {
  NodeBody b;
  b.text(name).u8(b0).u16(limA).u16(limC).u16(limB).u16(w3).u16(w4);
  if (format >= 0x200) b.u8(b1).u16(limD);
  if (format >= 0x500) b.u16(w6);
  return b;
}

NodeBody LimitsBody(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  NodeBody b;
  b.u16(uint16_t(x1)).u16(uint16_t(y1)).u16(uint16_t(x2)).u16(uint16_t(y2));
  return b;
}

NodeBody RuleBody(const Cond &trigger, uint16_t flags, const Str &name, const std::vector<Cond> &targets,
                  const std::vector<Cond> &actions) {
  NodeBody b;
  b.cond(trigger, false).u16(flags).text(name).conds(targets, true).conds(actions, false);
  return b;
}

void Put16(Bytes &b, size_t at, uint16_t v) {
  b.at(at) = uint8_t(v);
  b.at(at + 1) = uint8_t(v >> 8);
}
void Put32(Bytes &b, size_t at, uint32_t v) {
  Put16(b, at, uint16_t(v));
  Put16(b, at + 2, uint16_t(v >> 16));
}

}  // namespace dddb
