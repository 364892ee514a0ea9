#pragma once
// References for the partner lookups, transcribed one item at a time and testing every candidate: equality
// (values, then traits both ways), the trait walk, the order of values and traits, and the intersection of
// two arrays. Quadratic, for small and moderate sizes.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "enterprise/common/por/array_access.h"
#include "enterprise/common/por/pair_walks.h"
#include "enterprise/common/por/unit_compare.h"
#include "enterprise/common/por/unit_equality.h"
#include "enterprise/common/por/unit_util.h"
#include "enterprise/common/por/value_type_index.h"
#include "por_test_support.h"

namespace portest {

inline bool NaiveIsEqual(const Por::View::Unit& a, const Por::View::Unit& b);

inline bool NaiveIncluded(const Por::View::Unit& a, const Por::View::Unit& b) {
  for (const Por::View::Trait* t : TraitsOf(a)) {
    bool found = false;
    auto scan = Por::MakeProcessor<const Por::View::Trait>([&](const Por::View::Trait& u) {
      found = NaiveIsEqual(t->GetValue(), u.GetValue());
      return found;
    });
    b.GetTraits().ForEachNamed(t->GetName(), scan);
    if (!found) return false;
  }
  return true;
}

inline bool NaiveValueEqual(const Por::View::Unit& a, const Por::View::Unit& b) {
  const std::uint32_t kind = Por::Util::GetValueTypeIndex(a);
  if (kind != Por::Util::GetValueTypeIndex(b)) return false;
  if (kind == Por::kArrayKind) {
    const std::uint64_t size = Por::GetArraySize(a);
    if (size != Por::GetArraySize(b)) return false;
    for (std::uint64_t i = 0; i < size; ++i) {
      if (!NaiveIsEqual(*Por::GetArrayElement(a, i), *Por::GetArrayElement(b, i))) return false;
    }
    return true;
  }
  if (kind == Por::kCompositeKind) {
    const auto left = PropertiesOf(a);
    const auto right = PropertiesOf(b);
    if (left.size() != right.size()) return false;
    for (std::size_t i = 0; i < left.size(); ++i) {
      if (!(left[i]->GetName() == right[i]->GetName()) || !NaiveIsEqual(left[i]->GetUnit(), right[i]->GetUnit())) {
        return false;
      }
    }
    return true;
  }
  return Por::Util::IsValueEqual(a, b);
}

inline bool NaiveIsEqual(const Por::View::Unit& a, const Por::View::Unit& b) {
  return &a == &b || (NaiveIncluded(a, b) && NaiveIncluded(b, a) && NaiveValueEqual(a, b));
}

// The calls a trait walk makes, as text over the traits' positions.
class WalkLog final : public Por::Util::UnitTraitsWalker {
 public:
  WalkLog(const Por::View::Unit& left, const Por::View::Unit& right) : left_(TraitsOf(left)), right_(TraitsOf(right)) {}
  bool ProcessPair(const Por::View::Trait& l, const Por::View::Trait& r) override {
    log += "P" + At(left_, l) + "," + At(right_, r) + " ";
    return false;
  }
  bool ProcessLeftOnly(const Por::View::Trait& l) override {
    log += "L" + At(left_, l) + " ";
    return false;
  }
  bool ProcessRightOnly(const Por::View::Trait& r) override {
    log += "R" + At(right_, r) + " ";
    return false;
  }
  std::string log;

 private:
  static std::string At(const std::vector<const Por::View::Trait*>& side, const Por::View::Trait& trait) {
    for (std::size_t i = 0; i < side.size(); ++i) {
      if (side[i] == &trait) return std::to_string(i);
    }
    return "?";
  }
  std::vector<const Por::View::Trait*> left_, right_;
};

inline void NaiveWalk(const Por::View::Unit& left, const Por::View::Unit& right, WalkLog& log) {
  const auto first = [](const Por::View::Unit& side, const Por::View::Trait& trait, bool traitOnLeft) {
    const Por::View::Trait* partner = nullptr;
    auto scan = Por::MakeProcessor<const Por::View::Trait>([&](const Por::View::Trait& other) {
      if (!(traitOnLeft ? NaiveIsEqual(trait.GetValue(), other.GetValue()) : NaiveIsEqual(other.GetValue(), trait.GetValue()))) {
        return false;
      }
      partner = &other;
      return true;
    });
    side.GetTraits().ForEachNamed(trait.GetName(), scan);
    return partner;
  };
  for (const Por::View::Trait* t : TraitsOf(left)) {
    if (const Por::View::Trait* u = first(right, *t, true)) {
      log.ProcessPair(*t, *u);
    } else {
      log.ProcessLeftOnly(*t);
    }
  }
  for (const Por::View::Trait* u : TraitsOf(right)) {
    if (first(left, *u, false) == nullptr) log.ProcessRightOnly(*u);
  }
}

// Trait values from a small pool, so that equal ones and ties turn up often: NaN doubles (equal to
// nothing, unordered against every double), signed zeros, nils and composites carrying traits, arrays.
class ValuePool {
 public:
  explicit ValuePool(unsigned seed) : random_(seed) {}

  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  UnitPtr Make(int depth) {
    switch (Pick(depth > 0 ? 9 : 6)) {
      case 0: return I32(Pick(6));
      case 1: return Dbl(std::numeric_limits<double>::quiet_NaN());
      case 2: return Dbl(Pick(2) ? 0.0 : -0.0);
      case 3: return Dbl(1.5);
      case 4: return Str(Pick(2) ? u"a" : u"b");
      case 5: return Nil();
      case 6: {
        UnitPtr nil = Nil();
        const int traits = Pick(8);
        for (int i = 0; i < traits; ++i) nil = With(std::move(nil), Pick(2) ? "p" : "q", Make(depth - 1));
        return nil;
      }
      case 7: {
        const char* names[] = {"x", "y", "z"};
        UnitPtr composite = Composite();
        const int count = Pick(3);
        for (int i = 0; i < count; ++i) {
          CompositeValueOf(*composite).Set(Factory().CreateProperty(Por::Name(std::string(names[Pick(3)])), Make(depth - 1)));
        }
        return composite;
      }
      default: return Array(List(Make(depth - 1), Make(depth - 1)));
    }
  }

  // A unit with `count` traits named a or b, added one by one.
  UnitPtr WithTraits(int count, int depth) {
    UnitPtr unit = Nil();
    for (int i = 0; i < count; ++i) unit = With(std::move(unit), Pick(2) ? "a" : "b", Make(depth));
    return unit;
  }

 private:
  std::mt19937 random_;
};

inline int NaiveSign(int value) { return (value > 0) - (value < 0); }

inline int NaiveCompare(const Por::View::Unit& a, const Por::View::Unit& b);

// Items with a partner on the other side cancel out; of the rest, the largest of each side (the last in
// holder order) decides, by name, then by value, and a side with none comes first.
template <class Item, class Partner>
int NaiveLeftOver(const std::vector<const Item*>& left, const std::vector<const Item*>& right, Partner partner) {
  const Item* leftOnly = nullptr;
  const Item* rightOnly = nullptr;
  for (const Item* l : left) {
    bool found = false;
    for (const Item* r : right) found = found || partner(*l, *r);
    if (!found) leftOnly = l;
  }
  for (const Item* r : right) {
    bool found = false;
    for (const Item* l : left) found = found || partner(*l, *r);
    if (!found) rightOnly = r;
  }
  if (leftOnly != nullptr && rightOnly != nullptr) {
    if (const int byName = NaiveSign(Por::CompareNames(leftOnly->GetName(), rightOnly->GetName()))) return byName;
    return NaiveCompare(Por::Util::Detail::UnitOf(*leftOnly), Por::Util::Detail::UnitOf(*rightOnly));
  }
  if (leftOnly != nullptr) return 1;
  if (rightOnly != nullptr) return -1;
  return 0;
}

// Values first (arrays by size, then element by element; composites by their names, then property by
// property), then traits.
inline int NaiveCompare(const Por::View::Unit& a, const Por::View::Unit& b) {
  if (&a == &b) return 0;
  const std::uint32_t kind = Por::Util::GetValueTypeIndex(a);
  int byValue = 0;
  if (kind != Por::Util::GetValueTypeIndex(b) || (kind != Por::kArrayKind && kind != Por::kCompositeKind)) {
    byValue = Por::Util::CompareValues(a, b);
  } else if (kind == Por::kArrayKind) {
    const std::uint64_t size = Por::GetArraySize(a);
    const std::uint64_t otherSize = Por::GetArraySize(b);
    if (size != otherSize) return size < otherSize ? -1 : 1;
    for (std::uint64_t i = 0; i < size && byValue == 0; ++i) {
      byValue = NaiveCompare(*Por::GetArrayElement(a, i), *Por::GetArrayElement(b, i));
    }
  } else {
    const auto left = PropertiesOf(a);
    const auto right = PropertiesOf(b);
    byValue = NaiveLeftOver(left, right, [](const Por::View::Property& l, const Por::View::Property& r) {
      return l.GetName() == r.GetName();
    });
    if (byValue == 0) {
      for (std::size_t i = 0; i < left.size() && byValue == 0; ++i) byValue = NaiveCompare(left[i]->GetUnit(), right[i]->GetUnit());
    }
  }
  if (byValue != 0) return byValue;
  return NaiveLeftOver(TraitsOf(a), TraitsOf(b), [](const Por::View::Trait& l, const Por::View::Trait& r) {
    return l.GetName() == r.GetName() && NaiveIsEqual(l.GetValue(), r.GetValue());
  });
}

// Some element of the source is value-equal to some element of the operand (both arrays).
inline bool NaiveHasIntersection(const Por::View::Unit& source, const Por::View::Unit& operand) {
  for (std::uint64_t i = 0; i < Por::GetArraySize(source); ++i) {
    for (std::uint64_t j = 0; j < Por::GetArraySize(operand); ++j) {
      if (NaiveValueEqual(*Por::GetArrayElement(source, i), *Por::GetArrayElement(operand, j))) return true;
    }
  }
  return false;
}

}  // namespace portest
