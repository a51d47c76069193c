/*
 * sdb_types.h - the values and records of the status database: value
 * types, event masks, result codes and the two records exchanged with
 * clients (SdbDatabaseInfo, SdbItemInfo).
 *
 * Everything here is part of the contract with the clients: the numbers
 * are fixed and the records have fixed sizes on every tree.
 */
#ifndef SDB_TYPES_H
#define SDB_TYPES_H

#include <stddef.h>
#include <stdint.h>

#include "wintypes.h"

/* StatusValueType: the type code given when an item is created (0..255). */
enum : uint32_t {
  SDB_TYPE_BYTE = 0,      /* 8-bit value, 1 byte                             */
  SDB_TYPE_WORD = 1,      /* 16-bit value, 2 bytes little-endian             */
  SDB_TYPE_DWORD = 2,     /* 32-bit value, 4 bytes little-endian             */
  SDB_TYPE_STRING = 3,    /* text; its byte form carries the NUL             */
  SDB_TYPE_FIXED = 4,     /* the bytes of the last write                     */
  SDB_TYPE_COUNTED = 5,   /* CountedBinary: uint32 length L, then L bytes    */
  SDB_TYPE_COMPOSITE = 6, /* list of member items, read one after another    */
  SDB_TYPE_LIMIT = 256,   /* codes 7..255 hold no value; 256 and up refused  */
};

/* ItemEventMask bits, and the extra flag of SdbItemInfo.flags. */
enum : uint32_t {
  SDB_EVENT_UPDATED = 1,     /* written, changed or not                      */
  SDB_EVENT_CHANGED = 2,     /* written with a value that differs            */
  SDB_EVENT_EXPIRED = 4,     /* not written within its expiry period         */
  SDB_EVENT_ALL = 7,         /* every bit a subscription may carry           */
  SDB_FLAG_EXPIRED_NOW = 8,  /* flags only: expired at the time of the query */
};

/* SdbStatus: the signed 32-bit result of every procedure. */
typedef int32_t SdbStatus;
enum : int32_t {
  SDB_OK = 0,                  /* success                                    */
  SDB_ACCESS_DENIED = 5,       /* ERROR_ACCESS_DENIED: the caller may not    */
  SDB_OUT_OF_MEMORY = 14,      /* ERROR_OUTOFMEMORY                          */
  SDB_NO_SESSION = -1,         /* unknown session handle                     */
  SDB_DATABASE_EXISTS = -2,    /* a database of that name exists             */
  SDB_NO_DATABASE = -3,        /* no database of that name                   */
  SDB_NOT_INITIALIZED = -4,    /* lock requested before SdbSetInitialized    */
  SDB_LOCKED = -5,             /* the database is locked                     */
  SDB_NOT_LOCKED = -6,         /* the database is not locked                 */
  SDB_LOCKED_BY_OTHER = -7,    /* the lock is held by another session        */
  SDB_ITEM_EXISTS = -18,       /* an item of that name exists                */
  SDB_NO_ITEM = -19,           /* no item of that name                       */
  SDB_BAD_TYPE = -26,          /* the type code is not below 256             */
  SDB_NO_PRINTER_DATA = -38,   /* printer data not obtained                  */
};

/* Output of SdbGetDatabaseInfo. */
typedef struct SdbDatabaseInfo {
  int32_t sessionCount; /* open sessions on the database, the caller's too */
  int32_t itemCount;    /* items in the database                           */
  SYSTEMTIME reserved;  /* always zero                                     */
} SdbDatabaseInfo;

/* Input of SdbSetItemInfo (type, expiryMs), output of SdbGetItemInfo. */
typedef struct SdbItemInfo {
  int32_t type;         /* StatusValueType                                 */
  int32_t flags;        /* subscription mask, plus 8 when expired now      */
  int32_t expiryMs;     /* expiry period in milliseconds                   */
  SYSTEMTIME lastWrite; /* local time of the last write; zero if never     */
} SdbItemInfo;

#ifdef __cplusplus
static_assert(sizeof(SdbDatabaseInfo) == 24 && offsetof(SdbDatabaseInfo, reserved) == 8, "SdbDatabaseInfo");
static_assert(sizeof(SdbItemInfo) == 28 && offsetof(SdbItemInfo, expiryMs) == 8 &&
                  offsetof(SdbItemInfo, lastWrite) == 12,
              "SdbItemInfo");
static_assert(alignof(SdbItemInfo) == 4 && alignof(SdbDatabaseInfo) == 4, "4-byte aligned records");
#endif

#endif /* SDB_TYPES_H */
