// Units shaped by a peer to be costly: their entries out of order, repeated names, nested look-alikes and a
// long error chain. Each runs at n and at 4n and prints the cost per item at 4n over that at n
// (`per_item_4n_vs_n`, bench/side_by_side.h): 1 is linear, 4 quadratic. The blobs are written out byte by
// byte, as a peer would send them.
//
//   descending_properties  a composite with n properties named by 8 digits, the largest first: read
//   descending_traits      nil with n traits "t", int32 values n-1 down to 0: read
//   nested_trait_twins     nil with two traits "n" whose nil values carry k traits "m" = 0..k-1, the
//                          second one also "z": read, copy, IsEqual (n = k)
//   error_chain_print      an error unit whose chain has n records (from the error wire form, which
//                          bounds no chain), printed multi-line: bytes of text and time
//   error_traits_<lookup>/<family>
//                          nil with n traits "t", each an error of code 5 that only the error order
//                          beyond the head code tells apart (family 0: the head's number field "code"
//                          holds i; 1: a reason's code; 2: a reason's number field; 3: a UTF-16 field;
//                          4: an 8-bit field), against a copy: AreTraitsIncluded (included), IsEqual,
//                          which runs AreTraitsEqual (equal), Compare (compare); and an array of n such
//                          errors matched by a pattern whose "HasIntersection" operand holds n others, the
//                          last element of the array being the first of the operand (intersection). Also
//                          the most bytes held at once during one lookup, per item (`peak_bytes_per_item`),
//                          counted by this program's operator new
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "bench/side_by_side.h"
#include "core/common/error_wire.h"
#include "enterprise/common/por/blob.h"
#include "enterprise/common/por/unit_compare.h"
#include "enterprise/common/por/unit_copy.h"
#include "enterprise/common/por/unit_equality.h"
#include "enterprise/common/por/unit_match.h"
#include "enterprise/common/por/unit_print.h"
#include "tests/support/por_blobs.h"

// Bytes held through operator new, and the most held at once since the last reset (one thread).
namespace heap {
std::size_t held = 0;
std::size_t peak = 0;

void* Take(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  held += malloc_usable_size(p);
  peak = std::max(peak, held);
  return p;
}
void Give(void* p) {
  if (p == nullptr) return;
  held -= malloc_usable_size(p);
  std::free(p);
}
}  // namespace heap

void* operator new(std::size_t size) { return heap::Take(size); }
void* operator new[](std::size_t size) { return heap::Take(size); }
void operator delete(void* p) noexcept { heap::Give(p); }
void operator delete[](void* p) noexcept { heap::Give(p); }
void operator delete(void* p, std::size_t) noexcept { heap::Give(p); }
void operator delete[](void* p, std::size_t) noexcept { heap::Give(p); }

namespace {

using porblob::Bytes;
using Por::Construction::UnitPtr;

Por::Construction::UnitFactory& Factory() { return *Por::Construction::InMemoryUnitFactory::GetInstance(); }

Bytes DescendingProperties(std::int64_t n) { return porblob::NamedNils(porblob::Range(static_cast<int>(n), true)); }
Bytes DescendingTraits(std::int64_t n) { return porblob::SameNamedTraits(porblob::Range(static_cast<int>(n), true)); }
Bytes NestedTraitTwins(std::int64_t k) { return porblob::NestedTraitSets(static_cast<int>(k)); }

// Counts what is written and keeps none of it: the text of a long chain need not fit in memory to be measured.
class CountingBuffer : public std::streambuf {
 public:
  std::uint64_t count = 0;

 protected:
  std::streamsize xsputn(const char*, std::streamsize size) override {
    count += static_cast<std::uint64_t>(size);
    return size;
  }
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) ++count;
    return traits_type::not_eof(c);
  }
};

UnitPtr Read(const Bytes& blob) {
  UnitPtr unit;
  Por::Util::ReadBlob(unit, blob, Factory());
  return unit;
}

void ReadOnly(const Bytes& blob) { benchmark::DoNotOptimize(Read(blob).get()); }

void ReadCopyCompare(const Bytes& blob) {
  const UnitPtr unit = Read(blob);
  const UnitPtr copy = Por::Util::CopyUnit(*unit, Factory());
  if (!Por::Util::IsEqual(*unit, *copy)) std::abort();
}

std::uint64_t PrintChain(const Por::View::Unit& unit) {
  CountingBuffer buffer;
  std::ostream out(&buffer);
  Por::Util::PrintUnit(unit, "", out, true);
  return buffer.count;
}

UnitPtr ChainUnit(std::int64_t n) {
  const Bytes wire = porblob::ErrorChainWire(static_cast<std::uint32_t>(n));
  return Factory().CreateError(Common::DeserializeError(wire.data(), static_cast<std::uint32_t>(wire.size())));
}

// The least times at n and 4n, timed in turns; a run of seconds is timed once, as more turns would not steady it.
template <class AtN, class At4n>
void Ratio(benchmark::State& state, double secondsAtN, AtN atN, At4n at4n) {
  const int rounds = secondsAtN > 0.5 ? 1 : bench::kRounds;
  const auto t = bench::LeastSeconds(rounds, bench::CallsPerTurn(4 * secondsAtN), atN, at4n);
  state.counters["s_at_n"] = t[0];
  state.counters["s_at_4n"] = t[1];
  state.counters["per_item_4n_vs_n"] = t[1] / (4 * t[0]);
}

template <Bytes (*Make)(std::int64_t), void (*Run)(const Bytes&)>
void BlobShape(benchmark::State& state) {
  const Bytes small = Make(state.range(0));
  const Bytes large = Make(4 * state.range(0));
  double seconds = 0;
  for (auto _ : state) {
    const double start = bench::ThreadCpuSeconds();
    Run(small);
    seconds = bench::ThreadCpuSeconds() - start;
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(small.size()));
  Ratio(state, seconds, [&] { Run(small); }, [&] { Run(large); });
}

void BM_DescendingProperties(benchmark::State& state) { BlobShape<DescendingProperties, ReadOnly>(state); }
void BM_DescendingTraits(benchmark::State& state) { BlobShape<DescendingTraits, ReadOnly>(state); }
void BM_NestedTraitTwins(benchmark::State& state) { BlobShape<NestedTraitTwins, ReadCopyCompare>(state); }

void BM_ErrorChainPrint(benchmark::State& state) {
  const UnitPtr small = ChainUnit(state.range(0));
  const UnitPtr large = ChainUnit(4 * state.range(0));
  std::uint64_t bytes = 0;
  double seconds = 0;
  for (auto _ : state) {
    const double start = bench::ThreadCpuSeconds();
    bytes = PrintChain(*small);
    seconds = bench::ThreadCpuSeconds() - start;
  }
  const std::uint64_t largeBytes = PrintChain(*large);
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["bytes_at_n"] = static_cast<double>(bytes);
  state.counters["bytes_at_4n"] = static_cast<double>(largeBytes);
  state.counters["bytes_per_item_4n_vs_n"] = static_cast<double>(largeBytes) / (4.0 * static_cast<double>(bytes));
  Ratio(state, seconds, [&] { PrintChain(*small); }, [&] { PrintChain(*large); });
}

// The units of one size of the error shapes, read from their blobs.
struct ErrorUnits {
  UnitPtr unit, copy, source, pattern;

  ErrorUnits(porblob::ErrorFamily family, std::int64_t n)
      : unit(Read(porblob::ErrorTraits(family, 0, n))),
        copy(Por::Util::CopyUnit(*unit, Factory())),
        source(Read(porblob::ErrorArray(family, 0, n))),
        pattern(Read(porblob::ErrorIntersectionPattern(family, n - 1, n))) {}
};

void Included(const ErrorUnits& u) {
  if (!Por::Util::AreTraitsIncluded(*u.unit, *u.copy)) std::abort();
}
void Equal(const ErrorUnits& u) {
  if (!Por::Util::IsEqual(*u.unit, *u.copy)) std::abort();
}
void Ordered(const ErrorUnits& u) {
  if (Por::Util::Compare(*u.unit, *u.copy) != 0) std::abort();
}
void Intersection(const ErrorUnits& u) {
  if (!Por::MatchUnit(*u.source, *u.pattern)) std::abort();
}

// The most bytes held at once during one lookup, above what was held before it.
template <void (*Lookup)(const ErrorUnits&)>
double PeakBytes(const ErrorUnits& units) {
  const std::size_t before = heap::held;
  heap::peak = before;
  Lookup(units);
  return static_cast<double>(heap::peak - before);
}

template <void (*Lookup)(const ErrorUnits&)>
void ErrorShape(benchmark::State& state) {
  const auto family = static_cast<porblob::ErrorFamily>(state.range(1));
  const std::int64_t n = state.range(0);
  const ErrorUnits small(family, n);
  const ErrorUnits large(family, 4 * n);
  double seconds = 0;
  for (auto _ : state) {
    const double start = bench::ThreadCpuSeconds();
    Lookup(small);
    seconds = bench::ThreadCpuSeconds() - start;
  }
  state.SetItemsProcessed(state.iterations() * n);
  const double peakAtN = PeakBytes<Lookup>(small);
  const double peakAt4n = PeakBytes<Lookup>(large);
  state.counters["peak_bytes_per_item_at_n"] = peakAtN / static_cast<double>(n);
  state.counters["peak_bytes_per_item_at_4n"] = peakAt4n / static_cast<double>(4 * n);
  Ratio(state, seconds, [&] { Lookup(small); }, [&] { Lookup(large); });
}

void BM_ErrorTraitsIncluded(benchmark::State& state) { ErrorShape<Included>(state); }
void BM_ErrorTraitsEqual(benchmark::State& state) { ErrorShape<Equal>(state); }
void BM_ErrorTraitsCompare(benchmark::State& state) { ErrorShape<Ordered>(state); }
void BM_ErrorTraitsIntersection(benchmark::State& state) { ErrorShape<Intersection>(state); }

BENCHMARK(BM_DescendingProperties)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DescendingTraits)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestedTraitTwins)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ErrorChainPrint)->Arg(20000)->Unit(benchmark::kMillisecond);
// Every family of errors at n = 20,000.
void ErrorFamilies(benchmark::internal::Benchmark* b) {
  for (int family = 0; family <= static_cast<int>(porblob::ErrorFamily::kAnsiField); ++family) b->Args({20000, family});
}
BENCHMARK(BM_ErrorTraitsIncluded)->Apply(ErrorFamilies)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ErrorTraitsEqual)->Apply(ErrorFamilies)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ErrorTraitsCompare)->Apply(ErrorFamilies)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ErrorTraitsIntersection)->Apply(ErrorFamilies)->Unit(benchmark::kMillisecond);

}  // namespace
