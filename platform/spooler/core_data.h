/*
 * core_data.h - the spooler core's printer data (core_data.cpp).
 */
#ifndef SPOOL_CORE_DATA_H
#define SPOOL_CORE_DATA_H

#include <string>

namespace spool {

/* Drops the open data key of printer, or of every printer (NULL). */
void ForgetDataKey(const std::u16string *printer);

}  // namespace spool

#endif /* SPOOL_CORE_DATA_H */
