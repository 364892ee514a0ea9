#pragma once

// A sequence that inserts at any position and reaches any position in logarithmic time, whatever the order
// of the insertions: the items lie in blocks of at most kMaxBlock items, and a Fenwick tree over the block
// sizes finds the block of a position. An insertion shifts at most one block's items. A full block splits
// in two: the half that moves is re-pointed for the items tracked in it (one hash lookup each) and the tree
// is rebuilt, which costs one step per block. A block splits at most once per kMaxBlock / 2 insertions into
// it, so for n items a split adds O(1 + n / kMaxBlock^2) to each insertion, amortised. Finding a tracked
// item costs a scan of its block.
//
// An operation that changes the list allocates whatever it needs before it moves an item: a failed
// allocation leaves the list as it was (an inserted item is then destroyed). To that end every block has
// room for kMaxBlock items from the start, so an item goes into its block without allocating.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "enterprise/common/por/bulk_thresholds.h"

namespace Por {
namespace Detail {

// T is an owning pointer; an item is known by the address it holds.
template <class T, std::size_t kMaxBlock = kPositionListBlock>
class PositionList {
  static_assert(kMaxBlock >= 2, "a full block splits into two that are not empty");

 public:
  std::size_t Size() const { return size_; }

  const T& At(std::size_t position) const {
    const auto [block, offset] = Locate(position);
    return blocks_[block]->items[offset];
  }

  // Takes every item of `items`, in their order, into the list, which must be empty; `items` keeps its
  // elements, emptied. The blocks are filled half, as a split leaves them. A failed allocation takes none.
  void TakeAll(std::vector<T>& items) {
    constexpr std::size_t kHalf = kMaxBlock / 2;
    std::vector<std::unique_ptr<Block>> blocks;
    blocks.reserve((items.size() + kHalf - 1) / kHalf);
    for (std::size_t at = 0; at < items.size(); at += kHalf) blocks.push_back(NewBlock());
    Room(fenwick_, blocks.size() + 1);
    for (std::size_t i = 0; i < items.size(); ++i) blocks[i / kHalf]->items.push_back(std::move(items[i]));
    blocks_.swap(blocks);
    size_ = items.size();
    Rebuild();
  }

  // Inserts before `position` (Size() appends). A tracked item's position can be asked for later.
  void Insert(std::size_t position, T value, bool track) {
    if (blocks_.empty()) {
      std::unique_ptr<Block> first = NewBlock();
      Room(fenwick_, 2);
      blocks_.push_back(std::move(first));
      Rebuild();
    }
    std::size_t block = blocks_.size() - 1;
    std::size_t offset = blocks_[block]->items.size();
    if (position < size_) std::tie(block, offset) = Locate(position);
    Block& target = *blocks_[block];
    // The block the item fills splits: its second half's block, and room for it, first.
    std::unique_ptr<Block> second;
    if (target.items.size() + 1 >= kMaxBlock) {
      second = NewBlock();
      Room(blocks_, blocks_.size() + 1);
      Room(fenwick_, blocks_.size() + 2);
    }
    if (track) blockOf_[&*value] = &target;
    target.items.insert(target.items.begin() + static_cast<std::ptrdiff_t>(offset), std::move(value));
    ++size_;
    if (second) {
      Split(block, std::move(second));
    } else {
      Add(block, 1);
    }
  }

  // Tracks every item for which keep(item) answers true, as if inserted with `track`. A failed allocation
  // leaves some of them tracked, which changes nothing else.
  template <class Keep>
  void TrackAll(Keep keep) {
    for (auto& block : blocks_) {
      for (const T& item : block->items) {
        if (keep(item)) blockOf_[&*item] = block.get();
      }
    }
  }

  // Where a tracked item is now; Size() for one that is not in the block noted for it (which the list
  // never lets happen), so that a caller asking for a range rejects it.
  std::size_t PositionOf(const void* key) const {
    const Block* block = blockOf_.at(key);
    for (std::size_t offset = 0; offset < block->items.size(); ++offset) {
      if (&*block->items[offset] == key) return Prefix(block->order) + offset;
    }
    return size_;
  }

  // Calls f(item) in position order until it answers true; answers whether it did.
  template <class F>
  bool InOrder(F f) const {
    for (const auto& block : blocks_) {
      for (const T& item : block->items) {
        if (f(item)) return true;
      }
    }
    return false;
  }
  // Hands every item over to f in position order and leaves the list empty.
  template <class F>
  void Drain(F f) {
    for (auto& block : blocks_) {
      for (T& item : block->items) f(std::move(item));
    }
    blocks_.clear();
    fenwick_.clear();
    blockOf_.clear();
    size_ = 0;
  }

 private:
  struct Block {
    std::vector<T> items;   // room for kMaxBlock from the start
    std::size_t order = 0;  // the block's index in blocks_
  };

  static std::unique_ptr<Block> NewBlock() {
    auto block = std::make_unique<Block>();
    block->items.reserve(kMaxBlock);
    return block;
  }
  // Makes room for `size` elements in `v`, growing it as push_back would.
  template <class V>
  static void Room(std::vector<V>& v, std::size_t size) {
    if (v.capacity() < size) v.reserve(std::max(size, 2 * v.capacity()));
  }

  // Items before block `block`.
  std::size_t Prefix(std::size_t block) const {
    std::size_t sum = 0;
    for (std::size_t i = block; i > 0; i &= i - 1) sum += fenwick_[i];
    return sum;
  }
  void Add(std::size_t block, std::size_t delta) {
    for (std::size_t i = block + 1; i < fenwick_.size(); i += i & (~i + 1)) fenwick_[i] += delta;
  }
  // Within the room made for fenwick_ before: allocates nothing.
  void Rebuild() {
    fenwick_.assign(blocks_.size() + 1, 0);
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
      blocks_[b]->order = b;
      fenwick_[b + 1] += blocks_[b]->items.size();
      const std::size_t parent = (b + 1) + ((b + 1) & (~(b + 1) + 1));
      if (parent < fenwick_.size()) fenwick_[parent] += fenwick_[b + 1];
    }
  }
  // The block holding `position` (below Size()) and the offset in it.
  std::pair<std::size_t, std::size_t> Locate(std::size_t position) const {
    std::size_t at = 0;
    std::size_t step = 1;
    while (step * 2 < fenwick_.size()) step *= 2;
    for (; step > 0; step /= 2) {
      if (at + step < fenwick_.size() && fenwick_[at + step] <= position) {
        at += step;
        position -= fenwick_[at];
      }
    }
    return {at, position};
  }
  // Moves the second half of a full block into `second`, a new block, placed after it; blocks_ and fenwick_
  // have room for one more, so nothing allocates.
  void Split(std::size_t block, std::unique_ptr<Block> second) {
    std::vector<T>& items = blocks_[block]->items;
    const std::size_t half = items.size() / 2;
    for (std::size_t i = half; i < items.size(); ++i) {
      auto tracked = blockOf_.find(&*items[i]);
      if (tracked != blockOf_.end()) tracked->second = second.get();
      second->items.push_back(std::move(items[i]));
    }
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(half), items.end());
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(block) + 1, std::move(second));
    Rebuild();
  }

  std::vector<std::unique_ptr<Block>> blocks_;
  std::vector<std::size_t> fenwick_;  // 1-based over blocks_
  std::unordered_map<const void*, Block*> blockOf_;
  std::size_t size_ = 0;
};

}  // namespace Detail
}  // namespace Por
