// Por units inside packets: natively into the Por serializer, as "is_empty" and a blob "value" elsewhere.

#include <gtest/gtest.h>

#include <memory>

#include "enterprise/common/por/blob.h"
#include "enterprise/common/por/serialize/por_serializer.h"
#include "enterprise/common/por/serialize/unit_serialization.h"
#include "enterprise/common/por/unit_equality.h"
#include "enterprise/common/por/unit_util.h"
#include "enterprise/serialize/base64.h"
#include "enterprise/serialize/xml_serializer.h"
#include "tests/enterprise/common/por/por_test_support.h"
#include "tests/enterprise/serialize/packet_support.h"

namespace {

using namespace portest;

// A packet holding element "u" with the unit (or its absence) written inside.
std::string PacketWith(const Por::View::Unit* unit) {
  Serialization::XMLPacketSerializer writer(2, 0);
  writer.BeginElement(ElementDescriptor("u"));
  Por::Serialization::WriteUnit(writer, unit);
  writer.EndElement(ElementDescriptor("u"));
  return packet_test::Take(writer);
}

UnitPtr ReadFrom(const std::string& packet) {
  auto reader = packet_test::Reader(packet);
  reader->BeginElement(ElementDescriptor("u"));
  UnitPtr unit = Nil();
  Por::Serialization::ReadUnit(unit, *reader);
  reader->EndElement(ElementDescriptor("u"));
  return unit;
}

TEST(PorUnitInPackets, NullUnitIsOnlyIsEmpty) {
  const std::string packet = PacketWith(nullptr);
  EXPECT_NE(packet.find("is_empty"), std::string::npos);
  EXPECT_EQ(packet.find("value"), std::string::npos);
  EXPECT_FALSE(ReadFrom(packet));
}

TEST(PorUnitInPackets, UnitTravelsAsItsBlob) {
  const UnitPtr unit = With(Composite("a", Array(List(I32(1), Str(u"x"))), "b", Dbl(0.5)), "Is", Str(u"T"));
  const std::string packet = PacketWith(unit.get());
  // The "value" element holds exactly the unit's blob.
  std::vector<unsigned char> blob;
  Por::Util::WriteBlob(*unit, blob);
  const std::string base64 = Serialization::EncodeBase64(blob.data(), blob.size());
  EXPECT_NE(packet.find(base64), std::string::npos) << packet;
  const UnitPtr back = ReadFrom(packet);
  ASSERT_TRUE(back);
  EXPECT_TRUE(Por::Util::IsEqual(*unit, *back)) << Describe(*back);
}

TEST(PorUnitInPackets, EmptyValueReadsAsNoUnitAndCorruptValueLeavesTheTarget) {
  // A packet that says a unit follows but brings no bytes.
  const UnitPtr unit = Nil();
  std::string packet = PacketWith(unit.get());
  std::vector<unsigned char> blob;
  Por::Util::WriteBlob(*unit, blob);
  const std::string base64 = Serialization::EncodeBase64(blob.data(), blob.size());
  const std::size_t at = packet.find(base64);
  ASSERT_NE(at, std::string::npos);
  EXPECT_FALSE(ReadFrom(std::string(packet).replace(at, base64.size(), "")));

  std::string corrupt = std::string(packet).replace(at, base64.size(), "VSA=");  // 55 20
  auto reader = packet_test::Reader(corrupt);
  reader->BeginElement(ElementDescriptor("u"));
  std::shared_ptr<const Por::View::Unit> target(Str(u"kept"));
  try {
    Por::Serialization::ReadUnit(*reader, target);
    FAIL();
  } catch (const Common::Error& e) {
    EXPECT_EQ(e.GetCode(), 0xFA0021u);
  }
  ASSERT_TRUE(target);
  EXPECT_EQ(Describe(*target), "'kept'");
}

TEST(PorUnitInPackets, SharedPointerTargetIsReplaced) {
  const UnitPtr unit = I32(7);
  auto reader = packet_test::Reader(PacketWith(unit.get()));
  reader->BeginElement(ElementDescriptor("u"));
  std::shared_ptr<const Por::View::Unit> target(Str(u"old"));
  std::weak_ptr<const Por::View::Unit> old = target;
  Por::Serialization::ReadUnit(*reader, target);
  ASSERT_TRUE(target);
  EXPECT_EQ(Describe(*target), "7");
  EXPECT_EQ(target.use_count(), 1);
  EXPECT_TRUE(old.expired());
}

TEST(PorUnitInPackets, PorSerializerTakesTheUnitNatively) {
  UnitPtr built;
  {
    std::unique_ptr<Serialization::Serializer> serializer;
    Por::Serialization::CreatePORSerializer(serializer, Factory(), &built);
    ElementScope root(*serializer, ElementDescriptor("Root"));
    const UnitPtr unit = Composite("x", I32(1));
    Por::Serialization::WriteUnit(*serializer, unit);
    root.CloseOrThrow();
  }
  ASSERT_TRUE(built);
  EXPECT_EQ(Describe(*built).find("is_empty"), std::string::npos) << Describe(*built);
  EXPECT_EQ(Describe(*built).find("value"), std::string::npos) << Describe(*built);
  EXPECT_NE(Describe(*built).find("x:1"), std::string::npos) << Describe(*built);
}

TEST(PorUnitInPackets, ObjectUnitAsAnElement) {
  Serialization::XMLPacketSerializer writer(2, 0);
  Por::BaseObject empty;
  Por::Serialization::WriteObjectUnit(writer, ElementDescriptor("none"), empty);
  Por::BaseObject object(Por::ObjectState(Composite("p", I32(3)), &Factory(), &Por::GetDefaultErrorHandler()));
  Por::Serialization::WriteObjectUnit(writer, ElementDescriptor("some"), object);
  auto reader = packet_test::Reader(packet_test::Take(writer));
  UnitPtr unit = Nil();
  reader->BeginElement(ElementDescriptor("none"));
  Por::Serialization::ReadUnit(unit, *reader);
  reader->EndElement(ElementDescriptor("none"));
  EXPECT_FALSE(unit);
  reader->BeginElement(ElementDescriptor("some"));
  Por::Serialization::ReadUnit(unit, *reader);
  reader->EndElement(ElementDescriptor("some"));
  ASSERT_TRUE(unit);
  EXPECT_EQ(Describe(*unit), "(p:3,)");
}

}  // namespace
