/*
 * core_jobs.h - the spooler core's jobs and their scheduling
 * (core_jobs.cpp): shadow files, the queue, and what goes next.
 */
#ifndef SPOOL_CORE_JOBS_H
#define SPOOL_CORE_JOBS_H

#include "core_state.h"

namespace spool {

/* A number in decimal. */
std::u16string Num(ULONGLONG v);
/* Writes a job's shadow file. */
void StoreShadow(const Job &j);
/* Queues again the jobs a previous run left; reads the job counter. */
void LoadJobs(State &s);
void LoadJobCounter(State &s);
/* Jobs queued for a printer; the job with an id, or nullptr; a job taken
 * out of the queue with its files.  Call with s.mu held. */
DWORD JobCount(State &s, const std::u16string &printer);
Job *FindJob(State &s, DWORD id);
void RemoveJob(State &s, DWORD id);
/* The next job to send on a port (a query); starts the senders of the
 * ports with a ready job.  Call with s.mu held. */
Job *NextJob(State &s, const std::u16string &port);
void Kick(State &s);

}  // namespace spool

#endif /* SPOOL_CORE_JOBS_H */
