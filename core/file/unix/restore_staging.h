#pragma once
// The staging directory of a POSIX restore: a private directory beneath the target where items are built
// and checked before they take their names (RestoreHelpers in core/file/backup.h says what it guarantees).
#include <cstdint>
#include <string>

#include "core/file/unix/restore_target.h"

namespace posix_restore {

// Made, probed, marked and removed beneath one restore_target, which must outlive it; it owns its
// descriptor. What it learns of the file system (whether mkdir keeps the mark, whether the mark holds at
// all) is learnt once, for the restore it belongs to.
class staging_directory {
 public:
  explicit staging_directory(restore_target& target) : target_(target) {}
  // Closes the descriptor; the directory itself goes with Remove.
  ~staging_directory();
  staging_directory(const staging_directory&) = delete;
  staging_directory& operator=(const staging_directory&) = delete;

  // Where Open failed: the function and line its error names (function null: no failure), errno kept.
  struct failure {
    const char* function = nullptr;
    uint32_t line = 0;
  };
  // Makes and holds the staging directory, once. `available` is false where the file system cannot hold the
  // mark (or the test seam says so): the directory made is removed again, and a file is built beside the
  // item instead. Only a mark set through the held descriptor that does not read back through it tells
  // that; a read-back showing another owner or object, or a candidate without the mark where mkdir keeps
  // it, is someone's directory in its place: it goes, while its name holds it, and another is made, up to
  // a bound (then ESTALE).
  failure Open(bool& available);
  // Removes the directory while its name still holds it. True when it is gone, or was moved away by someone
  // else (it is then left, empty, where they put it); false with errno when it cannot be removed.
  bool Remove();

  // The descriptor (open to read), -1 while there is none; its name beneath the target.
  int Descriptor() const { return held_.descriptor; }
  const std::string& Name() const { return raw_; }
  // This file system's mkdir dropped the mark: until its descriptor marked it, the directory stood as an
  // empty unmarked one of the restoring user, which someone else may have reached.
  bool UnmarkedForAMoment() const { return mkdirKeepsMark_ == verdict::kNo; }

 private:
  // Whether this file system's mkdir keeps the sticky bit, learnt from a probe directory made inside
  // `candidate` (held, of the new-entry owner, granting group and others no write: nobody else can make,
  // rename or remove anything in it). kUnknown with errno where the probe fails, or cannot be removed.
  verdict MkdirKeepsMark(int candidate);

  restore_target& target_;
  held_entry held_;
  std::string raw_;
  verdict mkdirKeepsMark_ = verdict::kUnknown;
  bool markUnavailable_ = false;  // a mark set through the descriptor did not read back
};

}  // namespace posix_restore
