// Arguments nested deeper than the packet readers accept: the call fails as a failed request build does,
// with the writer's error, and the channel never sees the request. Through dlopen and the fake host.
#include <gtest/gtest.h>

#include "dml_units.h"
#include "family_host.h"
#include "xidl/dml_object_registry_common.h"
#include "xidl/dml_view_common.h"

namespace {

using xidltest::Shared;
using xidltest::SharedUnit;

// A unit `depth` units deep (arrays of one element around a nil) and its blob, written out by hand.
SharedUnit Chain(uint32_t depth) {
  Por::Construction::UnitPtr unit = portest::Nil();
  for (uint32_t i = 1; i < depth; ++i) unit = portest::Array(portest::List(std::move(unit)));
  return Shared(std::move(unit));
}

std::vector<unsigned char> ChainBlob(uint32_t depth) {
  std::vector<unsigned char> blob;
  for (uint32_t i = 1; i < depth; ++i) blob.insert(blob.end(), {0x55, 0x41});
  blob.insert(blob.end(), {0x55, 0x00});
  blob.insert(blob.end(), depth, 0x45);
  return blob;
}

std::string ChainElement(const std::string& name, uint32_t depth) {
  const std::vector<unsigned char> blob = ChainBlob(depth);
  return "<" + name + "><is_empty>0</is_empty><value>" + Serialization::EncodeBase64(blob.data(), blob.size()) +
         "</value></" + name + ">";
}

struct Registry : xidltest::HostProxy<Dml::ObjectManagement::ObjectManager> {
  Registry() : HostProxy(274, "PN3Dml16ObjectManagement13ObjectManagerE") {}
};

struct Views : xidltest::HostProxy<Dml::ViewManagement::ViewManager> {
  Views() : HostProxy(271, "PN3Dml14ViewManagement11ViewManagerE") {}
};

TEST(ArgumentNesting, UnitArgumentsAtTheBoundAreSentAndOneDeeperNever) {
  const uint32_t kMax = Por::Util::kMaxBlobDepth;
  struct Case {
    uint32_t depth;
    bool sent;
  };
  for (const Case& c : {Case{kMax - 1, true}, Case{kMax, true}, Case{kMax + 1, false}}) {
    SCOPED_TRACE(testing::Message() << "depth " << c.depth);
    const SharedUnit deep = Chain(c.depth);
    const SharedUnit small = Shared(portest::U64(7));

    Registry registry;
    ASSERT_NE(registry.api, nullptr);
    const Common::Error registered = registry.api->RegisterObject(deep);
    // The second argument of two is the deep one: the first does not get the request through either.
    const Common::Error updated = registry.api->UpdateObject(small, deep);
    if (c.sent) {
      EXPECT_EQ(registered.GetCode(), 0u);
      EXPECT_EQ(updated.GetCode(), 0u);
      ASSERT_EQ(registry.channel->Calls(), 2u);
      EXPECT_EQ(registry.channel->Packets()[0],
                xidltest::RequestPacket("ObjectManager", "RegisterObject", ChainElement("object", c.depth)));
      EXPECT_EQ(registry.channel->Packets()[1],
                xidltest::RequestPacket("ObjectManager", "UpdateObject",
                                        "<objectId><is_empty>0</is_empty><value>VQgHAAAAAAAAAEU=</value></objectId>" +
                                            ChainElement("patch", c.depth)));
    } else {
      EXPECT_EQ(registered.GetCode(), 0xFA0021u);
      EXPECT_NE(std::u16string(registered.GetText()).find(u"is corrupted at position '2048'"), std::u16string::npos);
      EXPECT_EQ(updated.GetCode(), 0xFA0021u);
      EXPECT_EQ(registry.channel->Calls(), 0u);
    }

    // A unit inside a structure argument, and inside an in-out vector.
    Views views;
    ASSERT_NE(views.api, nullptr);
    std::vector<SharedUnit> snapshot;
    const Common::Error inSpec = views.api->OpenStaticView(Dml::ViewSpec{nullptr, deep}, snapshot);
    snapshot = {small, deep};
    const Common::Error inSnapshot = views.api->OpenStaticView(Dml::ViewSpec{}, snapshot);
    EXPECT_EQ(inSpec.GetCode(), c.sent ? 0u : 0xFA0021u);
    EXPECT_EQ(inSnapshot.GetCode(), c.sent ? 0u : 0xFA0021u);
    EXPECT_EQ(views.channel->Calls(), c.sent ? 2u : 0u);
    EXPECT_EQ(snapshot.size(), 2u);  // a refused call leaves the in-out argument alone
  }
}

}  // namespace
