/*
 * Walks a unit tree and gives each leaf other than nil a trait with a copy of the leaf's value,
 * changing the tree in place. The finalizer receives units and properties from the enumerations
 * and makes a tag setter for each unit; the visitor adaptor then calls the setter's overload for
 * the kind of value. The overloads for containers start a new finalizer on their children, so the
 * recursion goes as deep as the tree.
 */
#include "enterprise/common/por/matching_pattern.h"

#include "enterprise/common/por/unit_util.h"

namespace Por {
namespace Util {

namespace {

const Name kEqualValueTrait = "EqualValue";

// Two bases, because arrays enumerate units and composites enumerate properties; both paths end in
// the same handling of a unit.
class MatchingPatternFinalizer final : public ItemProcessor<Construction::Unit>,
                                       public ItemProcessor<Construction::Property> {
 public:
  explicit MatchingPatternFinalizer(Construction::UnitFactory& factory) : factory_(&factory) {}

  bool Process(Construction::Unit& unit) override {
    // The setter is given the unit itself because its overloads receive only the typed value,
    // while the trait must be attached to the unit.
    EqualityTagSetter setter(unit, *factory_);
    Construction::Detail::UnitVisitorAdaptor<EqualityTagSetter> adaptor(setter);
    unit.Accept(adaptor);
    // Returning true would end the enumeration and leave the remaining siblings untagged.
    return false;
  }
  bool Process(Construction::Property& property) override { return Process(property.GetUnit()); }

 private:
  // Tags one leaf with a traitless copy of its value, or goes on into a container.
  class EqualityTagSetter {
   public:
    EqualityTagSetter(Construction::Unit& unit, Construction::UnitFactory& factory)
        : unit_(&unit), factory_(&factory) {}

    void operator()(Construction::NilValue&) {}
    // Each type calls its own creator so that the copy keeps the leaf's type: an unsigned short 7
    // is tagged through CreateUInt16, not as an int.
    void operator()(Construction::ScalarValue<bool>& v) { Tag(factory_->CreateBool(v.Get())); }
    void operator()(Construction::ScalarValue<unsigned char>& v) { Tag(factory_->CreateUInt8(v.Get())); }
    void operator()(Construction::ScalarValue<signed char>& v) { Tag(factory_->CreateInt8(v.Get())); }
    void operator()(Construction::ScalarValue<unsigned short>& v) { Tag(factory_->CreateUInt16(v.Get())); }
    void operator()(Construction::ScalarValue<short>& v) { Tag(factory_->CreateInt16(v.Get())); }
    void operator()(Construction::ScalarValue<unsigned int>& v) { Tag(factory_->CreateUInt32(v.Get())); }
    void operator()(Construction::ScalarValue<int>& v) { Tag(factory_->CreateInt32(v.Get())); }
    void operator()(Construction::ScalarValue<unsigned long long>& v) { Tag(factory_->CreateUInt64(v.Get())); }
    void operator()(Construction::ScalarValue<long long>& v) { Tag(factory_->CreateInt64(v.Get())); }
    void operator()(Construction::ScalarValue<double>& v) { Tag(factory_->CreateDouble(v.Get())); }
    void operator()(Construction::BlobValue& v) { Tag(factory_->CreateBlob(v.Get())); }
    void operator()(Construction::GuidValue& v) { Tag(factory_->CreateGuid(v.Get())); }
    void operator()(Construction::StringValue& v) { Tag(factory_->CreateString(v.Get())); }
    void operator()(Construction::ErrorValue& v) { Tag(factory_->CreateError(v.Get())); }
    // For a composite whose property x holds the array [1, nil], the property leads to the array,
    // the array to its elements, and only the 1 is tagged.
    void operator()(Construction::ArrayValue& array) {
      MatchingPatternFinalizer finalizer(*factory_);
      // The cast picks the base whose Process takes units; the composite overload picks the one
      // for properties.
      array.ForEach(static_cast<ItemProcessor<Construction::Unit>&>(finalizer));
    }
    void operator()(Construction::CompositeValue& composite) {
      MatchingPatternFinalizer finalizer(*factory_);
      composite.ForEach(static_cast<ItemProcessor<Construction::Property>&>(finalizer));
    }

   private:
    void Tag(Construction::UnitPtr value) { AddTrait(*unit_, kEqualValueTrait, std::move(value), *factory_); }

    Construction::Unit* unit_;
    Construction::UnitFactory* factory_;
  };

  Construction::UnitFactory* factory_;
};

}  // namespace

// The root is processed like any element, so a pattern that is a single leaf gets its tag too.
void FinalizeMatchingPattern(Construction::Unit& pattern, Construction::UnitFactory& factory) {
  MatchingPatternFinalizer finalizer(factory);
  static_cast<ItemProcessor<Construction::Unit>&>(finalizer).Process(pattern);
}

}  // namespace Util
}  // namespace Por
