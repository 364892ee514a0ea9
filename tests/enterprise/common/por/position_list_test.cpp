// PositionList against a std::vector doing the same insertions: every position, every tracked item's
// position and the drained order agree, with blocks splitting while items are tracked.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "enterprise/common/por/bulk_thresholds.h"
#include "enterprise/common/por/position_list.h"

namespace {

using Item = std::unique_ptr<int>;

template <std::size_t kBlock>
class Checked {
 public:
  // Inserts the next item before `position`; tracked ones are asked for later.
  void Insert(std::size_t position, bool track) {
    Item item = std::make_unique<int>(next_++);
    reference_.insert(reference_.begin() + static_cast<std::ptrdiff_t>(position), item.get());
    if (track) tracked_.push_back(item.get());
    list_.Insert(position, std::move(item), track);
  }
  // Tracks the items holding an even number, as an index made half way through a fill does.
  void TrackEven() {
    list_.TrackAll([](const Item& item) { return *item % 2 == 0; });
    for (const int* item : reference_) {
      if (*item % 2 == 0) tracked_.push_back(item);
    }
  }
  std::size_t Size() const { return reference_.size(); }

  void ExpectSame() const {
    ASSERT_EQ(list_.Size(), reference_.size());
    for (std::size_t i = 0; i < reference_.size(); ++i) ASSERT_EQ(list_.At(i).get(), reference_[i]) << "at " << i;
    std::vector<std::size_t> where(static_cast<std::size_t>(next_), 0);
    for (std::size_t i = 0; i < reference_.size(); ++i) where[static_cast<std::size_t>(*reference_[i])] = i;
    for (const int* item : tracked_) {
      ASSERT_EQ(list_.PositionOf(item), where[static_cast<std::size_t>(*item)]) << "item " << *item;
    }
    std::size_t visited = 0;
    list_.InOrder([&](const Item& item) { return item.get() != reference_[visited++]; });
    EXPECT_EQ(visited, reference_.size());
  }
  void ExpectDrainsInOrder() {
    std::vector<const int*> drained;
    list_.Drain([&](Item item) { drained.push_back(item.get()); kept_.push_back(std::move(item)); });
    EXPECT_EQ(drained, reference_);
    EXPECT_EQ(list_.Size(), 0u);
  }

 private:
  Por::Detail::PositionList<Item, kBlock> list_;
  std::vector<const int*> reference_;
  std::vector<const int*> tracked_;
  std::vector<Item> kept_;
  int next_ = 0;
};

// Inserts `count` items at random positions (a third tracked), tracking the even ones half way through.
template <std::size_t kBlock>
void RandomInsertions(unsigned seed, std::size_t count) {
  SCOPED_TRACE(testing::Message() << "block " << kBlock << ", seed " << seed);
  std::mt19937 random(seed);
  Checked<kBlock> list;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t position = 0;
    switch (random() % 4) {
      case 0: position = 0; break;
      case 1: position = list.Size(); break;
      default: position = random() % (list.Size() + 1); break;
    }
    list.Insert(position, random() % 3 == 0);
    if (i == count / 2) list.TrackEven();
    // Several times between two splits of a block.
    if (i % (kBlock / 8 + 1) == 0) {
      list.ExpectSame();
      if (testing::Test::HasFatalFailure()) return;
    }
  }
  list.ExpectSame();
  list.ExpectDrainsInOrder();
}

TEST(PorPositionList, RandomInsertionsAgreeWithAVector) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    RandomInsertions<2>(seed, 300);
    RandomInsertions<5>(seed, 400);
    RandomInsertions<Por::Detail::kPositionListBlock>(seed, 4 * Por::Detail::kPositionListBlock + 17);
  }
}

// Each way a block splits with tracked items on both sides of the cut: always at the front, always at the
// back, always in the middle of the first block, and into a block just split.
TEST(PorPositionList, SplitsKeepTrackedItemsFound) {
  constexpr std::size_t kBlock = 8;
  struct Case {
    const char* shape;
    std::size_t (*position)(std::size_t size, std::size_t i);
  };
  const Case cases[] = {
      {"front", [](std::size_t, std::size_t) { return std::size_t{0}; }},
      {"back", [](std::size_t size, std::size_t) { return size; }},
      {"middle of the first block", [](std::size_t size, std::size_t) { return size < kBlock ? size / 2 : kBlock / 2; }},
      {"after the cut of the last split", [](std::size_t size, std::size_t i) { return i % 2 || size == 0 ? size / 2 : size / 2 + 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    Checked<kBlock> list;
    for (std::size_t i = 0; i < 6 * kBlock; ++i) {
      list.Insert(c.position(list.Size(), i), true);
      list.ExpectSame();
      if (testing::Test::HasFatalFailure()) return;
    }
    list.ExpectDrainsInOrder();
  }
}

}  // namespace
