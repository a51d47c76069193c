/*
 * forms.h - the built-in forms of the spooler (see forms.cpp).
 */
#ifndef SPOOL_FORMS_H
#define SPOOL_FORMS_H

#include <vector>

#include "core.h"

namespace spool {

/* The built-in forms, read-only, in paper-id order. */
std::vector<FormRecord> BuiltinForms();

}  // namespace spool

#endif /* SPOOL_FORMS_H */
