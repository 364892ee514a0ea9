#include "enterprise/common/por/composite_value_holder.h"

#include "enterprise/common/por/module_error.h"
#include "enterprise/common/por/sorted_search.h"

namespace Por {

CompositeValueHolder::~CompositeValueHolder() {
  // In sequence order; each property destroys its unit.
  for (auto& property : properties_) property.reset();
}

CompositeValueHolder::Sequence::const_iterator CompositeValueHolder::LowerBound(const Name& name) const {
  const std::size_t index = Detail::PartitionPoint(
      properties_.size(), [&](std::size_t i) { return CompareNames(properties_[i]->GetName(), name) < 0; });
  return properties_.begin() + static_cast<std::ptrdiff_t>(index);
}

Construction::Property* CompositeValueHolder::Lookup(const Name& name) const {
  const auto found = LowerBound(name);
  if (found == properties_.end() || !((*found)->GetName() == name)) return nullptr;
  return found->get();
}

template <class P>
void CompositeValueHolder::ForEachOf(ItemProcessor<P>& processor) const {
  for (const auto& property : properties_) {
    if (processor.Process(*property)) return;
  }
}

template <class P>
bool CompositeValueHolder::FindOf(const Name& name, ItemProcessor<P>& processor) const {
  Construction::Property* property = Lookup(name);
  if (property == nullptr) return false;
  processor.Process(*property);
  return true;
}

void CompositeValueHolder::ForEach(ItemProcessor<const View::Property>& processor) const { ForEachOf(processor); }
bool CompositeValueHolder::Find(const Name& name, ItemProcessor<const View::Property>& processor) const {
  return FindOf(name, processor);
}
View::PropertyIterator CompositeValueHolder::GetIterator() const {
  auto state = std::make_shared<IteratorState>();
  state->properties = &properties_;
  return View::PropertyIterator(std::move(state));
}

void CompositeValueHolder::ForEach(ItemProcessor<Modification::Property>& processor) { ForEachOf(processor); }
bool CompositeValueHolder::Find(const Name& name, ItemProcessor<Modification::Property>& processor) {
  return FindOf(name, processor);
}

void CompositeValueHolder::ForEach(ItemProcessor<Construction::Property>& processor) { ForEachOf(processor); }
bool CompositeValueHolder::Find(const Name& name, ItemProcessor<Construction::Property>& processor) {
  return FindOf(name, processor);
}

void CompositeValueHolder::Set(Construction::PropertyPtr property) {
  if (!property) {
    Detail::ThrowNullUnit({0xFFB2C315D03A8F4CULL, "enterprise/common/por/composite_value_holder", "Set", 104});
  }
  const auto found = LowerBound(property->GetName());
  const auto position = properties_.begin() + (found - properties_.cbegin());
  if (position != properties_.end() && (*position)->GetName() == property->GetName()) {
    *position = std::move(property);  // the old property and its unit go here
  } else {
    properties_.insert(position, std::move(property));
  }
}

void CompositeValueHolder::Remove(const Name& name) {
  const auto found = LowerBound(name);
  if (found == properties_.end() || !((*found)->GetName() == name)) return;
  properties_.erase(found);
}

Construction::PropertyIterator CompositeValueHolder::GetIterator() {
  auto state = std::make_shared<IteratorState>();
  state->properties = &properties_;
  return Construction::PropertyIterator(std::move(state));
}

}  // namespace Por
