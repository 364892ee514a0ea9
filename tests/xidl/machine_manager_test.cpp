// The centralized machine manager (component 131) and the machine manager (component 145) end to end through
// the library and the fake host, and the machine record writers and readers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "core/common/text.h"
#include "enterprise/serialize/blowfish_obscurer.h"
#include "family_checks.h"
#include "logged_errors.h"
#include "xidl/mms_machine_common.h"

namespace {

using namespace MachineManagement;
using xidltest::Packet;
using xidltest::ReadBody;
using xidltest::Traits;
using xidltest::Written;

using Central = xidltest::HostProxy<CentralizedMachineManager>;
using Local = xidltest::HostProxy<MachineManager>;

using namespace xidltest::guids;

// No error, in its packet form: the wire form of an empty chain (the one byte 1) in base64.
const std::string kNoErrorWire = "AQ==";

// A nested record's element: it carries version 19 only when the writer had to switch to it.
std::string Nested(const std::string& name, const std::string& type, const std::string& body, bool switches) {
  // The traits element comes after the record's own fields, inside the same element, and names the
  // type under MachineManagement. The version attribute, when there is one, stands on the opening
  // tag only.
  return "<" + name + (switches ? " version=\"19\"" : "") + ">" + body + Traits("MachineManagement::" + type) +
         "</" + name + ">";
}

// The default information record's fields, as written from a serializer standing at `version`.
std::string DefaultInfoWire(uint64_t version) {
  // Every version but 19 makes the writer switch. With 0 the attribute therefore stands on OS,
  // Hardware, CentralizedInfo and Software; with 19 it stands on none of them. The plain fields
  // between them read the same either way.
  const bool sw = version != 19;
  return "<Name></Name><OriginalName></OriginalName>" +
         Nested("OS", "OperatingSystem",
                "<Name></Name><VersionMajor>0</VersionMajor><VersionMinor>0</VersionMinor><OSType>1</OSType>"
                "<OSCaps>0</OSCaps><ServicePack>0</ServicePack><ArchitectureEdition>1</ArchitectureEdition>"
                "<SuiteMask>0</SuiteMask><ProductType>0</ProductType><SKU>0</SKU><BuildNumber>0</BuildNumber>"
                "<Error>" + kNoErrorWire + "</Error>",
                sw) +
         "<Architecture></Architecture><Role><MachineRole>ROLE_MMS</MachineRole></Role>" +
         Nested("Hardware", "HardwareInfo",
                "<ProcessorName></ProcessorName><ProcessorFrequency>0</ProcessorFrequency><MemorySize>0</MemorySize>"
                "<MacAddresses><vector></vector></MacAddresses><Chassis>0</Chassis><LogicalProcessorCores>0"
                "</LogicalProcessorCores><PhysicalProcessorCores>0</PhysicalProcessorCores>",
                sw) +
         Nested("CentralizedInfo", "CentralizedManagementInfo",
                "<RhuID>" + kZero + "</RhuID><RhuHost></RhuHost><LastRhuConnectionTime>0</LastRhuConnectionTime>", sw) +
         "<Agents><list></list></Agents><ResidentialAddresses><vector></vector></ResidentialAddresses><ManagerInfos>"
         "<vector></vector></ManagerInfos><DisksHealth>0</DisksHealth><FactorySettingsAvailable>0"
         "</FactorySettingsAvailable>" +
         Nested("Software", "SoftwareInfo", "<Applications><vector></vector></Applications>", sw) +
         "<TimezoneOffsetInMinutes>0</TimezoneOffsetInMinutes><Parameters><multimap></multimap></Parameters>"
         "<IsInsideVirtual>0</IsInsideVirtual>";
}

// Info and Settings depend on the version of the serializer around them, but the text inside Info
// is always built for 19: once the Info element has switched, its nested records have nothing left
// to switch. For version 0 the attribute stands on Info and not on the OS within it.
std::string DefaultMachineWire(uint64_t version, const std::string& id = kZero) {
  const bool sw = version != 19;
  return "<ID>" + id + "</ID>" + Nested("Info", "MachineInfo", DefaultInfoWire(19), sw) +
         Nested("Settings", "MachineData", "<Title></Title><Description></Description>", sw) +
         "<Status>4</Status><Transition>0</Transition><MachineAddress></MachineAddress><LastConnectionTime>0"
         "</LastConnectionTime>";
}

TEST(MachineTypes, DefaultInformationAndMachineAtEveryVersion) {
  // The versions lie on both sides of 19 because the switch depends on being different, not on
  // being older: 18 and 20 must both give the attribute, and 19 must not.
  for (uint64_t version : {0u, 18u, 19u, 20u}) {
    SCOPED_TRACE(version);
    EXPECT_EQ(Written([](auto& w) { WriteMachineInfo(w, MachineInfo{}); }, version), Packet(DefaultInfoWire(version)));
    EXPECT_EQ(Written([](auto& w) { WriteMachine(w, Machine{}); }, version), Packet(DefaultMachineWire(version)));
  }
  // The filter has no nested record that could switch, so one default write is enough. Its status
  // defaults to 2.
  EXPECT_EQ(Written([](auto& w) { WriteMachineFilter(w, MachineFilter{}); }),
            Packet("<ActivityStatus>2</ActivityStatus>"));
  xidltest::ExpectTypeTraits(GetMachineTraits, "MachineManagement::Machine");
  xidltest::ExpectTypeTraits(Events::GetMachineRemovedTraits, "MachineManagement::Events::MachineRemoved");
}

TEST(MachineTypes, CredentialsNeverCarryThePlainLogonOrPassword) {
  const MachineCredentials credentials{u"host-7", u"administrator", u"Pa55word!", ROLE_SS};
  const std::string written = Written([&](auto& w) { WriteMachineCredentials(w, credentials); });
  // This search and the next cover the whole packet, so plain text in any element fails the test,
  // not just in the two secret ones.
  EXPECT_EQ(written.find("administrator"), std::string::npos);
  EXPECT_EQ(written.find("Pa55word"), std::string::npos);
  const std::string obscured = "<traits><trait  name=\"Obscured\" type=\"NilValue\"></trait></traits>";
  // In an empty packet the closing tag stands where a body would begin. Equal positions mean that
  // the readable address is the first element of the body and that the logon follows it directly.
  EXPECT_EQ(written.find("<MachineAddress>host-7</MachineAddress><UserLogon>"), Packet("").find("</XML"));
  // The Obscured trait must stand inside the element, straight after the text. The closing tag and
  // the next opening tag are part of the search to pin that place down.
  EXPECT_NE(written.find(obscured + "</UserLogon><UserPassword>"), std::string::npos);
  EXPECT_NE(written.find(obscured + "</UserPassword><Role><MachineRole>ROLE_SS</MachineRole></Role>"),
            std::string::npos);
  // The secret runs from the end of its opening tag to the next angle bracket, which starts the
  // traits, so only the obscured characters reach the decoder.
  const size_t open = written.find("<UserPassword>") + std::strlen("<UserPassword>");
  std::u16string plain;
  Serialization::UnobscureString(plain, Common::ToUtf16(written.substr(open, written.find('<', open) - open).c_str()));
  EXPECT_EQ(plain, u"Pa55word!");
}

using xidltest::LoggedEnumErrors;

// A role without a constant must be logged once, on reading as on writing, and the record must
// still be processed.
TEST(MachineTypes, RoleOutsideItsConstants) {
  struct Case {
    const char* text;
    MachineRole role;
    size_t logged;
  };
  // Names match by exact case. The text 12 is logged but kept as the number 12, while role_ss is
  // neither a name nor a number and ends as ROLE_MMS after one logged error.
  const Case cases[] = {
      {"ROLE_SS", ROLE_SS, 0}, {"ROLE_RHU", ROLE_RHU, 0}, {"12", static_cast<MachineRole>(12), 1},
      {"role_ss", ROLE_MMS, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The record is declared outside the lambda because the log is recorded only while the lambda
    // runs, and the role is checked after that.
    MachineInfo read;
    EXPECT_EQ(LoggedEnumErrors([&] {
                read = ReadBody("<Role><MachineRole>" + std::string(c.text) + "</MachineRole></Role>", MachineInfo{});
              }),
              c.logged);
    EXPECT_EQ(read.Role, c.role);
  }
  // On the writing side 3 has no name, so it is logged once and goes out as digits.
  std::string written;
  EXPECT_EQ(LoggedEnumErrors([&] {
              MachineCredentials credentials;
              credentials.Role = static_cast<MachineRole>(3);
              written = Written([&](auto& w) { WriteMachineCredentials(w, credentials); });
            }),
            1u);
  EXPECT_NE(written.find("<Role><MachineRole>3</MachineRole></Role>"), std::string::npos);
}

TEST(MachineTypes, ReadingInformationContainers) {
  const std::string agent = "<item><Name>a</Name><Id>x</Id></item>";
  MachineInfo start;
  // The start record already holds an agent and a parameter, so a container that is kept, emptied
  // or replaced gives a different result each time.
  start.Agents = {AgentInfo{u"kept", u"", 0, "", u""}};
  start.Parameters = {{u"old", u"1"}};
  struct Case {
    const char* label;
    std::string body;
    size_t agents;
  };
  // A list ends at the first element that is not an item: two agents, another element and a third
  // agent give 2. Without an Agents element the one agent of the start record remains.
  const Case cases[] = {
      {"no agents: kept", "", 1},
      {"empty list empties", "<Agents><list></list></Agents>", 0},
      {"two items then another element", "<Agents><list>" + agent + agent + "<other/>" + agent + "</list></Agents>", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ReadBody(c.body, start).Agents.size(), c.agents);
  }
  // Both pairs with the key k survive, as the container is a multimap, and the old pair is gone: a
  // container in the body replaces the caller's and is not merged into it.
  const MachineInfo read = ReadBody(
      "<Parameters><multimap><item><first>k</first><second>1</second></item><item><first>k</first><second>2</second>"
      "</item></multimap></Parameters>",
      start);
  const std::multimap<std::u16string, std::u16string> expected{{u"k", u"1"}, {u"k", u"2"}};
  EXPECT_EQ(read.Parameters, expected);
}

TEST(MachineTypes, MachineWithoutInfoKeepsItAndReadsOn) {
  Machine start;
  start.Info.Name = u"kept";
  // Fields are looked up by name, so Status before Settings before ID reads as well as the
  // writer's order, and the absent Info leaves the name set above.
  const Machine read = ReadBody("<Status>9</Status><Settings><Title>T</Title></Settings><ID>" + kA + "</ID>", start);
  EXPECT_EQ(read.Info.Name, u"kept");
  EXPECT_EQ(read.Settings.Title, u"T");
  EXPECT_EQ(read.Status, 9u);
  EXPECT_EQ(read.ID, Common::Guid(kA.c_str()));
}

TEST(MachineTypes, InformationCopiesShareTheOsError) {
  MachineInfo info;
  info.OS.Error = Common::Error(0x9C0002, Common::SourceLocation{});
  const MachineInfo copy = info;
  EXPECT_EQ(copy.OS.Error.GetCode(), 0x9C0002u);
}

// The obscured form of a secret, as the credentials writer must put it on the wire.
std::string Obscured(const std::u16string& plain) {
  // The expected text comes from the library's own routine, so comparing whole requests relies on
  // it giving the same output for the same input.
  std::u16string out;
  return Common::ToUtf8(Serialization::ObscureString(out, plain).c_str());
}

// The texts go in as given, so a reply can also hold one that is no GUID. An empty vector gives an
// empty list element.
std::string GuidList(const std::vector<std::string>& ids) {
  std::string out = "<list>";
  for (const std::string& id : ids) out += "<item>" + id + "</item>";
  return out + "</list>";
}

TEST(CentralizedMachineManager, Slots) {
  using xidltest::SlotOf;
  // Methods 1 and 11 stand in slots 2 and 12: the slot is the method's number plus one. Adding,
  // removing or moving a virtual method shifts the slots after it and breaks callers built against
  // the old layout.
  EXPECT_EQ(SlotOf(&CentralizedMachineManager::GetMachineIDList), 2u);
  EXPECT_EQ(SlotOf(&CentralizedMachineManager::MachineExists), 12u);
}

TEST(CentralizedMachineManager, RequestOfEveryMethod) {
  const std::list<Common::Guid> ids{Common::Guid(kA.c_str()), Common::Guid(kB.c_str())};
  // GetMachineList, RemoveMachines and Synchronize all name this argument machineIDs and share the
  // text. Two different IDs also fix the order of the items.
  const std::string idsWire = "<machineIDs>" + GuidList({kA, kB}) + "</machineIDs>";
  const MachineCredentials plain{u"m1", u"operator", u"pw", ROLE_RHU};
  const std::string obscuredTrait = "<traits><trait  name=\"Obscured\" type=\"NilValue\"></trait></traits>";
  // These fields stand bare in AddMachine and SetApprovedStatus; in AddMachines the type's traits
  // follow them inside a list item.
  const std::string plainWire = "<MachineAddress>m1</MachineAddress><UserLogon>" + Obscured(u"operator") +
                                obscuredTrait + "</UserLogon><UserPassword>" + Obscured(u"pw") + obscuredTrait +
                                "</UserPassword><Role><MachineRole>ROLE_RHU</MachineRole></Role>";
  // Each entry pairs a call with the body it must send. Output arguments are sent too, holding
  // whatever the caller put in them.
  xidltest::ExpectRequests<CentralizedMachineManager>({
      {1, "GetMachineIDList", 1,
       [](CentralizedMachineManager& m) {
         std::list<Common::Guid> out;
         return m.GetMachineIDList(MachineFilter{1}, out);
       },
       "<filter><ActivityStatus>1</ActivityStatus></filter><machineIDs><list></list></machineIDs>"},
      {2, "GetMachineList", 1,
       [&](CentralizedMachineManager& m) {
         // One default machine in the output list shows how an item is written: the item switches
         // to 19 and says so, so the records nested in it carry no version.
         std::list<Machine> machines(1);
         return m.GetMachineList(ids, machines);
       },
       idsWire + "<machines><list><item version=\"19\">" + DefaultMachineWire(19) + Traits("MachineManagement::Machine") +
           "</item></list></machines>"},
      {3, "GetMachine", 1,
       [](CentralizedMachineManager& m) {
         // A machine that is an argument of its own has no version attribute, so its Info and
         // Settings switch for themselves; hence the text for version 0.
         Machine machine;
         return m.GetMachine(Common::Guid(kA.c_str()), machine);
       },
       "<machineID>" + kA + "</machineID><machine>" + DefaultMachineWire(0) + "</machine>"},
      {4, "SetMachineData", 1,
       [](CentralizedMachineManager& m) { return m.SetMachineData(Common::Guid(kB.c_str()), {u"T", u"D"}); },
       "<machineID>" + kB + "</machineID><data><Title>T</Title><Description>D</Description></data>"},
      {5, "AddMachine", 1,
       [&](CentralizedMachineManager& m) {
         Machine machine;
         return m.AddMachine(plain, machine);
       },
       "<credentials>" + plainWire + "</credentials><machine>" + DefaultMachineWire(0) + "</machine>"},
      {6, "AddMachines", 1,
       [&](CentralizedMachineManager& m) {
         std::list<AddMachinesResult> results;
         return m.AddMachines({plain}, true, results);
       },
       "<machines><list><item version=\"19\">" + plainWire + Traits("MachineManagement::MachineCredentials") +
           "</item></list></machines><sync>1</sync><machineList><list></list></machineList>"},
      {7, "RemoveMachines", 1, [&](CentralizedMachineManager& m) { return m.RemoveMachines(ids); }, idsWire},
      {8, "Register", 1, [](CentralizedMachineManager& m) { return m.Register(Common::Guid(), MachineInfo{}); },
       "<id>" + kZero + "</id><info>" + DefaultInfoWire(0) + "</info>"},
      {9, "SetApprovedStatus", 1,
       [&](CentralizedMachineManager& m) { return m.SetApprovedStatus(Common::Guid(kA.c_str()), false, plain); },
       "<id>" + kA + "</id><approve>0</approve><credentials>" + plainWire + "</credentials>"},
      {10, "Synchronize", 1, [&](CentralizedMachineManager& m) { return m.Synchronize(ids); }, idsWire},
      {11, "MachineExists", 6,
       [](CentralizedMachineManager& m) {
         // Starting from true shows that the caller's value goes out: isExists is 1 and not a
         // fixed 0.
         bool exists = true;
         return m.MachineExists(Common::Guid(kA.c_str()), exists);
       },
       "<machineID>" + kA + "</machineID><isExists>1</isExists>"},
  });
}

TEST(CentralizedMachineManager, MachineIdsComeBackFromTheReply) {
  struct Case {
    const char* label;
    std::string body;
    std::vector<std::string> ids;
  };
  // A bad GUID text neither drops its item nor fails the call: three items give three IDs with
  // zero in the middle. Only a list element that is present replaces or empties the caller's list.
  const Case cases[] = {
      {"a text that is no GUID stays zero", "<machineIDs>" + GuidList({kA, "not-a-guid", kB}) + "</machineIDs>",
       {kA, kZero, kB}},
      {"an empty list empties", "<machineIDs><list></list></machineIDs>", {}},
      {"no list: kept", "<machineIDs></machineIDs>", {kB}},
      {"no machineIDs: kept", "", {kB}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Central central;
    // The calls below go through this pointer, so the test has to stop here if it is null.
    ASSERT_NE(central.api, nullptr);
    central.channel->Script(test::ReplyWith(Central::Reply("GetMachineIDList", c.body)));
    // Starting with kB makes a kept list differ from an emptied one.
    std::list<Common::Guid> ids{Common::Guid(kB.c_str())};
    EXPECT_EQ(central.api->GetMachineIDList({}, ids).GetCode(), 0u);
    std::list<Common::Guid> expected;
    for (const std::string& id : c.ids) expected.push_back(Common::Guid(id.c_str()));
    EXPECT_EQ(ids, expected);
  }
}

TEST(CentralizedMachineManager, OutArgumentsAreFoundByName) {
  Central c;
  ASSERT_NE(c.api, nullptr);
  // Reordered: the flag before an unknown element, the machine's fields in any order.
  c.channel->Script(test::ReplyWith(
      Central::Reply("GetMachine", "<extra/><machine><Status>2</Status><ID>" + kA + "</ID></machine>")));
  Machine machine;
  EXPECT_EQ(c.api->GetMachine(Common::Guid(kA.c_str()), machine).GetCode(), 0u);
  EXPECT_EQ(machine.ID, Common::Guid(kA.c_str()));
  EXPECT_EQ(machine.Status, 2u);

  Central e;
  e.channel->Script(test::ReplyWith(Central::Reply("MachineExists", "")));
  // The reply has no isExists, so the flag must keep its value. Starting from false would not
  // reveal a reader that stores false by default.
  bool exists = true;
  EXPECT_EQ(e.api->MachineExists(Common::Guid(), exists).GetCode(), 0u);
  EXPECT_TRUE(exists);

  Central r;
  r.channel->Script(test::ReplyWith(Central::Reply(
      "AddMachines", "<machineList><list><item><Machine><Status>7</Status></Machine></item><item/></list>"
                     "</machineList>")));
  std::list<AddMachinesResult> results;
  EXPECT_EQ(r.api->AddMachines({}, false, results).GetCode(), 0u);
  // The empty second item still makes an entry, with a default machine and its status 4; the first
  // takes 7 from the reply.
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results.front().Machine.Status, 7u);
  EXPECT_EQ(results.back().Machine.Status, 4u);

  Central f;
  xidltest::ExpectCallFailsWithTheReplyResult<CentralizedMachineManager>(
      f, "CentralizedMachineManager", "MachineExists", "<isExists>0</isExists>", [](CentralizedMachineManager& m) {
        // The reply carries isExists 0 together with an error result. The flag must stay true,
        // because outputs are not taken from a failed call.
        bool kept = true;
        Common::Error error = m.MachineExists(Common::Guid(), kept);
        EXPECT_TRUE(kept);
        return error;
      });
}

TEST(MachineManager, Slots) {
  using xidltest::SlotOf;
  // Methods 1 and 6 stand in slots 2 and 7, the same offset of one as in the centralized manager.
  EXPECT_EQ(SlotOf(&MachineManager::GetMachineID), 2u);
  EXPECT_EQ(SlotOf(&MachineManager::UpdateMachineInfo), 7u);
}

TEST(MachineManager, RequestOfEveryMethod) {
  // Only SetMachineData sends a body here. The title's U+00E9 goes out as the UTF-8 bytes C3 A9,
  // and in the description the opening angle bracket is escaped while the closing one stays.
  xidltest::ExpectRequests<MachineManager>({
      // The out-only arguments (mode 2) are never sent.
      {1, "GetMachineID", 1,
       [](MachineManager& m) {
         // The output has a value before the call, so an empty body proves that it is held back
         // and not merely blank.
         Common::Guid id(kA.c_str());
         return m.GetMachineID(id);
       },
       ""},
      {2, "GetMachineInfo", 1,
       [](MachineManager& m) {
         MachineInfo info;
         info.Name = u"x";
         return m.GetMachineInfo(info);
       },
       ""},
      {3, "SetMachineData", 1, [](MachineManager& m) { return m.SetMachineData({u"Title \u00E9", u"<d>"}); },
       "<data><Title>Title \xC3\xA9</Title><Description>&lt;d></Description></data>"},
      {4, "GetMachineData", 1,
       [](MachineManager& m) {
         MachineData data{u"t", u"d"};
         return m.GetMachineData(data);
       },
       ""},
      {5, "SetStandalone", 1, [](MachineManager& m) { return m.SetStandalone(); }, ""},
      {6, "UpdateMachineInfo", 4, [](MachineManager& m) { return m.UpdateMachineInfo(); }, ""},
  });
}

TEST(MachineManager, OutArgumentsComeBackFromTheReply) {
  Local l;
  ASSERT_NE(l.api, nullptr);
  l.channel->Script(test::ReplyWith(Local::Reply("GetMachineID", "<id>" + kA + "</id>")));
  Common::Guid id;
  EXPECT_EQ(l.api->GetMachineID(id).GetCode(), 0u);
  EXPECT_EQ(id, Common::Guid(kA.c_str()));

  Local missing;
  missing.channel->Script(test::ReplyWith(Local::Reply("GetMachineID", "")));
  // A successful reply without the id leaves the caller's GUID alone: it is neither zeroed nor
  // reported as an error.
  Common::Guid kept(kB.c_str());
  EXPECT_EQ(missing.api->GetMachineID(kept).GetCode(), 0u);
  EXPECT_EQ(kept, Common::Guid(kB.c_str()));

  Local info;
  info.channel->Script(test::ReplyWith(Local::Reply(
      "GetMachineInfo", "<info><Role><MachineRole>ROLE_RHU</MachineRole></Role><Name>n</Name></info>")));
  MachineInfo got;
  // The reply lacks OriginalName, which tells reading into the caller's record from replacing it
  // with a fresh one.
  got.OriginalName = u"kept";
  EXPECT_EQ(info.api->GetMachineInfo(got).GetCode(), 0u);
  EXPECT_EQ(got.Name, u"n");
  EXPECT_EQ(got.Role, ROLE_RHU);
  EXPECT_EQ(got.OriginalName, u"kept");

  Local data;
  xidltest::ExpectCallFailsWithTheReplyResult<MachineManager>(
      data, "MachineManager", "GetMachineData", "<data><Title>t</Title></data>", [](MachineManager& m) {
        // The reply offers the title t along with an error, so the old title must survive.
        MachineData d{u"old", u""};
        Common::Error error = m.GetMachineData(d);
        EXPECT_EQ(d.Title, u"old");
        return error;
      });
}

}  // namespace
