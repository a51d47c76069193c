/*
 * devtree.h - the device information sets of setupapi.dll, shared by the
 * read side of the tree (setupapi.cpp) and the device installer
 * (devinstall.cpp): a set is a snapshot of the tree's nodes, each with
 * the install state the installer gives it while it installs the node.
 */
#ifndef PL_SETUPAPI_DEVTREE_H
#define PL_SETUPAPI_DEVTREE_H

#include <string>
#include <vector>

#include "setupapi.h"

namespace devtree {

/* The driver the installer selected for a node. */
struct DriverChoice {
  bool selected = false;      /* a driver was selected                       */
  std::u16string description; /* the model's name                            */
  std::u16string mfg;         /* the manufacturer ([Manufacturer]'s key)     */
  std::u16string provider;    /* [Version] Provider                          */
  std::u16string infPath;     /* the INF's full path (C:\Windows\INF\oemN.inf) */
  std::u16string section;     /* the model's install section                 */
  std::u16string hardwareId;  /* the model's hardware id                     */
  FILETIME date{};            /* [Version] DriverVer's date                  */
  ULONGLONG version = 0;      /* its version, 16 bits a part                 */
  FILETIME infDate{};         /* the INF file's last write                   */
};

/* One node of the tree. */
struct Node {
  std::u16string instanceId;    /* "USB\VID_0000&PID_0000\USB001"            */
  GUID classGuid{};             /* its setup class                          */
  std::u16string deviceDesc;    /* SPDRP_DEVICEDESC ("" when it has none)   */
  std::u16string className;     /* SPDRP_CLASS                              */
  std::u16string classGuidText; /* SPDRP_CLASSGUID                          */
  std::u16string service;       /* SPDRP_SERVICE                            */
  std::u16string location;      /* SPDRP_LOCATION_INFORMATION               */
  bool hasDesc = false, hasClass = false, hasService = false, hasLocation = false; /* which it has */
  bool present = true;          /* attached now                             */
  bool usbPrint = false;        /* has a usbprint interface                 */
  std::u16string interfacePath; /* that interface's device path             */
  std::u16string socket;        /* the row's DevicePath (a run-folder file) */
  std::u16string rowKey;        /* the row's key under HKLM                 */
  SP_DEVINSTALL_PARAMS_W params{}; /* its install parameters (cbSize unset) */
  DriverChoice driver;          /* the selected driver                      */
};

/* A device information set. */
struct DevInfoSet {
  std::vector<Node> nodes; /* the snapshot, filtered */
};

/* The live set h names, or nullptr with ERROR_INVALID_HANDLE. */
PL_INTERNAL DevInfoSet *SetOf(HDEVINFO h);

/* The node a SP_DEVINFO_DATA of set s names, or nullptr with the error
 * (ERROR_INVALID_USER_BUFFER for a wrong cbSize, ERROR_INVALID_PARAMETER
 * for a node not of the set). */
PL_INTERNAL Node *NodeOf(DevInfoSet *s, PSP_DEVINFO_DATA d);

}  // namespace devtree

#endif /* PL_SETUPAPI_DEVTREE_H */
