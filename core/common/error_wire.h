#pragma once
// The wire form of an error chain: how a Common::Error crosses to a peer (inside XML packets, base64) and
// inside Por blobs. Byte 0x01, then per record, head first: code (u32), line tag (u64), text as UTF-8 and
// a 0 byte, the named fields (name, 0, type byte "A"/"W"/"N", value), the location fields "$file",
// "$func", "$line", and a 0 byte. Integers are little-endian and unaligned.
#include <cstddef>
#include <cstdint>

#include "core/common/error.h"

namespace Common {

// A growable byte buffer the writers append to.
class Buffer {
 public:
  virtual ~Buffer() = default;
  // Appends n bytes from `data`, or n zero bytes when `data` is null. Throws std::bad_alloc.
  virtual void Append(const void* data, size_t n) = 0;
  virtual const uint8_t* Data() const = 0;
  virtual size_t Size() const = 0;
};

class DynamicBuffer final : public Buffer {
 public:
  DynamicBuffer() = default;
  ~DynamicBuffer() override { delete[] data_; }
  DynamicBuffer(const DynamicBuffer&) = delete;
  DynamicBuffer& operator=(const DynamicBuffer&) = delete;

  void Append(const void* data, size_t n) override;
  const uint8_t* Data() const override { return data_; }
  uint8_t* MutableData() { return data_; }
  size_t Size() const override { return size_; }
  // Hands the block (an array) to the caller; the buffer is empty afterwards.
  uint8_t* Release();

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Writes the chain; the block is an array the caller frees with delete[]. The empty error gives 01.
uint8_t* SerializeError(const Error& error, uint32_t* outSize);

// Reads a chain. Never throws for bad input: gives the records that could be read completely (all of the
// field type), possibly none. Throws only std::bad_alloc.
Error DeserializeError(const uint8_t* data, uint32_t size);

// The process-wide copy of a location string, kept until unload, so records read from a peer can point
// at it. Peers choose these strings, so the set is bounded: a string longer than kMaxInternedLocationLength,
// or a new one once the set holds kMaxInternedLocations strings or kMaxInternedLocationBytes bytes, is not
// taken and gives null, and the record keeps a copy of its own. Null gives null.
inline constexpr size_t kMaxInternedLocations = 4096;
inline constexpr size_t kMaxInternedLocationBytes = 256 * 1024;
inline constexpr size_t kMaxInternedLocationLength = 1024;
const char* InternLocationString(const char* s);

}  // namespace Common
