// The disk manager's largest reply: a view of 10^2 to 10^4 disks (each with its pieces, a space, a volume and
// a file system) written as a packet and read back into a new view. The cost per disk should stay flat.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "enterprise/serialize/xml_serializer.h"
#include "tests/support/disk_view_fixture.h"

namespace {

std::vector<uint8_t> WriteView(const DiskManagement::View& view) {
  auto writer = Serialization::CreateXMLPacketSerializer(2, 54);
  {
    ElementScope root(*writer, ElementDescriptor("view"));
    *writer << view;
    root.Close();
  }
  std::vector<uint8_t> bytes;
  writer->GetData(bytes);
  return bytes;
}

void WriteLargeView(benchmark::State& state) {
  const auto view = disk_fixture::LargeView(static_cast<size_t>(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) {
    std::vector<uint8_t> packet = WriteView(*view);
    bytes = packet.size();
    benchmark::DoNotOptimize(packet.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["bytes"] = static_cast<double>(bytes);
}

void ReadLargeView(benchmark::State& state) {
  const std::vector<uint8_t> packet = WriteView(*disk_fixture::LargeView(static_cast<size_t>(state.range(0))));
  for (auto _ : state) {
    auto reader = Serialization::CreateXMLPacketDeserializer(packet.data(), packet.size(), 0);
    DiskManagement::View view;
    {
      ReadElementScope root(*reader, ElementDescriptor("view"));
      *reader >> view;
      root.Close();
    }
    benchmark::DoNotOptimize(view.Target.get());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(WriteLargeView)->RangeMultiplier(10)->Range(100, 10000)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadLargeView)->RangeMultiplier(10)->Range(100, 10000)->Unit(benchmark::kMillisecond);

}  // namespace
