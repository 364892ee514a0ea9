#include "enterprise/common/por/unit_equality.h"

#include <cstring>
#include <vector>

#include "enterprise/common/por/binary_value_operation.h"
#include "enterprise/common/por/error_compare.h"
#include "enterprise/common/por/item_processor.h"
#include "enterprise/common/por/pair_walks.h"

namespace Por {
namespace Util {

namespace {

// The equality operation of the double dispatch.
class ValueComparator {
 public:
  // Any two different kinds.
  template <class L, class R>
  void operator()(const L&, const R&) {
    result_ = false;
  }
  void operator()(const View::NilValue&, const View::NilValue&) { result_ = true; }
  // bool, the integers and double; == on doubles is the IEEE 754 equality.
  template <class T>
  void operator()(const View::ScalarValue<T>& left, const View::ScalarValue<T>& right) {
    result_ = left.Get() == right.Get();
  }
  void operator()(const View::BlobValue& left, const View::BlobValue& right) { result_ = left.Get() == right.Get(); }
  void operator()(const View::GuidValue& left, const View::GuidValue& right) {
    result_ = std::memcmp(&left.Get(), &right.Get(), sizeof(Guid)) == 0;
  }
  void operator()(const View::StringValue& left, const View::StringValue& right) {
    result_ = left.Get() == right.Get();
  }
  void operator()(const View::ErrorValue& left, const View::ErrorValue& right) {
    result_ = CompareErrorValues(left, right) == 0;
  }
  void operator()(const View::ArrayValue& left, const View::ArrayValue& right) {
    result_ = AreArraysEqual(left, right);
  }
  void operator()(const View::CompositeValue& left, const View::CompositeValue& right) {
    result_ = AreCompositesEqual(left, right);
  }

  bool GetResult() const { return result_; }

 private:
  bool result_ = false;
};

// The walker of the array and composite rows: pairs must be equal units, and an item on one side only
// makes the containers differ.
template <class Walker, class Item>
class EqualityChecker final : public Walker {
 public:
  bool ProcessPair(const Item& left, const Item& right) override {
    result_ = IsEqual(Detail::UnitOf(left), Detail::UnitOf(right));
    return !result_;
  }
  bool ProcessLeftOnly(const Item&) override { return Differ(); }
  bool ProcessRightOnly(const Item&) override { return Differ(); }
  bool GetResult() const { return result_; }

 private:
  bool Differ() {
    result_ = false;
    return true;
  }
  bool result_ = true;
};

using ArrayEqualityChecker = EqualityChecker<ArrayElementsWalker, View::Unit>;
using CompositeEqualityChecker = EqualityChecker<CompositePropertyWalker, View::Property>;

}  // namespace

bool IsEqual(const View::Unit& a, const View::Unit& b) {
  if (&a == &b) return true;
  return AreTraitsEqual(a, b) && IsValueEqual(a, b);
}

bool IsValueEqual(const View::Unit& a, const View::Unit& b) {
  ValueComparator comparator;
  BinaryValueOperation::Run(comparator, a, b);
  return comparator.GetResult();
}

// Every trait of a has one of its name and value among b's: the walk stops at the first that has none.
bool AreTraitsIncluded(const View::Unit& a, const View::Unit& b) {
  const View::Traits& target = b.GetTraits();
  auto lacking = MakeProcessor<const View::Trait>([&](const View::Trait& trait) {
    auto match = MakeProcessor<const View::Trait>(
        [&](const View::Trait& candidate) { return IsEqual(trait.GetValue(), candidate.GetValue()); });
    target.ForEachNamed(trait.GetName(), match);
    return !match.Stopped();
  });
  a.GetTraits().ForEach(lacking);
  return !lacking.Stopped();
}

// Inclusion both ways would compare every same-named pair twice, and a trait whose value has traits of its
// own doubles that at every level: a chain a few dozen deep from a peer would never finish. Each pair is
// compared once here and the answer serves both directions (equality is symmetric).
bool AreTraitsEqual(const View::Unit& a, const View::Unit& b) {
  if (&a == &b) return true;
  std::vector<const View::Trait*> left, right;
  auto collectLeft = MakeProcessor<const View::Trait>([&](const View::Trait& t) {
    left.push_back(&t);
    return false;
  });
  auto collectRight = MakeProcessor<const View::Trait>([&](const View::Trait& t) {
    right.push_back(&t);
    return false;
  });
  a.GetTraits().ForEach(collectLeft);
  b.GetTraits().ForEach(collectRight);
  // 0 not compared yet, 1 equal, 2 different.
  std::vector<unsigned char> known(left.size() * right.size(), 0);
  auto equal = [&](size_t l, size_t r) {
    unsigned char& k = known[l * right.size() + r];
    if (k == 0) {
      k = left[l]->GetName() == right[r]->GetName() && IsEqual(left[l]->GetValue(), right[r]->GetValue()) ? 1 : 2;
    }
    return k == 1;
  };
  for (size_t l = 0; l < left.size(); ++l) {
    bool found = false;
    for (size_t r = 0; r < right.size() && !found; ++r) found = equal(l, r);
    if (!found) return false;
  }
  for (size_t r = 0; r < right.size(); ++r) {
    bool found = false;
    for (size_t l = 0; l < left.size() && !found; ++l) found = equal(l, r);
    if (!found) return false;
  }
  return true;
}

bool AreArraysEqual(const View::ArrayValue& a, const View::ArrayValue& b) {
  ArrayEqualityChecker checker;
  WalkArrayElements(a, b, checker);
  return checker.GetResult();
}

bool AreCompositesEqual(const View::CompositeValue& a, const View::CompositeValue& b) {
  CompositeEqualityChecker checker;
  WalkCompositeProperties(a, b, checker);
  return checker.GetResult();
}

}  // namespace Util
}  // namespace Por
