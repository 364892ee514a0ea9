// The group manager (component 130) end to end through the library and the fake host, the group and filter
// writers and reader, and the group event records.
#include <gtest/gtest.h>

#include <functional>

#include "enterprise/serialize/whole_containers.h"
#include "family_checks.h"
#include "instance_wire.h"
#include "xidl/group_common.h"

namespace {

using namespace GroupManagement;
using xidltest::GuidList;
using xidltest::GuidTexts;
using xidltest::Guids;
using xidltest::InstanceItem;
using xidltest::MakeInstance;
using xidltest::Packet;
using xidltest::ReadBody;
using xidltest::Traits;
using xidltest::Written;

using Api = xidltest::HostProxy<GroupManager>;

using namespace xidltest::guids;

Common::Guid G(const std::string& text) { return Common::Guid(text.c_str()); }

Group MakeGroup(const std::string& id, const std::u16string& name) {
  Group group;
  group.ID = G(id);
  group.Name = name;
  return group;
}

// A part left out is what a default group writes.
struct GroupParts {
  std::string id = kZero;
  std::string name = "";
  std::string condition = "";  // the items of "list"
  std::string members = "";    // the items of "list"
  std::string tags = "";       // the items of "multimap"
  std::string parent = kZero;
};

// A group's fields as its writer writes them.
std::string GroupWire(const GroupParts& g) {
  return "<ID>" + g.id + "</ID><Type>0</Type><Name>" + g.name + "</Name><Description></Description><Condition><list>" +
         g.condition + "</list></Condition><Subgroups><list></list></Subgroups><Members><list>" + g.members +
         "</list></Members><DynamicMembers><list></list></DynamicMembers><Tags><multimap>" + g.tags +
         "</multimap></Tags><TenantID></TenantID><ParentID>" + g.parent + "</ParentID>";
}

// A group list item, or a group field, as written from a serializer that is not at version 5.
std::string GroupItem(const GroupParts& g, const std::string& element = "item") {
  return "<" + element + " version=\"5\">" + GroupWire(g) + Traits("GroupManagement::Group") + "</" + element + ">";
}

// A condition item as the condition list writes it from a serializer that is not at version 7.
std::string ConditionItem(const std::string& name, int operation, const std::string& value,
                          const std::string& version = " version=\"7\"") {
  return "<item" + version + "><ParameterName>" + name + "</ParameterName><Operation>" + std::to_string(operation) +
         "</Operation><Value>" + value + "</Value>" + Traits("InstanceManagement::ConditionNode") + "</item>";
}

TEST(GroupManager, Slots) {
  using xidltest::SlotOf;
  // The host's order, not the ordinals', then the destructor pair.
  EXPECT_EQ(SlotOf(&GroupManager::Create), 0u);
  EXPECT_EQ(SlotOf(&GroupManager::AddInstance), 7u);
  EXPECT_EQ(SlotOf(&GroupManager::SetInstanceListExclusion), 10u);
  EXPECT_EQ(SlotOf(&GroupManager::AddGroup), 12u);
  EXPECT_EQ(SlotOf(&GroupManager::MoveGroup), 14u);
}

TEST(GroupManager, RequestOfEveryMethod) {
  Group rich = MakeGroup(kA, u"servers");
  rich.Condition = {{u"os", 1, u"linux"}, {u"ram", 255, u"8"}};
  rich.Members = Guids({kB, kC});
  rich.Tags = {{u"b", u"x"}, {u"a", u"y"}, {u"a", u"z"}};
  rich.ParentID = G(kC);
  const GroupParts richParts{kA, "servers",
                             ConditionItem("os", 1, "linux") + ConditionItem("ram", 255, "8"),
                             "<item>" + kB + "</item><item>" + kC + "</item>",
                             "<item><first>a</first><second>y</second></item><item><first>a</first><second>z</second>"
                             "</item><item><first>b</first><second>x</second></item>",
                             kC};
  GroupFilter filter;
  filter.OrphansOnly = true;
  filter.InstanceID = G(kB);
  filter.Tag = {u"site", u"north"};
  xidltest::ExpectRequests<GroupManager>({
      // The group goes out as the argument element itself: neither version nor traits.
      {1, "Create", 1,
       [&](GroupManager& m) {
         Group group = rich;
         return m.Create(group, G(kB));
       },
       "<group>" + GroupWire(richParts) + "</group><parentID>" + kB + "</parentID>"},
      {2, "Modify", 1, [](GroupManager& m) { return m.Modify(Group{}); }, "<group>" + GroupWire({}) + "</group>"},
      {3, "Remove", 1, [](GroupManager& m) { return m.Remove(G(kA)); }, "<ID>" + kA + "</ID>"},
      {4, "GetIDs", 1,
       [&](GroupManager& m) {
         std::list<Common::Guid> result = Guids({kC});
         return m.GetIDs(filter, result);
       },
       "<filter><OrphansOnly>1</OrphansOnly><InstanceID>" + kB + "</InstanceID><Tag><first>site</first><second>"
       "north</second></Tag></filter><result>" + GuidList({kC}) + "</result>"},
      {5, "Get", 1,
       [](GroupManager& m) {
         Group group = MakeGroup(kB, u"old");
         return m.Get(G(kA), group);
       },
       "<ID>" + kA + "</ID><group>" + GroupWire({.id = kB, .name = "old"}) + "</group>"},
      // Listed groups switch to version 5 and carry the group traits.
      {6, "GetList", 1,
       [](GroupManager& m) {
         std::list<Group> groups{MakeGroup(kC, u"c")};
         return m.GetList(Guids({kA, kB, kC}), groups);
       },
       "<IDs>" + GuidList({kA, kB, kC}) + "</IDs><groups><list>" + GroupItem({.id = kC, .name = "c"}) +
           "</list></groups>"},
      {7, "GetFullPath", 1,
       [](GroupManager& m) {
         std::list<Group> path;
         return m.GetFullPath(G(kC), path);
       },
       "<subjectGroupID>" + kC + "</subjectGroupID><fullPath><list></list></fullPath>"},
      {8, "AddGroup", 1, [](GroupManager& m) { return m.AddGroup(G(kA), G(kB)); },
       "<id>" + kA + "</id><childID>" + kB + "</childID>"},
      {9, "RemoveGroup", 1, [](GroupManager& m) { return m.RemoveGroup(G(kB), G(kA)); },
       "<id>" + kB + "</id><childID>" + kA + "</childID>"},
      {10, "SetInstanceListExclusion", 1,
       [](GroupManager& m) { return m.SetInstanceListExclusion(G(kA), Guids({kB, kC}), true); },
       "<id>" + kA + "</id><instances>" + GuidList({kB, kC}) + "</instances><excluded>1</excluded>"},
      {11, "GetExcludedInstances", 1,
       [](GroupManager& m) {
         std::list<Common::Guid> instances = Guids({kB});
         return m.GetExcludedInstances(G(kA), instances);
       },
       "<id>" + kA + "</id><instances>" + GuidList({kB}) + "</instances>"},
      {12, "AddInstance", 1, [](GroupManager& m) { return m.AddInstance(G(kA), G(kC)); },
       "<id>" + kA + "</id><instanceID>" + kC + "</instanceID>"},
      {13, "RemoveInstance", 1, [](GroupManager& m) { return m.RemoveInstance(G(kC), G(kA)); },
       "<id>" + kC + "</id><instanceID>" + kA + "</instanceID>"},
      {14, "RemoveInstances", 1, [](GroupManager& m) { return m.RemoveInstances(G(kB), {}); },
       "<id>" + kB + "</id><instances><list></list></instances>"},
      {15, "MoveGroup", 3, [](GroupManager& m) { return m.MoveGroup(G(kA), G(kB)); },
       "<groupID>" + kA + "</groupID><newParentID>" + kB + "</newParentID>"},
  });
}

TEST(GroupManager, ContainersReachAContainerAwareSerializerWhole) {
  Api p;
  Group group;
  group.Condition = {{u"os", 1, u"linux"}};
  group.Tags = {{u"a", u"1"}, {u"a", u"2"}, {u"b", u"3"}};
  const xidltest::WholeWrite whole = xidltest::KeptThroughWholeContainers<GroupManager>(
      p, "GroupManager", "GetList", [&](GroupManager& m) {
        std::list<Group> groups{group};
        return m.GetList(Guids({kA}), groups);
      });
  // Four lists and the tags of the group reach the same serializer; the tags' values go key by key.
  EXPECT_EQ(whole.calls, (std::vector<std::string>{"list:IDs", "list:groups", "list:Condition", "list:Subgroups",
                                                   "list:Members", "list:DynamicMembers", "multimap:Tags", "key:a",
                                                   "key:b"}));
  EXPECT_EQ(whole.packet,
            xidltest::RequestPacket(
                "GroupManager", "GetList",
                "<whole><item>" + kA + "</item></whole><whole><item><ID>" + kZero + "</ID><Type>0</Type><Name></Name>"
                "<Description></Description><whole><item><ParameterName>os</ParameterName><Operation>1</Operation>"
                "<Value>linux</Value></item></whole><whole></whole><whole></whole><whole></whole><whole><whole>"
                "<__not_used>1</__not_used><__not_used>2</__not_used></whole><whole><__not_used>3</__not_used></whole>"
                "</whole><TenantID></TenantID><ParentID>" + kZero + "</ParentID></item></whole>"));
}

TEST(GroupManager, GroupsComeBackFromTheReply) {
  {
    // "Create" overwrites the caller's group with the reply's; fields in another order read the same.
    Api p;
    ASSERT_NE(p.api, nullptr);
    p.channel->Script(test::ReplyWith(Api::Reply(
        "Create", "<group><ParentID>" + kC + "</ParentID><Name>made</Name><ID>" + kA + "</ID><Members>" +
                      GuidList({kB, kC, kA}) + "</Members></group>")));
    Group group = MakeGroup(kB, u"asked");
    group.Members = Guids({kC});
    group.Type = 4294967295u;
    EXPECT_EQ(p.api->Create(group, G(kZero)).GetCode(), 0u);
    EXPECT_EQ(Common::GuidToString(group.ID), kA);
    EXPECT_EQ(group.Name, u"made");
    EXPECT_EQ(Common::GuidToString(group.ParentID), kC);
    EXPECT_EQ(GuidTexts(group.Members), (std::vector<std::string>{kB, kC, kA}));
    EXPECT_EQ(group.Type, 4294967295u);
  }
  {
    // Without "group" the caller's group stays; the reply's error is the result.
    Api p;
    p.channel->Script(test::ReplyWith(Api::Reply("Get", "<other><Name>x</Name></other>")));
    Group group = MakeGroup(kB, u"kept");
    EXPECT_EQ(p.api->Get(G(kA), group).GetCode(), 0u);
    EXPECT_EQ(group.Name, u"kept");
    Api q;
    xidltest::ExpectCallFailsWithTheReplyResult<GroupManager>(
        q, "GroupManager", "Get", "<group><Name>x</Name></group>", [](GroupManager& m) {
          Group kept = MakeGroup(kB, u"kept");
          Common::Error e = m.Get(G(kA), kept);
          EXPECT_EQ(kept.Name, u"kept");
          return e;
        });
  }
  using Groups = std::list<Group>;
  using Names = std::vector<std::u16string>;
  xidltest::ExpectOutArgumentFromReplyBodies<GroupManager, Groups, Names>(
      "GetList", Groups{MakeGroup(kA, u"a"), MakeGroup(kB, u"b")},
      {
          {"two items, then another element",
           "<groups><list><item><Name>one</Name></item><item version=\"5\"><Name>two</Name></item><other/><item><Name>"
           "three</Name></item></list></groups>",
           {u"one", u"two"}},
          {"emptied", "<groups><list></list></groups>", {}},
          {"no list: kept", "<groups></groups>", {u"a", u"b"}},
          {"no groups: kept", "", {u"a", u"b"}},
      },
      [](GroupManager& m, Groups& groups) { return m.GetList({}, groups); },
      [](const Groups& groups) {
        Names names;
        for (const Group& g : groups) names.push_back(g.Name);
        return names;
      });
  Api p;
  p.channel->Script(test::ReplyWith(Api::Reply("GetFullPath", "<fullPath><list><item><ID>" + kC +
                                                                  "</ID></item></list></fullPath>")));
  std::list<Group> path{MakeGroup(kA, u"a")};
  EXPECT_EQ(p.api->GetFullPath(G(kC), path).GetCode(), 0u);
  ASSERT_EQ(path.size(), 1u);
  EXPECT_EQ(Common::GuidToString(path.front().ID), kC);
  EXPECT_TRUE(path.front().Name.empty());
}

TEST(GroupManager, GuidListsComeBackFromTheReply) {
  using Ids = std::list<Common::Guid>;
  using Texts = std::vector<std::string>;
  xidltest::ExpectOutArgumentFromReplyBodies<GroupManager, Ids, Texts>(
      "GetIDs", Guids({kB}),
      {
          {"result replaced", "<result>" + GuidList({kA, kC}) + "</result>", {kA, kC}},
          {"result emptied", "<result><list></list></result>", {}},
          {"no result: kept", "<other/>", {kB}},
      },
      [](GroupManager& m, Ids& ids) { return m.GetIDs(GroupFilter{}, ids); }, GuidTexts);
  xidltest::ExpectOutArgumentFromReplyBodies<GroupManager, Ids, Texts>(
      "GetExcludedInstances", Guids({kB}),
      {
          {"instances replaced", "<instances>" + GuidList({kC}) + "</instances>", {kC}},
          {"instances after another element", "<other/><instances>" + GuidList({kA}) + "</instances>", {kA}},
          {"no list: kept", "<instances></instances>", {kB}},
      },
      [](GroupManager& m, Ids& ids) { return m.GetExcludedInstances(G(kA), ids); }, GuidTexts);
  Api p;
  xidltest::ExpectCallFailsWithTheReplyResult<GroupManager>(
      p, "GroupManager", "GetIDs", "<result>" + GuidList({kA}) + "</result>", [](GroupManager& m) {
        std::list<Common::Guid> ids = Guids({kB});
        Common::Error e = m.GetIDs(GroupFilter{}, ids);
        EXPECT_EQ(GuidTexts(ids), std::vector<std::string>{kB});
        return e;
      });
  // The in-only methods read nothing back.
  Api q;
  xidltest::ExpectCallFailsWithTheReplyResult<GroupManager>(
      q, "GroupManager", "MoveGroup", "", [](GroupManager& m) { return m.MoveGroup(G(kA), G(kB)); });
}

TEST(GroupTypes, WritersAndReader) {
  xidltest::ExpectTypeTraits(&GetGroupTraits, "GroupManagement::Group");
  xidltest::ExpectTypeTraits(&GetGroupFilterTraits, "GroupManagement::GroupFilter");
  // Condition items switch to version 7 unless the writer is there already; the writer is back afterwards.
  Group group;
  group.Condition = {{u"a", 0, u"1"}, {u"b", 2, u"2"}};
  EXPECT_EQ(Written([&](auto& w) { WriteGroup(w, group); }, 5),
            Packet(GroupWire({.condition = ConditionItem("a", 0, "1") + ConditionItem("b", 2, "2")})));
  EXPECT_EQ(Written([&](auto& w) { WriteGroup(w, group); }, 7),
            Packet(GroupWire({.condition = ConditionItem("a", 0, "1", "") + ConditionItem("b", 2, "2", "")})));
  EXPECT_EQ(Written([](auto& w) { WriteGroupFilter(w, GroupFilter{true, {}, {}}); }),
            Packet("<OrphansOnly>1</OrphansOnly><InstanceID>" + kZero +
                   "</InstanceID><Tag><first></first><second></second></Tag>"));

  // Reading: a missing ParentID keeps its value; the condition list and the members are replaced.
  Group start = MakeGroup(kA, u"old");
  start.ParentID = G(kB);
  start.Members = Guids({kA});
  start.Condition = {{u"x", 1, u"y"}};
  const Group read = ReadBody("<ID>" + kC + "</ID><Type>4294967295</Type><Name>n</Name><Description>d</Description>"
                              "<Condition><list><item><Operation>3</Operation><ParameterName>p</ParameterName></item>"
                              "</list></Condition><Subgroups>" + GuidList({kA}) + "</Subgroups><Members>" +
                                  GuidList({kA, kB, kC}) + "</Members><DynamicMembers><list></list></DynamicMembers>"
                              "<Tags><multimap><item><first>k</first><second>v</second></item></multimap></Tags>"
                              "<TenantID>t</TenantID>",
                              start);
  EXPECT_EQ(Common::GuidToString(read.ID), kC);
  EXPECT_EQ(read.Type, 4294967295u);
  EXPECT_EQ(read.Description, u"d");
  ASSERT_EQ(read.Condition.size(), 1u);
  EXPECT_EQ(read.Condition.front().ParameterName, u"p");
  EXPECT_EQ(read.Condition.front().Operation, 3);
  EXPECT_EQ(GuidTexts(read.Subgroups), std::vector<std::string>{kA});
  EXPECT_EQ(GuidTexts(read.Members), (std::vector<std::string>{kA, kB, kC}));
  EXPECT_EQ(read.Tags, (std::multimap<std::u16string, std::u16string>{{u"k", u"v"}}));
  EXPECT_EQ(read.TenantID, u"t");
  EXPECT_EQ(Common::GuidToString(read.ParentID), kB);
  // An empty condition list empties the group's conditions; one missing its "list" leaves them as they were.
  EXPECT_TRUE(ReadBody("<Condition><list></list></Condition>", start).Condition.empty());
  EXPECT_EQ(ReadBody("<Condition></Condition>", start).Condition.size(), 1u);
}

TEST(GroupEvents, TraitsAndWriters) {
  using namespace GroupManagement::Events;
  const std::pair<const TypeTraitsList& (*)(), const char*> lists[] = {
      {&GetGroupModifyTraits, "GroupManagement::Events::GroupModify"},
      {&GetGroupRemovedTraits, "GroupManagement::Events::GroupRemoved"},
      {&GetInstancesAddToGroupTraits, "GroupManagement::Events::InstancesAddToGroup"},
      {&GetInstanceRemoveFromGroupTraits, "GroupManagement::Events::InstanceRemoveFromGroup"},
      {&GetGroupAddToGroupTraits, "GroupManagement::Events::GroupAddToGroup"},
      {&GetGroupRemoveFromGroupTraits, "GroupManagement::Events::GroupRemoveFromGroup"},
      {&GetGroupMoveToGroupTraits, "GroupManagement::Events::GroupMoveToGroup"},
  };
  for (const auto& [accessor, name] : lists) xidltest::ExpectTypeTraits(accessor, name);

  // A group field switches to version 5 unless the writer is there; the GUID between needs no switch.
  GroupMoveToGroup move;
  move.GroupObject = MakeGroup(kA, u"a");
  move.OldParentID = G(kB);
  move.NewParent = MakeGroup(kC, u"c");
  EXPECT_EQ(Written([&](auto& w) { WriteGroupMoveToGroup(w, move); }, 1),
            Packet(GroupItem({.id = kA, .name = "a"}, "GroupObject") + "<OldParentID>" + kB + "</OldParentID>" +
                   GroupItem({.id = kC, .name = "c"}, "NewParent")));
  EXPECT_EQ(Written([&](auto& w) { WriteGroupModify(w, GroupModify{}); }, 5),
            Packet("<GroupObject>" + GroupWire({}) + Traits("GroupManagement::Group") + "</GroupObject>"));
  EXPECT_EQ(Written([](auto& w) { WriteGroupRemoved(w, GroupRemoved{G(kA)}); }), Packet("<Group>" + kA + "</Group>"));
  InstancesAddToGroup added;
  added.Instances = {MakeInstance(kB, 3)};
  EXPECT_EQ(Written([&](auto& w) { WriteInstancesAddToGroup(w, added); }, 1),
            Packet(GroupItem({}, "GroupObject") + "<Instances><list>" + InstanceItem(kB, 3) + "</list></Instances>"));
  EXPECT_EQ(Written([](auto& w) { WriteInstancesAddToGroup(w, InstancesAddToGroup{}); }, 1),
            Packet(GroupItem({}, "GroupObject") + "<Instances><list></list></Instances>"));
  // Equal parent and child are both written whole.
  GroupAddToGroup same{MakeGroup(kA, u"a"), MakeGroup(kA, u"a")};
  EXPECT_EQ(Written([&](auto& w) { WriteGroupAddToGroup(w, same); }, 1),
            Packet(GroupItem({.id = kA, .name = "a"}, "ParentGroup") +
                   GroupItem({.id = kA, .name = "a"}, "ChildGroup")));
  EXPECT_EQ(Written([](auto& w) { WriteInstanceRemoveFromGroup(w, InstanceRemoveFromGroup{G(kA), G(kB)}); }),
            Packet("<Group>" + kA + "</Group><Instance>" + kB + "</Instance>"));
  EXPECT_EQ(Written([](auto& w) { WriteGroupRemoveFromGroup(w, GroupRemoveFromGroup{G(kB), G(kC)}); }),
            Packet("<ParentID>" + kB + "</ParentID><ChildID>" + kC + "</ChildID>"));

  // With a container-aware serializer the instances go whole, and the group's own containers too.
  serialize_test::WholeContainers whole;
  WriteInstancesAddToGroup(whole, added);
  EXPECT_EQ(whole.calls, (std::vector<std::string>{"list:Condition", "list:Subgroups", "list:Members",
                                                   "list:DynamicMembers", "multimap:Tags", "list:Instances",
                                                   "multimap:Parameters"}));
}

}  // namespace
