#pragma once
// Helpers of the file-layer tests: UTF-16 literals to bytes and back, the fields of stored errors, and a
// second process that holds or tries a record lock.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "core/common/error.h"
#include "core/common/text.h"

namespace filetest {

inline std::u16string U16(const std::string& text) { return Common::ToUtf16(text.c_str()); }
inline std::string U8(const char16_t* text) { return Common::ToUtf8(text); }
inline std::string TextOf(const Common::Error& error) { return Common::ToUtf8(error.GetText().c_str()); }
inline std::string FieldOf(const Common::Error& error, const char* name) {
  const char* value = error.GetAnsiField(name);
  return value ? value : "(none)";
}
inline std::string FunctionOf(const Common::Error& error) {
  return error.GetRecord() && error.GetRecord()->function ? error.GetRecord()->function : "(none)";
}
inline std::string FileOf(const Common::Error& error) {
  return error.GetRecord() && error.GetRecord()->file ? error.GetRecord()->file : "(none)";
}

// File-layer times (ms since 1970) and what the system must hold for them: the seconds round down, so the
// fraction is never negative, before 1970 too.
struct time_split {
  int64_t ms;
  int64_t seconds;
  long nanoseconds;
};
inline constexpr time_split kTimeSplits[] = {
    {1500, 1, 500000000},  {2250, 2, 250000000},     {0, 0, 0},
    {-1500, -2, 500000000}, {-1, -1, 999000000},     {-1000, -1, 0},
    {-999, -1, 1000000},   {-86400001, -86401, 999000000}, {1600000000250, 1600000000, 250000000},
};

// Writes `contents` to `path`, replacing it.
inline void WriteFile(const std::string& path, const std::string& contents) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  if (::write(fd, contents.data(), contents.size()) < 0) {}
  ::close(fd);
}

inline std::string ReadFile(const std::string& path) {
  std::string contents;
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return "(missing)";
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) contents.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return contents;
}

// A second process holding a classic POSIX record lock on a file until destroyed.
class LockHolder {
 public:
  LockHolder(const std::string& path, short type) {
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      int fd = ::open(path.c_str(), type == F_RDLCK ? O_RDONLY : O_RDWR);
      struct flock lock {};
      lock.l_type = type;
      lock.l_whence = SEEK_SET;
      char status = fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
      if (::write(ready[1], &status, 1) != 1) ::_exit(2);
      char ignored;
      while (::read(release[0], &ignored, 1) > 0) {}
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char status = 'n';
    if (::read(ready[0], &status, 1) == 1) held_ = status == 'y';
    ::close(ready[0]);
  }
  ~LockHolder() {
    if (release_ >= 0) ::close(release_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  bool held() const { return held_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool held_ = false;
};

// Whether another process could take a lock of `type` on the whole file right now.
inline bool OtherProcessCanLock(const std::string& path, short type) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int fd = ::open(path.c_str(), type == F_RDLCK ? O_RDONLY : O_RDWR);
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    ::_exit(fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace filetest
