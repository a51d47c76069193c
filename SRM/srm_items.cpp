/*
 * srm_items.cpp - the built-in status item table and lookups.
 */
#include "srm_internal.h"

namespace srm {

std::span<const ItemRow> BuiltinRows() { return {}; }
size_t CountBuiltinRows() { return 0; }
int CompareItemNames(const char *a, const char *b) { return lstrcmpA(a, b); }
const ItemRow *FindRowIn(std::span<const ItemRow *const>, const char *) { return nullptr; }
const ItemRow *FindRow(const SrmManager *h, const char *name) { return FindRowIn(h->rows, name); }
LONG ServerType(DWORD) { return -1; }
std::vector<BYTE> RowInitialValue(const ItemRow &) { return {}; }
std::span<const ExtraItem> ExtraItems() { return {}; }

}  // namespace srm
