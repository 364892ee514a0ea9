/*
 * Checks how a description built from a constant table answers method lookups, and how the
 * registry maps a component id to a description. The registry hands back the very address it was
 * given, so the tests compare pointers. Both registry tests use id 9001 and share the registry's
 * static state; their descriptions are locals whose destructors take the entry out again.
 */
#include <gtest/gtest.h>

#include "enterprise/common/ipc/component_info.h"

namespace {

// The 7 before the braces is the highest ordinal accepted, {0, 2} is the record returned, and the
// last group is the source location carried by the error.
constexpr Core::ComponentInfoTable kTable{
    9001, 0, 6, 1, 0, 7, {0, 2}, {0xE92A5A076D29DA76ull, "xidl/demo_common", "GetMethodInfo", 99}};

TEST(ComponentInfo, MethodInfoOnlyForOrdinalsOneToCount) {
  Core::TableComponentInfo info(kTable);
  MethodInfo record{77, 77};
  EXPECT_EQ(info.GetMethodInfo(7, &record).GetCode(), 0u);
  EXPECT_EQ(record.first, 0u);
  EXPECT_EQ(record.second, 2u);
  // These are both sides of the range 1 to 7 plus the smallest int32_t, where computing ordinal -
  // 1 in signed arithmetic would overflow.
  for (int32_t ordinal : {0, -1, 8, INT32_MIN}) {
    MethodInfo untouched{5, 6};
    Common::Error error = info.GetMethodInfo(ordinal, &untouched);
    EXPECT_EQ(error.GetCode(), 0xB9000Cu) << ordinal;
    EXPECT_TRUE(error.GetText().empty());
    ASSERT_NE(error.GetRecord(), nullptr);
    EXPECT_EQ(error.GetRecord()->lineTag, 0xE92A5A076D29DA76ull);
    EXPECT_STREQ(error.GetRecord()->function, "GetMethodInfo");
    EXPECT_STREQ(error.GetRecord()->file, "xidl/demo_common");
    EXPECT_EQ(error.GetRecord()->line, 99u);
    EXPECT_EQ(untouched.first, 5u);
    EXPECT_EQ(untouched.second, 6u);
  }
}

TEST(ComponentInfo, RegisteringTheSameIdAgainReplaces) {
  Core::TableComponentInfo first(kTable), second(kTable);
  ComponentInfoRegistry::Register(nullptr, &first);
  EXPECT_EQ(ComponentInfoRegistry::Find(9001), &first);
  ComponentInfoRegistry::Register(nullptr, &second);
  EXPECT_EQ(ComponentInfoRegistry::Find(9001), &second);
  EXPECT_EQ(ComponentInfoRegistry::Find(9002), nullptr);
}

// A description leaves the registry when it is destroyed (the generated ones at unload), unless another
// one has replaced it meanwhile.
TEST(ComponentInfo, ADestroyedDescriptionLeavesTheRegistry) {
  {
    Core::TableComponentInfo gone(kTable);
    ComponentInfoRegistry::Register(nullptr, &gone);
    EXPECT_EQ(ComponentInfoRegistry::Find(9001), &gone);
  }
  EXPECT_EQ(ComponentInfoRegistry::Find(9001), nullptr);
  // Declared outside the block so that it outlives the description it replaces.
  Core::TableComponentInfo kept(kTable);
  {
    Core::TableComponentInfo replaced(kTable);
    ComponentInfoRegistry::Register(nullptr, &replaced);
    ComponentInfoRegistry::Register(nullptr, &kept);
  }
  EXPECT_EQ(ComponentInfoRegistry::Find(9001), &kept);
}

}  // namespace
