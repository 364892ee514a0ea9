#include "enterprise/common/por/array_access.h"

#include <utility>

#include "enterprise/common/por/types_mismatch.h"
#include "enterprise/common/por/unit_equality.h"

namespace Por {

namespace {

class ArrayMeter : public View::NullVisitor {
 public:
  void Visit(const View::ArrayValue& array) override { count_ = array.GetSize(); }
  using View::NullVisitor::Visit;
  std::uint64_t GetCount() const { return count_; }

 private:
  std::uint64_t count_ = 0;
};

template <class U>
class UnitResolver : public ItemProcessor<U> {
 public:
  bool Process(U& item) override {
    unit_ = &item;
    return true;
  }
  U* GetUnit() const { return unit_; }

 private:
  U* unit_ = nullptr;
};

// U is the element flavour (const View::Unit or Construction::Unit), Base the null visitor of that flavour.
template <class U, class Base, class Array>
class ArrayReader : public Base {
 public:
  explicit ArrayReader(std::uint64_t index) : index_(index) {}
  void Visit(Array& array) override {
    UnitResolver<U> resolver;
    array.At(index_, resolver);
    result_ = resolver.GetUnit();
  }
  using Base::Visit;
  U* GetResult() const { return result_; }

 private:
  std::uint64_t index_;
  U* result_ = nullptr;
};

struct UnitEqual {
  static bool Equal(const View::Unit& a, const View::Unit& b) { return Util::IsEqual(a, b); }
};
struct UnitValueEqual {
  static bool Equal(const View::Unit& a, const View::Unit& b) { return Util::IsValueEqual(a, b); }
};

template <class Equality>
class EqualUnitFinder : public ItemProcessor<const View::Unit> {
 public:
  explicit EqualUnitFinder(const View::Unit& target) : target_(&target) {}
  bool Process(const View::Unit& element) override {
    found_ = Equality::Equal(*target_, element);
    return found_;
  }
  bool Found() const { return found_; }

 private:
  const View::Unit* target_;
  bool found_ = false;
};

template <class Equality>
class ArrayInclusionChecker : public View::NullVisitor {
 public:
  explicit ArrayInclusionChecker(const View::Unit& target) : target_(&target) {}
  void Visit(const View::ArrayValue& array) override {
    EqualUnitFinder<Equality> finder(*target_);
    array.ForEach(finder);
    found_ = finder.Found();
  }
  using View::NullVisitor::Visit;
  bool Found() const { return found_; }

 private:
  const View::Unit* target_;
  bool found_ = false;
};

template <class Equality>
bool Includes(const View::Unit& array, const View::Unit& item) {
  ArrayInclusionChecker<Equality> checker(item);
  array.Accept(checker);
  return checker.Found();
}

class AddConstructionUnit : public Construction::NullVisitor {
 public:
  explicit AddConstructionUnit(Construction::UnitPtr unit) : unit_(std::move(unit)) {}
  void Visit(Construction::ArrayValue& array) override { array.PushBack(std::move(unit_)); }
  using Construction::NullVisitor::Visit;

 private:
  Construction::UnitPtr unit_;
};

}  // namespace

std::uint64_t GetArraySize(const View::Unit& unit) {
  ArrayMeter meter;
  unit.Accept(meter);
  return meter.GetCount();
}

const View::Unit* GetArrayElement(const View::Unit& unit, std::uint64_t index) {
  ArrayReader<const View::Unit, View::NullVisitor, const View::ArrayValue> reader(index);
  unit.Accept(reader);
  return reader.GetResult();
}

Construction::Unit* GetArrayElement(Construction::Unit& unit, std::uint64_t index) {
  ArrayReader<Construction::Unit, Construction::NullVisitor, Construction::ArrayValue> reader(index);
  unit.Accept(static_cast<Construction::UnitBuilder&>(reader));
  return reader.GetResult();
}

bool ArrayIncludes(const View::Unit& array, const View::Unit& item) { return Includes<UnitEqual>(array, item); }

bool ArrayIncludesValue(const View::Unit& array, const View::Unit& item) {
  return Includes<UnitValueEqual>(array, item);
}

void ForEachArrayElement(const View::Unit& unit, ItemProcessor<const View::Unit>& processor) {
  View::ForEachArrayElementVisitor visitor(processor);
  unit.Accept(visitor);
}

void AppendArrayElement(Construction::Unit& unit, Construction::UnitPtr element) {
  AddConstructionUnit adder(std::move(element));
  unit.Accept(static_cast<Construction::UnitBuilder&>(adder));
}

}  // namespace Por
