// The data-management object manager (component 274) end to end through the library and the fake host:
// every argument a Por unit, nothing read back but the result.
#include <gtest/gtest.h>

#include "dml_units.h"
#include "family_checks.h"
#include "xidl/dml_object_registry_common.h"

namespace {

using namespace Dml::ObjectManagement;
using xidltest::SharedUnit;
using xidltest::Shared;
using xidltest::UnitElement;

using Registry = xidltest::HostProxy<ObjectManager>;

TEST(DmlObjectRegistry, Slots) {
  using xidltest::SlotOf;
  EXPECT_EQ(SlotOf(&ObjectManager::RegisterObject), 2u);
  EXPECT_EQ(SlotOf(&ObjectManager::UnregisterObject), 4u);
}

TEST(DmlObjectRegistry, RequestOfEveryMethod) {
  const SharedUnit object = Shared(portest::Composite("name", portest::Str(u"disk"), "size", portest::U64(1) ));
  const SharedUnit id = Shared(portest::GuidOf("01234567-89AB-CDEF-0123-456789ABCDEF"));
  const SharedUnit patch = Shared(portest::Composite("size", portest::U64(2)));
  xidltest::ExpectRequests<ObjectManager>(
      {
          {1, "RegisterObject", 1, [&](ObjectManager& m) { return m.RegisterObject(object); },
           UnitElement("object", object)},
          {1, "RegisterObject", 1, [](ObjectManager& m) { return m.RegisterObject(nullptr); },
           UnitElement("object", nullptr)},
          {2, "UpdateObject", 1, [&](ObjectManager& m) { return m.UpdateObject(id, patch); },
           UnitElement("objectId", id) + UnitElement("patch", patch)},
          {2, "UpdateObject", 1, [&](ObjectManager& m) { return m.UpdateObject(patch, nullptr); },
           UnitElement("objectId", patch) + UnitElement("patch", nullptr)},
          {3, "UnregisterObject", 1, [&](ObjectManager& m) { return m.UnregisterObject(id); },
           UnitElement("objectId", id)},
      });
}

TEST(DmlObjectRegistry, TheReplyChangesNoArgument) {
  const SharedUnit id = Shared(portest::Str(u"id-1"));
  Registry registry;
  ASSERT_NE(registry.api, nullptr);
  registry.channel->Script(test::ReplyWith(test::ReplyPacket(
      "ObjectManager", "UpdateObject", UnitElement("objectId", Shared(portest::Str(u"other"))))));
  const SharedUnit mine = id;
  EXPECT_EQ(registry.api->UpdateObject(mine, nullptr).GetCode(), 0u);
  EXPECT_EQ(mine, id);
  EXPECT_TRUE(xidltest::SameUnit(mine, Shared(portest::Str(u"id-1"))));

  Registry failing;
  xidltest::ExpectCallFailsWithTheReplyResult<ObjectManager>(
      failing, "ObjectManager", "UnregisterObject", UnitElement("objectId", nullptr),
      [&](ObjectManager& m) { return m.UnregisterObject(id); });
}

}  // namespace
