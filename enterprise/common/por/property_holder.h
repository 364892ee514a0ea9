#pragma once

#include "enterprise/common/por/unit.h"

namespace Por {

// A named, owned unit inside a composite. Made only by the unit factory (CreateProperty).
class PropertyHolder final : public Construction::Property {
 public:
  // Takes the unit; a null unit raises 0xFA000B "POR: Null units are forbidden.". The name's text is
  // copied when the name owns it and borrowed otherwise.
  PropertyHolder(const Name& name, Construction::UnitPtr unit);
  ~PropertyHolder() override;

  const Name& GetName() const override { return name_; }
  const View::Unit& GetUnit() const override;
  Construction::Unit& GetUnit() override { return *unit_; }

 private:
  Name name_;
  Construction::UnitPtr unit_;
};

}  // namespace Por
