/*
 * mmsystem.h - the multimedia calls (winmm): PlaySound and
 * mciSendCommand, which record what they are asked and play nothing.
 *
 * Each call is one line of the machine root's sound.log, fields separated
 * by tabs: "PlaySound", the sound (a file, an alias, or "(memory)",
 * "(resource N)", "(stop)"), the SND_ flags in hex and the answer; or
 * "mciSendCommand", the device, the command and its flags in hex and the
 * answer.  PlaySound answers TRUE for a stop, a resource, memory, an
 * alias, and a file that exists in the machine root; a missing file
 * answers FALSE (SND_NODEFAULT) or TRUE, the default sound standing in
 * for it.  mciSendCommand answers MCIERR_DEVICE_NOT_INSTALLED: no device
 * plays here.
 */
#ifndef PL_MMSYSTEM_H
#define PL_MMSYSTEM_H

#include "kernel32.h"

#define SND_SYNC 0x0000
#define SND_ASYNC 0x0001
#define SND_NODEFAULT 0x0002
#define SND_MEMORY 0x0004
#define SND_LOOP 0x0008
#define SND_NOSTOP 0x0010
#define SND_NOWAIT 0x00002000L
#define SND_PURGE 0x0040
#define SND_APPLICATION 0x0080
#define SND_ALIAS 0x00010000L
#define SND_FILENAME 0x00020000L
#define SND_RESOURCE 0x00040004L

PLAPI BOOL WINAPI PlaySoundW(LPCWSTR pszSound, HMODULE hmod, DWORD fdwSound);
PLAPI BOOL WINAPI PlaySoundA(LPCSTR pszSound, HMODULE hmod, DWORD fdwSound);
#define PlaySound PlaySoundW

typedef UINT MCIDEVICEID;
typedef DWORD MCIERROR;
#define MCIERR_BASE 256
#define MCIERR_DEVICE_NOT_INSTALLED (MCIERR_BASE + 50)
#define MCI_OPEN 0x0803
#define MCI_CLOSE 0x0804
#define MCI_PLAY 0x0806
#define MCI_STOP 0x0808
#define MCI_WAIT 0x00000002L
#define MCI_NOTIFY 0x00000001L
PLAPI MCIERROR WINAPI mciSendCommandW(MCIDEVICEID IDDevice, UINT uMsg, DWORD_PTR fdwCommand, DWORD_PTR dwParam);
#define mciSendCommand mciSendCommandW

#endif /* PL_MMSYSTEM_H */
