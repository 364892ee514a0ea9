// The removable storage values and plans: only ever written, by the type check-in.
#include <gtest/gtest.h>

#include "family_checks.h"
#include "xidl/removable_storage_types.h"

namespace {

using namespace RemovableStorageManagement;
using xidltest::Traits;

template <typename T>
std::string Body(const T& value) {
  return xidltest::Written([&](Serialization::Serializer& w) { Serialization::WriteField(w, "V", value); }, 0);
}

const std::string kRule = "<MaxCountCondition>0</MaxCountCondition><PoolID></PoolID>" + Traits("RemovableStorageManagement::MediaMovingRule");

TEST(RemovableStorageTypes, DefaultPlans) {
  EXPECT_EQ(Body(UpdateAdditionalMediaInfoPlan{}),
            xidltest::Packet("<V version=\"9\"><MediaIDs><vector></vector></MediaIDs><Info><TapeSet><optional_type>"
                             "<is_null>1</is_null></optional_type></TapeSet>" +
                             Traits("RemovableStorageManagement::AdditionalMediaInfo") + "</Info>" +
                             Traits("RemovableStorageManagement::UpdateAdditionalMediaInfoPlan") + "</V>"));
  // The plan switches the writer to 9, so the settings and the rules nested in them carry no version.
  EXPECT_EQ(Body(CreatePoolPlan{}),
            xidltest::Packet("<V version=\"9\"><Name></Name><Settings><Replenishable>0</Replenishable><MediaRules>"
                             "<PoolIDForFullMedia></PoolIDForFullMedia><MoveAfterRewrite>" + kRule +
                             "</MoveAfterRewrite><MoveAfterBackup>" + kRule + "</MoveAfterBackup>" +
                             Traits("RemovableStorageManagement::MediaMovingRules") + "</MediaRules>" +
                             Traits("RemovableStorageManagement::PoolSettings") + "</Settings>" +
                             Traits("RemovableStorageManagement::CreatePoolPlan") + "</V>"));
}

TEST(RemovableStorageTypes, TapeSetAndFilterValues) {
  AdditionalMediaInfo info;
  info.TapeSet = Core::Optional<std::u16string>(u"set-1");
  EXPECT_NE(Body(info).find("<TapeSet><optional_type><is_null>0</is_null><value>set-1</value></optional_type>"),
            std::string::npos);
  HardwareDetectionOptions options{4294967295u, {u"lib0", u""}};
  EXPECT_NE(Body(options).find("<DetectionKind>4294967295</DetectionKind><UpdatableLibrariesFilter><vector>"
                               "<item>lib0</item><item></item></vector></UpdatableLibrariesFilter>"),
            std::string::npos);
}

}  // namespace
