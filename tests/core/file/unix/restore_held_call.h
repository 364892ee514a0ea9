#pragma once
// For tests that act on a restore's held calls (restore_supervisor.h): what any held call names, and the
// caller's answer buffers, read and written through the kernel (process_vm_readv, process_vm_writev) as a
// supervisor in another process would; and a bindfs mount of a test's own, whose backing directory another
// user can change behind the mount.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/file/unix/restore_supervisor.h"
#include "support/process.h"

namespace restoretest {

// Where the caller's descriptor `descriptor` leads (AT_FDCWD: its working directory), as /proc shows it.
inline std::string CallerDescriptorPath(const HeldCall& call, int64_t descriptor) {
  const std::string link = "/proc/" + std::to_string(call.caller) +
                           (static_cast<int>(descriptor) == AT_FDCWD ? "/cwd" : "/fd/" + std::to_string(descriptor));
  char text[PATH_MAX];
  const ssize_t length = readlink(link.c_str(), text, sizeof text);
  return length > 0 ? std::string(text, static_cast<size_t>(length)) : std::string();
}

// The path a *at call names by its arguments `directory` and `name`: an absolute name as it is, an empty one
// the descriptor's own path.
inline std::string CallerPath(const HeldCall& call, int directory, int name) {
  const std::string text = call.TextAt(call.args[name]);
  if (!text.empty() && text[0] == '/') return text;
  const std::string base = CallerDescriptorPath(call, static_cast<int64_t>(call.args[directory]));
  return text.empty() ? base : base + "/" + text;
}

// Reads `size` bytes of the caller's memory at `address` (an answer the kernel gave it).
inline bool ReadFromCaller(const HeldCall& call, uint64_t address, void* data, size_t size) {
  struct iovec local = {data, size};
  struct iovec remote = {reinterpret_cast<void*>(address), size};
  return process_vm_readv(call.caller, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

// Writes `size` bytes into the caller's memory at `address`: an answer the caller has not seen yet.
inline bool WriteToCaller(const HeldCall& call, uint64_t address, const void* data, size_t size) {
  struct iovec local = {const_cast<void*>(data), size};
  struct iovec remote = {reinterpret_cast<void*>(address), size};
  return process_vm_writev(call.caller, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

// A bindfs of `base`/source on `base`/mount with `options` while it lives. refusal() says why this machine
// cannot mount one (not root, no bindfs, no /dev/fuse), decided before anything is mounted; where it has all
// of those and the mount still fails, that is a test failure.
class BindfsMount {
 public:
  BindfsMount(const std::string& base, const std::string& options) : source_(base + "/source"), mount_(base + "/mount") {
    if (geteuid() != 0) {
      refusal_ = "needs root to mount a bindfs";
    } else if (test::RunCommand("command -v bindfs >/dev/null 2>&1 && echo yes").output != "yes\n") {
      refusal_ = "bindfs is not installed";
    } else if (struct stat fuse; stat("/dev/fuse", &fuse) != 0 || !S_ISCHR(fuse.st_mode)) {
      refusal_ = "there is no /dev/fuse";
    }
    if (!refusal_.empty()) return;
    if (mkdir(source_.c_str(), 0755) != 0 || mkdir(mount_.c_str(), 0755) != 0) {
      ADD_FAILURE() << "cannot make " << source_ << " and " << mount_;
      return;
    }
    const test::CommandResult made = test::RunCommand("bindfs " + options + " " + test::ShellQuote(source_) + " " +
                                                      test::ShellQuote(mount_) + " 2>&1");
    mounted_ = Mounted();
    if (!mounted_) ADD_FAILURE() << "bindfs " << options << " cannot mount here: " << made.output;
  }
  ~BindfsMount() {
    if (!mounted_) return;
    test::RunCommand("fusermount -u " + test::ShellQuote(mount_) + " 2>/dev/null || umount -l " +
                     test::ShellQuote(mount_));
    if (Mounted()) ADD_FAILURE() << "cannot take down the bindfs at " << mount_;
  }
  BindfsMount(const BindfsMount&) = delete;
  BindfsMount& operator=(const BindfsMount&) = delete;

  const std::string& refusal() const { return refusal_; }
  bool mounted() const { return mounted_; }
  const std::string& source() const { return source_; }
  const std::string& mount() const { return mount_; }
  // The backing path of `path` beneath the mount.
  std::string Backing(const std::string& path) const {
    return path.rfind(mount_, 0) == 0 ? source_ + path.substr(mount_.size()) : std::string();
  }

 private:
  bool Mounted() const {
    return test::RunCommand("grep -qs ' " + mount_ + " ' /proc/self/mountinfo && echo yes").output == "yes\n";
  }

  std::string source_;
  std::string mount_;
  std::string refusal_;
  bool mounted_ = false;
};

}  // namespace restoretest
