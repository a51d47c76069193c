/*
 * tool_args.cpp - strict numbers and checked host files for the tools
 * (tool_args.h).
 */
#include "tool_args.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "pl/number.h"

namespace fs = std::filesystem;

namespace tool {

bool ParseInteger(std::string_view text, long long min, long long max, long long *out) {
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) {
    if (min >= 0) {
      return false;
    }
    text.remove_prefix(1);
  }
  /* The magnitude, read strictly, bounded by the bound on its side. */
  const uint64_t limit = negative ? static_cast<uint64_t>(-(min + 1)) + 1 : static_cast<uint64_t>(max < 0 ? 0 : max);
  uint64_t v;
  if (!pl::ParseWholeNumber(text, limit, &v)) {
    return false;
  }
  const long long value = negative ? (v == 0 ? 0 : -static_cast<long long>(v - 1) - 1) : static_cast<long long>(v);
  if (value < min || value > max) {
    return false;
  }
  *out = value;
  return true;
}

bool ParseHex(std::string_view text, std::vector<unsigned char> *out) {
  auto digit = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                                                                       : -1;
  };
  if (text.size() % 2) {
    return false;
  }
  std::vector<unsigned char> bytes;
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = digit(text[i]), lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) {
      return false;
    }
    bytes.push_back(static_cast<unsigned char>(hi * 16 + lo));
  }
  *out = std::move(bytes);
  return true;
}

int BadNumber(const char *tool, const char *what, std::string_view text, long long min, long long max) {
  std::fprintf(stderr, "%s: %s must be a whole number from %lld to %lld, not \"%.*s\"\n", tool, what, min, max,
               static_cast<int>(text.size()), text.data());
  return kExitUsage;
}

bool ReadHostFile(const std::string &path, size_t maxBytes, std::string *out, std::string *why) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (ec) {
    *why = ec.message();
    return false;
  }
  if (fs::is_directory(st)) {
    *why = "is a directory";
    return false;
  }
  if (!fs::is_regular_file(st)) {
    *why = "is not a regular file";
    return false;
  }
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    *why = std::strerror(errno);
    return false;
  }
  out->clear();
  char buf[65536];
  while (f) {
    f.read(buf, sizeof buf);
    const size_t got = static_cast<size_t>(f.gcount());
    if (out->size() + got > maxBytes) {
      *why = "is larger than " + std::to_string(maxBytes) + " bytes";
      return false;
    }
    out->append(buf, got);
  }
  if (f.bad()) {
    *why = std::string("cannot be read: ") + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace tool
