#pragma once
// The privileges a restored regular file gets besides its mode, held as one value by the POSIX restore
// (posix_backup.cpp).
#include <sys/types.h>

#include <string>

namespace posix_restore {

constexpr char kCapabilityName[] = "security.capability";

// A regular file's set-user-id and set-group-id bits and its file capability (chunk 7's
// "security.capability"). They are given all or nothing through the file's descriptor: the set-id bits with
// the whole mode, then the capability, which an owner or mode change would clear and so comes last. Where
// either step fails the file ends with neither.
class held_privileges {
 public:
  // Which step of Give failed.
  enum class step { kNone, kMode, kCapability };

  void HoldCapability(const std::string& value) {
    capability_ = value;
    hasCapability_ = true;
  }
  // The whole mode the finish gives, when it has set-id bits; the mode without them is applied at once.
  void HoldMode(mode_t mode) { mode_ = mode; }
  // Never to be given: the file system cannot be trusted with them, or a step before them failed.
  void Forget() {
    mode_ = 0;
    hasCapability_ = false;
  }
  bool Wanted() const { return WantsSetIdBits() || hasCapability_; }
  bool WantsCapability() const { return hasCapability_; }
  bool WantsSetIdBits() const;

  // Gives both through `descriptor`: 0, or -1 with the errno of the step that failed (`failed` says which),
  // both then taken off again.
  int Give(int descriptor, step& failed);
  // Takes both off a file about to get a name someone else may reach, keeping them to give once it stands
  // under its name alone: 0, or -1 and errno.
  int TakeBack(int descriptor);
  // Takes the capability off for good where it was given (the set-id bits go with the mode: the caller's);
  // allocates nothing.
  void DropCapability(int descriptor);

 private:
  mode_t mode_ = 0;  // the whole mode, when it has set-id bits
  bool hasCapability_ = false;
  bool capabilityGiven_ = false;
  std::string capability_;
};

}  // namespace posix_restore
