#pragma once
/* Stand-in for the platform's Linux extension library (liblx_supp): open, close and byte-range-lock a file.
 * The file layer relies only on these call-site contracts. */
#include <fcntl.h>

#ifdef __cplusplus
extern "C" {
#endif

/* open(2) of a NUL-terminated locale-encoded path: a descriptor, or -1 with errno set. */
int LinuxExOpen(const char* path, int flags, int mode);

/* Closes a descriptor obtained from LinuxExOpen; callers ignore the result. */
int LinuxExClose(int descriptor);

/* A POSIX record lock: command F_SETLK or F_SETLKW, `lock` a struct flock with l_pid 0. The lock belongs to
 * the open file description, not to the process: two opens of one file in the same process contend like
 * two processes do, and closing one descriptor leaves the locks of another in place. 0 on success, else -1
 * with errno set (EAGAIN or EACCES when someone else holds a conflicting lock). */
int LinuxExRangeLock(int descriptor, int command, struct flock* lock);

#ifdef __cplusplus
}
#endif
