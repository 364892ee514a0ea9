/*
 * Builds unit trees in one expression, reads their traits and properties back as plain vectors,
 * and renders a unit as short text. Scalars come straight from the factory, while arrays and
 * composites are created empty and then filled through a visitor, since the factory hands back a
 * general unit. Trees are put together from the inside out: a child is moved into its parent, and
 * With adds a trait and passes the same unit on. Describe walks a finished tree recursively, using
 * TraitsOf for the traits of each unit it meets.
 */
#pragma once
// Small builders for unit trees in tests: every function returns a new owned unit made by the process-wide
// factory.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "enterprise/common/por/types_mismatch.h"
#include "enterprise/common/por/unit_factory.h"

namespace portest {

using Por::Construction::UnitPtr;

inline Por::Construction::UnitFactory& Factory() { return *Por::Construction::InMemoryUnitFactory::GetInstance(); }

inline UnitPtr Nil() { return Factory().CreateNil(); }
inline UnitPtr Bool(bool v) { return Factory().CreateBool(v); }
inline UnitPtr U8(unsigned char v) { return Factory().CreateUInt8(v); }
inline UnitPtr I8(signed char v) { return Factory().CreateInt8(v); }
inline UnitPtr U16(unsigned short v) { return Factory().CreateUInt16(v); }
inline UnitPtr I16(short v) { return Factory().CreateInt16(v); }
inline UnitPtr U32(unsigned int v) { return Factory().CreateUInt32(v); }
inline UnitPtr I32(int v) { return Factory().CreateInt32(v); }
inline UnitPtr U64(unsigned long long v) { return Factory().CreateUInt64(v); }
inline UnitPtr I64(long long v) { return Factory().CreateInt64(v); }
inline UnitPtr Dbl(double v) { return Factory().CreateDouble(v); }
inline UnitPtr BlobOf(std::vector<unsigned char> v) { return Factory().CreateBlob(v); }
inline UnitPtr GuidOf(const char* text) { return Factory().CreateGuid(Por::Guid(text)); }
inline UnitPtr Str(const std::u16string& v) { return Factory().CreateString(v); }
inline UnitPtr Err(const Common::Error& v) { return Factory().CreateError(v); }

// Takes the vector by value so that its units can be moved into the array. The array's value is
// reachable only through Accept, hence the local visitor.
inline UnitPtr Array(std::vector<UnitPtr> elements) {
  UnitPtr array = Factory().CreateArray();
  struct Fill : Por::Construction::ArrayVisitor {
    // A local struct cannot use the function's variables, so the visitor gets a pointer to the
    // parameter, which must be set before Accept.
    std::vector<UnitPtr>* elements;
    void Visit(Por::Construction::ArrayValue& value) override {
      for (auto& e : *elements) value.PushBack(std::move(e));
    }
    using Por::Construction::ArrayVisitor::Visit;
  } fill;
  fill.elements = &elements;
  array->Accept(fill);
  return array;
}

// Ends the recursion below, and is also what Composite() with no arguments calls.
inline void AddProperties(Por::Construction::CompositeValue&) {}
// Takes one name and unit off the front and recurses on the rest, so properties are set in
// argument order. An odd number of arguments matches neither overload and does not compile.
template <class... Rest>
void AddProperties(Por::Construction::CompositeValue& composite, const std::string& name, UnitPtr unit,
                   Rest&&... rest) {
  composite.Set(Factory().CreateProperty(Por::Name(name), std::move(unit)));
  AddProperties(composite, std::forward<Rest>(rest)...);
}

// The value of a composite unit (another kind raises the type-mismatch error).
inline Por::Construction::CompositeValue& CompositeValueOf(Por::Construction::Unit& unit) {
  struct Access : Por::Construction::CompositeVisitor {
    Por::Construction::CompositeValue* value = nullptr;
    void Visit(Por::Construction::CompositeValue& v) override { value = &v; }
    using Por::Construction::CompositeVisitor::Visit;
  } access;
  unit.Accept(access);
  return *access.value;
}

// Composite("x", I32(1), "y", I32(2)): names and units in turn.
template <class... Args>
UnitPtr Composite(Args&&... args) {
  UnitPtr composite = Factory().CreateComposite();
  AddProperties(CompositeValueOf(*composite), std::forward<Args>(args)...);
  return composite;
}

// Adds a trait (owned name) and returns the unit.
inline UnitPtr With(UnitPtr unit, const std::string& name, UnitPtr value) {
  // Nested calls add the innermost trait first, which is how the tests spell out an expected trait
  // order.
  unit->GetTraits().Add(Factory().CreateTrait(Por::Name(name), std::move(value)));
  return unit;
}

// Moves the units in, which an initializer_list would not allow because its elements are const.
// The comma fold runs left to right, so the argument order is kept.
template <class... Units>
std::vector<UnitPtr> List(Units... units) {
  std::vector<UnitPtr> list;
  (list.push_back(std::move(units)), ...);
  return list;
}

// The names and values of a unit's traits in set order, as "name=<kind>" strings are too coarse; tests
// collect the traits themselves.
inline std::vector<const Por::View::Trait*> TraitsOf(const Por::View::Unit& unit) {
  // The pointers own nothing, so the unit must outlive the result.
  std::vector<const Por::View::Trait*> traits;
  auto collect = Por::MakeProcessor<const Por::View::Trait>([&](const Por::View::Trait& t) {
    traits.push_back(&t);
    // Returning false lets the walk go on to the next trait.
    return false;
  });
  unit.GetTraits().ForEach(collect);
  return traits;
}

// The properties of a composite unit in its order; none for another kind.
inline std::vector<const Por::View::Property*> PropertiesOf(const Por::View::Unit& unit) {
  std::vector<const Por::View::Property*> properties;
  struct Collect : Por::View::NullVisitor {
    std::vector<const Por::View::Property*>* out;
    void Visit(const Por::View::CompositeValue& c) override {
      auto each = Por::MakeProcessor<const Por::View::Property>([this](const Por::View::Property& p) {
        out->push_back(&p);
        return false;
      });
      c.ForEach(each);
    }
    using Por::View::NullVisitor::Visit;
  } collect;
  // Must be set before Accept, as the visitor writes through it.
  collect.out = &properties;
  unit.Accept(collect);
  return properties;
}

// The Common::Error an action throws, or the empty error when it throws none.
inline Common::Error CaughtError(const std::function<void()>& action) {
  try {
    action();
  } catch (const Common::Error& error) {
    return error;
  }
  return Common::Error();
}

}  // namespace portest

namespace portest {

// Declared early because Describer calls it for nested units.
inline std::string Describe(const Por::View::Unit& unit);

namespace detail {
struct Describer {
  std::string out;
  void operator()(const Por::View::NilValue&) { out += "nil"; }
  template <class T>
  void operator()(const Por::View::ScalarValue<T>& v) {
    // The type is not shown: U8(1), I32(1) and Bool(true) all give "1". A double gets six
    // decimals, so 0.5 gives "0.500000".
    out += std::to_string(v.Get());
  }
  // Just the size, so blobs of equal length read alike even when IsEqual tells them apart.
  void operator()(const Por::View::BlobValue& v) { out += "blob" + std::to_string(v.Get().size()); }
  void operator()(const Por::View::GuidValue& v) { out += "guid" + std::to_string(v.Get().Data1); }
  // Each UTF-16 unit is narrowed to one char, so text outside ASCII does not come out as UTF-8.
  void operator()(const Por::View::StringValue& v) { out += "'" + std::string(v.Get().begin(), v.Get().end()) + "'"; }
  void operator()(const Por::View::ErrorValue& v) { out += "err" + std::to_string(v.Get().GetCode()); }
  void operator()(const Por::View::ArrayValue& v) {
    out += "[";
    auto each = Por::MakeProcessor<const Por::View::Unit>([&](const Por::View::Unit& e) {
      // The comma follows each element, so an array of 1 and 2 reads "[1,2,]".
      out += Describe(e) + ",";
      return false;
    });
    v.ForEach(each);
    out += "]";
  }
  void operator()(const Por::View::CompositeValue& v) {
    out += "(";
    auto each = Por::MakeProcessor<const Por::View::Property>([&](const Por::View::Property& p) {
      out += std::string(p.GetName().GetText()) + ":" + Describe(p.GetUnit()) + ",";
      return false;
    });
    v.ForEach(each);
    out += ")";
  }
};
}  // namespace detail

// A compact text of a unit for failure messages: value, then traits in braces.
inline std::string Describe(const Por::View::Unit& unit) {
  detail::Describer d;
  Por::View::Detail::UnitVisitorAdaptor<detail::Describer> adaptor(d);
  unit.Accept(adaptor);
  const auto traits = TraitsOf(unit);
  if (!traits.empty()) {
    d.out += "{";
    // Trait values are described in full, their own traits included: I32(5) with "Is" set to "X"
    // reads "5{Is='X',}".
    for (const auto* t : traits) d.out += std::string(t->GetName().GetText()) + "=" + Describe(t->GetValue()) + ",";
    d.out += "}";
  }
  return d.out;
}

}  // namespace portest
