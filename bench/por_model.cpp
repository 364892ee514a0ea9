// The Por unit model: building, copying and comparing unit trees of 10^3 to 10^5 nodes, and the sorted
// insertion of traits.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "enterprise/common/por/types_mismatch.h"
#include "enterprise/common/por/unit_compare.h"
#include "enterprise/common/por/unit_copy.h"
#include "enterprise/common/por/unit_equality.h"
#include "enterprise/common/por/unit_factory.h"

namespace {

using Por::Construction::UnitPtr;

// Times the basic operations on in-memory unit trees and on the trait lists attached to units.
// BuildTree makes the input: it creates units through the factory returned here and uses two small
// visitors to reach the concrete array and composite behind a generic unit pointer. It is itself
// the timed work in the build benchmark, whereas the copy and comparison benchmarks call it before
// their loops. The trait benchmarks build their own units, one putting many traits on a single
// unit and the other a few on each of many.
Por::Construction::UnitFactory& Factory() { return *Por::Construction::InMemoryUnitFactory::GetInstance(); }

// Gets at the array interface of a unit: after Accept on an array, the pointer refers to that
// unit's value, which it does not own, so the unit must outlive it. It stays null if this overload
// is not called. The using declaration keeps the base's other Visit overloads from being hidden by
// this one.
class FillArray : public Por::Construction::ArrayVisitor {
 public:
  Por::Construction::ArrayValue* array = nullptr;
  void Visit(Por::Construction::ArrayValue& value) override { array = &value; }
  using Por::Construction::ArrayVisitor::Visit;
};

// The composite counterpart of FillArray, with the same borrowed pointer and the same need to keep
// the unit alive.
class FillComposite : public Por::Construction::CompositeVisitor {
 public:
  Por::Construction::CompositeValue* composite = nullptr;
  void Visit(Por::Construction::CompositeValue& value) override { composite = &value; }
  using Por::Construction::CompositeVisitor::Visit;
};

// An array of records, each a composite of ten properties of assorted kinds with a type trait, as the
// type check-in builds them: about `nodes` units in all.
UnitPtr BuildTree(std::int64_t nodes) {
  static const Por::Name kNames[] = {"ID", "Name", "Size", "Flags", "Offset", "Path", "Kind", "Time", "Ratio", "Tag"};
  UnitPtr root = Factory().CreateArray();
  FillArray array;
  // One visit is enough for the whole build, since root keeps owning the array while records are
  // appended through the pointer.
  root->Accept(array);
  // Rounds down to whole records: 1,000 nodes give 83 records, and fewer than 12 give an empty
  // array.
  for (std::int64_t record = 0; record < nodes / 12; ++record) {
    UnitPtr composite = Factory().CreateComposite();
    FillComposite fill;
    composite->Accept(fill);
    for (int p = 0; p < 10; ++p) {
      UnitPtr value;
      // Cycles through four value kinds: p = 0, 4 and 8 are unsigned 64-bit, 1, 5 and 9 strings, 2
      // and 6 signed 32-bit, and 3 and 7 doubles (1.5 and 3.5).
      switch (p % 4) {
        case 0: value = Factory().CreateUInt64(static_cast<unsigned long long>(record * 10 + p)); break;
        case 1: value = Factory().CreateString(u"value of a property"); break;
        case 2: value = Factory().CreateInt32(p); break;
        default: value = Factory().CreateDouble(0.5 * p); break;
      }
      fill.composite->Set(Factory().CreateProperty(kNames[p], std::move(value)));
    }
    // The trait has to be added before the next line, which moves the composite into the array and
    // leaves this pointer without it.
    composite->GetTraits().Add(Factory().CreateTrait("Is", Factory().CreateString(u"Module::RecordType")));
    array.array->PushBack(std::move(composite));
  }
  return root;
}

void BM_BuildTree(benchmark::State& state) {
  for (auto _ : state) {
    // The tree dies at the end of each iteration, so the time covers destroying it as well as
    // building it.
    UnitPtr tree = BuildTree(state.range(0));
    benchmark::DoNotOptimize(tree.get());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildTree)->RangeMultiplier(10)->Range(1000, 100000);

void BM_CopyTree(benchmark::State& state) {
  const UnitPtr tree = BuildTree(state.range(0));
  for (auto _ : state) {
    UnitPtr copy = Por::Util::CopyUnit(*tree, Factory());
    benchmark::DoNotOptimize(copy.get());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CopyTree)->RangeMultiplier(10)->Range(1000, 100000);

// Equal trees: the whole tree is walked.
void BM_CompareEqualTrees(benchmark::State& state) {
  const UnitPtr tree = BuildTree(state.range(0));
  const UnitPtr copy = Por::Util::CopyUnit(*tree, Factory());
  for (auto _ : state) benchmark::DoNotOptimize(Por::Util::Compare(*tree, *copy));
  // Nodes are counted once per comparison, although two trees of that size take part.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CompareEqualTrees)->RangeMultiplier(10)->Range(1000, 100000);

// Takes the same equal pair as the Compare benchmark, so the two ways of finding trees equal can
// be set side by side.
void BM_IsEqualTrees(benchmark::State& state) {
  const UnitPtr tree = BuildTree(state.range(0));
  const UnitPtr copy = Por::Util::CopyUnit(*tree, Factory());
  for (auto _ : state) benchmark::DoNotOptimize(Por::Util::IsEqual(*tree, *copy));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_IsEqualTrees)->RangeMultiplier(10)->Range(1000, 100000);

// Traits of a few names with distinct values, added in random order: each Add is a binary search plus the
// shift of the pointers behind the insertion point.
void BM_AddTraits(benchmark::State& state) {
  static const Por::Name kNames[] = {"Is", "Version", "IsContainer", "Searchable"};
  std::vector<unsigned> values(static_cast<std::size_t>(state.range(0)));
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<unsigned>(i);
  // The fixed seed gives the same insertion order on each run with the same standard library, so
  // timings stay comparable; shuffling happens outside the loop.
  std::shuffle(values.begin(), values.end(), std::mt19937(42));
  for (auto _ : state) {
    UnitPtr unit = Factory().CreateNil();
    auto& traits = unit->GetTraits();
    // The values are a permutation of 0 to n - 1, so no name and value pair repeats, and v % 4
    // spreads them evenly: 100 values give 25 traits per name.
    for (unsigned v : values) traits.Add(Factory().CreateTrait(kNames[v % 4], Factory().CreateUInt32(v)));
    benchmark::DoNotOptimize(unit.get());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AddTraits)->RangeMultiplier(10)->Range(100, 10000);

// The usual case: a handful of traits on each of many units.
void BM_AddFewTraitsToManyUnits(benchmark::State& state) {
  for (auto _ : state) {
    // The units are created inside the timed loop, so their creation and destruction count too. An
    // argument of 1,000 means 3,000 traits, but the item rate is in units.
    for (std::int64_t i = 0; i < state.range(0); ++i) {
      UnitPtr unit = Factory().CreateComposite();
      auto& traits = unit->GetTraits();
      traits.Add(Factory().CreateTrait("Version", Factory().CreateUInt64(3)));
      traits.Add(Factory().CreateTrait("Is", Factory().CreateString(u"Module::Type")));
      traits.Add(Factory().CreateTrait("IsContainer", Factory().CreateNil()));
      benchmark::DoNotOptimize(unit.get());
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AddFewTraitsToManyUnits)->RangeMultiplier(10)->Range(1000, 100000);

}  // namespace
