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
// either step fails, what was given is taken off again, and the file ends with neither. Only where taking
// off fails as well does the file keep one: Give and TakeBack then say which step failed, and the caller
// must not let such a file take a name it has not got yet (posix_backup.cpp discards it; one that already
// stands under its name keeps the name, and both failures are reported).
//
// The value knows what it gave, from a successful step until that privilege is known to be off again, and
// takes off only that. Every operation acts through the descriptor it is handed, which must be the file's.
class held_privileges {
 public:
  // A step that gives or takes off a privilege.
  enum class step { kNone, kMode, kCapability, kTakeBackMode, kTakeBackCapability };
  // A step that failed, and its errno.
  struct failure {
    step at = step::kNone;
    int error = 0;
  };

  void HoldCapability(const std::string& value) {
    capability_ = value;
    hasCapability_ = true;
  }
  // The whole mode the finish gives, when it has set-id bits; the mode without them is applied at once.
  void HoldMode(mode_t mode) { mode_ = mode; }
  // Never to be given (again): the file system cannot be trusted with them, or a step failed. What was given
  // and is still on stays known, for TakeBack.
  void Forget() {
    mode_ = 0;
    hasCapability_ = false;
  }
  bool Wanted() const { return WantsSetIdBits() || hasCapability_; }
  bool WantsCapability() const { return hasCapability_; }
  bool WantsSetIdBits() const;

  // Gives both through `descriptor`: true, or false with `failed` the step that failed. What was given is
  // then taken off again; where that fails too, `undone` is the step that failed (else kNone), and the file
  // keeps what it names.
  bool Give(int descriptor, failure& failed, failure& undone);
  // Takes off what was given, each whatever the other gave: after a failed step, or from a file about to get
  // a name someone else may reach, keeping both to give once it stands under its name alone. True, or false
  // with `failed` the first that failed, whose privilege stays on.
  bool TakeBack(int descriptor, failure& failed);
  // Takes the capability off for good where it was given (the set-id bits go with the mode: the caller's,
  // who tells SetIdBitsOff); true where none is on any more, else false with errno. Allocates nothing.
  bool DropCapability(int descriptor);
  // The caller took the set-id bits off through the file's mode.
  void SetIdBitsOff() { setIdGiven_ = false; }

 private:
  mode_t mode_ = 0;  // the whole mode, when it has set-id bits
  mode_t withoutSetId_ = 0;  // the mode given, without them: what taking them off sets
  bool hasCapability_ = false;
  bool setIdGiven_ = false;
  bool capabilityGiven_ = false;
  std::string capability_;
};

}  // namespace posix_restore
