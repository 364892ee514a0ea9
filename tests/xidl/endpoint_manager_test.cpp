// The stream endpoint manager (component 611) end to end through the library and the fake host, and the
// EndpointSpec writer.
#include <gtest/gtest.h>

#include "family_checks.h"
#include "xidl/endpoint_manager_common.h"

namespace {

using namespace Core::Streams::Server;

using Endpoints = xidltest::HostProxy<RemoteEndpointManager>;

TEST(RemoteEndpointManager, Slots) {
  using xidltest::SlotOf;
  EXPECT_EQ(SlotOf(&RemoteEndpointManager::CreateReadEndpoint), 2u);
  EXPECT_EQ(SlotOf(&RemoteEndpointManager::DeleteEndpoint), 4u);
}

// The caller's current strings travel in the EndpointSpec; the delete sends only the id.
TEST(RemoteEndpointManager, RequestOfEveryMethod) {
  const auto create = [](bool read) {
    return [read](RemoteEndpointManager& m) {
      std::string connection = "tcp://a:1";
      std::string id = "e-7";
      return read ? m.CreateReadEndpoint(EndpointSpec{3}, connection, id)
                  : m.CreateWriteEndpoint(EndpointSpec{3}, connection, id);
    };
  };
  const std::string body =
      "<opt><StreamType>3</StreamType></opt><connectionString>tcp://a:1</connectionString><id>e-7</id>";
  xidltest::ExpectRequests<RemoteEndpointManager>(
      {
          {1, "CreateReadEndpoint", 1, create(true), body},
          {2, "CreateWriteEndpoint", 1, create(false), body},
          {1, "CreateReadEndpoint", 1,
           [](RemoteEndpointManager& m) {
             std::string connection, id;
             return m.CreateReadEndpoint(EndpointSpec{}, connection, id);
           },
           "<opt><StreamType>0</StreamType></opt><connectionString></connectionString><id></id>"},
          {3, "DeleteEndpoint", 1, [](RemoteEndpointManager& m) { return m.DeleteEndpoint("e-8"); }, "<id>e-8</id>"},
      });
}

TEST(RemoteEndpointManager, OutArgumentsFromTheReply) {
  struct Case {
    const char* label;
    std::string body;
    const char* connection;
    const char* id;
  };
  const Case cases[] = {
      {"both", "<connectionString>pipe://x</connectionString><id>e-9</id>", "pipe://x", "e-9"},
      {"only the connection string: the id is kept", "<connectionString>pipe://y</connectionString>", "pipe://y",
       "old-i"},
      {"only the id: found by name, the connection string kept", "<id>e-7</id>", "old-c", "e-7"},
      {"reordered: both read", "<id>e-8</id><connectionString>pipe://z</connectionString>", "pipe://z", "e-8"},
      {"none: both kept", "", "old-c", "old-i"},
  };
  for (bool read : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.label);
      Endpoints e;
      ASSERT_NE(e.api, nullptr);
      const char* method = read ? "CreateReadEndpoint" : "CreateWriteEndpoint";
      e.channel->Script(test::ReplyWith(Endpoints::Reply(method, c.body)));
      std::string connection = "old-c", id = "old-i";
      const Common::Error result = read ? e.api->CreateReadEndpoint(EndpointSpec{1}, connection, id)
                                        : e.api->CreateWriteEndpoint(EndpointSpec{1}, connection, id);
      EXPECT_EQ(result.GetCode(), 0u);
      EXPECT_EQ(connection, c.connection);
      EXPECT_EQ(id, c.id);
    }
  }
}

TEST(RemoteEndpointManager, FailedCallReadsNothing) {
  Endpoints e;
  std::string connection = "old-c", id = "old-i";
  xidltest::ExpectCallFailsWithTheReplyResult<RemoteEndpointManager>(
      e, "RemoteEndpointManager", "CreateReadEndpoint", "<connectionString>x</connectionString><id>y</id>",
      [&](RemoteEndpointManager& m) { return m.CreateReadEndpoint(EndpointSpec{}, connection, id); });
  EXPECT_EQ(connection, "old-c");
  EXPECT_EQ(id, "old-i");
}

TEST(RemoteEndpointManager, EndpointSpecWriterAndTraits) {
  xidltest::ExpectTypeTraits(&GetEndpointSpecTraits, "Core::Streams::Server::EndpointSpec");
  for (uint64_t version : {0u, 1u, 2u}) {
    SCOPED_TRACE(version);
    EXPECT_EQ(xidltest::Written([](Serialization::Serializer& s) { WriteEndpointSpec(s, EndpointSpec{}); }, version),
              xidltest::Packet("<StreamType>0</StreamType>"));
  }
  EXPECT_EQ(xidltest::Written([](Serialization::Serializer& s) { WriteEndpointSpec(s, EndpointSpec{4294967295u}); }),
            xidltest::Packet("<StreamType>4294967295</StreamType>"));
}

}  // namespace
