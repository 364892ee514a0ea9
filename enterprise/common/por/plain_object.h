#pragma once

// Constructible objects: typed objects whose data lives in a Por unit tree rather than in member fields.
// A data class derives from Por::BaseObject, keeps its data in the unit the object points at (its branch
// of a shared root tree) and reports failures of its property accessors through its error handler.
//
// A derived class follows one protocol:
//   - its constructors build their state with MakeConstructedState (a composite stamped with the trait
//     "Is" = class name by the class's construction function) and then set the default-unit provider;
//   - its default unit is a Por::Util::StaticInstance whose make function is MakeDefaultUnit<Class>;
//   - it is registered by name at load with RegisterConstructionClass.

#include <cstdint>
#include <memory>
#include <string>

#include "core/common/error.h"
#include "core/common/noncopyable.h"
#include "enterprise/common/por/unit_build_chain.h"
#include "enterprise/common/por/unit_factory.h"

namespace Serialization {
// Marks the classes whose objects the serializers treat as one category of value.
class CategoryHolder {};
}  // namespace Serialization

namespace Por {

inline constexpr std::uint32_t kErrorObject = 0xFA0001;
inline constexpr std::uint32_t kErrorPropertyNotFound = 0xFA000D;

// Reports failures of a derived class's property accessors. None of the operations of the default
// handler returns.
class ErrorHandler : private Common::NonCopyable {
 public:
  virtual ~ErrorHandler();
  virtual void PropertyNotFound(const Name& property) = 0;
  virtual void PropertyTypeMismatch(const Name& property, std::uint32_t expected, std::uint32_t actual) = 0;
  virtual void PropertyProcessingError(const Name& property, const Common::Error& error) = 0;
};

// The process-wide handler every object uses unless given another: it throws.
ErrorHandler& GetDefaultErrorHandler();

// Answers the class's default unit; the unit lives until unload and callers only read it.
using DefaultUnitProviderFunction = const Construction::Unit* (*)();

// Adds the trait "Is" = the class name to the unit being built and returns the chain.
using ConstructionFunction = Util::UnitBuildChain (*)(Util::UnitBuildChain chain);

// The registry's form of an 8-bit class name: each byte widened to one UTF-16 code unit.
std::u16string MakeClassName(const char* name);
// What every construction function does: the trait "Is" with the class name as a string.
Util::UnitBuildChain StampClassName(Util::UnitBuildChain chain, const std::u16string& className);

// The state an object is constructed from.
struct ObjectState {
  // Takes the root; a null handler becomes the default one.
  ObjectState(Construction::UnitPtr root, Construction::UnitFactory* factory, ErrorHandler* handler);

  std::shared_ptr<Construction::Unit> Root;
  Construction::Unit* Branch;
  Construction::UnitFactory* Factory;
  ErrorHandler* Handler;
  DefaultUnitProviderFunction DefaultUnitProvider = nullptr;
};

class PlainObject : private Common::NonCopyable {
 public:
  virtual ~PlainObject() = default;
};

class BaseObject : public PlainObject, public ::Serialization::CategoryHolder {
 public:
  // Uninitialised: no root, branch or factory; every accessor that needs one of them fails.
  BaseObject();
  explicit BaseObject(const ObjectState& state);
  ~BaseObject() override;

  // A deep copy of the branch through the object's factory; shares nothing with the object.
  virtual Construction::UnitPtr CloneUnit() const;
  // The class's default unit, through the provider a derived class set.
  virtual const Construction::Unit* DefaultValue() const;

  // These raise 0xFA0001 "POR: There was an attempt to access an uninitialized object." when unset.
  const std::shared_ptr<Construction::Unit>& Root() const;
  Construction::Unit& Branch() const;
  Construction::UnitFactory& Factory() const;

  bool HasBranch() const { return branch_ != nullptr; }
  ErrorHandler& Handler() const { return *handler_; }
  // The branch, keeping the whole root tree alive as long as any copy of the pointer lives.
  std::shared_ptr<Construction::Unit> SharedBranch() const;

  void SetDefaultUnitProvider(DefaultUnitProviderFunction provider) { defaultUnitProvider_ = provider; }

 private:
  std::shared_ptr<Construction::Unit> root_;
  Construction::Unit* branch_ = nullptr;
  Construction::UnitFactory* factory_ = nullptr;
  ErrorHandler* handler_;
  DefaultUnitProviderFunction defaultUnitProvider_ = nullptr;
};

// The state of a new object of a class: a composite stamped by the class's construction function.
ObjectState MakeConstructedState(ConstructionFunction construct, Construction::UnitFactory* factory,
                                 ErrorHandler* handler);

// The make function of a class's default unit: an instance over the process-wide factory with the
// default handler, copied out before the instance goes.
template <class Class>
std::unique_ptr<Construction::Unit> MakeDefaultUnit() {
  Class instance(Construction::InMemoryUnitFactory::GetInstance(), nullptr);
  return instance.CloneUnit();
}

// Sets the registry's entry for the class name (inserted or replaced). Called while the library loads.
void RegisterConstructionClass(const std::u16string& className, ConstructionFunction construct);
// The registered construction function of that class name, or null.
ConstructionFunction FindConstructionClass(const std::u16string& className);

}  // namespace Por
