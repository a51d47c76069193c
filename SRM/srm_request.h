/*
 * srm_request.h - what the direct and asynchronous requests (and the
 * printer owner's dispatcher that runs handed-over ones) share: the verb
 * table, the preconditions read from the printer database, the request
 * text sent to the printer's language monitor, and the road through the
 * items ReadRequest, WriteRequest and RWResult when no monitor serves the
 * printer.
 *
 * Item events are pulsed: a waiter that is not waiting at the instant of
 * the pulse misses it.  So every wait for RWResult notes the item's last
 * write time (and value) before the request and, besides its event,
 * looks at them every 200 ms.
 */
#ifndef SRM_REQUEST_H
#define SRM_REQUEST_H

#include <string>

#include "srm_internal.h"

namespace srm {

/* Items the requests read and write. */
inline constexpr const char *kReadRequestItem = "ReadRequest";   /* item asked (LMFunction 0)  */
inline constexpr const char *kWriteRequestItem = "WriteRequest"; /* item sent (LMFunction 0)   */
inline constexpr const char *kRwResultItem = "RWResult";         /* the request's result       */
inline constexpr const char *kSpoolerStatusItem = "SpoolerStatus";
inline constexpr const char *kPortItemName = "Port";
inline constexpr const char *kLmFunctionItem = "LMFunction";
inline constexpr const char *kPrinterExtStatusItem = "PrinterExtStatus";
inline constexpr const char *kPrinterNameItemName = "PrinterName";
inline constexpr const char *kReqResultItem = "ReqResult";       /* results of async writes    */
inline constexpr const char *kRequestMsgItem = "RequestMsg";     /* a request for the owner    */
inline constexpr const char *kNotifyMsgItem = "NotifyMsg";       /* registrations for the owner */
/* The item that holds the scrambled panel password of a settings
 * exchange: emptied once its request has its result. */
inline constexpr const char *kSecretItem = "TunebayUstatusRead";

/* Bits of SpoolerStatus and PrinterExtStatus the requests test. */
inline constexpr DWORD kSpoolerPortReady = 0x4;  /* the port can take a request  */
inline constexpr DWORD kSpoolerBidi = 0x8;       /* bidirectional support on     */
inline constexpr DWORD kExtMonitorServes = 0x1;  /* the language monitor serves  */
/* Port kind of a printer that is another computer's queue. */
inline constexpr DWORD kPortKindRemote = 8;

/* Bound of the road through RWResult (no language monitor): a request
 * nobody answers gives up after it with -38. */
inline constexpr DWORD kRwResultTimeoutMs = 60000;
/* Slice of the waits for RWResult: its last write time is looked at
 * between slices. */
inline constexpr DWORD kRwResultSliceMs = 200;

/* What a request writes to its item before the printer is asked. */
enum class Written {
  kItemName,    /* a read: the item's name goes to ReadRequest          */
  kString,      /* the data as a string, up to its terminator            */
  kCountedText, /* {length, data} with trailing zero bytes dropped       */
  kDword,       /* the caller's 4-byte value                             */
  kWItem,       /* the data to the item named ITEM + "W"                 */
};
/* Where a request's result comes from. */
enum class ResultFrom {
  kServer,   /* the server's answer (also written to RWResult)           */
  kRwResult, /* RWResult as the language monitor wrote it                */
};

/* One row of the verb table. */
struct DirectVerb {
  const char *item;   /* the item; NULL for the read row and the W row */
  DWORD kind;         /* SRM_VERB_*                                    */
  const char *verb;   /* sent, followed by the printer name            */
  Written written;    /* what is written before the printer is asked   */
  ResultFrom from;    /* where the result comes from                   */
  bool bidi;          /* the request needs bidirectional support       */
};
/* The row of a write of item (the W row for any item not named). */
const DirectVerb &WriteVerb(const char *item);
/* The row of every direct read. */
const DirectVerb &ReadVerb();
/* The row of a verb kind (the W row for an unknown kind). */
const DirectVerb &VerbOfKind(DWORD kind);

/* ---- preconditions, each read from the printer database ----------------- */
/* LMFunction nonzero or PrinterExtStatus bit 0 (a failed read: not set). */
bool MonitorServes(const SrmManager *h);
/* The port kind of the Port item (0 when it cannot be read). */
DWORD PortKindOf(const SrmManager *h);
/* SpoolerStatus bit 2; with bit 3 set and bit 2 clear it is read again
 * after 20 ms, at most three reads in all.  A failed read: not ready. */
bool PortReady(const SrmManager *h);
/* SpoolerStatus bit 3 (a failed read: off). */
bool BidiOn(const SrmManager *h);
/* The preconditions of a request of row in their order: -50 without the
 * monitor, -48 for another computer's queue (and, with portReady, a port
 * that is not ready), -256 without the right (8 for reads, 0x10 for
 * writes of rows without 0x8000000); 0 when all hold. */
LONG CheckRequest(SrmManager *h, const ItemRow &row, bool write, bool portReady);

/* ---- the request ----------------------------------------------------- */
/* The request text: verb followed by the printer name. */
std::string RequestText(const char *verb, const char *printer);
/* Reads PrinterName into the handle and sends verb with it to the
 * printer's monitor through the server; the server's answer. */
LONG SendVerb(SrmManager *h, const char *verb);
/* Writes item as a string (up to its terminator or len, cut to the row's
 * size) in session; the server's result. */
LONG WriteString(ULONG_PTR session, const char *item, const BYTE *data, DWORD len, DWORD rowSize);
/* Writes {length, data} with trailing zero bytes dropped. */
LONG WriteCountedText(ULONG_PTR session, const char *item, const BYTE *data, DWORD len);
/* Writes a DWORD item / reads one (0 and the value, or the failure). */
LONG WriteDwordItem(ULONG_PTR session, const char *item, DWORD v);
LONG ReadDwordItem(ULONG_PTR session, const char *item, DWORD *v);
/* Empties the secret item once its request has its result. */
void ClearSecret(ULONG_PTR session);

/* A wait for the next write of RWResult on the road without a monitor:
 * Begin makes the item's "Updated" event, subscribes the item and notes
 * its last write time; Wait waits for the event in 200 ms slices and
 * looks at that time between them.  Unsubscribed and closed at the end. */
class RwResultWait {
 public:
  RwResultWait() = default;
  ~RwResultWait();
  RwResultWait(const RwResultWait &) = delete;
  RwResultWait &operator=(const RwResultWait &) = delete;
  /* 0, or the failure of the event or the subscription. */
  LONG Begin(ULONG_PTR session, const char *database);
  /* True when RWResult was written within timeoutMs; its value in
   * *result (the read's failure code when it cannot be read). */
  bool Wait(DWORD timeoutMs, LONG *result);

 private:
  ItemWatch watch_;       /* RWResult's "Updated" event, subscribed */
  ULONG_PTR session_ = 0; /* the session of the request             */
  SYSTEMTIME before_{};   /* its last write before the request      */
  DWORD beforeValue_ = 0; /* its value then                         */
};

}  // namespace srm

#endif /* SRM_REQUEST_H */
