#pragma once

// Read access to a unit, or to a member reached by a path of names, that remembers the first name on the
// path that was not found: Child steps down (as map lookup finds members: a composite's property, or the
// "second" of the entry of a map array whose "first" is the name), and asking for the unit of a path that
// broke off raises 0xFA0020 "POR: Element '{0}' cannot be found." naming that first missing name.

#include <memory>

#include "enterprise/common/por/unit.h"

namespace Por {
namespace Util {

class ConstDataAccessor {
 public:
  // The unit itself (not owned; it must outlive the accessor).
  explicit ConstDataAccessor(const View::Unit* unit);
  // A path that broke off at `missing`, keeping the tree alive.
  ConstDataAccessor(std::shared_ptr<const View::Unit> root, const Name& missing);

  ConstDataAccessor Child(const Name& name) const;

  void EnsureUnitIsValid() const;
  const View::Unit& GetUnit() const;
  // The held string itself; another kind raises the type-mismatch error (expected string).
  const String& GetString() const;

  bool HasUnit() const { return unit_ != nullptr; }
  const Name& GetMissing() const { return missing_; }

 private:
  ConstDataAccessor(std::shared_ptr<const View::Unit> root, const View::Unit* unit, const Name& missing);

  std::shared_ptr<const View::Unit> root_;
  const View::Unit* unit_;
  Name missing_;
};

}  // namespace Util
}  // namespace Por
