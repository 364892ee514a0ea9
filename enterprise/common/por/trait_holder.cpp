#include "enterprise/common/por/trait_holder.h"

#include "enterprise/common/por/module_error.h"

namespace Por {

TraitHolder::TraitHolder(const Name& name, Construction::UnitPtr value) : value_(std::move(value)) {
  if (!value_) Detail::ThrowNullUnit({0x745F8494F2497F11ULL, "enterprise/common/por/trait_holder", "TraitHolder", 37});
  name_ = name;
}

TraitHolder::~TraitHolder() = default;

const View::Unit& TraitHolder::GetValue() const { return *value_; }

Detail::EqualityKey TraitHolder::GetValueKey() const {
  return key_.Get([this] { return Detail::UnitKey(*value_); });
}

}  // namespace Por
