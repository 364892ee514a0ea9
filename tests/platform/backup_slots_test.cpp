// The virtual-operation orders of the host's backup objects and the restore processors: the host is
// compiled against these tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "core/file/backup.h"
#include "platform/host/backup.h"

namespace {

// Itanium C++ ABI: a pointer to a virtual member holds 1 + the slot's byte offset.
template <class Member>
long SlotOf(Member member) {
  std::uintptr_t raw[2];
  static_assert(sizeof member == sizeof raw);
  std::memcpy(raw, &member, sizeof raw);
  return static_cast<long>((raw[0] - 1) / sizeof(void*));
}

TEST(BackupInterfaceSlots, HostObjects) {
  EXPECT_EQ(SlotOf(&BackupChunkSink::CreateChunk), 0);
  EXPECT_EQ(SlotOf(&RawDataAllocator::Allocate), 0);
  EXPECT_EQ(SlotOf(&BackupChunkWriter::IOCTL), 2);
  EXPECT_EQ(SlotOf(&BackupChunkWriter::Write), 3);
  EXPECT_EQ(SlotOf(&BackupCallback::ReportProgress), 2);
  EXPECT_EQ(SlotOf(&BackupCallback::IsCanceled), 3);
  EXPECT_EQ(SlotOf(&BackupCallback::AskOnError), 4);
  EXPECT_EQ(SlotOf(&RestoreChunkSource::NextChunk), 3);
}

TEST(BackupInterfaceSlots, RestoreProcessors) {
  using RestoreHelpers::RestoreChunkProcessor;
  EXPECT_EQ(SlotOf(&RestoreChunkProcessor::ProcessChunk), 2);
  EXPECT_EQ(SlotOf(&RestoreChunkProcessor::DoRestore), 3);
  EXPECT_EQ(SlotOf(&RestoreChunkProcessor::ProcessWinntStream), 4);
}

}  // namespace
