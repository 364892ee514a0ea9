#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "core/common/assert.h"
#include "core/common/guid.h"
#include "core/common/random_internal.h"

namespace {

constexpr const char* kRandomDevice = "/dev/urandom";
constexpr int kNotOpen = -1;

// Process-wide: opened on the first call, closed at unload. A failed open is not retried.
struct RandomDevice {
  const char* path = kRandomDevice;
  std::atomic<int> descriptor{kNotOpen};
  std::atomic<bool> openAttempted{false};

  void Close() {
    int fd = descriptor.exchange(kNotOpen);
    if (fd != kNotOpen) CheckedClose(fd);
  }
  ~RandomDevice() { Close(); }
};
RandomDevice device;

int OpenDevice() {
  if (device.openAttempted.load()) return device.descriptor.load();
  int fd = ::open(device.path, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    // Two threads racing on the first call: one descriptor is kept, the other closed.
    int expected = kNotOpen;
    if (!device.descriptor.compare_exchange_strong(expected, fd)) {
      CheckedClose(fd);
      fd = expected;
    }
  }
  device.openAttempted.store(true);
  return device.descriptor.load();
}

// Without a working device: rand(), seeded with the time once per process. Not thread-safe, and only ever
// used after the device failed.
void FillFromRand(unsigned char* bytes, size_t size) {
  static const bool seeded = (std::srand(static_cast<unsigned>(std::time(nullptr))), true);
  (void)seeded;
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(std::rand() & 0xFF);
}

}  // namespace

namespace Common {

bool FillRandom(void* buffer, uint32_t size) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  int fd = OpenDevice();
  if (fd == kNotOpen) {
    SafeAssert("!\"Can't open random device\"", "random", 201);
    FillFromRand(bytes, size);
    return true;
  }
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd, bytes + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      SafeAssert("!\"Can't read from random device\"", "random", 191);
      FillFromRand(bytes + done, size - done);
      break;
    }
  }
  return true;
}

namespace Detail {

void ResetRandomDeviceForTest(const char* path) {
  device.Close();
  device.path = path ? path : kRandomDevice;
  device.openAttempted.store(false);
}

}  // namespace Detail

}  // namespace Common
