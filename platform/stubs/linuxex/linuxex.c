#define _GNU_SOURCE
#include "linuxex.h"

#include <errno.h>
#include <unistd.h>

#define LX_EXPORT __attribute__((visibility("default")))

LX_EXPORT int LinuxExOpen(const char* path, int flags, int mode) {
  return open(path, flags, (mode_t)mode);
}

LX_EXPORT int LinuxExClose(int descriptor) {
  return close(descriptor);
}

/* Classic record locks are held per process and every close of any descriptor of the file drops them all,
 * so a file opened twice in one process neither sees the other's lock nor keeps its own once the other is
 * closed. Open-file-description locks have the same conflict rules between processes without either
 * fault. */
LX_EXPORT int LinuxExRangeLock(int descriptor, int command, struct flock* lock) {
  int ofdCommand;
  if (command == F_SETLK) {
    ofdCommand = F_OFD_SETLK;
  } else if (command == F_SETLKW) {
    ofdCommand = F_OFD_SETLKW;
  } else {
    errno = EINVAL;
    return -1;
  }
  return fcntl(descriptor, ofdCommand, lock);
}
