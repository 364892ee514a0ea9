#pragma once

#include "enterprise/common/por/unit.h"

namespace Por {

// A named, owned value unit attached to a unit. Made only by the unit factory (CreateTrait).
class TraitHolder final : public View::Trait {
 public:
  // Takes the value; a null value raises 0xFA000B "POR: Null units are forbidden.".
  TraitHolder(const Name& name, Construction::UnitPtr value);
  ~TraitHolder() override;

  const Name& GetName() const override { return name_; }
  const View::Unit& GetValue() const override;

 private:
  Name name_;
  Construction::UnitPtr value_;
};

}  // namespace Por
