// The plan objects' shared default unit under real concurrency. This file builds into the concurrency
// program too, which CI runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <thread>

#include "xidl/plan_objects.h"

namespace {

using Gtob::Dto::Action;

TEST(PlanObjectsConcurrency, TwoThreadsAskingForTheDefaultGetOneUnit) {
  const Por::Construction::Unit* seen[2] = {};
  std::thread a([&] { seen[0] = Gtob::Dto::GetActionDefaultValue(); });
  std::thread b([&] { seen[1] = Action().DefaultValue(); });
  a.join();
  b.join();
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_NE(seen[0], nullptr);
}

}  // namespace
