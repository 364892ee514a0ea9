// Error chains: raising, copying, writing and reading their wire form; catalogue lookups.
#include <benchmark/benchmark.h>

#include <cerrno>
#include <memory>

#include "core/common/error.h"
#include "core/common/error_wire.h"
#include "core/common/message.h"
#include "core/common/messages.h"

namespace {

// Measures what an error costs over its life: being raised with a text, copied, given a further
// POSIX record, turned into bytes and rebuilt from them, with message lookup and formatting timed
// separately. Chain prepares the nested errors for the copy and wire loops before timing starts,
// so building them is not counted. The text records built here carry this one source location.
constexpr Common::SourceLocation kSite{0x5EED5EED5EED5EEDull, "bench/errors", "Bench", 1};

// depth text records over a POSIX record.
Common::Error Chain(int depth) {
  // The POSIX record goes in first, so it ends up innermost, and the last text record added
  // becomes the head. Chain(4) gives five records, with 0x40004 outermost and 0x40001 directly
  // above the POSIX one.
  Common::Error error;
  Common::AddPosixError(error, ENOENT);
  for (int i = 0; i < depth; ++i) {
    auto parts = Common::AllocateTextErrorRecord(Common::kUtf16TextErrorRecordType, 0x40001 + i,
                                                 u"Error occurred while reading the file.", kSite);
    // The chain so far must be detached into the new record's reason before error is overwritten
    // with the new head; in the other order the link to it would be lost.
    parts.record->header.reason = error.Detach();
    error = Common::Error::Adopt(&parts.record->header);
  }
  return error;
}

// The text is looked up once outside the loop, so only constructing and destroying the error is
// timed.
void BM_RaiseWithCatalogueText(benchmark::State& state) {
  const char16_t* text = Common::GetMessageText(Common::Msg::FILE_OPEN_ERROR);
  for (auto _ : state) benchmark::DoNotOptimize(Common::Error(0x40007, text, kSite));
}
BENCHMARK(BM_RaiseWithCatalogueText);

void BM_RaiseWithCopiedText(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Common::Error(0x40007, u"a text of no catalogue", kSite));
}
BENCHMARK(BM_RaiseWithCopiedText);

void BM_CopyChain(benchmark::State& state) {
  Common::Error chain = Chain(4);
  for (auto _ : state) {
    Common::Error copy = chain;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CopyChain);

void BM_AddPosixErrorToSharedHead(benchmark::State& state) {
  Common::Error shared(0x40007, u"open", kSite);
  for (auto _ : state) {
    // A fresh copy each time keeps the head shared with the outer error and stops records from
    // piling up across iterations.
    Common::Error copy = shared;
    Common::AddPosixError(copy, EACCES);
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_AddPosixErrorToSharedHead);

void BM_SerializeChain(benchmark::State& state) {
  Common::Error chain = Chain(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    uint32_t size = 0;
    // The returned array belongs to the caller; the smart pointer frees it within each iteration,
    // so that cost is timed too.
    std::unique_ptr<uint8_t[]> bytes(Common::SerializeError(chain, &size));
    benchmark::DoNotOptimize(bytes.get());
    state.SetBytesProcessed(state.bytes_processed() + size);
  }
}
BENCHMARK(BM_SerializeChain)->Arg(1)->Arg(8)->Arg(64);

void BM_DeserializeChain(benchmark::State& state) {
  uint32_t size = 0;
  std::unique_ptr<uint8_t[]> bytes(Common::SerializeError(Chain(static_cast<int>(state.range(0))), &size));
  for (auto _ : state) {
    // The rebuilt error is a temporary, so destroying it is part of the measured time.
    benchmark::DoNotOptimize(Common::DeserializeError(bytes.get(), size));
    state.SetBytesProcessed(state.bytes_processed() + size);
  }
}
BENCHMARK(BM_DeserializeChain)->Arg(1)->Arg(8)->Arg(64);

void BM_GetMessageText(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Common::GetMessageText(Common::Msg::FILE_OPEN_ERROR));
}
BENCHMARK(BM_GetMessageText);

void BM_FormatText(benchmark::State& state) {
  const std::u16string format = u"Cannot open {0} in {1}: {2}.";
  const std::vector<std::u16string> args = {u"file.txt", u"/home/user/documents", u"denied"};
  std::u16string out;
  for (auto _ : state) benchmark::DoNotOptimize(Common::FormatText(out, format, args));
}
BENCHMARK(BM_FormatText);

}  // namespace
