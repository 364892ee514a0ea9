// A log query's reply of 10^3 to 10^5 rows read into the caller's list through the request runtime. The
// reported "per_row" time should stay flat as the row count grows: the reader appends each row at the end
// and finds each field among its row's children, so nothing is quadratic in the reply's size.
#include <benchmark/benchmark.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "enterprise/serialize/xml_serializer.h"
#include "xidl/log_common.h"

namespace {

std::string Row(size_t i) {
  const std::string n = std::to_string(i);
  return "<item><TaskID>01234567-89AB-CDEF-0123-456789ABCDEF</TaskID><TaskName>nightly " + n +
         "</TaskName><TaskOwner>operator</TaskOwner><PolicyID>11111111-2222-3333-4444-555555555555</PolicyID>"
         "<PolicyName>policy</PolicyName><InstanceType>1</InstanceType><InstanceName>host</InstanceName>"
         "<Code>" + n + "</Code><Severity>2</Severity><Category>backup</Category><Message>row " + n +
         " of the log</Message><Time>" + n + "</Time><PureDebugTrace>0</PureDebugTrace><OriginalError>"
         "<optional_type><is_null>1</is_null></optional_type></OriginalError></item>";
}

std::string ReplyBody(size_t rows) {
  std::string body = "<totalRows>" + std::to_string(rows) + "</totalRows><rows><list>";
  for (size_t i = 0; i < rows; ++i) body += Row(i);
  return body + "</list></rows>";
}

// Reads the reply's "rows" element as the request does: enter it, then the list reader fills the caller's list.
void ReadRows(benchmark::State& state) {
  const size_t rows = static_cast<size_t>(state.range(0));
  const std::string packet = "\xEF\xBB\xBF<XML_SERIALIZER>" + ReplyBody(rows) + "</XML_SERIALIZER>";
  for (auto _ : state) {
    auto reader = Serialization::CreateXMLPacketDeserializer(reinterpret_cast<const uint8_t*>(packet.data()),
                                                             packet.size(), 0);
    std::list<LogViewManagement::LogRow> out;
    Serialization::ReadField(*reader, "rows", out);
    if (out.size() != rows) state.SkipWithError("not every row was read");
    benchmark::DoNotOptimize(out);
  }
  state.counters["per_row"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
BENCHMARK(ReadRows)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

}  // namespace
