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
  if (const std::uint8_t state = keyState_.load(std::memory_order_acquire)) {
    return {keyHash_.load(std::memory_order_relaxed), state == 2};
  }
  const Detail::EqualityKey key = Detail::UnitKey(*value_);
  keyHash_.store(key.hash, std::memory_order_relaxed);
  keyState_.store(key.unique ? 2 : 1, std::memory_order_release);
  return key;
}

}  // namespace Por
