#pragma once
// The /proc/self/fd name of an open descriptor, for the calls that take a path but must reach the object a
// descriptor holds (the backup's open of a held entry, the restore's mode, times and links through an O_PATH
// descriptor).
#include <cstddef>
#include <cstring>

// Where the kernel names each open descriptor of the process: /proc/self/fd/N is a magic link that leads to
// the very object descriptor N holds, whatever stands under the entry's name by then.
constexpr char kDescriptorNames[] = "/proc/self/fd";
// That name, built in place: nothing is allocated, so a restore's last steps (taking privileges off a failed
// item in its destructor) can use it whatever memory is left.
class DescriptorName {
 public:
  explicit DescriptorName(int descriptor) {
    char digits[16];
    int count = 0;
    unsigned value = descriptor < 0 ? 0u : static_cast<unsigned>(descriptor);
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    size_t at = sizeof kDescriptorNames - 1;
    std::memcpy(text_, kDescriptorNames, at);
    text_[at++] = '/';
    while (count > 0) text_[at++] = digits[--count];
    text_[at] = 0;
  }
  const char* c_str() const { return text_; }

 private:
  char text_[sizeof kDescriptorNames + 16];
};
