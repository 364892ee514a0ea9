#pragma once
// The host's side of a backup and a restore, in memory: a sink that records every chunk, a source that
// hands them back, and a callback that records progress and answers the restore's question. Header-only so
// that fuzz targets and benchmarks use the same objects as the tests.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/common/error.h"
#include "platform/host/backup.h"

namespace test {

struct Chunk {
  int32_t kind = 0;
  std::string content;
  std::vector<uint64_t> writes;  // the size of each Write
};

class MemoryChunkWriter : public BackupChunkWriter {
 public:
  MemoryChunkWriter(std::vector<Chunk>& chunks, size_t index, int failAfterWrites)
      : chunks_(chunks), index_(index), failAfterWrites_(failAfterWrites) {}

  std::unique_ptr<raw_data> Allocate(uint64_t size) override {
    return std::make_unique<raw_data>(new uint8_t[size], size);
  }
  void Write(std::unique_ptr<raw_data>& buffer) override {
    if (failAfterWrites_ == 0) {
      SetError(Common::Error(0x40003, u"sink write failed", {1, "tests/host/backup_host", "Write", 1}));
      return;
    }
    --failAfterWrites_;
    Chunk& chunk = chunks_[index_];
    chunk.content.append(reinterpret_cast<const char*>(buffer->Content()), buffer->size);
    chunk.writes.push_back(buffer->size);
    // Taking the buffer is allowed; do it every other time so both paths of the caller run.
    if (chunk.writes.size() % 2) buffer.reset();
  }

 private:
  std::vector<Chunk>& chunks_;
  size_t index_;
  int failAfterWrites_;
};

class MemoryChunkSink : public BackupChunkSink {
 public:
  BackupChunkWriter* CreateChunk(int32_t kind) override {
    if (kind == refuseKind) {
      SetError(Common::Error(0x40007, u"sink refused the chunk", {1, "tests/host/backup_host", "CreateChunk", 1}));
      return nullptr;
    }
    chunks.push_back({kind, {}, {}});
    return new MemoryChunkWriter(chunks, chunks.size() - 1, kind == failWritesOfKind ? 0 : -1);
  }

  const Chunk* Find(int32_t kind) const {
    for (const Chunk& chunk : chunks) {
      if (chunk.kind == kind) return &chunk;
    }
    return nullptr;
  }
  std::vector<int32_t> Kinds() const {
    std::vector<int32_t> kinds;
    for (const Chunk& chunk : chunks) kinds.push_back(chunk.kind);
    return kinds;
  }

  std::vector<Chunk> chunks;
  int32_t refuseKind = -1;
  int32_t failWritesOfKind = -1;
};

// A reader over one chunk's content.
class MemoryChunkReader : public i_file {
 public:
  explicit MemoryChunkReader(std::string content) : content_(std::move(content)) {}
  uint64_t Read(void* buffer, uint64_t size, uint64_t* transferred) override {
    uint64_t count = 0;
    if (!HasError()) {
      count = std::min<uint64_t>(size, content_.size() - position_);
      if (count) std::memcpy(buffer, content_.data() + position_, count);
      position_ += count;
    }
    if (transferred) *transferred = count;
    return count;
  }
  using i_file::Read;

 private:
  std::string content_;
  size_t position_ = 0;
};

class MemoryChunkSource : public RestoreChunkSource {
 public:
  MemoryChunkSource() = default;
  explicit MemoryChunkSource(std::vector<Chunk> chunks) : chunks(std::move(chunks)) {}
  i_file* NextChunk(uint8_t* kind) override {
    if (next_ >= chunks.size()) return nullptr;
    const Chunk& chunk = chunks[next_++];
    *kind = static_cast<uint8_t>(chunk.kind);
    return new MemoryChunkReader(chunk.content);
  }
  void Add(int32_t kind, std::string content) { chunks.push_back({kind, std::move(content), {}}); }

  std::vector<Chunk> chunks;

 private:
  size_t next_ = 0;
};

class RecordingCallback : public BackupCallback {
 public:
  void ReportProgress(uint64_t bytes) override { progress.push_back(bytes); }
  bool IsCanceled() override { return cancelAfterChecks >= 0 && checks++ >= cancelAfterChecks; }
  uint32_t AskOnError(const Common::Error& error, const char16_t* path) override {
    questions.push_back({error, path ? path : u""});
    return answer;
  }

  std::vector<uint64_t> progress;
  std::vector<std::pair<Common::Error, std::u16string>> questions;
  int cancelAfterChecks = -1;  // -1: never
  int checks = 0;
  uint32_t answer = 2;
};

}  // namespace test
