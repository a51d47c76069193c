/*
 * dddbuild.h - writer of model description (DDD) file pairs from tables.
 *
 * Tests and the sample model describe a model in memory: header entries,
 * then nodes, each built field by field with a NodeBody in the order its
 * kind stores them, and placed in the primary or the chained file.  Build
 * lays both files out: the fixed header, header entries 1-41 by the
 * layout table, the section directory, the sections (the primary's index
 * lists every node of both files; the chained file carries the same index
 * of its own) and the nodes.  Strings are stored bit-inverted or as
 * references to a string resource of a module named in header entry 35.
 *
 * Build refuses (with an error text) what the reader's callers assume
 * never happens: an option or rule node whose id is not its position in
 * its section, a settings item of control kind 0, two nodes with one
 * kind and id.  Corrupt files for the reader's refusal tests are made
 * from good ones with the patch helpers at the end.
 */
#ifndef DDDBUILD_H
#define DDDBUILD_H

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace dddb {

using Bytes = std::vector<uint8_t>;

/* A DDD string: ANSI text stored inverted, or a resource reference. */
struct Str {
  std::string ansi;     /* the text (code-page bytes)                  */
  uint16_t module = 0;  /* 0: inverted text; else module number        */
  uint16_t id = 0;      /* string id of a reference                    */
  Str() = default;
  Str(const char *s) : ansi(s) {}
  Str(std::string s) : ansi(std::move(s)) {}
  static Str Ref(uint16_t module, uint16_t id) {
    Str s;
    s.module = module;
    s.id = id;
    return s;
  }
};
/* The stored bytes of a string, with its uint16 length in front. */
Bytes EncodeString(const Str &s);

/* A typed value: type byte, stored length, value bytes. */
struct Value {
  uint8_t type = 0;   /* value type (1-10, 128)          */
  Bytes bytes;        /* stored bytes (strings encoded)  */
  static Value None(uint8_t type) { return Value{type, {}}; }
  static Value Num16(uint8_t type, uint16_t v) { return Value{type, {uint8_t(v), uint8_t(v >> 8)}}; }
  static Value Num32(uint8_t type, uint32_t v) {
    return Value{type, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}};
  }
  static Value Byte(uint8_t type, uint8_t v) { return Value{type, {v}}; }
  static Value Text(const Str &s);
  static Value ArrayRef(uint16_t position) { return Num16(128, position); }
};

/* A condition (517) or joined condition (521 when `joined`). */
struct Cond {
  uint16_t ddmid = 0;     /* the item tested or set            */
  uint8_t op = 0;         /* operator                          */
  uint16_t second = 0;    /* second field                      */
  Value value;            /* the value                         */
  uint8_t connector = 0;  /* 521 only: joins the next one      */
};

/* Field-by-field writer of a node body (after the 4 bytes and the id). */
class NodeBody {
 public:
  NodeBody &u8(uint8_t v);
  NodeBody &u16(uint16_t v);
  NodeBody &u32(uint32_t v);
  NodeBody &raw(const Bytes &b);
  NodeBody &text(const Str &s);
  NodeBody &value(const Value &v);
  NodeBody &cond(const Cond &c, bool joined);
  /* Element arrays: uint32 byte length, uint16 count, the elements. */
  NodeBody &ids(const std::vector<uint16_t> &v);                        /* 515 */
  NodeBody &conds(const std::vector<Cond> &v, bool joined);             /* 517/521 */
  NodeBody &triples(const std::vector<std::vector<uint16_t>> &v);       /* 518/526 */
  NodeBody &strings(const std::vector<Str> &v);                         /* 520 */
  NodeBody &values(const std::vector<Value> &v);                        /* 527 */
  const Bytes &bytes() const { return b_; }

 private:
  NodeBody &array(uint16_t count, const Bytes &elements);
  Bytes b_;
};

/* One node of the model. */
struct Node {
  uint16_t kind = 0;     /* node kind 3-23                 */
  uint16_t id = 0;       /* node id                        */
  bool chained = false;  /* true: lies in the chained file */
  Bytes body;            /* fields after the id            */
};

/* Header entries: numbers (as little-endian bytes) or strings. */
struct HeaderEntry {
  std::vector<Bytes> numbers; /* elements of a number entry */
  std::vector<Str> strings;   /* elements of a string entry */
};

/* A model: both files' header texts, header entries and nodes. */
struct Model {
  std::string ident = "Model description";  /* identification text    */
  std::string version = "Version:1.02.0003"; /* version text           */
  uint32_t format = 0x1600;                 /* format version          */
  std::string modelName;                    /* model name              */
  std::string chainedName;                  /* empty: no chained file  */
  std::string chainedVersion = "Version:1.02.0003"; /* chained's text  */
  std::map<int, HeaderEntry> entries;       /* entries 1-41 given      */
  std::vector<Node> nodes;                  /* in section order        */

  /* Sets a number entry of one element or of several. */
  void Num(int entry, uint32_t v);
  void Nums(int entry, const std::vector<uint32_t> &v);
  void Text(int entry, const Str &s);
  void Texts(int entry, const std::vector<Str> &v);
  /* Appends a node. */
  void Add(uint16_t kind, uint16_t id, const NodeBody &body, bool chained = false);
};

/* Where Build put things (for patching). */
struct Layout {
  uint32_t directory = 0;                                /* directory offset (primary) */
  std::map<std::pair<int, int>, uint32_t> nodeOffset;    /* (kind, id) -> offset in its file */
  std::map<int, uint32_t> sectionOffset;                 /* kind -> section offset (primary) */
};

/* A built pair; error is non-empty when the model was refused. */
struct Built {
  Bytes primary;
  Bytes chained;
  Layout layout;
  std::string error;
};
Built Build(const Model &m);

/* Element size of a header entry in the layout (0: strings), count (0:
 * stored); -1 for an entry outside 0-41. */
int HeaderElementSize(int entry);
int HeaderFixedCount(int entry);

/* Node bodies of the common kinds, with the fields of `format`. */
NodeBody ItemBody(uint32_t format, const Str &name, uint8_t control, uint16_t defaultPos, uint16_t limits,
                  const std::vector<uint16_t> &options, const std::vector<uint16_t> &rules7,
                  const std::vector<uint16_t> &rules8, uint16_t picture, const Str &name2 = Str());
NodeBody OptionBody(const Str &name, uint16_t linkedKind, uint16_t linkedId, uint16_t limits,
                    const std::vector<uint16_t> &rules7, const std::vector<uint16_t> &rules8, const Value &v,
                    uint16_t picture);
NodeBody SourceBody(uint32_t format, const Str &name, uint16_t limits, uint16_t w1,
                    const std::vector<uint16_t> &entries, const std::vector<uint16_t> &ids, uint8_t flag,
                    const Str &name2 = Str());
NodeBody PaperBody(uint32_t format, const Str &name, uint8_t b0, uint16_t limA, uint16_t limC, uint16_t limB,
                   uint16_t w3, uint16_t w4, uint8_t b1, uint16_t limD, uint16_t w6);
NodeBody LimitsBody(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
NodeBody RuleBody(const Cond &trigger, uint16_t flags, const Str &name, const std::vector<Cond> &targets,
                  const std::vector<Cond> &actions);

/* Patch helpers for corrupt files. */
void Put16(Bytes &b, size_t at, uint16_t v);
void Put32(Bytes &b, size_t at, uint32_t v);

}  // namespace dddb

#endif /* DDDBUILD_H */
