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

bool held_privileges::Give(int descriptor, failure& failed, failure& undone) {
  failed = {};
  undone = {};
  if (WantsSetIdBits()) {
    if (fchmod(descriptor, mode_) != 0) {
      failed = {step::kMode, errno};
      return false;
    }
    setIdGiven_ = true;
    withoutSetId_ = mode_ & ~kSetIdBits;
  }
  if (hasCapability_) {
    if (fsetxattr(descriptor, kCapabilityName, capability_.data(), capability_.size(), 0) != 0) {
      failed = {step::kCapability, errno};
      TakeBack(descriptor, undone);
      errno = failed.error;
      return false;
    }
    capabilityGiven_ = true;
  }
  return true;
}

bool held_privileges::TakeBack(int descriptor, failure& failed) {
  // Each is tried whatever the other gave: as little as can be stays on.
  failed = {};
  if (setIdGiven_) {
    if (fchmod(descriptor, withoutSetId_) == 0) {
      setIdGiven_ = false;
    } else {
      failed = {step::kTakeBackMode, errno};
    }
  }
  if (capabilityGiven_) {
    if (fremovexattr(descriptor, kCapabilityName) == 0) {
      capabilityGiven_ = false;
    } else if (failed.at == step::kNone) {
      failed = {step::kTakeBackCapability, errno};
    }
  }
  if (failed.at != step::kNone) errno = failed.error;
  return failed.at == step::kNone;
}

bool held_privileges::DropCapability(int descriptor) {
  if (capabilityGiven_) {
    if (fremovexattr(descriptor, kCapabilityName) != 0) return false;
    capabilityGiven_ = false;
  }
  return true;
}

}  // namespace posix_restore
