// The blob form of Por units: writing and reading trees of 10^3 to 10^5 nodes, beside a deep copy of the
// same tree in memory (what a caller does when no blob is needed).
#include <benchmark/benchmark.h>

#include <vector>

#include "enterprise/common/por/array_access.h"
#include "enterprise/common/por/blob.h"
#include "enterprise/common/por/unit_copy.h"
#include "enterprise/common/por/unit_util.h"

namespace {

using Por::Construction::UnitPtr;

// Times turning a unit tree into bytes, rebuilding it from them, and copying it directly, so that
// the price of going through a blob can be read off against the plain copy. MakeTree builds the
// same tree for all three from a node count, before the timed loop, and units come from the one
// factory instance returned here. Item rates use the requested node count, not a tally of the
// units built.
Por::Construction::UnitFactory& Factory() { return *Por::Construction::InMemoryUnitFactory::GetInstance(); }

// Records of eight properties, each record also holding a small array, about `nodes` units in all.
UnitPtr MakeTree(std::int64_t nodes) {
  static const Por::Name kFields[] = {"Id", "Label", "Count", "Weight", "When", "Owner", "State", "Items"};
  UnitPtr root = Factory().CreateArray();
  Por::Util::AddTrait(*root, "IsContainer", Factory().CreateBool(true), Factory());
  // Integer division sets the number of records: 1,000 nodes give 83 and 100,000 give 8,333, while
  // fewer than 12 would leave the root array empty.
  for (std::int64_t r = 0; r < nodes / 12; ++r) {
    UnitPtr record = Factory().CreateComposite();
    Por::Util::AddTrait(*record, "Is", Factory().CreateString(u"Bench::Record"), Factory());
    // Several values depend on r, so records differ. For r = 1001, Id is 1001, Count is 1, Weight
    // is 250.25, When is 1700001001 and State is false.
    Por::Util::AddProperty(*record, kFields[0], Factory().CreateUInt64(static_cast<unsigned long long>(r)), Factory());
    Por::Util::AddProperty(*record, kFields[1], Factory().CreateString(u"a record of the benchmark"), Factory());
    Por::Util::AddProperty(*record, kFields[2], Factory().CreateInt32(static_cast<int>(r % 1000)), Factory());
    Por::Util::AddProperty(*record, kFields[3], Factory().CreateDouble(0.25 * static_cast<double>(r)), Factory());
    Por::Util::AddProperty(*record, kFields[4], Factory().CreateInt64(1700000000 + r), Factory());
    Por::Util::AddProperty(*record, kFields[5], Factory().CreateString(u"owner"), Factory());
    Por::Util::AddProperty(*record, kFields[6], Factory().CreateBool(r % 2 == 0), Factory());
    UnitPtr items = Factory().CreateArray();
    for (int i = 0; i < 3; ++i) Por::AppendArrayElement(*items, Factory().CreateUInt16(static_cast<unsigned short>(i)));
    // The array is filled before this move, because items gives up its unit here; the same holds
    // for record, which joins the root only once it is complete.
    Por::Util::AddProperty(*record, kFields[7], std::move(items), Factory());
    Por::AppendArrayElement(*root, std::move(record));
  }
  return root;
}

void BM_WriteBlob(benchmark::State& state) {
  const UnitPtr tree = MakeTree(state.range(0));
  for (auto _ : state) {
    // Starting from an empty vector each time makes the growth of the buffer part of the cost of
    // writing.
    std::vector<unsigned char> blob;
    Por::Util::WriteBlob(*tree, blob);
    benchmark::DoNotOptimize(blob.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteBlob)->RangeMultiplier(10)->Range(1000, 100000);

void BM_ReadBlob(benchmark::State& state) {
  std::vector<unsigned char> blob;
  // The source tree is a temporary that is gone after this statement; the loop needs only the
  // bytes.
  Por::Util::WriteBlob(*MakeTree(state.range(0)), blob);
  for (auto _ : state) {
    UnitPtr unit;
    Por::Util::ReadBlob(unit, blob, Factory());
    benchmark::DoNotOptimize(unit.get());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(blob.size()));
}
BENCHMARK(BM_ReadBlob)->RangeMultiplier(10)->Range(1000, 100000);

// Uses the same tree sizes and the same item count as the blob benchmarks, so the rates compare
// directly. Destroying each copy is included in its time.
void BM_CopyInsteadOfBlob(benchmark::State& state) {
  const UnitPtr tree = MakeTree(state.range(0));
  for (auto _ : state) {
    UnitPtr copy = Por::Util::CopyUnit(*tree, Factory());
    benchmark::DoNotOptimize(copy.get());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CopyInsteadOfBlob)->RangeMultiplier(10)->Range(1000, 100000);

}  // namespace
