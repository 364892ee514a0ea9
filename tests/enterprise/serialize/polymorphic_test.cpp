// The polymorphic envelope through the XML packet writer and reader, on a small family described by hand
// the way the generator describes one.
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "core/common/assert_internal.h"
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

// What reading the field "v" of a packet body did: the code of the error it raised (0: none) and the
// assertion reports it made, as "expression, file, line".
struct ReadOutcome {
  uint32_t raised = 0;
  std::vector<std::string> reports;
};

std::vector<std::string>* gReports = nullptr;
void Record(const char* expression, const char* file, int32_t line) {
  if (gReports) gReports->push_back(std::string(expression) + ", " + file + ", " + std::to_string(line));
}

ReadOutcome ReadInto(const std::string& body, std::shared_ptr<Shape>& target) {
  ReadOutcome outcome;
  gReports = &outcome.reports;
  SetAssertHook(&Record);
  auto reader = packet_test::Reader(Packet(body));
  try {
    Serialization::Form<std::shared_ptr<Shape>>::Read(*reader, ElementDescriptor("v"), target);
  } catch (const Common::Error& error) {
    outcome.raised = error.GetCode();
  }
  SetAssertHook(nullptr);
  gReports = nullptr;
  return outcome;
}

const std::string kUnknownTagReport = "!\"Unknown polymorph type of Shape!\", xidl/shape_polytypes, 217";

TEST(PolymorphicEnvelope, EachKindTravelsAndComesBackAsItsClass) {
  auto circle = std::make_shared<polytest::Circle>();
  circle->Radius = 8;
  EXPECT_EQ(Written(circle), Packet("<v><Shape><polyType>0</polyType><impl><Radius>8</Radius></impl></Shape></v>"));
  auto tagged = std::make_shared<polytest::Tagged>();
  tagged->Category = 13;
#if defined(__GNUC__) && !defined(__clang__)
  // A false positive of g++ 12: inlined, the assignment of a one-character literal looks to it like an
  // overlapping copy of some 2^63 bytes.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
  tagged->Name = u"n";
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  const std::string taggedPacket = Written(tagged);
  EXPECT_EQ(taggedPacket, Packet("<v><Shape><polyType>13</polyType><impl><Category>13</Category><Name>n</Name>"
                                 "</impl></Shape></v>"));

  std::shared_ptr<Shape> back;
  const ReadOutcome read = ReadInto("<v><Shape><polyType>0</polyType><impl><Radius>8</Radius></impl></Shape></v>", back);
  EXPECT_EQ(read.raised, 0u);
  EXPECT_TRUE(read.reports.empty());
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
    EXPECT_EQ(ReadInto("<v><Shape><polyType>13</polyType><impl>" + c.impl + "</impl></Shape></v>", read).raised, 0u);
    ASSERT_NE(dynamic_cast<polytest::Tagged*>(read.get()), nullptr);
    EXPECT_EQ(read->GetKind(), c.kind);
  }
  EXPECT_EQ(circle.use_count(), 1);  // the replaced objects were released
}

TEST(PolymorphicEnvelope, EmptyPointerIsAnEmptyEnvelopeBothWays) {
  EXPECT_EQ(Written(nullptr), Packet("<v><Shape></Shape></v>"));
  std::shared_ptr<Shape> empty;
  EXPECT_EQ(ReadInto("<v><Shape/></v>", empty).raised, 0u);
  EXPECT_EQ(empty, nullptr);
  auto held = std::make_shared<polytest::Circle>();
  std::shared_ptr<Shape> target = held;
  const ReadOutcome read = ReadInto("<v><Shape></Shape></v>", target);
  EXPECT_EQ(read.raised, 0u);
  EXPECT_TRUE(read.reports.empty());
  EXPECT_EQ(target, held);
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

// Replies that name no object this side can make: the target keeps what it held. Only a known tag without
// "impl" raises (the missing element's error), for the field or list holding the pointer to drop; a tag
// without kind is reported; an envelope without a tag is an empty pointer whatever else it holds.
TEST(PolymorphicEnvelope, WhatNamesNoObjectLeavesTheTargetAsItWas) {
  struct Case {
    const char* label;
    std::string body;
    uint32_t raised;
    bool reported;
  } cases[] = {
      {"tag without kind", "<v><Shape><polyType>9</polyType></Shape></v>", 0, true},
      {"tag without kind, with impl", "<v><Shape><polyType>10</polyType><impl><Radius>1</Radius></impl></Shape></v>",
       0, true},
      {"largest tag", "<v><Shape><polyType>4294967295</polyType><impl/></Shape></v>", 0, true},
      {"known tag without impl", "<v><Shape><polyType>0</polyType></Shape></v>", Serialization::kErrorInconsistentMeta,
       false},
      {"impl without tag", "<v><Shape><impl><Radius>1</Radius></impl></Shape></v>", 0, false},
      {"no envelope", "<v></v>", Serialization::kErrorInconsistentMeta, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto held = std::make_shared<polytest::Circle>();
    std::shared_ptr<Shape> target = held;
    const ReadOutcome read = ReadInto(c.body, target);
    EXPECT_EQ(read.raised, c.raised);
    EXPECT_EQ(read.reports, c.reported ? std::vector<std::string>{kUnknownTagReport} : std::vector<std::string>{});
    EXPECT_EQ(target, held);
    EXPECT_EQ(static_cast<polytest::Circle&>(*target).Radius, 3u);
  }
}

// In a list, a tag without kind is an empty entry and the next items are read; a known tag without "impl"
// ends the list there, its entry empty, what was read before it kept.
TEST(PolymorphicEnvelope, ListsReadOnPastATagWithoutKindAndStopAtAMissingImpl) {
  const std::string circle = "<item><Shape><polyType>0</polyType><impl><Radius>5</Radius></impl></Shape></item>";
  auto reader = packet_test::Reader(Packet("<v><list>" + circle + "<item><Shape><polyType>9</polyType></Shape></item>" +
                                           circle + "<item><Shape><polyType>6</polyType></Shape></item>" + circle +
                                           "</list></v>"));
  ShapeList shapes{std::make_shared<polytest::Tagged>()};
  std::vector<std::string> reports;
  gReports = &reports;
  SetAssertHook(&Record);
  uint32_t raised = 0;
  try {
    Serialization::Form<ShapeList>::Read(*reader, ElementDescriptor("v"), shapes);
  } catch (const Common::Error& error) {
    raised = error.GetCode();
  }
  SetAssertHook(nullptr);
  gReports = nullptr;
  EXPECT_EQ(raised, Serialization::kErrorInconsistentMeta);
  EXPECT_EQ(reports, std::vector<std::string>{kUnknownTagReport});
  ASSERT_EQ(shapes.size(), 4u);
  auto entry = shapes.begin();
  EXPECT_NE(dynamic_cast<polytest::Circle*>((entry++)->get()), nullptr);
  EXPECT_EQ(*entry++, nullptr);
  EXPECT_NE(dynamic_cast<polytest::Circle*>((entry++)->get()), nullptr);
  EXPECT_EQ(*entry, nullptr);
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
