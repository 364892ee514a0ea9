#pragma once

#include <memory>
#include <vector>

#include "enterprise/common/por/unit.h"

namespace Por {

// The value of a composite unit: owned properties kept sorted by the byte-wise order of their names, no
// two with the same name.
class CompositeValueHolder final : public Construction::CompositeValue {
 public:
  using IteratorState = PropertyIteratorState;

  CompositeValueHolder() = default;
  ~CompositeValueHolder() override;

  void ForEach(ItemProcessor<const View::Property>& processor) const override;
  bool Find(const Name& name, ItemProcessor<const View::Property>& processor) const override;
  View::PropertyIterator GetIterator() const override;

  void ForEach(ItemProcessor<Modification::Property>& processor) override;
  bool Find(const Name& name, ItemProcessor<Modification::Property>& processor) override;

  void ForEach(ItemProcessor<Construction::Property>& processor) override;
  bool Find(const Name& name, ItemProcessor<Construction::Property>& processor) override;
  void Set(Construction::PropertyPtr property) override;
  void Remove(const Name& name) override;
  Construction::PropertyIterator GetIterator() override;

  std::size_t GetCount() const { return properties_.size(); }

 private:
  using Sequence = std::vector<Construction::PropertyPtr>;
  // The first property whose name is not less than name.
  Sequence::const_iterator LowerBound(const Name& name) const;
  // The property of that name, or null.
  Construction::Property* Lookup(const Name& name) const;
  template <class P>
  void ForEachOf(ItemProcessor<P>& processor) const;
  template <class P>
  bool FindOf(const Name& name, ItemProcessor<P>& processor) const;

  Sequence properties_;
};

}  // namespace Por
