// The factory's rules over a creator table of the test's own, so they hold whatever families exist.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "enterprise/common/ipc/component.h"
#include "host/fake_channel.h"

namespace {

// Atomic because the concurrency test creates and destroys components on eight threads at once.
// Each test must bring it back to 0 for the next one's counts to hold.
std::atomic<int> gLiveComponents{0};

// Counts its live instances and holds a shared reference to its channel, which makes leaks, double
// deletes and channel lifetime visible to the tests.
class CountedComponent : public ComponentManagement::Component {
 public:
  explicit CountedComponent(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {
    ++gLiveComponents;
    // Makes the object reachable through Cast under this name; a name that was not registered
    // yields null.
    RegisterCast(Common::CastName<CountedComponent>(), this);
  }
  ~CountedComponent() override { --gLiveComponents; }
  uint32_t GetComponentId() const override { return 7; }
  const std::string& GetName() const override { return name_; }
  uint32_t GetVersion() const override { return 1; }
  const std::shared_ptr<Channel>& GetChannel() const { return channel_; }

 private:
  std::shared_ptr<Channel> channel_;
  std::string name_ = "Counted";
};

std::unique_ptr<ComponentManagement::Component> CreateCounted(const std::shared_ptr<Channel>& channel) {
  return std::make_unique<CountedComponent>(channel);
}

const ProxyCreatorEntry kTable[] = {{7, &CreateCounted}};

// Create owns what the out pointer already holds: success replaces and destroys it, while an
// unknown id leaves it alive. The caller deletes the last one.
TEST(ProxyFactory, SameOutPointerTwiceDestroysTheFirst) {
  Core::ComponentProxyFactory factory(kTable, 1);
  auto channel = std::make_shared<test::FakeChannel>();
  ComponentManagement::Component* out = nullptr;
  ASSERT_EQ(factory.Create(7, channel, &out), 0);
  ComponentManagement::Component* first = out;
  ASSERT_EQ(factory.Create(7, channel, &out), 0);
  // The old pointer may only be compared here, as its object is gone. The addresses are sure to
  // differ only if the new component is made before the old one is destroyed.
  EXPECT_NE(out, first);
  EXPECT_EQ(gLiveComponents.load(), 1);
  EXPECT_EQ(factory.Create(8, channel, &out), 1);
  EXPECT_EQ(gLiveComponents.load(), 1);
  delete out;
  EXPECT_EQ(gLiveComponents.load(), 0);
}

TEST(ProxyFactory, ComponentsKeepTheirChannelAlive) {
  Core::ComponentProxyFactory factory(kTable, 1);
  auto channel = std::make_shared<test::FakeChannel>();
  std::weak_ptr<Channel> watch = channel;
  ComponentManagement::Component* out = nullptr;
  ASSERT_EQ(factory.Create(7, channel, &out), 0);
  // Drops the test's own reference, so from here the component alone keeps the channel alive.
  channel.reset();
  EXPECT_FALSE(watch.expired());
  auto* counted = static_cast<CountedComponent*>(out->Cast(Common::CastName<CountedComponent>()));
  ASSERT_NE(counted, nullptr);
  EXPECT_EQ(counted->GetChannel().get(), watch.lock().get());
  EXPECT_EQ(out->Cast("PN3Not10RegisteredE"), nullptr);
  delete out;
  EXPECT_TRUE(watch.expired());
}

TEST(ProxyFactoryConcurrency, ManyThreadsCreateOverOneChannel) {
  Core::ComponentProxyFactory factory(kTable, 1);
  auto channel = std::make_shared<test::FakeChannel>();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) {
        // Must start as null in each round: after the delete below, a reused pointer would make
        // Create destroy the same component again.
        ComponentManagement::Component* out = nullptr;
        EXPECT_EQ(factory.Create(7, channel, &out), 0);
        delete out;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(gLiveComponents.load(), 0);
  // After 800 creations and deletions only the test's reference is left, so no component or
  // factory call kept one.
  EXPECT_EQ(channel.use_count(), 1);
}

}  // namespace
