#include "core/file/unix/restore_privileges.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>

#include "core/file/backup.h"

namespace posix_restore {

namespace {
constexpr mode_t kSetIdBits = RestoreHelpers::kSetIdBits;
}  // namespace

bool held_privileges::WantsSetIdBits() const { return (mode_ & kSetIdBits) != 0; }

int held_privileges::Give(int descriptor, step& failed) {
  failed = step::kNone;
  if (WantsSetIdBits() && fchmod(descriptor, mode_) != 0) {
    failed = step::kMode;
    return -1;
  }
  if (hasCapability_) {
    if (fsetxattr(descriptor, kCapabilityName, capability_.data(), capability_.size(), 0) != 0) {
      failed = step::kCapability;
      const int error = errno;
      if (WantsSetIdBits()) fchmod(descriptor, mode_ & ~kSetIdBits);
      errno = error;
      return -1;
    }
    capabilityGiven_ = true;
  }
  return 0;
}

int held_privileges::TakeBack(int descriptor) {
  if (WantsSetIdBits() && fchmod(descriptor, mode_ & ~kSetIdBits) != 0) return -1;
  if (capabilityGiven_) {
    if (fremovexattr(descriptor, kCapabilityName) != 0) return -1;
    capabilityGiven_ = false;
  }
  return 0;
}

void held_privileges::DropCapability(int descriptor) {
  if (capabilityGiven_ && fremovexattr(descriptor, kCapabilityName) == 0) capabilityGiven_ = false;
}

}  // namespace posix_restore
