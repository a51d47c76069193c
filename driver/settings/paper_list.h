/*
 * paper_list.h - the paper rows of a printer's paper item (item 8) as a
 * print dialog lists them: code, name and size of every paper option.
 */
#ifndef PDRV_PAPER_LIST_H
#define PDRV_PAPER_LIST_H

#include "driver_context.h"
#include "gdi/structs.h"

namespace pdrv {

/* One paper row. */
struct DddPaperRow {
  WORD code;       /* paper code, form position, 256 user size, 0 / 0xFFFF none */
  WCHAR name[64];  /* name, terminated when shorter                            */
  DWORD width;     /* 0.1 mm                                                   */
  DWORD length;    /* 0.1 mm                                                   */
};

/* ddd_BuildPaperList: the paper rows of item 8.  With `rows` null only
 * their number; else `rows` (zeroed by the caller, room for that number)
 * gets them in option order.  The user size (code 256) is left out
 * unless `all`, wherever it stands, and the count is always the number
 * of rows the fill writes.  A user-defined paper (262-266, 287-301) is
 * named by its slot in the settings blocks (devmode, printerData) and
 * located among the system forms; one that matches no form gets code
 * 0xFFFF and its slot's size.  Answers the number of rows; 0 on any
 * failure (an unreadable option, paper or slot, no system forms or no
 * resource file while filling). */
WORD ddd_BuildPaperList(HANDLE printer, const DEVMODEW *devmode, const BYTE *printerData, DriverContext *context,
                        DddPaperRow *rows, BOOL all);

}  // namespace pdrv

#endif /* PDRV_PAPER_LIST_H */
