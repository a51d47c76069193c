/*
 * forms.h - the spooler's forms (forms.cpp): the built-in ones, and the
 * added ones read at start.
 */
#ifndef SPOOL_FORMS_H
#define SPOOL_FORMS_H

#include <vector>

#include "core.h"

namespace spool {

/* The built-in forms, read-only, in paper-id order. */
std::vector<FormRecord> BuiltinForms();
/* Reads the added forms of the Forms key into s.userForms. */
void LoadForms(struct State &s);

}  // namespace spool

#endif /* SPOOL_FORMS_H */
