// The instance manager (component 129) end to end through the library and the fake host, and the two
// instance event records.
#include <gtest/gtest.h>

#include <functional>

#include "enterprise/serialize/whole_containers.h"
#include "family_checks.h"
#include "instance_wire.h"
#include "xidl/instance_common.h"

namespace {

using namespace InstanceManagement;
using xidltest::GuidList;
using xidltest::GuidTexts;
using xidltest::Guids;
using xidltest::InstanceItem;
using xidltest::InstanceWire;
using xidltest::MakeInstance;
using xidltest::Packet;
using xidltest::Traits;
using xidltest::Written;

using Api = xidltest::HostProxy<InstanceManager>;

using namespace xidltest::guids;

TEST(InstanceManager, Slots) {
  using xidltest::SlotOf;
  // The destructor pair first, then the six methods in ordinal order.
  EXPECT_EQ(SlotOf(&InstanceManager::GetIDs), 2u);
  EXPECT_EQ(SlotOf(&InstanceManager::GetInstancesOfType), 7u);
}

TEST(InstanceManager, RequestOfEveryMethod) {
  Instance item = MakeInstance(kA, 6);
  item.FullPath = u"/vms/a";
  item.Parameters = {{u"os", u"linux"}};
  Core::Progress progress;
  progress.SetTotal(10);
  progress.SetTimestamp(5);
  item.BackupProgress = Core::Optional<Core::Progress>(progress);
  // The record goes out as "item", without a version switch of its own: the execution time switches to 9.
  std::string itemWire = InstanceWire(kA, 6, "<item><first>os</first><second>linux</second></item>");
  itemWire.replace(itemWire.find("<FullPath></FullPath>"), 21, "<FullPath>/vms/a</FullPath>");
  itemWire.replace(itemWire.find("<is_null>1</is_null></optional_type></BackupProgress>"), 53,
                   "<is_null>0</is_null><value version=\"1\"><Total>10</Total><Current>0</Current><Message></Message>"
                   "<ApplicationData></ApplicationData><Timestamp>5</Timestamp>" + Traits("Core::Progress") +
                       "</value></optional_type></BackupProgress>");
  xidltest::ExpectRequests<InstanceManager>({
      // The modifiable lists go out with the caller's content.
      {1, "GetIDs", 1,
       [](InstanceManager& m) {
         std::list<Common::Guid> ids = Guids({kA, kB});
         return m.GetIDs(ids);
       },
       "<ids>" + GuidList({kA, kB}) + "</ids>"},
      // Listed instances switch to version 7 and carry the instance traits.
      {2, "GetList", 1,
       [](InstanceManager& m) {
         std::list<Instance> result{MakeInstance(kB, 1)};
         return m.GetList(Guids({kA}), result);
       },
       "<ids>" + GuidList({kA}) + "</ids><result><list>" + InstanceItem(kB, 1) + "</list></result>"},
      {3, "Add", 1, [&](InstanceManager& m) { return m.Add(item); }, "<item>" + itemWire + "</item>"},
      {4, "Update", 1, [](InstanceManager& m) { return m.Update(Instance{}); },
       "<item>" + InstanceWire(kZero, 0) + "</item>"},
      {5, "Remove", 1, [](InstanceManager& m) { return m.Remove(Common::Guid(kB.c_str())); }, "<id>" + kB + "</id>"},
      {6, "GetInstancesOfType", 3,
       [](InstanceManager& m) {
         std::list<Common::Guid> result;
         return m.GetInstancesOfType(4294967295u, result);
       },
       "<type>4294967295</type><result><list></list></result>"},
  });
}

TEST(InstanceManager, ListsReachAContainerAwareSerializerWhole) {
  Api p;
  const xidltest::WholeWrite whole = xidltest::KeptThroughWholeContainers<InstanceManager>(
      p, "InstanceManager", "GetList", [](InstanceManager& m) {
        std::list<Instance> result{Instance{}};
        return m.GetList(Guids({kA}), result);
      });
  // Each list whole, and the instance's parameters through the same serializer.
  EXPECT_EQ(whole.calls, (std::vector<std::string>{"list:ids", "list:result", "multimap:Parameters"}));
  EXPECT_EQ(whole.packet, xidltest::RequestPacket("InstanceManager", "GetList",
                                                  "<whole><item>" + kA + "</item></whole><whole><item>" +
                                                      xidltest::WholeDefaultInstanceWire() + "</item></whole>"));
}

TEST(InstanceManager, GuidListsComeBackFromTheReply) {
  using Ids = std::list<Common::Guid>;
  using Texts = std::vector<std::string>;
  xidltest::ExpectOutArgumentFromReplyBodies<InstanceManager, Ids, Texts>(
      "GetIDs", Guids({kB}),
      {
          {"replaced", "<ids>" + GuidList({kA, kA}) + "</ids>", {kA, kA}},
          {"emptied", "<ids><list></list></ids>", {}},
          {"another element ends the list",
           "<ids><list><item>" + kA + "</item><other/><item>" + kA + "</item></list></ids>", {kA}},
          {"an item that is no GUID reads as the nil GUID",
           "<ids><list><item>" + kA + "</item><item>not a guid</item><item>" + kA + "</item></list></ids>",
           {kA, kZero, kA}},
          {"no list: kept", "<ids></ids>", {kB}},
          {"no ids: kept", "", {kB}},
      },
      [](InstanceManager& m, Ids& ids) { return m.GetIDs(ids); }, GuidTexts);
  // The second "result" is the out-argument; the first is the call's result.
  xidltest::ExpectOutArgumentFromReplyBodies<InstanceManager, Ids, Texts>(
      "GetInstancesOfType", Guids({kB}),
      {
          {"the second result", "<result>" + GuidList({kA}) + "</result>", {kA}},
          {"no result: kept", "<other>" + GuidList({kA}) + "</other>", {kB}},
      },
      [](InstanceManager& m, Ids& ids) { return m.GetInstancesOfType(2, ids); }, GuidTexts);
  Api p;
  xidltest::ExpectCallFailsWithTheReplyResult<InstanceManager>(
      p, "InstanceManager", "GetInstancesOfType", "<result>" + GuidList({kA}) + "</result>", [](InstanceManager& m) {
        std::list<Common::Guid> ids = Guids({kB});
        Common::Error e = m.GetInstancesOfType(1, ids);
        EXPECT_EQ(GuidTexts(ids), std::vector<std::string>{kB});
        return e;
      });
}

TEST(InstanceManager, InstancesComeBackFromTheReply) {
  Api p;
  ASSERT_NE(p.api, nullptr);
  // Entries lacking fields have them at their defaults; fields in another order read the same.
  p.channel->Script(test::ReplyWith(Api::Reply(
      "GetList", "<result><list><item><Type>2</Type><ID>" + kA + "</ID></item><item><Status>7</Status><FullPath>/vm"
                 "</FullPath></item></list></result>")));
  std::list<Instance> result{MakeInstance(kB, 9), MakeInstance(kB, 8), MakeInstance(kB, 7)};
  EXPECT_EQ(p.api->GetList(Guids({kA}), result).GetCode(), 0u);
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(Common::GuidToString(result.front().ID), kA);
  EXPECT_EQ(result.front().Type, 2u);
  EXPECT_EQ(result.back().FullPath, u"/vm");
  EXPECT_EQ(result.back().Status, 7u);
  EXPECT_EQ(result.back().Type, 0u);

  for (const std::string& body : {std::string(), std::string("<result></result>")}) {
    SCOPED_TRACE(body);
    Api q;
    q.channel->Script(test::ReplyWith(Api::Reply("GetList", body)));
    std::list<Instance> kept{MakeInstance(kB, 9)};
    EXPECT_EQ(q.api->GetList({}, kept).GetCode(), 0u);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.front().Type, 9u);
  }
  // The in-only methods read nothing back; the reply's error is the call's result.
  Api r;
  xidltest::ExpectCallFailsWithTheReplyResult<InstanceManager>(
      r, "InstanceManager", "Add", "", [](InstanceManager& m) { return m.Add(Instance{}); });
  Api s;
  xidltest::ExpectCallFailsWithTheReplyResult<InstanceManager>(
      s, "InstanceManager", "GetList", "<result><list></list></result>", [](InstanceManager& m) {
        std::list<Instance> kept{MakeInstance(kB, 9)};
        Common::Error e = m.GetList({}, kept);
        EXPECT_EQ(kept.size(), 1u);
        return e;
      });
}

TEST(InstanceEvents, TraitsAndWriters) {
  xidltest::ExpectTypeTraits(&Events::GetInstanceUpdateTraits, "InstanceManagement::Events::InstanceUpdate");
  xidltest::ExpectTypeTraits(&Events::GetInstanceRemovedTraits, "InstanceManagement::Events::InstanceRemoved");
  Events::InstanceUpdate update;
  update.InstanceObject = MakeInstance(kA, 1);
  update.Previous = MakeInstance(kA, 2);
  const std::string instanceTraits = Traits("InstanceManagement::Instance");
  // Under version 1 each instance switches to 7; under 7 neither carries a version (the execution time still
  // switches to 9).
  EXPECT_EQ(Written([&](auto& w) { Events::WriteInstanceUpdate(w, update); }, 1),
            Packet("<InstanceObject version=\"7\">" + InstanceWire(kA, 1) + instanceTraits +
                   "</InstanceObject><Previous version=\"7\">" + InstanceWire(kA, 2) + instanceTraits + "</Previous>"));
  EXPECT_EQ(Written([&](auto& w) { Events::WriteInstanceUpdate(w, update); }, 7),
            Packet("<InstanceObject>" + InstanceWire(kA, 1) + instanceTraits + "</InstanceObject><Previous>" +
                   InstanceWire(kA, 2) + instanceTraits + "</Previous>"));
  Events::InstanceRemoved removed;
  removed.Instance = Common::Guid(kB.c_str());
  EXPECT_EQ(Written([&](auto& w) { Events::WriteInstanceRemoved(w, removed); }, 1),
            Packet("<Instance>" + kB + "</Instance><Object version=\"7\">" + InstanceWire(kZero, 0) + instanceTraits +
                   "</Object>"));
}

}  // namespace
