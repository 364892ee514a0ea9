#pragma once
// Change notification of POSIX directories: one polling thread per process looks at every watched
// directory's modification time in turn and tells the directory's sink once when it changes.
#include <cstdint>

#include "core/file/unix/posixsp.h"

// EnableNotification of `directory`, whose watch record is `watch`: a sink starts (or re-targets) the watch,
// and the polling thread where there is none (a forked child has none); null ends it. The directory's stored
// error is the outcome. A sink the watch lets go is released once the library's lock is let go.
void PosixEnableNotification(posix_dir& directory, posix_watch*& watch, notification_sink* sink);
// Re-arms a watch after a report, starting the polling thread where there is none.
void PosixResumeNotification(posix_watch* watch);

// The wait between two looks with `count` watched directories: 1000 / count ms, at least 100 ms.
uint32_t NotificationIntervalMs(uint32_t count);

// The control requests of a POSIX directory ("STME", "BKUP", "RSTR", "GSYP", "GFST").
void PosixDirectoryRequest(posix_dir& directory, void* request);
