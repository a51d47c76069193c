/*
 * classify.h - the discovery wizard's classifiers of the running Windows
 * into an OsVersionCode.
 *
 *   A  ClassifyWindows     the wizard, the list manager and the pages
 *   B  ClassifyWindowsNew  WaitDiscoveryDlg (6.1 and 6.2 apart)
 *   B' ClassifyWindows61   B's 6.1 step alone (the network path browser)
 *   C  ClassifyWindowsPnp  the Plug and Play re-enumeration (WOW64 apart)
 *
 * Codes: 0 unknown; 1-3 Windows 95, 98, Me; 11 NT 3.51; 12 NT 4;
 * 13/14 2000 workstation/server; 15/16 5.1 (and 5.2 workstation in A)
 * personal/other; 17 Server 2003; 18/19 any 6.x workstation/server (A);
 * 20/21 6.1 and 22/23 6.2 workstation/server (B); 101-103 5.2 under WOW64
 * personal/workstation/server, 107-112 6.0-6.2 workstation/server (C);
 * 255 a 5.x minor other than 0-2 (A).
 */
#ifndef SETUP_DISCOVERY_CLASSIFY_H
#define SETUP_DISCOVERY_CLASSIFY_H

int ClassifyWindows();
int ClassifyWindowsNew();
int ClassifyWindows61();
int ClassifyWindowsPnp();

#endif /* SETUP_DISCOVERY_CLASSIFY_H */
