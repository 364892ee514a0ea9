#pragma once

#include <memory>
#include <vector>

#include "enterprise/common/por/unit.h"

namespace Por {

namespace Detail {
class BulkFill;
}

// The value of a composite unit: owned properties kept sorted by the byte-wise order of their names, no
// two with the same name.
//
// A reader that sets many properties (the blob reader) sets them through SetInBulk: a property that would
// go anywhere but the end of a composite of more than a few (bulk_thresholds.h) is held aside, and Settle
// sorts those held aside into the sequence at once. The result is exactly that of Set in the same order:
// one property per name, the last set winning. Find, GetCount, Set and SetInBulk see the properties held
// aside where they are; every other operation, the read-only ones included, settles the composite first,
// so each answers what Set one by one would have given. Settling changes no answer, only where the
// properties lie: the fill that noted the composite settles it before the tree is handed out, so a settled
// tree read on several threads at once is only read. A failed allocation in SetInBulk or Settle leaves
// every property set before it (the new one is destroyed), and the destructor allocates nothing.
class CompositeValueHolder final : public Construction::CompositeValue {
 public:
  using IteratorState = PropertyIteratorState;

  CompositeValueHolder();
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

  std::size_t GetCount() const;

  // As Set; see the class comment.
  void SetInBulk(Construction::PropertyPtr property, Detail::BulkFill& fill);
  // Sorts the properties held aside into the sequence; nothing when there are none.
  void Settle() const;
  // The fill that noted the composite goes unsettled: the properties stay aside until a read settles them.
  void ForgetFill() noexcept;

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
  // Set, or SetInBulk, once properties are held aside: where the property goes needs no fill.
  void SetWhileAside(Construction::PropertyPtr property);

  struct Aside;

  // Both change only when properties are set or removed, and when the composite settles.
  mutable Sequence properties_;
  mutable std::unique_ptr<Aside> aside_;
};

}  // namespace Por
