/*
 * core_ports.h - the spooler core's ports and monitors (core_ports.cpp):
 * the monitors started, the ports they report, their configuration
 * handles, the ports' status and the monitors a printer's path needs.
 */
#ifndef SPOOL_CORE_PORTS_H
#define SPOOL_CORE_PORTS_H

#include "core_state.h"
#include "port_path.h"

namespace spool {

/* PORT_STATUS_* (1..12) to the PRINTER_STATUS_* bit a printer shows. */
inline constexpr DWORD kPortStatusMap[] = {
    0,                                /* 0: clear               */
    PRINTER_STATUS_OFFLINE,           /* PORT_STATUS_OFFLINE    */
    PRINTER_STATUS_PAPER_JAM,         /* PAPER_JAM              */
    PRINTER_STATUS_PAPER_OUT,         /* PAPER_OUT              */
    PRINTER_STATUS_OUTPUT_BIN_FULL,   /* OUTPUT_BIN_FULL        */
    PRINTER_STATUS_PAPER_PROBLEM,     /* PAPER_PROBLEM          */
    PRINTER_STATUS_NO_TONER,          /* NO_TONER               */
    PRINTER_STATUS_DOOR_OPEN,         /* DOOR_OPEN              */
    PRINTER_STATUS_USER_INTERVENTION, /* USER_INTERVENTION      */
    PRINTER_STATUS_OUT_OF_MEMORY,     /* OUT_OF_MEMORY          */
    PRINTER_STATUS_TONER_LOW,         /* TONER_LOW              */
    PRINTER_STATUS_WARMING_UP,        /* WARMING_UP             */
    PRINTER_STATUS_POWER_SAVE,        /* POWER_SAVE             */
};

/* Registers the built-in monitors at first start, starts every monitor
 * and lists the ports. */
void LoadMonitorsAndPorts(State &s);
/* True when the port is listed.  Call with s.mu held. */
bool PortKnown(State &s, const std::u16string &name);
/* OpenPrinter of ",XcvMonitor name" or ",XcvPort port" (l held; unlocked
 * for the monitor's call). */
DWORD OpenXcv(State &s, const std::u16string &local, bool admin, std::shared_ptr<Handle> h, HandleRef *out, Locked &l);
/* The monitors a printer's path goes through.  Call with s.mu held. */
PathMonitors MonitorsOf(State &s, const PrinterRecord &p);

}  // namespace spool

#endif /* SPOOL_CORE_PORTS_H */
