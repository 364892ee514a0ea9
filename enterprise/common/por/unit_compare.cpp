#include "enterprise/common/por/unit_compare.h"

#include <algorithm>
#include <cstring>

#include "enterprise/common/por/binary_value_operation.h"
#include "enterprise/common/por/error_compare.h"
#include "enterprise/common/por/pair_walks.h"
#include "enterprise/common/por/value_type_index.h"

namespace Por {
namespace Util {

namespace {

int Sign(int value) { return (value > 0) - (value < 0); }

template <class T>
int Order(const T& left, const T& right) {
  if (left < right) return -1;
  return left == right ? 0 : 1;
}

// The GUID as Data1 (bytes 0-3), Data2 (4-5), Data3 (6-7), little-endian, then bytes 8-15: the order of
// the GUIDs' upper-case text forms.
int CompareGuids(const Guid& left, const Guid& right) {
  static_assert(sizeof(Guid) == 16, "a GUID is its 16 stored bytes");
  unsigned char l[16];
  unsigned char r[16];
  std::memcpy(l, &left, 16);
  std::memcpy(r, &right, 16);
  const auto read32 = [](const unsigned char* b) {
    return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
  };
  const auto read16 = [](const unsigned char* b) { return static_cast<std::uint16_t>(b[0] | b[1] << 8); };
  if (const int c = Order(read32(l), read32(r))) return c;
  if (const int c = Order(read16(l + 4), read16(r + 4))) return c;
  if (const int c = Order(read16(l + 6), read16(r + 6))) return c;
  return Sign(std::memcmp(l + 8, r + 8, 8));
}

int CompareBlobs(const Blob& left, const Blob& right) {
  const std::size_t common = std::min(left.size(), right.size());
  if (common > 0) {
    if (const int c = Sign(std::memcmp(left.data(), right.data(), common))) return c;
  }
  return Order(left.size(), right.size());
}

// The value order operation of the double dispatch.
class PerformValueCompare {
 public:
  // Any two different kinds: by kind index; never 0.
  template <class L, class R>
  void operator()(const L& left, const R& right) {
    GetValueTypeIndexVisitor kinds;
    kinds(left);
    const std::uint32_t leftKind = kinds.GetResult();
    kinds(right);
    result_ = leftKind > kinds.GetResult() ? 1 : -1;
  }
  void operator()(const View::NilValue&, const View::NilValue&) { result_ = 0; }
  // bool (false first), the integers of each width and signedness, and double (IEEE <, then ==, else 1).
  template <class T>
  void operator()(const View::ScalarValue<T>& left, const View::ScalarValue<T>& right) {
    result_ = Order(left.Get(), right.Get());
  }
  void operator()(const View::BlobValue& left, const View::BlobValue& right) {
    result_ = CompareBlobs(left.Get(), right.Get());
  }
  void operator()(const View::GuidValue& left, const View::GuidValue& right) {
    result_ = CompareGuids(left.Get(), right.Get());
  }
  // UTF-16 code units as unsigned numbers; a proper prefix first.
  void operator()(const View::StringValue& left, const View::StringValue& right) {
    result_ = Sign(left.Get().compare(right.Get()));
  }
  void operator()(const View::ErrorValue& left, const View::ErrorValue& right) {
    result_ = CompareErrorValues(left, right);
  }
  void operator()(const View::ArrayValue& left, const View::ArrayValue& right) {
    result_ = CompareArrays(left, right);
  }
  void operator()(const View::CompositeValue& left, const View::CompositeValue& right) {
    result_ = CompareComposites(left, right);
  }

  int GetResult() const { return result_; }

 private:
  int result_ = 0;
};

class ArrayComparisonWalker final : public ArrayElementsWalker {
 public:
  bool ProcessPair(const View::Unit& left, const View::Unit& right) override {
    result_ = Compare(left, right);
    return result_ != 0;
  }
  bool ProcessLeftOnly(const View::Unit&) override {
    result_ = 1;
    return true;
  }
  bool ProcessRightOnly(const View::Unit&) override {
    result_ = -1;
    return true;
  }
  int GetResult() const { return result_; }

 private:
  int result_ = 0;
};

// The order of composites and of trait sets. Items with a partner on the other side (a property of the
// same name, a trait of the same name with an equal value) are paired; if nothing is left over, the first
// pair whose units differ decides. Otherwise the largest unmatched item of each side decides (by name, then
// by value), the side holding the larger one coming after and a side with none coming first; so the
// property values play no part when the names differ, and a proper subset comes first. Taking the largest
// rather than the smallest unmatched item is what keeps the order transitive: with the smallest,
// {b} < {c} and {c} < {a, c} but {b} > {a, c}.
template <class Walker, class Item>
class ComparisonWalker final : public Walker {
 public:
  bool ProcessPair(const Item& left, const Item& right) override {
    if (result_ == 0 && leftOnly_ == nullptr && rightOnly_ == nullptr) {
      result_ = Compare(Detail::UnitOf(left), Detail::UnitOf(right));
    }
    return false;
  }
  // Items come in ascending order (names, then values), so the last one seen on each side is its largest.
  bool ProcessLeftOnly(const Item& left) override {
    leftOnly_ = &left;
    return false;
  }
  bool ProcessRightOnly(const Item& right) override {
    rightOnly_ = &right;
    return false;
  }

  int GetResult() const {
    if (leftOnly_ != nullptr && rightOnly_ != nullptr) {
      if (const int byName = Sign(CompareNames(leftOnly_->GetName(), rightOnly_->GetName()))) return byName;
      return Compare(Detail::UnitOf(*leftOnly_), Detail::UnitOf(*rightOnly_));
    }
    if (leftOnly_ != nullptr) return 1;
    if (rightOnly_ != nullptr) return -1;
    return result_;
  }

 private:
  int result_ = 0;
  const Item* leftOnly_ = nullptr;
  const Item* rightOnly_ = nullptr;
};

using CompositeComparisonWalker = ComparisonWalker<CompositePropertyWalker, View::Property>;
using TraitsComparisonWalker = ComparisonWalker<UnitTraitsWalker, View::Trait>;

}  // namespace

int Compare(const View::Unit& left, const View::Unit& right) {
  if (&left == &right) return 0;
  if (const int byValue = CompareValues(left, right)) return byValue;
  return CompareTraits(left, right);
}

bool Less(const View::Unit& left, const View::Unit& right) { return &left != &right && Compare(left, right) == -1; }

int CompareValues(const View::Unit& left, const View::Unit& right) {
  PerformValueCompare operation;
  BinaryValueOperation::Run(operation, left, right);
  return operation.GetResult();
}

int CompareArrays(const View::ArrayValue& left, const View::ArrayValue& right) {
  const std::uint64_t leftSize = left.GetSize();
  const std::uint64_t rightSize = right.GetSize();
  if (leftSize != rightSize) return leftSize < rightSize ? -1 : 1;
  ArrayComparisonWalker walker;
  WalkArrayElements(left, right, walker);
  return walker.GetResult();
}

int CompareComposites(const View::CompositeValue& left, const View::CompositeValue& right) {
  CompositeComparisonWalker walker;
  WalkCompositeProperties(left, right, walker);
  return walker.GetResult();
}

int CompareTraits(const View::Unit& left, const View::Unit& right) {
  TraitsComparisonWalker walker;
  WalkUnitTraits(left, right, walker);
  return walker.GetResult();
}

}  // namespace Util
}  // namespace Por
