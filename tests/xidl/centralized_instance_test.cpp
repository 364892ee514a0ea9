// The centralized instance manager (component 177) end to end through the library and the fake host, and
// the instance, condition and filter writers and readers.
#include <gtest/gtest.h>

#include <functional>
#include <typeinfo>

#include "enterprise/serialize/whole_containers.h"
#include "family_checks.h"
#include "instance_wire.h"
#include "xidl/centralized_instance_common.h"

namespace {

using namespace InstanceManagement;
using xidltest::Packet;
using xidltest::ReadBody;
using xidltest::Traits;
using xidltest::Written;

using xidltest::GuidList;
using xidltest::Guids;
using xidltest::InstanceWire;
using xidltest::MakeInstance;

using namespace xidltest::guids;

using Manager = xidltest::HostProxy<CentralizedInstanceManager>;

const std::list<ConditionNode> kConditions{{u"os", 1, u"linux"}, {u"ram", 255, u"8"}};
const std::string kConditionsWire =
    "<condition><list><item><ParameterName>os</ParameterName><Operation>1</Operation><Value>linux</Value></item>"
    "<item><ParameterName>ram</ParameterName><Operation>255</Operation><Value>8</Value></item></list></condition>";

TEST(CentralizedInstanceManager, Slots) {
  // The six methods first, then the destructor pair.
  using xidltest::SlotOf;
  EXPECT_EQ(SlotOf(&CentralizedInstanceManager::GetInstance), 0u);
  EXPECT_EQ(SlotOf(&CentralizedInstanceManager::CheckCondition), 5u);
}

TEST(CentralizedInstanceManager, RequestOfEveryMethod) {
  InstanceFilter filter;
  filter.Type = 4;
  filter.HostList = {Common::Guid(kA.c_str()), Common::Guid(kB.c_str())};
  xidltest::ExpectRequests<CentralizedInstanceManager>(
      {
          // The out-arguments go out too (mode 0), with the caller's values; the instance without a version.
          {1, "GetInstance", 1,
           [](CentralizedInstanceManager& m) {
             Instance instance = MakeInstance(kB, 3);
             return m.GetInstance(Common::Guid(kA.c_str()), instance);
           },
           "<ID>" + kA + "</ID><instance>" + InstanceWire(kB, 3) + "</instance>"},
          {2, "GetInstanceIDList", 1,
           [&](CentralizedInstanceManager& m) {
             std::list<Common::Guid> ids{Common::Guid(kB.c_str())};
             return m.GetInstanceIDList(filter, ids);
           },
           "<filter><Type>4</Type><HostList>" + GuidList({kA, kB}) + "</HostList></filter><IDs>" + GuidList({kB}) +
               "</IDs>"},
          // Instance entries switch to version 7, and their items say so and carry the instance traits, as the
          // instance manager's list of the same signature does.
          {3, "GetInstanceList", 1,
           [](CentralizedInstanceManager& m) {
             std::list<Instance> instances{MakeInstance(kA, 1), MakeInstance(kB, 2)};
             return m.GetInstanceList({}, instances);
           },
           "<IDs><list></list></IDs><instances><list><item version=\"7\">" + InstanceWire(kA, 1) +
               Traits("InstanceManagement::Instance") + "</item><item version=\"7\">" + InstanceWire(kB, 2) +
               Traits("InstanceManagement::Instance") + "</item></list></instances>"},
          {4, "GetInstanceListByCondition", 1,
           [](CentralizedInstanceManager& m) {
             std::list<Common::Guid> ids;
             return m.GetInstanceListByCondition(7, kConditions, ids);
           },
           "<instanceType>7</instanceType>" + kConditionsWire + "<IDs><list></list></IDs>"},
          {5, "GetInstanceCountByCondition", 1,
           [](CentralizedInstanceManager& m) {
             uint64_t count = 18446744073709551615ull;
             return m.GetInstanceCountByCondition(0, {}, count);
           },
           "<instanceType>0</instanceType><condition><list></list></condition><count>18446744073709551615</count>"},
          {6, "CheckCondition", 1,
           [](CentralizedInstanceManager& m) {
             bool result = true;
             return m.CheckCondition(Common::Guid(kB.c_str()), kConditions, result);
           },
           "<ID>" + kB + "</ID>" + kConditionsWire + "<result>1</result>"},
      });
}

TEST(CentralizedInstanceManager, ListsReachAContainerAwareSerializerWhole) {
  Manager m;
  const std::list<ConditionNode> conditions{kConditions.front()};
  const xidltest::WholeWrite whole = xidltest::KeptThroughWholeContainers<CentralizedInstanceManager>(
      m, "CentralizedInstanceManager", "CheckCondition", [&](CentralizedInstanceManager& api) {
        bool result = false;
        return api.CheckCondition(Common::Guid(kA.c_str()), conditions, result);
      });
  EXPECT_EQ(whole.calls, std::vector<std::string>{"list:condition"});
  EXPECT_EQ(whole.packet, xidltest::RequestPacket("CentralizedInstanceManager", "CheckCondition",
                                                  "<ID>" + kA + "</ID><whole><item><ParameterName>os</ParameterName>"
                                                  "<Operation>1</Operation><Value>linux</Value></item></whole>"
                                                  "<result>0</result>"));
  // The caller's conditions are the same, unchanged.
  EXPECT_EQ(conditions.size(), 1u);
  EXPECT_EQ(conditions.front().Value, u"linux");
}

// The instance list in the list form: at version 7 its items need no switch and carry only the traits; a
// container-aware serializer takes it whole, as it takes the instance manager's.
TEST(CentralizedInstanceManager, InstanceListIsTheListForm) {
  Manager m;
  const std::string atSeven = xidltest::KeptWrittenAt<CentralizedInstanceManager>(
      m, "GetInstanceList", 7, [](CentralizedInstanceManager& api) {
        std::list<Instance> instances{MakeInstance(kA, 1)};
        return api.GetInstanceList(Guids({kB}), instances);
      });
  EXPECT_EQ(atSeven, Packet("<request_CentralizedInstanceManager_GetInstanceList><IDs><list><item>" + kB +
                            "</item></list></IDs><instances><list><item>" + InstanceWire(kA, 1) +
                            Traits("InstanceManagement::Instance") +
                            "</item></list></instances></request_CentralizedInstanceManager_GetInstanceList>"));

  Manager w;
  const xidltest::WholeWrite whole = xidltest::KeptThroughWholeContainers<CentralizedInstanceManager>(
      w, "CentralizedInstanceManager", "GetInstanceList", [](CentralizedInstanceManager& api) {
        std::list<Instance> instances{Instance{}};
        return api.GetInstanceList(Guids({kA}), instances);
      });
  EXPECT_EQ(whole.calls, (std::vector<std::string>{"list:IDs", "list:instances", "multimap:Parameters"}));
  EXPECT_EQ(whole.packet, xidltest::RequestPacket("CentralizedInstanceManager", "GetInstanceList",
                                                  "<whole><item>" + kA + "</item></whole><whole><item>" +
                                                      xidltest::WholeDefaultInstanceWire() + "</item></whole>"));

  // One request class serves the signature in both families.
  xidltest::HostProxy<InstanceManager> other;
  ASSERT_NE(other.api, nullptr);
  test::ChannelAnswer answer = test::ReplyWith(xidltest::HostProxy<InstanceManager>::Reply("GetList", ""));
  answer.keepRequest = true;
  other.channel->Script(answer);
  std::list<Instance> result;
  EXPECT_EQ(other.api->GetList({}, result).GetCode(), 0u);
  ASSERT_EQ(other.channel->Kept().size(), 1u);
  ASSERT_EQ(w.channel->Kept().size(), 1u);
  const Binding::Request& keptOther = *other.channel->Kept()[0];
  const Binding::Request& keptHere = *w.channel->Kept()[0];
  EXPECT_EQ(typeid(keptOther), typeid(keptHere));
}

TEST(CentralizedInstanceManager, GuidListsComeBackFromTheReply) {
  using Ids = std::list<Common::Guid>;
  using Texts = std::list<std::string>;
  xidltest::ExpectOutArgumentFromReplyBodies<CentralizedInstanceManager, Ids, Texts>(
      "GetInstanceIDList", Ids{Common::Guid(kB.c_str())},
      {
          {"replaced", "<IDs>" + GuidList({kA, kA}) + "</IDs>", {kA, kA}},
          {"emptied", "<IDs><list></list></IDs>", {}},
          {"another element ends the list",
           "<IDs><list><item>" + kA + "</item><other/><item>" + kA + "</item></list></IDs>", {kA}},
          {"no list: kept", "<IDs></IDs>", {kB}},
          {"no IDs: kept", "", {kB}},
      },
      [](CentralizedInstanceManager& m, Ids& ids) { return m.GetInstanceIDList(InstanceFilter{}, ids); },
      [](const Ids& ids) {
        Texts texts;
        for (const Common::Guid& id : ids) texts.push_back(Common::GuidToString(id));
        return texts;
      });
  Manager m;
  xidltest::ExpectCallFailsWithTheReplyResult<CentralizedInstanceManager>(
      m, "CentralizedInstanceManager", "GetInstanceIDList", "<IDs>" + GuidList({kA}) + "</IDs>",
      [](CentralizedInstanceManager& api) {
        std::list<Common::Guid> ids{Common::Guid(kB.c_str())};
        Common::Error e = api.GetInstanceIDList(InstanceFilter{}, ids);
        EXPECT_EQ(Common::GuidToString(ids.front()), kB);
        return e;
      });
}

TEST(CentralizedInstanceManager, InstancesCountAndResultComeBack) {
  Manager m;
  ASSERT_NE(m.api, nullptr);
  // An entry without some fields has them at their defaults.
  m.channel->Script(test::ReplyWith(Manager::Reply(
      "GetInstanceList", "<instances><list><item><ID>" + kA + "</ID><Type>2</Type></item><item><FullPath>/vm</FullPath>"
                         "</item></list></instances>")));
  std::list<Instance> instances{MakeInstance(kB, 9)};
  EXPECT_EQ(m.api->GetInstanceList({}, instances).GetCode(), 0u);
  ASSERT_EQ(instances.size(), 2u);
  EXPECT_EQ(Common::GuidToString(instances.front().ID), kA);
  EXPECT_EQ(instances.front().Type, 2u);
  EXPECT_EQ(instances.back().FullPath, u"/vm");
  EXPECT_EQ(instances.back().Type, 0u);

  // A reply instance changes only the fields it holds.
  m.channel->Script(test::ReplyWith(Manager::Reply("GetInstance", "<instance><State>5</State></instance>")));
  Instance instance = MakeInstance(kB, 3);
  EXPECT_EQ(m.api->GetInstance(Common::Guid(kA.c_str()), instance).GetCode(), 0u);
  EXPECT_EQ(instance.State, 5u);
  EXPECT_EQ(instance.Type, 3u);
  EXPECT_EQ(Common::GuidToString(instance.ID), kB);

  m.channel->Script(test::ReplyWith(Manager::Reply("GetInstanceCountByCondition", "<count>42</count>")));
  uint64_t count = 1;
  EXPECT_EQ(m.api->GetInstanceCountByCondition(1, {}, count).GetCode(), 0u);
  EXPECT_EQ(count, 42u);
  m.channel->Script(test::ReplyWith(Manager::Reply("CheckCondition", "<other/>")));
  bool result = true;
  EXPECT_EQ(m.api->CheckCondition(Common::Guid(), {}, result).GetCode(), 0u);
  EXPECT_TRUE(result);
}

TEST(InstanceTypes, TraitListsAndDefaults) {
  xidltest::ExpectTypeTraits(&GetInstanceTraits, "InstanceManagement::Instance");
  xidltest::ExpectTypeTraits(&GetConditionNodeTraits, "InstanceManagement::ConditionNode");
  xidltest::ExpectTypeTraits(&GetInstanceFilterTraits, "InstanceManagement::InstanceFilter");
  xidltest::ExpectTypeTraits(&TaskManagement::GetNextExecutionTimeTraits, "TaskManagement::NextExecutionTime");
  EXPECT_EQ(Written([](auto& w) { WriteInstance(w, Instance{}); }), Packet(InstanceWire(kZero, 0)));
  // At version 9 the execution time needs no switch.
  std::string atNine = InstanceWire(kZero, 0);
  atNine.replace(atNine.find("<NextBackupTime version=\"9\">"), 28, "<NextBackupTime>");
  EXPECT_EQ(Written([](auto& w) { WriteInstance(w, Instance{}); }, 9), Packet(atNine));
  EXPECT_EQ(Written([](auto& w) { WriteInstanceFilter(w, InstanceFilter{}); }),
            Packet("<Type>0</Type><HostList><list></list></HostList>"));
}

TEST(InstanceTypes, ParametersAreAMultimap) {
  Instance instance;
  instance.Parameters = {{u"b", u"2"}, {u"a", u"1"}, {u"b", u"1"}, {u"ab", u"3"}};
  const std::string packet = Written([&](auto& w) { WriteInstance(w, instance); });
  EXPECT_NE(packet.find("<Parameters><multimap><item><first>a</first><second>1</second></item><item><first>ab"
                        "</first><second>3</second></item><item><first>b</first><second>2</second></item><item>"
                        "<first>b</first><second>1</second></item></multimap></Parameters>"),
            std::string::npos)
      << packet;

  // A container-aware serializer gets the keys, then each key's values in insertion order.
  Instance three;
  three.Parameters = {{u"a", u"1"}, {u"a", u"2"}, {u"b", u"3"}};
  serialize_test::WholeContainers whole;
  WriteInstance(whole, three);
  EXPECT_EQ(whole.calls, (std::vector<std::string>{"multimap:Parameters", "key:a", "key:b"}));
  std::vector<uint8_t> bytes;
  whole.inner.GetData(bytes);
  EXPECT_NE(std::string(bytes.begin(), bytes.end())
                .find("<whole><whole><__not_used>1</__not_used><__not_used>2</__not_used></whole><whole><__not_used>3"
                      "</__not_used></whole></whole>"),
            std::string::npos);

  // Reading: an item without "second" ends the field, the fields after it are still read.
  Instance start;
  start.Parameters = {{u"old", u"o"}};
  Instance read = ReadBody("<Parameters><multimap><item><first>k</first><second>1</second></item><item><first>k"
                           "</first><second>2</second></item><item><first>x</first></item><item><first>y</first>"
                           "<second>3</second></item></multimap></Parameters><LastBackup>-4</LastBackup>",
                           start);
  EXPECT_EQ(read.Parameters, (std::multimap<std::u16string, std::u16string>{{u"k", u"1"}, {u"k", u"2"}}));
  EXPECT_EQ(read.LastBackup, -4);
  EXPECT_EQ(ReadBody("<Parameters></Parameters>", start).Parameters, start.Parameters);
  EXPECT_TRUE(ReadBody("<Parameters><multimap></multimap></Parameters>", start).Parameters.empty());
}

TEST(InstanceTypes, ProgressConditionAndFieldOrder) {
  Instance start;
  start.BackupProgress = Core::Optional<Core::Progress>(Core::Progress());
  EXPECT_TRUE(ReadBody("<BackupProgress><optional_type><is_null>0</is_null></optional_type></BackupProgress>", start)
                  .BackupProgress.IsNull());
  EXPECT_FALSE(ReadBody("<BackupProgress></BackupProgress>", start).BackupProgress.IsNull());

  // Fields in another order than the writer's read the same.
  const Instance read = ReadBody("<Status>9</Status><FullPath>/p</FullPath><ID>" + kA + "</ID><NextBackupTime>"
                                 "<Trigger>2</Trigger><Time><optional_type><is_null>0</is_null><value>77</value>"
                                 "</optional_type></Time></NextBackupTime><Type>3</Type>",
                                 Instance{});
  EXPECT_EQ(read.Status, 9u);
  EXPECT_EQ(read.FullPath, u"/p");
  EXPECT_EQ(Common::GuidToString(read.ID), kA);
  EXPECT_EQ(read.NextBackupTime.Trigger, 2u);
  ASSERT_FALSE(read.NextBackupTime.Time.IsNull());
  EXPECT_EQ(read.NextBackupTime.Time.Get(), 77);
  EXPECT_EQ(read.Type, 3u);

  const ConditionNode node = ReadBody("<Operation>255</Operation><Value>v</Value>", ConditionNode{u"n", 0, u""});
  EXPECT_EQ(node.ParameterName, u"n");
  EXPECT_EQ(node.Operation, 255);
  EXPECT_EQ(node.Value, u"v");
}

}  // namespace
