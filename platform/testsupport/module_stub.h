/*
 * module_stub.h - what tests write as a driver's module when they install
 * a driver without loading it: the header of a module of the layer (an
 * ELF shared object) of a width, which the spooler's AddPrinterDriver
 * takes as the driver and configuration files of an environment of that
 * width (it refuses any other file).  Nothing can load it.
 */
#ifndef PL_TESTSUPPORT_MODULE_STUB_H
#define PL_TESTSUPPORT_MODULE_STUB_H

#include <string>

namespace pl::test {

/* The header of a shared object of bits (32 or 64; default: this
 * process's width, the native environment's for a spooler run here). */
inline std::string ModuleStub(unsigned bits = 8 * sizeof(void *)) {
  /* Header sizes, and the fields set: class, data (little-endian),
   * version, type ET_DYN, machine (x86-64 or i386), version again. */
  std::string h(bits == 64 ? 64 : 52, '\0');
  h[0] = '\x7f';
  h[1] = 'E';
  h[2] = 'L';
  h[3] = 'F';
  h[4] = bits == 64 ? 2 : 1;
  h[5] = 1;
  h[6] = 1;
  h[16] = 3;
  h[18] = bits == 64 ? 62 : 3;
  h[20] = 1;
  return h;
}

}  // namespace pl::test

#endif /* PL_TESTSUPPORT_MODULE_STUB_H */
