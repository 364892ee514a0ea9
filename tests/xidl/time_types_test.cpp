// Common::TimePeriod and Common::TimeInterval through the packet writer and reader.
#include <gtest/gtest.h>

#include <limits>

#include "family_host.h"
#include "xidl/test_common.h"

namespace {

using xidltest::Packet;

// Any callable taking the writer will do, which is why the tests pass lambdas with an auto
// parameter. The finished bytes are copied into a string so that they compare directly with
// Packet.
template <typename Write>
std::string Written(Write write) {
  Serialization::XMLPacketSerializer writer(2, 0);
  write(writer);
  std::vector<uint8_t> bytes;
  writer.GetData(bytes);
  return std::string(bytes.begin(), bytes.end());
}

// The starting value is taken by copy and returned, so a field missing from the body comes back as
// the caller set it. The packet is a named local because the reader is given a pointer into its
// bytes.
Common::TimePeriod ReadPeriod(const std::string& body, Common::TimePeriod start) {
  const std::string packet = Packet(body);
  Serialization::XMLPacketDeserializer reader(reinterpret_cast<const uint8_t*>(packet.data()), packet.size(), 0);
  Common::ReadTimePeriod(reader, start);
  return start;
}

TEST(TimeTypes, PeriodWrittenAndReadAsPlainNumbers) {
  EXPECT_EQ(Written([](auto& w) { Common::WriteTimePeriod(w, Common::TimePeriod{}); }),
            Packet("<PeriodType>4</PeriodType><Value>0</Value>"));
  // The type is a plain 32-bit number on the wire: even the maximum, 4294967295, is written and
  // read back without a range check.
  const Common::TimePeriod largest{std::numeric_limits<uint32_t>::max(), 1};
  EXPECT_EQ(Written([&](auto& w) { Common::WriteTimePeriod(w, largest); }),
            Packet("<PeriodType>4294967295</PeriodType><Value>1</Value>"));

  Common::TimePeriod p = ReadPeriod("<PeriodType>4294967295</PeriodType><Value>1</Value>", {});
  EXPECT_EQ(p.PeriodType, 4294967295u);
  // Only Value is in the body, so it goes from 3 to 8 while PeriodType keeps its 2.
  p = ReadPeriod("<Value>8</Value>", Common::TimePeriod{2, 3});
  EXPECT_EQ(p.PeriodType, 2u);
  EXPECT_EQ(p.Value, 8u);
  p = ReadPeriod("<Other/>", Common::TimePeriod{2, 3});
  EXPECT_EQ(p.PeriodType, 2u);
  EXPECT_EQ(p.Value, 3u);
}

TEST(TimeTypes, IntervalBoundsInTheOptionalForm) {
  EXPECT_EQ(Written([](auto& w) { Common::WriteTimeInterval(w, Common::TimeInterval{}); }),
            Packet("<From><optional_type><is_null>1</is_null></optional_type></From>"
                   "<To><optional_type><is_null>1</is_null></optional_type></To>"));
  // One bound is set and the other left null, so both forms stand in one packet. The negative time
  // keeps its sign.
  Common::TimeInterval onlyTo;
  onlyTo.To = Core::Optional<int64_t>(-1700000000);
  EXPECT_EQ(Written([&](auto& w) { Common::WriteTimeInterval(w, onlyTo); }),
            Packet("<From><optional_type><is_null>1</is_null></optional_type></From>"
                   "<To><optional_type><is_null>0</is_null><value>-1700000000</value></optional_type></To>"));
  // Called directly, the writer puts no named element around the optional; the From and To tags
  // come from the interval's writer.
  EXPECT_EQ(Written([](auto& w) { Common::WriteOptionalInt64(w, Core::Optional<int64_t>(5)); }),
            Packet("<optional_type><is_null>0</is_null><value>5</value></optional_type>"));
}

TEST(TimeTypes, NestedUnderTheirModuleVersionWithTheirTraits) {
  // WriteField adds the version attribute and the trailing traits. WriteTimePeriod alone writes
  // neither, as the first test shows.
  EXPECT_EQ(Written([](auto& w) { Serialization::WriteField(w, "Age", Common::TimePeriod{}); }),
            Packet("<Age version=\"1\"><PeriodType>4</PeriodType><Value>0</Value>" +
                   xidltest::Traits("Common::TimePeriod") + "</Age>"));
}

}  // namespace
