/*
 * msgtable_stub.cpp - message tables before modules carry resources: no
 * module has one yet.
 */
#include "pl/msgtable.h"

#include "winerror.h"

namespace pl {

DWORD ModuleMessage(HMODULE module, DWORD messageId, DWORD languageId, std::u16string *text) {
  (void)module;
  (void)messageId;
  (void)languageId;
  text->clear();
  return ERROR_RESOURCE_TYPE_NOT_FOUND;
}

}  // namespace pl
