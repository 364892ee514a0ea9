// The data-management view manager (component 271) end to end through the library and the fake host:
// views and subscriptions, their Por units and vectors in requests and replies.
#include <gtest/gtest.h>

#include "dml_units.h"
#include "family_checks.h"
#include "tests/enterprise/serialize/whole_containers.h"
#include "xidl/dml_view_common.h"

namespace {

using namespace Dml::ViewManagement;
using xidltest::SharedUnit;
using xidltest::Shared;
using xidltest::Traits;
using xidltest::UnitElement;

using Units = std::vector<SharedUnit>;

using Views = xidltest::HostProxy<ViewManager>;

std::string EmptySpec(const std::string& name) {
  return "<" + name + ">" + UnitElement("Pattern", nullptr) + UnitElement("Options", nullptr) + "</" + name + ">";
}

std::string UnitVector(const std::string& name, const Units& units) {
  std::string items;
  for (const SharedUnit& u : units) items += UnitElement("item", u);
  return "<" + name + "><vector>" + items + "</vector></" + name + ">";
}

TEST(DmlViewManager, Slots) {
  using xidltest::SlotOf;
  EXPECT_EQ(SlotOf(&ViewManager::OpenDynamicView), 2u);
  EXPECT_EQ(SlotOf(&ViewManager::Unsubscribe), 10u);
}

TEST(DmlViewManager, RequestOfEveryMethod) {
  const SharedUnit a = Shared(portest::Str(u"a"));
  const SharedUnit pattern = Shared(portest::Composite("kind", portest::Str(u"disk")));
  const std::string updateTraits = Traits("Dml::ViewManagement::ViewUpdate");
  xidltest::ExpectRequests<ViewManager>(
      {
          {1, "OpenDynamicView", 1,
           [](ViewManager& m) {
             uint32_t id = 0;
             Units snapshot;
             return m.OpenDynamicView(Dml::ViewSpec{}, id, snapshot);
           },
           EmptySpec("specification") + "<viewID>0</viewID><snapshot><vector></vector></snapshot>"},
          {1, "OpenDynamicView", 1,
           [&](ViewManager& m) {
             uint32_t id = 41;
             Units snapshot{a, nullptr};
             return m.OpenDynamicView(Dml::ViewSpec{pattern, a}, id, snapshot);
           },
           "<specification>" + UnitElement("Pattern", pattern) + UnitElement("Options", a) +
               "</specification><viewID>41</viewID>" + UnitVector("snapshot", {a, nullptr})},
          {2, "OpenStaticView", 1,
           [&](ViewManager& m) {
             Units snapshot{a};
             return m.OpenStaticView(Dml::ViewSpec{}, snapshot);
           },
           EmptySpec("specification") + UnitVector("snapshot", {a})},
          {3, "AcquireUpdates", 1,
           [&](ViewManager& m) {
             std::vector<ViewUpdate> updates{ViewUpdate{1, a, nullptr}};
             return m.AcquireUpdates(7, updates);
           },
           "<viewID>7</viewID><updates><vector><item version=\"2\"><Type>1</Type>" + UnitElement("Key", a) +
               UnitElement("PackedUpdate", nullptr) + updateTraits + "</item></vector></updates>"},
          {4, "CloseView", 1, [](ViewManager& m) { return m.CloseView(7); }, "<viewID>7</viewID>"},
          {5, "Subscribe", 2,
           [](ViewManager& m) {
             Subscription subscription{3};
             return m.Subscribe(SubscriptionSpec{}, subscription);
           },
           "<spec></spec><subscription><ID>3</ID></subscription>"},
          {6, "AddInterest", 2,
           [](ViewManager& m) {
             Topic topic;
             return m.AddInterest(TopicSpec{5, Dml::ViewSpec{}}, topic);
           },
           "<spec><Subscription>5</Subscription><Interest version=\"2\">" + UnitElement("Pattern", nullptr) +
               UnitElement("Options", nullptr) + Traits("Dml::ViewSpec") +
               "</Interest></spec><topic><ID version=\"2\"><Subscriber>0</Subscriber><Interest>0</Interest>" +
               Traits("Dml::ViewManagement::TopicID") + "</ID><Content><vector></vector></Content></topic>"},
          {7, "ReadSubscription", 2,
           [](ViewManager& m) {
             SubscriptionContent content;
             content.TopicUpdates = {ViewUpdate{}};
             return m.ReadSubscription(9, content);
           },
           "<subscriber>9</subscriber><updates><TopicUpdates><vector><item version=\"2\"><Type>3</Type>" +
               UnitElement("Key", nullptr) + UnitElement("PackedUpdate", nullptr) + updateTraits +
               "</item></vector></TopicUpdates></updates>"},
          {8, "RemoveInterest", 2, [](ViewManager& m) { return m.RemoveInterest(TopicID{2, 6}); },
           "<topic><Subscriber>2</Subscriber><Interest>6</Interest></topic>"},
          {9, "Unsubscribe", 2, [](ViewManager& m) { return m.Unsubscribe(2); }, "<subscriber>2</subscriber>"},
      });
}

TEST(DmlViewManager, ViewIdAndSnapshotFromTheReply) {
  const SharedUnit a = Shared(portest::Str(u"a"));
  const SharedUnit b = Shared(portest::U32(2));
  const SharedUnit old = Shared(portest::Str(u"old"));
  struct Case {
    const char* label;
    std::string body;
    uint32_t id;
    Units snapshot;
  };
  const Case cases[] = {
      {"both", "<viewID>12</viewID>" + UnitVector("snapshot", {a, b}), 12, {a, b}},
      // Out-arguments are found by name: a missing view id hides nothing, the snapshot is still read.
      {"no viewID: the id kept, the snapshot read", UnitVector("snapshot", {b}), 1, {b}},
      {"snapshot before viewID: both read", UnitVector("snapshot", {a}) + "<viewID>5</viewID>", 5, {a}},
      {"empty vector empties", "<viewID>3</viewID><snapshot><vector></vector></snapshot>", 3, {}},
      {"no snapshot: kept", "<viewID>3</viewID>", 3, {old}},
      {"snapshot without vector: kept", "<viewID>3</viewID><snapshot></snapshot>", 3, {old}},
      {"items up to another child",
       "<viewID>3</viewID><snapshot><vector>" + UnitElement("item", a) + UnitElement("item", nullptr) +
           "<other/>" + UnitElement("item", b) + "</vector></snapshot>",
       3, {a, nullptr}},
      {"a bad unit ends the vector with an empty entry",
       "<viewID>3</viewID><snapshot><vector>" + UnitElement("item", a) +
           "<item><is_empty>0</is_empty><value>VSA=</value></item>" + UnitElement("item", b) + "</vector></snapshot>",
       3, {a, nullptr}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Views views;
    ASSERT_NE(views.api, nullptr);
    views.channel->Script(test::ReplyWith(test::ReplyPacket("ViewManager", "OpenDynamicView", c.body)));
    uint32_t id = 1;
    Units snapshot{old};
    EXPECT_EQ(views.api->OpenDynamicView(Dml::ViewSpec{}, id, snapshot).GetCode(), 0u);
    EXPECT_EQ(id, c.id);
    ASSERT_EQ(snapshot.size(), c.snapshot.size());
    for (size_t i = 0; i < snapshot.size(); ++i) EXPECT_TRUE(xidltest::SameUnit(snapshot[i], c.snapshot[i])) << i;
  }
}

TEST(DmlViewManager, UpdatesSubscriptionsAndTopicsFromTheReply) {
  const SharedUnit key = Shared(portest::Str(u"k"));
  Views views;
  ASSERT_NE(views.api, nullptr);
  views.channel->Script(test::ReplyWith(test::ReplyPacket(
      "ViewManager", "AcquireUpdates",
      "<updates><vector><item><PackedUpdate>" + xidltest::UnitWire(key) + "</PackedUpdate></item>"
      "<item><Type>0</Type></item></vector></updates>")));
  std::vector<ViewUpdate> updates{ViewUpdate{8, key, key}, ViewUpdate{}, ViewUpdate{}};
  EXPECT_EQ(views.api->AcquireUpdates(1, updates).GetCode(), 0u);
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_EQ(updates[0].Type, 3u);
  EXPECT_EQ(updates[0].Key, nullptr);
  EXPECT_TRUE(xidltest::SameUnit(updates[0].PackedUpdate, key));
  EXPECT_EQ(updates[1].Type, 0u);

  views.channel->Script(
      test::ReplyWith(test::ReplyPacket("ViewManager", "Subscribe", "<subscription><ID>17</ID></subscription>")));
  Subscription subscription{1};
  EXPECT_EQ(views.api->Subscribe(SubscriptionSpec{}, subscription).GetCode(), 0u);
  EXPECT_EQ(subscription.ID, 17u);

  views.channel->Script(test::ReplyWith(test::ReplyPacket(
      "ViewManager", "AddInterest",
      "<topic><ID><Subscriber>4</Subscriber><Interest>5</Interest></ID>" + UnitVector("Content", {key}) + "</topic>")));
  Topic topic;
  EXPECT_EQ(views.api->AddInterest(TopicSpec{}, topic).GetCode(), 0u);
  EXPECT_EQ(topic.ID.Subscriber, 4u);
  EXPECT_EQ(topic.ID.Interest, 5u);
  ASSERT_EQ(topic.Content.size(), 1u);
  EXPECT_TRUE(xidltest::SameUnit(topic.Content[0], key));

  views.channel->Script(test::ReplyWith(test::ReplyPacket(
      "ViewManager", "ReadSubscription",
      "<updates><TopicUpdates><vector><item><Type>2</Type></item></vector></TopicUpdates></updates>")));
  SubscriptionContent content;
  EXPECT_EQ(views.api->ReadSubscription(4, content).GetCode(), 0u);
  ASSERT_EQ(content.TopicUpdates.size(), 1u);
  EXPECT_EQ(content.TopicUpdates[0].Type, 2u);
}

TEST(DmlViewManager, VectorArgumentsReachAContainerAwareSerializerWhole) {
  const SharedUnit a = Shared(portest::Str(u"a"));
  Views views;
  ASSERT_NE(views.api, nullptr);
  test::ChannelAnswer answer = test::ReplyWith(test::ReplyPacket("ViewManager", "AcquireUpdates", ""));
  answer.keepRequest = true;
  views.channel->Script(answer);
  std::vector<ViewUpdate> updates{ViewUpdate{1, a, nullptr}};
  EXPECT_EQ(views.api->AcquireUpdates(7, updates).GetCode(), 0u);
  ASSERT_EQ(views.channel->Kept().size(), 1u);
  serialize_test::WholeContainers whole;
  views.channel->Kept()[0]->Write(whole);
  EXPECT_EQ(whole.calls, std::vector<std::string>{"container:updates"});
  std::vector<uint8_t> bytes;
  whole.inner.GetData(bytes);
  // Each update as a plain "item": no trait list, no version switch.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            xidltest::RequestPacket("ViewManager", "AcquireUpdates",
                                    "<viewID>7</viewID><whole><item><Type>1</Type>" + UnitElement("Key", a) +
                                        UnitElement("PackedUpdate", nullptr) + "</item></whole>"));
}

TEST(DmlViewManager, CallsWithoutOutArgumentsReadOnlyTheResult) {
  Views close, unsubscribe, remove;
  xidltest::ExpectCallFailsWithTheReplyResult<ViewManager>(close, "ViewManager", "CloseView", "<viewID>1</viewID>",
                                                         [](ViewManager& m) { return m.CloseView(5); });
  xidltest::ExpectCallFailsWithTheReplyResult<ViewManager>(unsubscribe, "ViewManager", "Unsubscribe", "",
                                                         [](ViewManager& m) { return m.Unsubscribe(5); });
  xidltest::ExpectCallFailsWithTheReplyResult<ViewManager>(remove, "ViewManager", "RemoveInterest",
                                                         "<topic><Subscriber>9</Subscriber></topic>",
                                                         [](ViewManager& m) { return m.RemoveInterest(TopicID{}); });
  // A failed reply reads no out-argument.
  Views failing;
  uint32_t id = 6;
  xidltest::ExpectCallFailsWithTheReplyResult<ViewManager>(failing, "ViewManager", "OpenDynamicView",
                                                         "<viewID>99</viewID>", [&](ViewManager& m) {
                                                           Units snapshot;
                                                           return m.OpenDynamicView(Dml::ViewSpec{}, id, snapshot);
                                                         });
  EXPECT_EQ(id, 6u);
}

}  // namespace
