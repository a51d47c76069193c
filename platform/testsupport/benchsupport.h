/*
 * benchsupport.h - what benchmarks need of the host and may not include
 * themselves: a fresh machine root, a forked partner process, and the raw
 * baselines the layer's messages are measured against (a Unix-socket
 * round trip to an echoing process).
 */
#ifndef PL_TESTSUPPORT_BENCHSUPPORT_H
#define PL_TESTSUPPORT_BENCHSUPPORT_H

namespace pl::bench {

/* Points this process (and its children) at a new machine root, removed
 * when the process exits. */
void UseFreshRoot();
/* Runs fn in a forked child process (which exits with fn's answer);
 * answers its pid.  Call before the process starts threads. */
int ForkChild(int (*fn)());
/* Kills and reaps a child of ForkChild. */
void EndChild(int pid);

/* A socket pair to a forked process that echoes every byte back. */
class RawEcho {
 public:
  RawEcho();
  ~RawEcho();
  RawEcho(const RawEcho &) = delete;
  RawEcho &operator=(const RawEcho &) = delete;
  /* Writes 16 bytes and reads the 16 echoed bytes. */
  void RoundTrip();

 private:
  int fd_ = -1; /* our end of the pair  */
  int pid_ = 0; /* the echoing process  */
};

}  // namespace pl::bench

#endif /* PL_TESTSUPPORT_BENCHSUPPORT_H */
