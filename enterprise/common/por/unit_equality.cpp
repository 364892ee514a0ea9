#include "enterprise/common/por/unit_equality.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "enterprise/common/por/binary_value_operation.h"
#include "enterprise/common/por/partner_index.h"
#include "enterprise/common/por/error_compare.h"
#include "enterprise/common/por/item_processor.h"
#include "enterprise/common/por/lookup_thresholds.h"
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
  const std::vector<const View::Trait*> sought = Por::Detail::CollectTraits(a.GetTraits());
  if (sought.empty()) return true;
  const Por::Detail::TraitPartners partners(b.GetTraits(), sought.size());
  for (const View::Trait* trait : sought) {
    if (partners.Find(*trait) == nullptr) return false;
  }
  return true;
}

// Inclusion both ways would compare every same-named pair twice, and a trait whose value has traits of its
// own doubles that at every level: a chain a few dozen deep from a peer would never finish. Each pair is
// compared once here and the answer serves both directions (equality is symmetric). Small sets (up to
// kPairsCompared pairs, lookup_thresholds.h) try every pair of the same name; larger ones find each partner
// through an index (Por::Detail::TraitPartners): a left trait's partner pairs it, and only the right traits
// left unpaired are looked up on the left.
bool AreTraitsEqual(const View::Unit& a, const View::Unit& b) {
  if (&a == &b) return true;
  const std::vector<const View::Trait*> left = Por::Detail::CollectTraits(a.GetTraits());
  const std::vector<const View::Trait*> right = Por::Detail::CollectTraits(b.GetTraits());
  if (left.size() * right.size() <= Por::Detail::kPairsCompared) {
    // 0 not compared yet, 1 equal, 2 different.
    unsigned char known[Por::Detail::kPairsCompared] = {};
    auto equal = [&](std::size_t l, std::size_t r) {
      unsigned char& k = known[l * right.size() + r];
      if (k == 0) {
        k = left[l]->GetName() == right[r]->GetName() && IsEqual(left[l]->GetValue(), right[r]->GetValue()) ? 1 : 2;
      }
      return k == 1;
    };
    for (std::size_t l = 0; l < left.size(); ++l) {
      bool found = false;
      for (std::size_t r = 0; r < right.size() && !found; ++r) found = equal(l, r);
      if (!found) return false;
    }
    for (std::size_t r = 0; r < right.size(); ++r) {
      bool found = false;
      for (std::size_t l = 0; l < left.size() && !found; ++l) found = equal(l, r);
      if (!found) return false;
    }
    return true;
  }
  const Por::Detail::TraitPartners rightPartners(b.GetTraits(), left.size());
  std::vector<const View::Trait*> paired;
  paired.reserve(left.size());
  for (const View::Trait* l : left) {
    const View::Trait* partner = rightPartners.Find(*l);
    if (partner == nullptr) return false;
    paired.push_back(partner);
  }
  const std::vector<const View::Trait*> unpaired = Por::Detail::Unpaired(right, std::move(paired));
  if (unpaired.empty()) return true;
  const Por::Detail::TraitPartners leftPartners(a.GetTraits(), unpaired.size());
  for (const View::Trait* r : unpaired) {
    if (leftPartners.Find(*r) == nullptr) return false;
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
