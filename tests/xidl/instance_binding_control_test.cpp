// The instance binding control (component 326) end to end through the library and the fake host, and the
// binding scope's writer and reader.
#include <gtest/gtest.h>

#include <functional>

#include "enterprise/serialize/whole_containers.h"
#include "family_checks.h"
#include "instance_wire.h"
#include "xidl/instance_binding_control_common.h"

namespace {

using namespace InstanceBinding;
using ConfigurationManagement::InstanceBinding;
using xidltest::InstanceItem;
using xidltest::MakeInstance;
using xidltest::Packet;
using xidltest::ReadBody;
using xidltest::Traits;
using xidltest::Written;

using Bindings = std::set<InstanceBinding>;
using Api = xidltest::HostProxy<Control>;

using namespace xidltest::guids;
// Differs from kA only in the first byte of its last eight, which orders it first.
const std::string kA0 = "01234567-89AB-CDEF-0023-456789ABCDEF";
// The first group is compared as an unsigned number.
const std::string kF = "F0000000-0000-0000-0000-000000000000";

InstanceBinding Bind(const std::string& instance, const std::string& machine) {
  return InstanceBinding{Common::Guid(instance.c_str()), Common::Guid(machine.c_str())};
}

// One set item as the set form writes it from a serializer that is not at version 55.
std::string BindingItem(const std::string& instance, const std::string& machine) {
  return "<item version=\"55\"><Instance>" + instance + "</Instance><Machine>" + machine + "</Machine>" +
         Traits("ConfigurationManagement::InstanceBinding") + "</item>";
}

// The pairs of a set, as text, in set order.
std::vector<std::pair<std::string, std::string>> Texts(const Bindings& bindings) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const InstanceBinding& b : bindings) out.emplace_back(Common::GuidToString(b.Instance), Common::GuidToString(b.Machine));
  return out;
}

const std::string kEmptyScopeFields =
    "<Machines><list></list></Machines><VirtualMachines><list></list></VirtualMachines><ManagedServers><list>"
    "</list></ManagedServers><Appliances><vector></vector></Appliances><CurrentBindings><set></set></CurrentBindings>";

TEST(InstanceBindingControl, Slots) {
  using xidltest::SlotOf;
  // The destructor pair first, then the four methods in ordinal order.
  EXPECT_EQ(SlotOf(&Control::AddBinding), 2u);
  EXPECT_EQ(SlotOf(&Control::GetBindingScopes), 5u);
}

TEST(InstanceBindingControl, RequestOfEveryMethod) {
  // Inserted in another order: the set sends them by instance, a second binding of one instance is not added.
  Bindings bindings;
  for (const InstanceBinding& b : {Bind(kF, kA), Bind(kA, kB), Bind(kA0, kZero), Bind(kA, kF)}) bindings.insert(b);
  BindingScope scope;
  scope.Name = u"dc1";
  scope.VirtualMachines = {MakeInstance(kA, 2)};
  scope.Appliances.resize(1);
  scope.Appliances[0].VCenter = u"vc";
  scope.CurrentBindings = {Bind(kB, kA)};
  const std::string scopeItem =
      "<item version=\"1\"><Name>dc1</Name><Machines><list></list></Machines><VirtualMachines><list>" +
      InstanceItem(kA, 2) +
      "</list></VirtualMachines><ManagedServers><list></list></ManagedServers><Appliances><vector>"
      "<item version=\"10\"><ID>" + kZero + "</ID><VCenter>vc</VCenter><Host></Host><ComputeResource>"
      "</ComputeResource><AgentID>" + kZero + "</AgentID><ManagedHosts><vector></vector></ManagedHosts>" +
      Traits("VMwareManagement::ApplianceInfo") + "</item></vector></Appliances><CurrentBindings><set>" +
      BindingItem(kB, kA) + "</set></CurrentBindings>" + Traits("InstanceBinding::BindingScope") + "</item>";
  xidltest::ExpectRequests<Control>({
      {1, "AddBinding", 1, [&](Control& c) { return c.AddBinding(bindings); },
       "<binding><set>" + BindingItem(kA0, kZero) + BindingItem(kA, kB) + BindingItem(kF, kA) + "</set></binding>"},
      {2, "RemoveBinding", 1, [](Control& c) { return c.RemoveBinding({}); }, "<binding><set></set></binding>"},
      // The modifiable arguments go out with the caller's content.
      {3, "GetBinding", 1,
       [](Control& c) {
         Bindings current{Bind(kB, kF)};
         return c.GetBinding(current);
       },
       "<binding><set>" + BindingItem(kB, kF) + "</set></binding>"},
      {4, "GetBindingScopes", 1,
       [&](Control& c) {
         std::vector<BindingScope> scopes{scope};
         return c.GetBindingScopes(scopes);
       },
       "<result><vector>" + scopeItem + "</vector></result>"},
  });
  EXPECT_EQ(bindings.size(), 3u);
}

TEST(InstanceBindingControl, ContainersReachAContainerAwareSerializerWhole) {
  Api p;
  BindingScope scope;
  scope.CurrentBindings = {Bind(kA, kB)};
  const xidltest::WholeWrite whole = xidltest::KeptThroughWholeContainers<Control>(
      p, "Control", "GetBindingScopes", [&](Control& c) {
        std::vector<BindingScope> scopes{scope};
        return c.GetBindingScopes(scopes);
      });
  // The scope's own containers reach the same serializer; its items carry neither version nor traits.
  EXPECT_EQ(whole.calls, (std::vector<std::string>{"container:result", "list:Machines", "list:VirtualMachines",
                                                   "list:ManagedServers", "container:Appliances",
                                                   "set:CurrentBindings"}));
  EXPECT_EQ(whole.packet, xidltest::RequestPacket("Control", "GetBindingScopes",
                                                  "<whole><item><Name></Name><whole></whole><whole></whole><whole>"
                                                  "</whole><whole></whole><whole><item><Instance>" + kA +
                                                  "</Instance><Machine>" + kB + "</Machine></item></whole></item>"
                                                  "</whole>"));
  Api q;
  const xidltest::WholeWrite set = xidltest::KeptThroughWholeContainers<Control>(
      q, "Control", "AddBinding", [](Control& c) { return c.AddBinding({}); });
  EXPECT_EQ(set.calls, std::vector<std::string>{"set:binding"});
  EXPECT_EQ(set.packet, xidltest::RequestPacket("Control", "AddBinding", "<whole></whole>"));
}

TEST(InstanceBindingControl, BindingsComeBackFromTheReply) {
  xidltest::ExpectOutArgumentFromReplyBodies<Control, Bindings, std::vector<std::pair<std::string, std::string>>>(
      "GetBinding", Bindings{Bind(kB, kF)},
      {
          // Read in descending order, kept ascending; of two bindings of one instance the first read stays.
          {"ordered, first of an instance kept",
           "<binding><set>" + BindingItem(kF, kA) + BindingItem(kA, kB) + BindingItem(kA, kF) + "</set></binding>",
           {{kA, kB}, {kF, kA}}},
          {"fields in another order", "<binding><set><item><Machine>" + kA + "</Machine><Instance>" + kB +
                                          "</Instance></item></set></binding>",
           {{kB, kA}}},
          {"an item without its machine", "<binding><set><item><Instance>" + kB + "</Instance></item></set></binding>",
           {{kB, kZero}}},
          {"another element ends the set",
           "<binding><set>" + BindingItem(kA, kB) + "<other/>" + BindingItem(kB, kB) + "</set></binding>",
           {{kA, kB}}},
          {"emptied", "<binding><set></set></binding>", {}},
          {"after another element", "<other/><binding><set>" + BindingItem(kA, kA) + "</set></binding>", {{kA, kA}}},
          {"no set: kept", "<binding></binding>", {{kB, kF}}},
          {"no binding: kept", "", {{kB, kF}}},
      },
      [](Control& c, Bindings& bindings) { return c.GetBinding(bindings); }, Texts);
  Api p;
  xidltest::ExpectCallFailsWithTheReplyResult<Control>(
      p, "Control", "GetBinding", "<binding><set>" + BindingItem(kA, kA) + "</set></binding>", [](Control& c) {
        Bindings bindings{Bind(kB, kF)};
        Common::Error e = c.GetBinding(bindings);
        EXPECT_EQ(Texts(bindings), (std::vector<std::pair<std::string, std::string>>{{kB, kF}}));
        return e;
      });
  // The in-only methods read nothing back.
  Api q;
  q.channel->Script(test::ReplyWith(Api::Reply("AddBinding", "<binding><set>" + BindingItem(kA, kA) + "</set></binding>")));
  const Bindings sent{Bind(kB, kF)};
  EXPECT_EQ(q.api->AddBinding(sent).GetCode(), 0u);
  EXPECT_EQ(Texts(sent), (std::vector<std::pair<std::string, std::string>>{{kB, kF}}));
}

TEST(InstanceBindingControl, ScopesComeBackFromTheReply) {
  Api p;
  ASSERT_NE(p.api, nullptr);
  // The first scope has some fields, in another order; the second a machine list cut by another element.
  p.channel->Script(test::ReplyWith(Api::Reply(
      "GetBindingScopes",
      "<result><vector><item><CurrentBindings><set>" + BindingItem(kB, kA) + BindingItem(kA, kB) +
          "</set></CurrentBindings><ManagedServers><list><item><ID>" + kA + "</ID><Type>4</Type></item></list>"
          "</ManagedServers><Name>one</Name></item><item><Machines><list><item><ID>" + kB + "</ID></item><item>"
          "</item><other/><item></item></list></Machines><Appliances><vector><item><VCenter>vc</VCenter></item>"
          "</vector></Appliances></item></vector></result>")));
  std::vector<BindingScope> scopes(3);
  EXPECT_EQ(p.api->GetBindingScopes(scopes).GetCode(), 0u);
  ASSERT_EQ(scopes.size(), 2u);
  EXPECT_EQ(scopes[0].Name, u"one");
  EXPECT_EQ(Texts(scopes[0].CurrentBindings), (std::vector<std::pair<std::string, std::string>>{{kA, kB}, {kB, kA}}));
  ASSERT_EQ(scopes[0].ManagedServers.size(), 1u);
  EXPECT_EQ(scopes[0].ManagedServers.front().Type, 4u);
  EXPECT_EQ(Common::GuidToString(scopes[0].ManagedServers.front().ID), kA);
  EXPECT_TRUE(scopes[0].Machines.empty());
  ASSERT_EQ(scopes[1].Machines.size(), 2u);
  EXPECT_EQ(Common::GuidToString(scopes[1].Machines.front().ID), kB);
  ASSERT_EQ(scopes[1].Appliances.size(), 1u);
  EXPECT_EQ(scopes[1].Appliances[0].VCenter, u"vc");

  using Scopes = std::vector<BindingScope>;
  xidltest::ExpectOutArgumentFromReplyBodies<Control, Scopes, size_t>(
      "GetBindingScopes", Scopes(3),
      {
          {"no result: kept", "", 3},
          {"no vector: kept", "<result></result>", 3},
          {"emptied", "<result><vector></vector></result>", 0},
      },
      [](Control& c, Scopes& kept) { return c.GetBindingScopes(kept); },
      [](const Scopes& kept) { return kept.size(); });
  Api r;
  xidltest::ExpectCallFailsWithTheReplyResult<Control>(
      r, "Control", "GetBindingScopes", "<result><vector></vector></result>", [](Control& c) {
        std::vector<BindingScope> kept(2);
        Common::Error e = c.GetBindingScopes(kept);
        EXPECT_EQ(kept.size(), 2u);
        return e;
      });
}

TEST(BindingScopeType, WriterAndReader) {
  xidltest::ExpectTypeTraits(&GetBindingScopeTraits, "InstanceBinding::BindingScope");
  EXPECT_EQ(Written([](auto& w) { WriteBindingScope(w, BindingScope{}); }), Packet("<Name></Name>" + kEmptyScopeFields));
  const BindingScope empty = ReadBody("<Name></Name>" + kEmptyScopeFields, [] {
    BindingScope start;
    start.Name = u"old";
    start.VirtualMachines = {MakeInstance(kA, 1)};
    start.CurrentBindings = {Bind(kA, kB)};
    return start;
  }());
  EXPECT_TRUE(empty.Name.empty());
  EXPECT_TRUE(empty.VirtualMachines.empty());
  EXPECT_TRUE(empty.CurrentBindings.empty());

  // A machine list item switches to version 19 unless the writer is at it already.
  std::list<MachineManagement::Machine> machines(1);
  const std::string machine = Written([&](auto& w) { Serialization::WriteField(w, "Machines", machines); });
  EXPECT_NE(machine.find("<Machines><list><item version=\"19\"><ID>" + kZero + "</ID>"), std::string::npos) << machine;
  const std::string atMachineVersion =
      Written([&](auto& w) { Serialization::WriteField(w, "Machines", machines); }, 19);
  EXPECT_NE(atMachineVersion.find("<Machines><list><item><ID>"), std::string::npos) << atMachineVersion;

  // A scope without "Appliances" keeps them; the other fields are read.
  BindingScope start;
  start.Appliances.resize(2);
  const BindingScope read = ReadBody("<Name>n</Name><CurrentBindings><set>" + BindingItem(kA, kB) +
                                         "</set></CurrentBindings>",
                                     start);
  EXPECT_EQ(read.Appliances.size(), 2u);
  EXPECT_EQ(read.Name, u"n");
  EXPECT_EQ(read.CurrentBindings.size(), 1u);
}

}  // namespace
