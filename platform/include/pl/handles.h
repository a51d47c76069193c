/*
 * pl/handles.h - the process's common handle table.
 *
 * Every kernel object (file, mapping, event, thread, ...) is a KObject held
 * by shared_ptr; a HANDLE is an index into one table of the process, so
 * CloseHandle works on all of them and a stale or foreign value is refused
 * with ERROR_INVALID_HANDLE.  Handle values are multiples of 4 starting at 4,
 * as on Windows; 0 and INVALID_HANDLE_VALUE are never handed out.
 */
#ifndef PL_HANDLES_H
#define PL_HANDLES_H

#include <memory>

#include "wintypes.h"

namespace pl {

/* The kinds of objects in the table. */
enum class ObjKind {
  File,         /* CreateFile                    */
  FileMapping,  /* CreateFileMapping             */
  FindFile,     /* FindFirstFile                 */
  Event,        /* CreateEvent                   */
  Mutex,        /* CreateMutex                   */
  Semaphore,    /* CreateSemaphore               */
  Thread,       /* CreateThread                  */
  Process,      /* CreateProcess                 */
  Pipe,         /* CreateNamedPipe, CreateFile on a pipe */
  Token,        /* OpenProcessToken              */
  Timer,        /* waitable timer                */
  Notification, /* change notification           */
  Other         /* anything a later library adds */
};

/* Base of every object the table holds. */
class PL_INTERNAL KObject {
 public:
  virtual ~KObject();
  virtual ObjKind Kind() const = 0;
  /* Called when a handle to the object is closed (before the last
   * reference is dropped); the default does nothing. */
  virtual void OnHandleClosed() {}
};

/* Enters obj in the table and answers its handle (NULL when the table is
 * full, with ERROR_NO_SYSTEM_RESOURCES as last error). */
PL_INTERNAL HANDLE NewHandle(std::shared_ptr<KObject> obj);
/* The object behind h, or nullptr (last error ERROR_INVALID_HANDLE). */
PL_INTERNAL std::shared_ptr<KObject> HandleObject(HANDLE h);
/* The object behind h if it is of kind k, else nullptr with
 * ERROR_INVALID_HANDLE. */
template <class T>
std::shared_ptr<T> HandleObjectAs(HANDLE h, ObjKind k) {
  std::shared_ptr<KObject> o = HandleObject(h);
  if (!o || o->Kind() != k) {
    return nullptr;
  }
  return std::static_pointer_cast<T>(o);
}
/* Removes h from the table; false if h is not in it. */
PL_INTERNAL bool CloseHandleEntry(HANDLE h);
/* Number of handles open now (tests look for leaks). */
PL_INTERNAL size_t OpenHandleCount();

}  // namespace pl

#endif /* PL_HANDLES_H */
