// The polymorphic envelope through the XML packet writer and reader, on a small family described by hand
// the way the generator describes one.
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>

#include "enterprise/serialize/polymorphic.h"
#include "enterprise/serialize/xml_serializer.h"
#include "packet_support.h"

namespace polytest {

class Shape : public Common::DynamicCasterImpl {
 public:
  ~Shape() override = default;
  virtual uint32_t GetKind() const = 0;
};

struct Circle final : Shape {
  Circle() { RegisterCast(Common::CastName<Circle>(), this); }
  uint32_t GetKind() const override { return 0; }
  uint32_t Radius = 3;
};

// Reports its own field as its kind; known under 6 and 13.
struct Tagged final : Shape {
  uint32_t GetKind() const override { return Category; }
  uint32_t Category = 6;
  std::u16string Name;
};

// Has a kind, but no kind of the family is its.
struct Square final : Shape {
  uint32_t GetKind() const override { return 9; }
};

}  // namespace polytest

namespace Serialization {

template <>
struct XidlStruct<polytest::Circle> {
  static constexpr uint64_t kVersion = 55;
  static const TypeTraitsList& Traits() {
    static const TypeTraitsList traits = MakeTypeTraits("polytest::Circle");
    return traits;
  }
  static void Write(Serializer& s, const polytest::Circle& v) { WriteField(s, "Radius", v.Radius); }
  static void Read(Deserializer& d, polytest::Circle& v) { ReadField(d, "Radius", v.Radius); }
};

template <>
struct XidlStruct<polytest::Tagged> {
  static constexpr uint64_t kVersion = 55;
  static const TypeTraitsList& Traits() {
    static const TypeTraitsList traits = MakeTypeTraits("polytest::Tagged");
    return traits;
  }
  static void Write(Serializer& s, const polytest::Tagged& v) {
    WriteField(s, "Category", v.Category);
    WriteField(s, "Name", v.Name);
  }
  static void Read(Deserializer& d, polytest::Tagged& v) {
    ReadField(d, "Category", v.Category);
    ReadField(d, "Name", v.Name);
  }
};

template <>
struct XidlPolymorphic<polytest::Shape> {
  using Tag = uint32_t;
  static constexpr const char* kElement = "Shape";
  static constexpr const char* kTagElement = "polyType";
  static constexpr PolymorphicSites kSites{"xidl/shape_polytypes", "!\"Unknown polymorph type of Shape!\"", 109, 217};
  static Tag TagOf(const polytest::Shape& v) { return v.GetKind(); }
  static const PolymorphicKind<polytest::Shape, Tag>* Find(const Tag& tag) {
    using S = polytest::Shape;
    static const PolymorphicKind<S, Tag> kinds[] = {
        {0, &WritesAs<S, polytest::Circle>, &CreateKind<S, polytest::Circle>, &WriteKind<S, polytest::Circle>,
         &ReadKind<S, polytest::Circle>},
        {6, &WritesAs<S, polytest::Tagged>, &CreateKind<S, polytest::Tagged>, &WriteKind<S, polytest::Tagged>,
         &ReadKind<S, polytest::Tagged>},
        {13, &WritesAs<S, polytest::Tagged>, &CreateKind<S, polytest::Tagged>, &WriteKind<S, polytest::Tagged>,
         &ReadKind<S, polytest::Tagged>},
    };
    for (const auto& kind : kinds)
      if (kind.tag == tag) return &kind;
    return nullptr;
  }
};

}  // namespace Serialization

namespace {

using packet_test::Packet;
using polytest::Shape;
using ShapeList = std::list<std::shared_ptr<Shape>>;

std::string Written(const std::shared_ptr<Shape>& value) {
  Serialization::XMLPacketSerializer writer(2, 0xFFFFFFFFu);
  Serialization::WriteField(writer, "v", value);
  return packet_test::Take(writer);
}

// Reads the field "v" of a packet body under a read-fault scope; the fault noted, if any, comes back.
const Common::Error* ReadInto(const std::string& body, std::shared_ptr<Shape>& target,
                              Serialization::ReadFaultScope& faults) {
  auto reader = packet_test::Reader(Packet(body));
  Serialization::ReadField(*reader, "v", target);
  return faults.Fault();
}

TEST(PolymorphicEnvelope, EachKindTravelsAndComesBackAsItsClass) {
  auto circle = std::make_shared<polytest::Circle>();
  circle->Radius = 8;
  EXPECT_EQ(Written(circle), Packet("<v><Shape><polyType>0</polyType><impl><Radius>8</Radius></impl></Shape></v>"));
  auto tagged = std::make_shared<polytest::Tagged>();
  tagged->Category = 13;
  tagged->Name = u"n";
  const std::string taggedPacket = Written(tagged);
  EXPECT_EQ(taggedPacket, Packet("<v><Shape><polyType>13</polyType><impl><Category>13</Category><Name>n</Name>"
                                 "</impl></Shape></v>"));

  Serialization::ReadFaultScope faults;
  std::shared_ptr<Shape> back;
  EXPECT_EQ(ReadInto("<v><Shape><polyType>0</polyType><impl><Radius>8</Radius></impl></Shape></v>", back, faults),
            nullptr);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Cast(Common::CastName<polytest::Circle>()), back.get());
  EXPECT_EQ(back->Cast(Common::CastName<Shape>()), nullptr);
  EXPECT_EQ(static_cast<polytest::Circle&>(*back).Radius, 8u);

  // The class follows the tag; the kind then is what the fields say (none: the class's default).
  struct Case {
    std::string impl;
    uint32_t kind;
  } cases[] = {{"<Category>14</Category>", 14}, {"", 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.impl);
    std::shared_ptr<Shape> read = circle;
    ReadInto("<v><Shape><polyType>13</polyType><impl>" + c.impl + "</impl></Shape></v>", read, faults);
    ASSERT_NE(dynamic_cast<polytest::Tagged*>(read.get()), nullptr);
    EXPECT_EQ(read->GetKind(), c.kind);
  }
  EXPECT_EQ(faults.Fault(), nullptr);
  EXPECT_EQ(circle.use_count(), 1);  // the replaced objects were released
}

TEST(PolymorphicEnvelope, EmptyPointerIsAnEmptyEnvelopeBothWays) {
  EXPECT_EQ(Written(nullptr), Packet("<v><Shape></Shape></v>"));
  Serialization::ReadFaultScope faults;
  std::shared_ptr<Shape> empty;
  EXPECT_EQ(ReadInto("<v><Shape/></v>", empty, faults), nullptr);
  EXPECT_EQ(empty, nullptr);
  auto held = std::make_shared<polytest::Circle>();
  std::shared_ptr<Shape> target = held;
  ReadInto("<v><Shape></Shape></v>", target, faults);
  EXPECT_EQ(target, held);
  EXPECT_EQ(faults.Fault(), nullptr);
}

TEST(PolymorphicEnvelope, WritesNoImplForAnObjectWithoutItsKind) {
  // A Tagged whose own field names the Circle's tag is never written as a Circle.
  auto stray = std::make_shared<polytest::Tagged>();
  stray->Category = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Written(std::make_shared<polytest::Square>()), Packet("<v><Shape><polyType>9</polyType></Shape></v>"));
  EXPECT_EQ(Written(stray), Packet("<v><Shape><polyType>0</polyType></Shape></v>"));
  const std::string output = testing::internal::GetCapturedStderr();
  EXPECT_NE(output.find("Assertion failed: !\"Unknown polymorph type of Shape!\", file xidl/shape_polytypes, line 109"),
            std::string::npos)
      << output;
}

// Replies that cannot stand for an object: each is a read fault, the target keeps what it held.
TEST(PolymorphicEnvelope, FaultsLeaveTheTargetAsItWas) {
  struct Case {
    const char* label;
    std::string body;
    uint32_t code;
  } cases[] = {
      {"tag without kind", "<v><Shape><polyType>9</polyType></Shape></v>", Serialization::kErrorNoFactory},
      {"largest tag", "<v><Shape><polyType>4294967295</polyType><impl/></Shape></v>", Serialization::kErrorNoFactory},
      {"known tag without impl", "<v><Shape><polyType>0</polyType></Shape></v>", Serialization::kErrorInconsistentMeta},
      {"impl without tag", "<v><Shape><impl><Radius>1</Radius></impl></Shape></v>",
       Serialization::kErrorInconsistentMeta},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto held = std::make_shared<polytest::Circle>();
    std::shared_ptr<Shape> target = held;
    testing::internal::CaptureStderr();
    Serialization::ReadFaultScope faults;
    const Common::Error* fault = ReadInto(c.body, target, faults);
    testing::internal::GetCapturedStderr();
    ASSERT_NE(fault, nullptr);
    EXPECT_EQ(fault->GetCode(), c.code);
    EXPECT_EQ(target, held);
  }
}

TEST(PolymorphicEnvelope, UnknownTagIsReportedAndNamesNoFactory) {
  Serialization::ReadFaultScope faults;
  std::shared_ptr<Shape> target;
  testing::internal::CaptureStderr();
  const Common::Error* fault = ReadInto("<v><Shape><polyType>10</polyType></Shape></v>", target, faults);
  const std::string output = testing::internal::GetCapturedStderr();
  ASSERT_NE(fault, nullptr);
  EXPECT_EQ(fault->GetText(), u"No factory has been found.");
  EXPECT_STREQ(fault->GetRecord()->file, "xidl/shape_polytypes");
  EXPECT_EQ(fault->GetRecord()->line, 217u);
  EXPECT_NE(output.find("Unknown polymorph type of Shape!\", file xidl/shape_polytypes, line 217"), std::string::npos);
}

TEST(ReadFaultScope, KeepsTheFirstFaultOfItsOwnCall) {
  Serialization::ReadFaultScope outer;
  const Common::Error first(0x9C0006, u"first", Common::SourceLocation{});
  {
    Serialization::ReadFaultScope inner;
    EXPECT_THROW(Serialization::RaiseReadFault(first), Common::Error);
    EXPECT_THROW(Serialization::RaiseReadFault(Common::Error(0x9C0002, u"second", Common::SourceLocation{})),
                 Common::Error);
    ASSERT_NE(inner.Fault(), nullptr);
    EXPECT_EQ(inner.Fault()->GetText(), u"first");
  }
  EXPECT_EQ(outer.Fault(), nullptr);
}

TEST(PolymorphicEnvelope, ListsOfPointersKeepTheirOrderAndEmptyEntries) {
  ShapeList shapes{std::make_shared<polytest::Circle>(), nullptr, std::make_shared<polytest::Tagged>()};
  Serialization::XMLPacketSerializer writer(2, 0xFFFFFFFFu);
  Serialization::WriteField(writer, "v", shapes);
  const std::string packet = packet_test::Take(writer);
  EXPECT_EQ(packet, Packet("<v><list><item><Shape><polyType>0</polyType><impl><Radius>3</Radius></impl></Shape></item>"
                           "<item><Shape></Shape></item><item><Shape><polyType>6</polyType><impl><Category>6</Category>"
                           "<Name></Name></impl></Shape></item></list></v>"));
  ShapeList back{std::make_shared<polytest::Circle>()};
  auto reader = packet_test::Reader(packet);
  Serialization::ReadField(*reader, "v", back);
  ASSERT_EQ(back.size(), 3u);
  EXPECT_NE(dynamic_cast<polytest::Circle*>(back.front().get()), nullptr);
  EXPECT_EQ(*std::next(back.begin()), nullptr);
  EXPECT_NE(dynamic_cast<polytest::Tagged*>(back.back().get()), nullptr);
}

}  // namespace
