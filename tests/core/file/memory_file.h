#pragma once
// A random-access input file over bytes in memory, for tests and fuzz targets of readers that take an
// ri_file. It can be told to fail: a read that touches the byte at `failAt` stores an error instead.
#include <algorithm>
#include <cstring>
#include <string>

#include "core/include/file/file.h"

namespace test {

class MemoryFile : public ri_file {
 public:
  static constexpr uint32_t kInjectedCode = 0x40005;

  explicit MemoryFile(std::string data) : data_(std::move(data)) {}

  uint64_t Read(void* buffer, uint64_t size, uint64_t* transferred) override {
    uint64_t count = 0;
    if (!HasError() && position_ < data_.size()) {
      count = std::min<uint64_t>(size, data_.size() - position_);
      if (failAt_ >= position_ && failAt_ < position_ + count) {
        SetError(Common::Error(kInjectedCode, u"injected read failure", {1, "tests/memory_file", "Read", 1}));
        count = 0;
      } else {
        memcpy(buffer, data_.data() + position_, count);
        position_ += count;
      }
    }
    if (transferred) *transferred = count;
    ++reads_;
    return count;
  }
  int64_t Seek(int64_t position) override { return position_ = static_cast<uint64_t>(std::max<int64_t>(position, 0)); }
  int64_t SeekRelative(int64_t delta) override { return Seek(static_cast<int64_t>(position_) + delta); }
  int64_t SeekEnd(int64_t offset) override { return Seek(static_cast<int64_t>(data_.size()) + offset); }

  using i_file::Read;
  void FailAt(uint64_t offset) { failAt_ = offset; }
  uint64_t reads() const { return reads_; }

 private:
  std::string data_;
  uint64_t position_ = 0;
  uint64_t failAt_ = ~0ull;
  uint64_t reads_ = 0;
};

}  // namespace test
