#include "enterprise/common/por/pair_walks.h"

#include <algorithm>

#include "enterprise/common/por/unit_equality.h"

namespace Por {
namespace Util {

namespace {

// Pairs one element of the first array with the one at the same index of the second.
class SecondArrayProcessor final : public ItemProcessor<const View::Unit> {
 public:
  SecondArrayProcessor(const View::Unit& first, ArrayElementsWalker& walker) : first_(&first), walker_(&walker) {}
  bool Process(const View::Unit& second) override {
    stop_ = walker_->ProcessPair(*first_, second);
    return stop_;
  }
  bool Stopped() const { return stop_; }

 private:
  const View::Unit* first_;
  ArrayElementsWalker* walker_;
  bool stop_ = false;
};

class FirstArrayProcessor final : public ItemProcessor<const View::Unit> {
 public:
  FirstArrayProcessor(const View::ArrayValue& second, ArrayElementsWalker& walker, std::uint64_t index)
      : second_(&second), walker_(&walker), index_(index) {}
  bool Process(const View::Unit& first) override {
    SecondArrayProcessor pair(first, *walker_);
    second_->At(index_, pair);
    stop_ = pair.Stopped();
    return stop_;
  }
  bool Stopped() const { return stop_; }

 private:
  const View::ArrayValue* second_;
  ArrayElementsWalker* walker_;
  std::uint64_t index_;
  bool stop_ = false;
};

template <bool Left>
class OverflowProcessor final : public ItemProcessor<const View::Unit> {
 public:
  explicit OverflowProcessor(ArrayElementsWalker& walker) : walker_(&walker) {}
  bool Process(const View::Unit& element) override {
    stop_ = Left ? walker_->ProcessLeftOnly(element) : walker_->ProcessRightOnly(element);
    return stop_;
  }
  bool Stopped() const { return stop_; }

 private:
  ArrayElementsWalker* walker_;
  bool stop_ = false;
};

using LeftOverflowProcessor = OverflowProcessor<true>;
using RightOverflowProcessor = OverflowProcessor<false>;

// Hands the elements of one array from index `from` on to an overflow processor.
template <class Overflow>
void WalkOverflow(const View::ArrayValue& array, std::uint64_t from, ArrayElementsWalker& walker) {
  const std::uint64_t size = array.GetSize();
  for (std::uint64_t i = from; i < size; ++i) {
    Overflow overflow(walker);
    array.At(i, overflow);
    if (overflow.Stopped()) return;
  }
}

class PairProcessor final : public ItemProcessor<const View::Property> {
 public:
  PairProcessor(const View::Property& left, CompositePropertyWalker& walker) : left_(&left), walker_(&walker) {}
  bool Process(const View::Property& right) override {
    stop_ = walker_->ProcessPair(*left_, right);
    return stop_;
  }
  bool Stopped() const { return stop_; }

 private:
  const View::Property* left_;
  CompositePropertyWalker* walker_;
  bool stop_ = false;
};

class LeftPropertyProcessor final : public ItemProcessor<const View::Property> {
 public:
  LeftPropertyProcessor(const View::CompositeValue& right, CompositePropertyWalker& walker)
      : right_(&right), walker_(&walker) {}
  bool Process(const View::Property& left) override {
    PairProcessor pair(left, *walker_);
    stop_ = right_->Find(left.GetName(), pair) ? pair.Stopped() : walker_->ProcessLeftOnly(left);
    return stop_;
  }
  bool Stopped() const { return stop_; }

 private:
  const View::CompositeValue* right_;
  CompositePropertyWalker* walker_;
  bool stop_ = false;
};

class StubProcessor final : public ItemProcessor<const View::Property> {
 public:
  bool Process(const View::Property&) override { return true; }
};

class RightPropertyOverflowProcessor final : public ItemProcessor<const View::Property> {
 public:
  RightPropertyOverflowProcessor(const View::CompositeValue& left, CompositePropertyWalker& walker)
      : left_(&left), walker_(&walker) {}
  bool Process(const View::Property& right) override {
    StubProcessor stub;
    if (left_->Find(right.GetName(), stub)) return false;
    return walker_->ProcessRightOnly(right);
  }

 private:
  const View::CompositeValue* left_;
  CompositePropertyWalker* walker_;
};

// Finds the first right trait of the left trait's name with an equal value and pairs them.
class RightTraitResolver final : public ItemProcessor<const View::Trait> {
 public:
  RightTraitResolver(const View::Trait& left, UnitTraitsWalker& walker) : left_(&left), walker_(&walker) {}
  bool Process(const View::Trait& right) override {
    if (!IsEqual(left_->GetValue(), right.GetValue())) return false;
    result_ = walker_->ProcessPair(*left_, right) ? 1 : 0;
    return true;
  }
  // -1 when no partner was found, else the walker's answer (0 or 1).
  int GetResult() const { return result_; }

 private:
  const View::Trait* left_;
  UnitTraitsWalker* walker_;
  int result_ = -1;
};

class LeftTraitsProcessor final : public ItemProcessor<const View::Trait> {
 public:
  LeftTraitsProcessor(const View::Traits& right, UnitTraitsWalker& walker) : right_(&right), walker_(&walker) {}
  bool Process(const View::Trait& left) override {
    RightTraitResolver resolver(left, *walker_);
    right_->ForEachNamed(left.GetName(), resolver);
    stop_ = resolver.GetResult() < 0 ? walker_->ProcessLeftOnly(left) : resolver.GetResult() == 1;
    return stop_;
  }
  bool Stopped() const { return stop_; }

 private:
  const View::Traits* right_;
  UnitTraitsWalker* walker_;
  bool stop_ = false;
};

class LeftTraitResolver final : public ItemProcessor<const View::Trait> {
 public:
  explicit LeftTraitResolver(const View::Trait& right) : right_(&right) {}
  bool Process(const View::Trait& left) override {
    found_ = IsEqual(left.GetValue(), right_->GetValue());
    return found_;
  }
  bool Found() const { return found_; }

 private:
  const View::Trait* right_;
  bool found_ = false;
};

class RightTraitsProcessor final : public ItemProcessor<const View::Trait> {
 public:
  RightTraitsProcessor(const View::Traits& left, UnitTraitsWalker& walker) : left_(&left), walker_(&walker) {}
  bool Process(const View::Trait& right) override {
    LeftTraitResolver resolver(right);
    left_->ForEachNamed(right.GetName(), resolver);
    if (resolver.Found()) return false;
    return walker_->ProcessRightOnly(right);
  }

 private:
  const View::Traits* left_;
  UnitTraitsWalker* walker_;
};

}  // namespace

void WalkArrayElements(const View::ArrayValue& first, const View::ArrayValue& second, ArrayElementsWalker& walker) {
  const std::uint64_t firstSize = first.GetSize();
  const std::uint64_t secondSize = second.GetSize();
  const std::uint64_t common = std::min(firstSize, secondSize);
  for (std::uint64_t i = 0; i < common; ++i) {
    FirstArrayProcessor processor(second, walker, i);
    first.At(i, processor);
    if (processor.Stopped()) return;
  }
  if (secondSize < firstSize) {
    WalkOverflow<LeftOverflowProcessor>(first, common, walker);
  } else {
    WalkOverflow<RightOverflowProcessor>(second, common, walker);
  }
}

void WalkCompositeProperties(const View::CompositeValue& left, const View::CompositeValue& right,
                             CompositePropertyWalker& walker) {
  LeftPropertyProcessor leftPass(right, walker);
  left.ForEach(leftPass);
  if (leftPass.Stopped()) return;
  RightPropertyOverflowProcessor rightPass(left, walker);
  right.ForEach(rightPass);
}

void WalkUnitTraits(const View::Unit& left, const View::Unit& right, UnitTraitsWalker& walker) {
  const View::Traits& leftTraits = left.GetTraits();
  const View::Traits& rightTraits = right.GetTraits();
  LeftTraitsProcessor leftPass(rightTraits, walker);
  leftTraits.ForEach(leftPass);
  if (leftPass.Stopped()) return;
  RightTraitsProcessor rightPass(leftTraits, walker);
  rightTraits.ForEach(rightPass);
}

}  // namespace Util
}  // namespace Por
