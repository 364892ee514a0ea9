#pragma once

// A chained handle over a unit accumulator, for building small units in one expression:
//   UnitBuildChain(factory).Composite().Trait("Is").String(u"T").End().End().TakeUnit()

#include <memory>

#include "enterprise/common/por/unit_builder.h"

namespace Por {
namespace Util {

// Copies share one accumulator; the last copy destroys it. One thread at a time.
class UnitBuildChain {
 public:
  explicit UnitBuildChain(Construction::UnitFactory& factory);

  UnitBuildChain Composite();
  UnitBuildChain Trait(const Name& name);
  UnitBuildChain String(const Por::String& value);
  // Closes the innermost open trait, property or value.
  UnitBuildChain End();
  // The finished root unit, or none.
  Construction::UnitPtr TakeUnit();
  Construction::UnitFactory& GetFactory() const { return *factory_; }

 private:
  std::shared_ptr<UnitAccumulator> accumulator_;
  Construction::UnitFactory* factory_;
};

}  // namespace Util
}  // namespace Por
