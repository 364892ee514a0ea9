/*
 * Binds a name to a unit it owns, refusing null at construction so that GetUnit can dereference
 * unchecked.
 */
#include "enterprise/common/por/property_holder.h"

#include "enterprise/common/por/module_error.h"

namespace Por {

PropertyHolder::PropertyHolder(const Name& name, Construction::UnitPtr unit) : unit_(std::move(unit)) {
  // Tests the member because the parameter is already moved from.
  if (!unit_) Detail::ThrowNullUnit({0x8EFE7E9C26B66DB4ULL, "enterprise/common/por/property_holder", "PropertyHolder", 36});
  name_ = name;
}

PropertyHolder::~PropertyHolder() = default;

const View::Unit& PropertyHolder::GetUnit() const { return *unit_; }

}  // namespace Por
