// The data-management view types: their trait lists, writers and readers through the packet writer and
// reader, with Por units inside.
#include <gtest/gtest.h>

#include "dml_units.h"
#include "family_checks.h"
#include "tests/enterprise/serialize/whole_containers.h"
#include "xidl/dml_view_common.h"

namespace {

using namespace Dml::ViewManagement;
using xidltest::Packet;
using xidltest::SharedUnit;
using xidltest::Shared;
using xidltest::Traits;
using xidltest::UnitElement;
using xidltest::kNoUnit;

template <typename T>
std::string Written(const T& value, uint64_t version = 0) {
  return xidltest::Written([&](Serialization::Serializer& s) { s << value; }, version);
}

template <typename T>
T Read(const std::string& body, T start) {
  return xidltest::ReadBody(body, std::move(start));
}

std::string Update(uint32_t type, const SharedUnit& key, const SharedUnit& packed) {
  return "<Type>" + std::to_string(type) + "</Type>" + UnitElement("Key", key) + UnitElement("PackedUpdate", packed);
}

TEST(DmlViewTypes, EveryAccessorAnswersItsOwnListOfOneTrait) {
  xidltest::ExpectTypeTraits(&Dml::GetViewSpecTraits, "Dml::ViewSpec");
  xidltest::ExpectTypeTraits(&GetViewUpdateTraits, "Dml::ViewManagement::ViewUpdate");
  xidltest::ExpectTypeTraits(&GetSubscriptionSpecTraits, "Dml::ViewManagement::SubscriptionSpec");
  xidltest::ExpectTypeTraits(&GetSubscriptionTraits, "Dml::ViewManagement::Subscription");
  xidltest::ExpectTypeTraits(&GetTopicSpecTraits, "Dml::ViewManagement::TopicSpec");
  xidltest::ExpectTypeTraits(&GetTopicIDTraits, "Dml::ViewManagement::TopicID");
  xidltest::ExpectTypeTraits(&GetTopicTraits, "Dml::ViewManagement::Topic");
  xidltest::ExpectTypeTraits(&GetSubscriptionContentTraits, "Dml::ViewManagement::SubscriptionContent");
}

TEST(DmlViewTypes, WritersGiveTheFieldsInOrder) {
  const SharedUnit key = Shared(portest::Str(u"k"));
  const SharedUnit packed = Shared(portest::Composite("a", portest::I32(1)));
  EXPECT_EQ(Written(ViewUpdate{}), Packet(Update(3, nullptr, nullptr)));
  EXPECT_EQ(Written(ViewUpdate{7, key, packed}), Packet(Update(7, key, packed)));
  EXPECT_EQ(Written(SubscriptionSpec{}), Packet(""));
  EXPECT_EQ(Written(Subscription{12}), Packet("<ID>12</ID>"));
  EXPECT_EQ(Written(TopicID{4, 9}), Packet("<Subscriber>4</Subscriber><Interest>9</Interest>"));
  EXPECT_EQ(Written(Dml::ViewSpec{key, nullptr}),
            Packet(UnitElement("Pattern", key) + "<Options>" + kNoUnit + "</Options>"));
}

TEST(DmlViewTypes, NestedValuesCarryTheirTraitsAndVersionTwoOnlyWhenSwitched) {
  const SharedUnit pattern = Shared(portest::U32(5));
  const TopicSpec topicSpec{5, Dml::ViewSpec{pattern, nullptr}};
  const std::string interest =
      UnitElement("Pattern", pattern) + UnitElement("Options", nullptr) + Traits("Dml::ViewSpec") + "</Interest>";
  EXPECT_EQ(Written(topicSpec, 0), Packet("<Subscription>5</Subscription><Interest version=\"2\">" + interest));
  EXPECT_EQ(Written(topicSpec, 2), Packet("<Subscription>5</Subscription><Interest>" + interest));
  EXPECT_EQ(Written(topicSpec, 3), Packet("<Subscription>5</Subscription><Interest version=\"2\">" + interest));

  const Topic topic{TopicID{1, 2}, {}};
  EXPECT_EQ(Written(topic, 1), Packet("<ID version=\"2\"><Subscriber>1</Subscriber><Interest>2</Interest>" +
                                      Traits("Dml::ViewManagement::TopicID") +
                                      "</ID><Content><vector></vector></Content>"));
}

TEST(DmlViewTypes, VectorsOfUnitsAndOfUpdates) {
  const SharedUnit a = Shared(portest::Str(u"a"));
  const SharedUnit b = Shared(portest::Dbl(0.5));
  EXPECT_EQ(Written(Topic{TopicID{}, {a, nullptr, b}}, 2),
            Packet("<ID><Subscriber>0</Subscriber><Interest>0</Interest>" + Traits("Dml::ViewManagement::TopicID") +
                   "</ID><Content><vector>" + UnitElement("item", a) + UnitElement("item", nullptr) +
                   UnitElement("item", b) + "</vector></Content>"));
  const std::string updateTraits = Traits("Dml::ViewManagement::ViewUpdate");
  xidltest::ExpectItemVersionSwitch("TopicUpdates", std::vector<ViewUpdate>{ViewUpdate{1, a, nullptr}}, 2,
                                    [&](const std::string& attribute) {
                                      return "<TopicUpdates><vector><item" + attribute + ">" + Update(1, a, nullptr) +
                                             updateTraits + "</item></vector></TopicUpdates>";
                                    });
}

TEST(DmlViewTypes, ReadersKeepWhatTheReplyLacks) {
  const SharedUnit a = Shared(portest::Str(u"a"));
  const SharedUnit b = Shared(portest::I64(-3));
  const SharedUnit old = Shared(portest::Str(u"old"));

  TopicID id = Read("<Interest>8</Interest>", TopicID{6, 1});
  EXPECT_EQ(id.Subscriber, 6u);
  EXPECT_EQ(id.Interest, 8u);
  EXPECT_EQ(Read("<ID>31</ID>", Subscription{}).ID, 31u);

  struct Case {
    const char* label;
    std::string content;  // the "Content" element, or nothing
    std::vector<SharedUnit> after;
  };
  const Case cases[] = {
      {"two units and a null", "<Content><vector>" + UnitElement("item", a) + UnitElement("item", nullptr) +
                                   UnitElement("item", b) + "</vector></Content>",
       {a, nullptr, b}},
      {"empty vector empties", "<Content><vector></vector></Content>", {}},
      {"no vector: kept", "<Content></Content>", {old}},
      {"no Content: kept", "", {old}},
      {"another child first: empty", "<Content><vector><other/>" + UnitElement("item", a) + "</vector></Content>", {}},
      {"reading ends at another child", "<Content><vector>" + UnitElement("item", a) + "<other/>" +
                                            UnitElement("item", b) + "</vector></Content>",
       {a}},
      {"a bad unit ends the reading, its entry stays null",
       "<Content><vector>" + UnitElement("item", a) + "<item><is_empty>0</is_empty><value>VSA=</value></item>" +
           UnitElement("item", b) + "</vector></Content>",
       {a, nullptr}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Topic topic =
        Read("<ID><Subscriber>3</Subscriber></ID>" + c.content, Topic{TopicID{0, 4}, {old}});
    EXPECT_EQ(topic.ID.Subscriber, 3u);
    EXPECT_EQ(topic.ID.Interest, 4u);
    ASSERT_EQ(topic.Content.size(), c.after.size());
    for (size_t i = 0; i < c.after.size(); ++i) EXPECT_TRUE(xidltest::SameUnit(topic.Content[i], c.after[i])) << i;
  }
}

TEST(DmlViewTypes, UpdatesReadFromAReplyStartAsTypeThree) {
  const SharedUnit key = Shared(portest::Str(u"k"));
  const SharedUnit old = Shared(portest::Str(u"old"));
  SubscriptionContent start;
  start.TopicUpdates = {ViewUpdate{9, old, old}};
  const SubscriptionContent read =
      Read("<TopicUpdates><vector><item>" + UnitElement("Key", key) + "</item><item><Type>1</Type></item>"
           "</vector></TopicUpdates>",
           start);
  ASSERT_EQ(read.TopicUpdates.size(), 2u);
  EXPECT_EQ(read.TopicUpdates[0].Type, 3u);
  EXPECT_TRUE(xidltest::SameUnit(read.TopicUpdates[0].Key, key));
  EXPECT_EQ(read.TopicUpdates[0].PackedUpdate, nullptr);
  EXPECT_EQ(read.TopicUpdates[1].Type, 1u);
  EXPECT_EQ(read.TopicUpdates[1].Key, nullptr);

  const ViewUpdate kept = Read("<Type>2</Type>" + UnitElement("PackedUpdate", nullptr), ViewUpdate{5, key, old});
  EXPECT_EQ(kept.Type, 2u);
  EXPECT_TRUE(xidltest::SameUnit(kept.Key, key));
  EXPECT_EQ(kept.PackedUpdate, nullptr);
}

TEST(DmlViewTypes, AContainerAwareSerializerTakesEachVectorWholeWithPlainItems) {
  const SharedUnit a = Shared(portest::Str(u"a"));
  serialize_test::WholeContainers whole;
  whole.SetVersion(1);
  whole << Topic{TopicID{1, 2}, {a, nullptr}};
  SubscriptionContent content;
  content.TopicUpdates = {ViewUpdate{4, nullptr, a}};
  whole << content;
  EXPECT_EQ(whole.calls, (std::vector<std::string>{"container:Content", "container:TopicUpdates"}));
  std::vector<uint8_t> bytes;
  whole.inner.GetData(bytes);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            Packet("<ID version=\"2\"><Subscriber>1</Subscriber><Interest>2</Interest>" +
                   Traits("Dml::ViewManagement::TopicID") + "</ID><whole>" + UnitElement("item", a) +
                   UnitElement("item", nullptr) + "</whole><whole><item>" + Update(4, nullptr, a) + "</item></whole>"));
  EXPECT_EQ(whole.GetVersion(), 1u);
}

TEST(DmlViewTypes, NamedVectorWritersAndReaders) {
  const SharedUnit a = Shared(portest::Str(u"a"));
  EXPECT_EQ(xidltest::Written([&](Serialization::Serializer& s) {
              Serialization::WriteUnitVector(s, {a, nullptr});
              Serialization::WriteViewUpdateVector(s, {ViewUpdate{}});
            }, 2),
            Packet("<vector>" + UnitElement("item", a) + UnitElement("item", nullptr) + "</vector><vector><item>" +
                   Update(3, nullptr, nullptr) + Traits("Dml::ViewManagement::ViewUpdate") + "</item></vector>"));
  const std::string packet =
      Packet("<vector>" + UnitElement("item", a) + "</vector><vector><item><Type>6</Type></item></vector>");
  Serialization::XMLPacketDeserializer reader(reinterpret_cast<const uint8_t*>(packet.data()), packet.size(), 0);
  std::vector<SharedUnit> units{nullptr, nullptr};
  Serialization::ReadUnitVector(reader, units);
  ASSERT_EQ(units.size(), 1u);
  EXPECT_TRUE(xidltest::SameUnit(units[0], a));
  std::vector<ViewUpdate> updates;
  Serialization::ReadViewUpdateVector(reader, updates);
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].Type, 6u);
}

}  // namespace
