/*
 * Implements the small unit helpers as one-shot processors and visitors: each function builds one
 * on the stack, lets the unit or its containers call it back, and reads the result afterwards. A
 * processor stops the iteration by returning true. Reads use the const View side, while the
 * functions that extend a unit work on the Construction side and have the factory make the trait
 * or property first.
 */
#include "enterprise/common/por/unit_util.h"

#include "enterprise/common/por/unit_equality.h"

namespace Por {
namespace Util {

namespace {

const Name kSearchable = "Searchable";

// Any trait: found, stop.
class HasTraitProcessor final : public ItemProcessor<const View::Trait> {
 public:
  // Does not look at the trait: HasAnyTrait runs it over all traits and HasTrait over those of one
  // name, so being called at all is the answer.
  bool Process(const View::Trait&) override {
    found_ = true;
    return true;
  }
  bool Found() const { return found_; }

 private:
  bool found_ = false;
};

// A trait whose value equals the sought one: found, stop.
class HasTraitWithValueProcessor final : public ItemProcessor<const View::Trait> {
 public:
  explicit HasTraitWithValueProcessor(const View::Unit& value) : value_(&value) {}
  bool Process(const View::Trait& trait) override {
    // Returning the result stops at the first match; going on would let a later, unequal trait of
    // the same name overwrite it with false.
    found_ = IsValueEqual(trait.GetValue(), *value_);
    return found_;
  }
  bool Found() const { return found_; }

 private:
  bool found_ = false;
  const View::Unit* value_;
};

// Takes the first property it is given and stops. The result is a pointer to the held property,
// not a copy, so it is usable only while the composite keeps that property. P selects the
// read-only or the changeable form.
template <class P>
class PropertyResolver final : public ItemProcessor<P> {
 public:
  bool Process(P& property) override {
    result_ = &property;
    return true;
  }
  P* Result() const { return result_; }

 private:
  P* result_ = nullptr;
};

// Separates two outcomes: a composite without the name leaves the result null, while any other
// kind reaches the base class, which throws.
class CompositeReader final : public Construction::TypeMismatchThrowingVisitor {
 public:
  explicit CompositeReader(const Name& name) : Construction::TypeMismatchThrowingVisitor(kCompositeKind), name_(&name) {}
  void Visit(Construction::CompositeValue& composite) override {
    PropertyResolver<Construction::Property> resolver;
    composite.Find(*name_, resolver);
    result_ = resolver.Result();
  }
  using Construction::TypeMismatchThrowingVisitor::Visit;
  Construction::Property* Result() const { return result_; }

 private:
  const Name* name_;
  Construction::Property* result_ = nullptr;
};

// Good for a single Accept, since the visit moves the property out into the composite.
class AddPropertyVisitor final : public Construction::CompositeVisitor {
 public:
  explicit AddPropertyVisitor(Construction::PropertyPtr property) : property_(std::move(property)) {}
  void Visit(Construction::CompositeValue& composite) override { composite.Set(std::move(property_)); }
  using Construction::CompositeVisitor::Visit;

 private:
  Construction::PropertyPtr property_;  // destroyed with the visitor when the unit is not a composite
};

}  // namespace

bool HasAnyTrait(const View::Unit& unit) {
  HasTraitProcessor processor;
  unit.GetTraits().ForEach(processor);
  return processor.Found();
}

bool HasTrait(const View::Unit& unit, const Name& name) {
  HasTraitProcessor processor;
  unit.GetTraits().ForEachNamed(name, processor);
  return processor.Found();
}

// A name may occur on several traits, so all of that name are tried until one value is equal.
bool HasTraitWithValue(const View::Unit& unit, const Name& name, const View::Unit& value) {
  HasTraitWithValueProcessor processor(value);
  unit.GetTraits().ForEachNamed(name, processor);
  return processor.Found();
}

// Compares kinds only: two int units holding 1 and 2 are the same type, an int and a string are
// not.
bool IsSameType(const View::Unit& a, const View::Unit& b) { return GetValueTypeIndex(a) == GetValueTypeIndex(b); }
bool IsArray(const View::Unit& unit) { return GetValueTypeIndex(unit) == kArrayKind; }
bool IsComposite(const View::Unit& unit) { return GetValueTypeIndex(unit) == kCompositeKind; }
bool IsSearchableArray(const View::Unit& unit) { return IsArray(unit) && HasTrait(unit, kSearchable); }

const View::Property* FindProperty(const View::CompositeValue& composite, const Name& name) {
  PropertyResolver<const View::Property> resolver;
  composite.Find(name, resolver);
  return resolver.Result();
}

Construction::Property* FindProperty(Construction::Unit& unit, const Name& name) {
  CompositeReader reader(name);
  unit.Accept(reader);
  return reader.Result();
}

void AddTrait(Construction::Unit& unit, const Name& name, Construction::UnitPtr value,
              Construction::UnitFactory& factory) {
  unit.GetTraits().Add(factory.CreateTrait(name, std::move(value)));
}

void AddNilTrait(Construction::Unit& unit, const Name& name, Construction::UnitFactory& factory) {
  AddTrait(unit, name, factory.CreateNil(), factory);
}

// The property is made before the unit's kind is known. On a unit that is not a composite the
// visitor still owns it when the exception leaves, and destroys it.
void AddProperty(Construction::Unit& unit, const Name& name, Construction::UnitPtr value,
                 Construction::UnitFactory& factory) {
  AddPropertyVisitor visitor(factory.CreateProperty(name, std::move(value)));
  unit.Accept(visitor);
}

}  // namespace Util
}  // namespace Por
