// The service manager (component 221) end to end through the library and the fake host, and the schema
// list's version rule.
#include <gtest/gtest.h>

#include "family_checks.h"
#include "xidl/service_manager_common.h"

namespace {

using namespace ServiceManagement;
using xidltest::Traits;

using Services = xidltest::HostProxy<ServiceManager>;

std::string Item(const std::string& fields, const char* version = " version=\"5\"") {
  return std::string("<item") + version + ">" + fields + Traits("ServiceManagement::InterfaceInfo") + "</item>";
}

TEST(ServiceManager, Slots) {
  using xidltest::SlotOf;
  EXPECT_EQ(SlotOf(&ServiceManager::GetServiceSchema), 0u);
  EXPECT_EQ(SlotOf(&ServiceManager::GetServiceVersion), 3u);
}

// Every method's request packet, and its descriptor as the channel sees it: the method versions do not
// follow the ordinals.
TEST(ServiceManager, RequestOfEveryMethod) {
  xidltest::ExpectRequests<ServiceManager>(
      {
          {1, "GetServiceSchema", 1, [](ServiceManager& m) { std::vector<InterfaceInfo> v; return m.GetServiceSchema(v); },
           "<schema><vector></vector></schema>"},
          {1, "GetServiceSchema", 1,
           [](ServiceManager& m) {
             std::vector<InterfaceInfo> v{{1, 2, 3, 4}, {5, 6, 7, 8}};
             return m.GetServiceSchema(v);
           },
           "<schema><vector>" + Item("<ID>1</ID><Version>2</Version><MinVersion>3</MinVersion><Features>4</Features>") +
               Item("<ID>5</ID><Version>6</Version><MinVersion>7</MinVersion><Features>8</Features>") +
               "</vector></schema>"},
          {2, "GetServiceID", 3, [](ServiceManager& m) { uint32_t id = 42; return m.GetServiceID(id); },
           "<serviceID>42</serviceID>"},
          {3, "GetServiceIdentifier", 5,
           [](ServiceManager& m) { std::u16string id = u"svc \u00E9"; return m.GetServiceIdentifier(id); },
           "<identifier>svc \xC3\xA9</identifier>"},
          {4, "GetServiceVersion", 4, [](ServiceManager& m) { VersionInfo v{1, 2, 3, 4}; return m.GetServiceVersion(v); },
           "<info><Major>1</Major><Minor>2</Minor><Build>3</Build><Revision>4</Revision></info>"},
      });
}

TEST(ServiceManager, SchemaFromTheReply) {
  const std::vector<InterfaceInfo> start{{9, 9, 9, 9}};
  const std::string full = "<ID>1</ID><Version>2</Version><MinVersion>3</MinVersion><Features>4</Features>";
  struct Case {
    const char* label;
    std::string body;
    std::vector<InterfaceInfo> after;
  };
  const Case cases[] = {
      {"no schema: kept", "", start},
      {"schema without vector: kept", "<schema/>", start},
      {"empty vector: emptied", "<schema><vector/></schema>", {}},
      {"two items", "<schema><vector>" + Item(full) + Item(full, "") + "</vector></schema>", {{1, 2, 3, 4}, {1, 2, 3, 4}}},
      {"reading stops at the first other child",
       "<schema><vector>" + Item(full) + Item("<ID>7</ID>") + "<other/>" + Item(full) + "</vector></schema>",
       {{1, 2, 3, 4}, {7, 0, 0, 0}}},
      {"a missing field of a new item is 0",
       "<schema><vector>" + Item("<ID>1</ID><Version>2</Version><MinVersion>3</MinVersion>") + "</vector></schema>",
       {{1, 2, 3, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Services s;
    ASSERT_NE(s.api, nullptr);
    s.channel->Script(test::ReplyWith(Services::Reply("GetServiceSchema", c.body)));
    std::vector<InterfaceInfo> schema = start;
    EXPECT_EQ(s.api->GetServiceSchema(schema).GetCode(), 0u);
    ASSERT_EQ(schema.size(), c.after.size());
    for (size_t i = 0; i < schema.size(); ++i) {
      EXPECT_EQ(schema[i].ID, c.after[i].ID) << i;
      EXPECT_EQ(schema[i].Version, c.after[i].Version) << i;
      EXPECT_EQ(schema[i].MinVersion, c.after[i].MinVersion) << i;
      EXPECT_EQ(schema[i].Features, c.after[i].Features) << i;
    }
  }
}

TEST(ServiceManager, ScalarOutArgumentsFromTheReply) {
  Services s;
  ASSERT_NE(s.api, nullptr);
  s.channel->Script(test::ReplyWith(Services::Reply("GetServiceID", "<serviceID>17</serviceID>")));
  s.channel->Script(test::ReplyWith(Services::Reply("GetServiceID", "")));
  s.channel->Script(test::ReplyWith(Services::Reply("GetServiceIdentifier", "<identifier>node-1</identifier>")));
  s.channel->Script(test::ReplyWith(Services::Reply("GetServiceIdentifier", "")));
  uint32_t id = 3;
  EXPECT_EQ(s.api->GetServiceID(id).GetCode(), 0u);
  EXPECT_EQ(id, 17u);
  id = 3;
  EXPECT_EQ(s.api->GetServiceID(id).GetCode(), 0u);
  EXPECT_EQ(id, 3u) << "missing: kept";
  std::u16string identifier = u"old";
  EXPECT_EQ(s.api->GetServiceIdentifier(identifier).GetCode(), 0u);
  EXPECT_EQ(identifier, u"node-1");
  identifier = u"old";
  EXPECT_EQ(s.api->GetServiceIdentifier(identifier).GetCode(), 0u);
  EXPECT_EQ(identifier, u"old");
}

TEST(ServiceManager, VersionFieldsMissingFromTheReplyAreKept) {
  Services s;
  ASSERT_NE(s.api, nullptr);
  s.channel->Script(test::ReplyWith(
      Services::Reply("GetServiceVersion", "<info><Major>6</Major><Minor>7</Minor><Revision>9</Revision></info>")));
  VersionInfo info{1, 2, 3, 4};
  EXPECT_EQ(s.api->GetServiceVersion(info).GetCode(), 0u);
  EXPECT_EQ(info.Major, 6u);
  EXPECT_EQ(info.Minor, 7u);
  EXPECT_EQ(info.Build, 3u);
  EXPECT_EQ(info.Revision, 9u);

  const Common::Error failure(0x4000E, Common::SourceLocation{});
  s.channel->Script(test::ReplyWith(
      xidltest::FailedReplyPacket("ServiceManager", "GetServiceVersion", failure, "<info><Major>8</Major></info>"),
      failure));
  EXPECT_EQ(s.api->GetServiceVersion(info).GetCode(), 0x4000Eu);
  EXPECT_EQ(info.Major, 6u) << "a failed call reads no out-argument";
}

TEST(ServiceManager, SchemaItemsCarryTheVersionOnlyWhenTheyChangeIt) {
  const std::string fields = "<ID>1</ID><Version>2</Version><MinVersion>3</MinVersion><Features>4</Features>";
  xidltest::ExpectItemVersionSwitch("schema", std::vector<InterfaceInfo>{{1, 2, 3, 4}}, 5, [&](const std::string& v) {
    return "<schema><vector>" + Item(fields, v.c_str()) + "</vector></schema>";
  });
}

}  // namespace
