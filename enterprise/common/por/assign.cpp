#include "enterprise/common/por/assign.h"

#include <vector>

#include "core/common/messages.h"
#include "enterprise/common/por/binary_value_operation.h"
#include "enterprise/common/por/module_error.h"
#include "enterprise/common/por/unit_copy.h"
#include "enterprise/common/por/unit_equality.h"

namespace Por {
namespace Util {

namespace {

constexpr char kSource[] = "enterprise/common/por/assign";

[[noreturn]] void Fail(std::uint32_t code, Common::MessageRef message, std::uint64_t lineTag, const char* function,
                       std::uint32_t line) {
  Por::Detail::ThrowModuleError(code, message, {lineTag, kSource, function, line});
}

void EnsureUnitsCanBeAssigned(const View::Unit& destination, const View::Unit& source) {
  if (!AreTraitsIncluded(source, destination)) {
    Fail(kErrorAssignTraits, Common::Msg::POR_ASSIGN_DIFFERENT_TRAITS, 0x6F1D0C8E2A4B5312, "EnsureUnitsCanBeAssigned",
         152);
  }
}

// The operation of the double dispatch: one call per pair of kinds, destination on the left. The check
// strategy only walks; the perform strategy changes the destination.
class AssignStrategy {
 public:
  virtual ~AssignStrategy() = default;
  // The check strategy leaves arrays alone: their elements are not compared with the source's.
  virtual void ReplaceArray(Modification::ArrayValue& destination, const View::ArrayValue& source) = 0;
  virtual void AssignProperty(Modification::Property& destination, const View::Property& source) = 0;
  virtual bool Performs() const = 0;

  template <class Destination, class Source>
  void operator()(Destination&, const Source&) {
    Fail(kErrorAssignTypes, Common::Msg::POR_ASSIGN_DIFFERENT_TYPES, 0x2C83E61B9F0D4A77, "Apply", 178);
  }
  void operator()(Modification::NilValue&, const View::NilValue&) {}
  template <class T>
  void operator()(Modification::ScalarValue<T>& destination, const View::ScalarValue<T>& source) {
    if (Performs()) destination.Set(source.Get());
  }
  template <class T>
  void operator()(Modification::ComplexValue<T>& destination, const View::ComplexValue<T>& source) {
    if (Performs()) destination.Set(source.Get());
  }
  void operator()(Modification::ArrayValue& destination, const View::ArrayValue& source);
  void operator()(Modification::CompositeValue& destination, const View::CompositeValue& source);

 protected:
  // The trait check and the check pass over one pair of units, both ways of the dispatch.
  static void Check(Modification::Unit& destination, const View::Unit& source);
};

class CheckAssignStrategy : public AssignStrategy {
 public:
  void ReplaceArray(Modification::ArrayValue&, const View::ArrayValue&) override {}
  void AssignProperty(Modification::Property& destination, const View::Property& source) override {
    Check(destination.GetUnit(), source.GetUnit());
  }
  bool Performs() const override { return false; }
};

class PerformAssignStrategy : public AssignStrategy {
 public:
  explicit PerformAssignStrategy(Construction::UnitFactory& factory) : factory_(&factory) {}

  // Deep copies of the source's elements, in order, then the destination emptied and given them.
  void ReplaceArray(Modification::ArrayValue& destination, const View::ArrayValue& source) override {
    std::vector<Construction::UnitPtr> copies;
    copies.reserve(source.GetSize());
    auto copier = MakeProcessor<const View::Unit>([this, &copies](const View::Unit& element) {
      copies.push_back(CopyUnit(element, *factory_));
      return false;
    });
    source.ForEach(copier);
    destination.Clear();
    for (const Construction::UnitPtr& copy : copies) destination.PushBackCopy(copy);
  }
  void AssignProperty(Modification::Property& destination, const View::Property& source) override {
    Modification::Unit& destinationUnit = destination.GetUnit();
    const View::Unit& sourceUnit = source.GetUnit();
    Check(destinationUnit, sourceUnit);
    PerformAssignStrategy perform(*factory_);
    BinaryValueOperation::RunChanging(perform, destinationUnit, sourceUnit);
  }
  bool Performs() const override { return true; }

 private:
  Construction::UnitFactory* factory_;
};

void AssignStrategy::Check(Modification::Unit& destination, const View::Unit& source) {
  EnsureUnitsCanBeAssigned(destination, source);
  CheckAssignStrategy check;
  BinaryValueOperation::RunChanging(check, destination, source);
}

void AssignStrategy::operator()(Modification::ArrayValue& destination, const View::ArrayValue& source) {
  ReplaceArray(destination, source);
}

void AssignStrategy::operator()(Modification::CompositeValue& destination, const View::CompositeValue& source) {
  auto filter = MakeProcessor<const View::Property>([this, &destination](const View::Property& property) {
    bool assigned = false;
    auto setter = MakeProcessor<Modification::Property>([this, &property, &assigned](Modification::Property& found) {
      AssignProperty(found, property);
      assigned = true;
      return true;
    });
    if (!destination.Find(property.GetName(), setter) || !assigned) {
      Fail(kErrorAssignProperties, Common::Msg::POR_ASSIGN_DIFFERENT_PROPERTIES, 0x45A7D3C1E98B2F06, "Process", 94);
    }
    return false;
  });
  source.ForEach(filter);
}

// Whether target is one of the units below tree: an element, a property unit or a trait value, at any depth.
class InsideFinder : public View::NullVisitor,
                     public ItemProcessor<const View::Unit>,
                     public ItemProcessor<const View::Property>,
                     public ItemProcessor<const View::Trait> {
 public:
  explicit InsideFinder(const View::Unit* target) : target_(target) {}

  bool Search(const View::Unit& tree) {
    tree.GetTraits().ForEach(static_cast<ItemProcessor<const View::Trait>&>(*this));
    if (!found_) tree.Accept(static_cast<View::UnitReader&>(*this));
    return found_;
  }
  void Visit(const View::ArrayValue& array) override { array.ForEach(static_cast<ItemProcessor<const View::Unit>&>(*this)); }
  void Visit(const View::CompositeValue& composite) override {
    composite.ForEach(static_cast<ItemProcessor<const View::Property>&>(*this));
  }
  using View::NullVisitor::Visit;
  bool Process(const View::Unit& element) override { return Step(element); }
  bool Process(const View::Property& property) override { return Step(property.GetUnit()); }
  bool Process(const View::Trait& trait) override { return Step(trait.GetValue()); }

 private:
  bool Step(const View::Unit& unit) {
    found_ = &unit == target_ || Search(unit);
    return found_;
  }

  const View::Unit* target_;
  bool found_ = false;
};

}  // namespace

void Assign(Modification::Unit& destination, const View::Unit& source, Construction::UnitFactory& factory) {
  // Emptying a destination array would destroy a source inside it: such a source is assigned from a copy.
  if (InsideFinder(&source).Search(destination)) {
    const Construction::UnitPtr copy = CopyUnit(source, factory);
    AssignFromFresh(destination, *copy, factory);
    return;
  }
  AssignFromFresh(destination, source, factory);
}

void AssignFromFresh(Modification::Unit& destination, const View::Unit& source, Construction::UnitFactory& factory) {
  EnsureUnitsCanBeAssigned(destination, source);
  CheckAssignStrategy check;
  BinaryValueOperation::RunChanging(check, destination, source);
  PerformAssignStrategy perform(factory);
  BinaryValueOperation::RunChanging(perform, destination, source);
}

}  // namespace Util
}  // namespace Por
