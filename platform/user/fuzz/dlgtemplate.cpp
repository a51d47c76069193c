/*
 * dlgtemplate.cpp - fuzz entry of the dialog template reader: each input
 * is the bytes of a template resource (DLGTEMPLATE or DLGTEMPLATEEX), read
 * with its size as a module's resource gives it.  The seeds are a plain
 * template, an extended one with a named class, a font, a control by name
 * and one by ordinal with creation data, and one cut short.
 */
#include <stddef.h>
#include <stdint.h>

#include "dlgtemplate.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  pl::user::DlgTemplate t;
  if (pl::user::ParseDialogTemplate(data, size, &t)) {
    /* Everything read lies inside the input. */
    size_t bytes = (t.title.size() + t.face.size()) * 2;
    for (const auto &it : t.items) bytes += (it.title.text.size() + it.cls.text.size()) * 2 + it.data.size();
    if (bytes > size) __builtin_trap();
  }
  return 0;
}
