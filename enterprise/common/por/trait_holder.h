#pragma once

#include "enterprise/common/por/equality_key.h"
#include "enterprise/common/por/key_cache.h"
#include "enterprise/common/por/unit.h"

namespace Por {

// A named, owned value unit attached to a unit. Made only by the unit factory (CreateTrait). Its value is
// complete when the holder is made and never changes afterwards (a trait is only ever read), so the
// equality key of the value is worked out on first use and kept.
class TraitHolder final : public View::Trait {
 public:
  // Takes the value; a null value raises 0xFA000B "POR: Null units are forbidden.".
  TraitHolder(const Name& name, Construction::UnitPtr value);
  ~TraitHolder() override;

  const Name& GetName() const override { return name_; }
  const View::Unit& GetValue() const override;

  // Detail::UnitKey of the value. Readers on several threads may ask at once: each works out the same key.
  Detail::EqualityKey GetValueKey() const;

 private:
  Name name_;
  Construction::UnitPtr value_;
  Detail::KeyCache<> key_;
};

}  // namespace Por
