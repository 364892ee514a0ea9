// The database manager (component 290) end to end through the library and the fake host, and the writer of
// its access-mode enumeration.
#include <gtest/gtest.h>

#include "core/common/log_sink.h"
#include "enterprise/serialize/whole_containers.h"
#include "family_checks.h"
#include "xidl/db_manager_common.h"

namespace {

using namespace DBManagement;

struct Manager : xidltest::HostProxy<DBManager> {
  void Reply(const char* method, const std::string& body) {
    channel->Script(test::ReplyWith(test::ReplyPacket("DBManager", method, body)));
  }
};

TEST(DBManager, Slots) {
  using xidltest::SlotOf;
  EXPECT_EQ(SlotOf(&DBManager::BeginTransaction), 2u);
  EXPECT_EQ(SlotOf(&DBManager::GetValues), 9u);
}

TEST(DBManager, RequestOfEveryMethod) {
  xidltest::ExpectRequests<DBManager>(
      {
          {1, "BeginTransaction", 1,
           [](DBManager& m) {
             uint32_t id = 12;
             return m.BeginTransaction(ACCESS_MODE_READ, id);
           },
           "<mode><AccessMode>ACCESS_MODE_READ</AccessMode></mode><ID>12</ID>"},
          {1, "BeginTransaction", 1,
           [](DBManager& m) {
             uint32_t id = 0;
             return m.BeginTransaction(ACCESS_MODE_WRITE, id);
           },
           "<mode><AccessMode>ACCESS_MODE_WRITE</AccessMode></mode><ID>0</ID>"},
          {2, "CommitTransaction", 1, [](DBManager& m) { return m.CommitTransaction(3); }, "<ID>3</ID>"},
          {3, "RollbackTransaction", 1, [](DBManager& m) { return m.RollbackTransaction(4); }, "<id>4</id>"},
          {4, "Write", 1, [](DBManager& m) { return m.Write(5, u"rec/1", {1, 2, 3}); },
           "<id>5</id><recordID>rec/1</recordID><data>AQID</data>"},
          {4, "Write", 1, [](DBManager& m) { return m.Write(5, u"", {}); },
           "<id>5</id><recordID></recordID><data></data>"},
          {5, "Read", 1,
           [](DBManager& m) {
             std::vector<uint8_t> data{4, 5, 6};
             return m.Read(6, u"r", 4096, 0x100000000ull, data);
           },
           "<id>6</id><recordID>r</recordID><size>4096</size><offset>4294967296</offset><data>BAUG</data>"},
          {6, "Remove", 1, [](DBManager& m) { return m.Remove(7, u"r<&>"); },
           "<id>7</id><recordID>r&lt;&amp;></recordID>"},
          {7, "SetValue", 1, [](DBManager& m) { return m.SetValue(8, u"r", u"v\u00e9"); },
           "<id>8</id><recordID>r</recordID><data>v\xC3\xA9</data>"},
          {8, "GetValues", 1,
           [](DBManager& m) {
             std::vector<std::u16string> data{u"a", u""};
             return m.GetValues(9, u"r", data);
           },
           "<id>9</id><recordID>r</recordID><data><vector><item>a</item><item></item></vector></data>"},
          {8, "GetValues", 1,
           [](DBManager& m) {
             std::vector<std::u16string> data;
             return m.GetValues(9, u"r", data);
           },
           "<id>9</id><recordID>r</recordID><data><vector></vector></data>"},
      });
}

// A value without a constant is still sent, as its decimal text; it is logged and asserted, nothing thrown.
TEST(DBManager, AccessModeWithoutConstantGoesOutAsItsNumber) {
  for (uint32_t mode : {0u, 7u}) {
    SCOPED_TRACE(mode);
    Manager m;
    ASSERT_NE(m.api, nullptr);
    test::ChannelAnswer answer = test::ReplyWith(test::ReplyPacket("DBManager", "BeginTransaction", ""));
    m.channel->Script(answer);
    uint32_t id = 1;
    EXPECT_EQ(m.api->BeginTransaction(static_cast<AccessMode>(mode), id).GetCode(), 0u);
    EXPECT_EQ(m.channel->LastPacket(),
              xidltest::RequestPacket("DBManager", "BeginTransaction",
                                      "<mode><AccessMode>" + std::to_string(mode) + "</AccessMode></mode><ID>1</ID>"));

    test::RecordingSink sink(true);
    Serialization::XMLPacketSerializer writer(2, 0);
    {
      test::ScopedLogRegistry registry(sink);
      WriteAccessMode(writer, static_cast<AccessMode>(mode));
    }
    std::vector<test::LogEntry> errors;
    for (const test::LogEntry& entry : sink.entries) {
      if (entry.isError) errors.push_back(entry);
    }
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].level, 3);
    EXPECT_EQ(errors[0].facility, 0x9Cu);
    EXPECT_EQ(errors[0].code, 8u);
    EXPECT_EQ(errors[0].text, u"Invalid enum value: ");
    std::vector<uint8_t> bytes;
    writer.GetData(bytes);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              xidltest::Packet("<AccessMode>" + std::to_string(mode) + "</AccessMode>"));
  }
}

TEST(DBManager, ScalarAndBytesOutArgumentsFromTheReply) {
  struct Case {
    const char* label;
    std::string body;
    uint32_t id;
    std::vector<uint8_t> data;
  };
  const Case cases[] = {
      {"both in the reply", "<ID>77</ID>", 77, {9}},
      {"nothing in the reply: kept", "", 1, {1, 2}},
      {"data in the reply", "<data>BAUG</data>", 1, {4, 5, 6}},
      {"empty data in the reply", "<data></data>", 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Manager m;
    ASSERT_NE(m.api, nullptr);
    uint32_t id = 1;
    std::vector<uint8_t> data{1, 2};
    if (c.body.rfind("<ID>", 0) == 0) {
      m.Reply("BeginTransaction", c.body);
      EXPECT_EQ(m.api->BeginTransaction(ACCESS_MODE_WRITE, id).GetCode(), 0u);
      data = {9};
    } else {
      m.Reply("Read", c.body);
      EXPECT_EQ(m.api->Read(1, u"r", 3, 0, data).GetCode(), 0u);
    }
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(data, c.data);
  }
}

TEST(DBManager, StringListFromTheReply) {
  using Strings = std::vector<std::u16string>;
  xidltest::ExpectOutArgumentFromReplyBodies<DBManager, Strings>(
      "GetValues", Strings{u"old"},
      {
          {"items", "<data><vector><item>x</item><item>y\xC3\xA9</item></vector></data>", {u"x", u"y\u00e9"}},
          {"no item: emptied", "<data><vector></vector></data>", {}},
          {"no data: untouched", "", {u"old"}},
          {"no vector: untouched", "<data></data>", {u"old"}},
          {"another child ends the list", "<data><vector><item>x</item><other/><item>y</item></vector></data>", {u"x"}},
      },
      [](DBManager& m, Strings& data) { return m.GetValues(1, u"r", data); });
}

// A serializer that takes whole containers gets the string list under "data"; the proxy writes no "vector".
TEST(DBManager, StringListGoesWholeToAContainerAwareSerializer) {
  Manager m;
  ASSERT_NE(m.api, nullptr);
  test::ChannelAnswer answer = test::ReplyWith(test::ReplyPacket("DBManager", "GetValues", ""));
  answer.keepRequest = true;
  m.channel->Script(answer);
  std::vector<std::u16string> data{u"a", u"b"};
  EXPECT_EQ(m.api->GetValues(9, u"r", data).GetCode(), 0u);
  ASSERT_EQ(m.channel->Kept().size(), 1u);
  serialize_test::WholeContainers whole;
  m.channel->Kept()[0]->Write(whole);
  EXPECT_EQ(whole.calls, std::vector<std::string>{"container:data"});
  std::vector<uint8_t> bytes;
  whole.inner.GetData(bytes);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            xidltest::RequestPacket("DBManager", "GetValues",
                                    "<id>9</id><recordID>r</recordID><whole><item>a</item><item>b</item></whole>"));
}

TEST(DBManager, FailedReplyReadsNothing) {
  Manager m;
  std::vector<std::u16string> data{u"old"};
  xidltest::ExpectCallFailsWithTheReplyResult<DBManager>(
      m, "DBManager", "GetValues", "<data><vector><item>x</item></vector></data>",
      [&data](DBManager& api) { return api.GetValues(1, u"r", data); });
  EXPECT_EQ(data, std::vector<std::u16string>{u"old"});
}

}  // namespace
