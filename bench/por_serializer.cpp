// The Por serializer building unit trees of 10^3 to 10^5 nodes from a type writer's element sequence, and
// the process-wide unit factory asked for from many threads (after creation it is a
// lock-free load).
#include <benchmark/benchmark.h>

#include <ctime>
#include <atomic>
#include <memory>
#include <string>

#include "enterprise/common/por/serialize/por_serializer.h"

namespace {

using Por::Construction::UnitPtr;

const TypeTraitsList kRecordTraits = Serialization::MakeTypeTraits("Bench::Record");

// One record: a structure of ten fields, one of them an optional and one a shared pointer; about ten units.
void WriteRecord(Serialization::Serializer& s, std::uint32_t i) {
  ElementScope item(s, ElementDescriptor("item", 3, kRecordTraits));
  s.WriteUInt32(ElementDescriptor("ID"), i);
  s.WriteString(ElementDescriptor("Name"), u"record name");
  s.WriteUInt64(ElementDescriptor("Size"), 4096ull * i);
  s.WriteBool(ElementDescriptor("Flags"), (i & 1) != 0);
  s.WriteInt64(ElementDescriptor("Offset"), -static_cast<std::int64_t>(i));
  s.WriteUtf8String(ElementDescriptor("Kind"), "RECORD_KIND_PLAIN");
  s.WriteDouble(ElementDescriptor("Ratio"), 0.5);
  {
    ElementScope field(s, ElementDescriptor("Limit"));
    ElementScope optional(s, ElementDescriptor("optional_type"));
    s.WriteBool(ElementDescriptor("is_null"), false);
    s.WriteUInt32(ElementDescriptor("value"), i);
    optional.Close();
    field.Close();
  }
  {
    ElementScope field(s, ElementDescriptor("Parent"));
    ElementScope shared(s, ElementDescriptor("shared_ptr"));
    ElementScope raw(s, ElementDescriptor("raw_ptr"));
    s.WriteUInt8(ElementDescriptor("ptr_mark"), 0);
    raw.Close();
    shared.Close();
    field.Close();
  }
  item.Close();
}

void BM_PorSerializerTree(benchmark::State& state) {
  const auto records = static_cast<std::uint32_t>(state.range(0) / 10);
  Por::Construction::UnitFactory& factory = *Por::Construction::InMemoryUnitFactory::GetInstance();
  for (auto _ : state) {
    UnitPtr unit;
    std::unique_ptr<Serialization::Serializer> s;
    Por::Serialization::CreatePORSerializer(s, factory, &unit);
    {
      ElementScope root(*s, ElementDescriptor("Root", 1, Serialization::MakeTypeTraits("Bench::Records")));
      ElementScope field(*s, ElementDescriptor("Records"));
      ElementScope vector(*s, ElementDescriptor("vector"));
      for (std::uint32_t i = 0; i < records; ++i) WriteRecord(*s, i);
      vector.Close();
      field.Close();
      // Closing the root hands the unit over, as a type factory closes it.
      root.CloseOrThrow();
    }
    benchmark::DoNotOptimize(unit.get());
  }
  state.SetItemsProcessed(state.iterations() * records * 10);
}
BENCHMARK(BM_PorSerializerTree)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMicrosecond);

// The CPU time one thread spends per call, so that threads outnumbering the cores do not count as cost.
double ThreadCpuNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// Per-call cost on one thread, kept by the single-thread run for the ratio of the runs with more threads.
std::atomic<double> gSingleThreadCost{0.0};

void BM_GetInstance(benchmark::State& state) {
  const double start = ThreadCpuNanoseconds();
  for (auto _ : state) benchmark::DoNotOptimize(Por::Construction::InMemoryUnitFactory::GetInstance());
  const double perCall = (ThreadCpuNanoseconds() - start) / static_cast<double>(state.iterations());
  if (state.thread_index() != 0) return;
  state.counters["cpu_ns_per_call"] = perCall;
  if (state.threads() == 1) {
    gSingleThreadCost.store(perCall);
  } else if (const double single = gSingleThreadCost.load(); single > 0) {
    state.counters["vs_1_thread"] = perCall / single;
  }
}
BENCHMARK(BM_GetInstance)->ThreadRange(1, 16)->UseRealTime();

}  // namespace
