/*
 * tool_error.cpp - a failed Windows call told to the user (tool_error.h).
 */
#include "tool_error.h"

#include <cstdio>

#include "pl/utf.h"

namespace tool {

namespace {

/* Next steps every tool gives the same way. */
const Hint kCommonHints[] = {
    {ERROR_ACCESS_DENIED, "run it as an administrator of the machine (root, or a member of the profile's AdminGroup)"},
};

/* text with every "%s" replaced by subject. */
std::string WithSubject(std::string_view text, std::string_view subject) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's') {
      out += subject;
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::string ErrorText(DWORD err, std::string_view subject) {
  const std::u16string wide = pl::Utf8ToUtf16(subject);
  const DWORD_PTR inserts[2] = {reinterpret_cast<DWORD_PTR>(wide.c_str()), reinterpret_cast<DWORD_PTR>(wide.c_str())};
  LPWSTR text = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER |
                                     FORMAT_MESSAGE_ARGUMENT_ARRAY | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                 nullptr, err, 0, reinterpret_cast<LPWSTR>(&text), 0,
                                 reinterpret_cast<va_list *>(const_cast<DWORD_PTR *>(inserts)));
  std::u16string out = n && text ? std::u16string(text, n) : std::u16string();
  if (text) {
    LocalFree(text);
  }
  while (!out.empty() && (out.back() == u' ' || out.back() == u'\r' || out.back() == u'\n')) {
    out.pop_back();
  }
  return pl::Utf16ToUtf8(out);
}

std::string NextStep(DWORD err, Hints hints, std::string_view subject) {
  for (size_t i = 0; i < hints.count; ++i) {
    if (hints.rows[i].code == err) {
      return WithSubject(hints.rows[i].text, subject);
    }
  }
  for (const Hint &h : kCommonHints) {
    if (h.code == err) {
      return WithSubject(h.text, subject);
    }
  }
  return {};
}

int Fail(std::string_view tool, std::string_view what, DWORD err, Hints hints, std::string_view subject) {
  const std::string text = ErrorText(err, subject);
  std::fprintf(stderr, "%.*s: %.*s: error %lu%s%s\n", static_cast<int>(tool.size()), tool.data(),
               static_cast<int>(what.size()), what.data(), static_cast<unsigned long>(err), text.empty() ? "" : ": ",
               text.c_str());
  const std::string step = NextStep(err, hints, subject);
  if (!step.empty()) {
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(tool.size()), tool.data(), step.c_str());
  }
  return kExitFailed;
}

int Say(std::string_view tool, std::string_view message) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(tool.size()), tool.data(), static_cast<int>(message.size()),
               message.data());
  return kExitFailed;
}

}  // namespace tool
