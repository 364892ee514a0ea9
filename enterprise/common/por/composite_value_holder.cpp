#include "enterprise/common/por/composite_value_holder.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <unordered_map>

#include "enterprise/common/por/bulk_fill.h"
#include "enterprise/common/por/module_error.h"
#include "enterprise/common/por/sorted_search.h"

namespace Por {

namespace {

// Composites up to this many properties take every property in place.
constexpr std::size_t kAsideFrom = 32;

bool NameBefore(const Construction::PropertyPtr& a, const Construction::PropertyPtr& b) {
  return CompareNames(a->GetName(), b->GetName()) < 0;
}

[[noreturn]] void ThrowNullProperty() {
  Detail::ThrowNullUnit({0xFFB2C315D03A8F4CULL, "enterprise/common/por/composite_value_holder", "Set", 104});
}

}  // namespace

// Properties held aside, in the order they came, none named like another or like one of the sequence.
struct CompositeValueHolder::Aside {
  Detail::BulkFill* fill = nullptr;
  std::size_t slot = 0;
  Sequence properties;
  // Name text to position in `properties`; the texts are those of the properties held.
  std::unordered_map<std::string_view, std::size_t> byName;
};

CompositeValueHolder::CompositeValueHolder() = default;

CompositeValueHolder::~CompositeValueHolder() {
  Settle();
  // In sequence order; each property destroys its unit.
  for (auto& property : properties_) property.reset();
}

std::size_t CompositeValueHolder::GetCount() const {
  return properties_.size() + (aside_ ? aside_->properties.size() : 0);
}

CompositeValueHolder::Sequence::const_iterator CompositeValueHolder::LowerBound(const Name& name) const {
  const std::size_t index = Detail::PartitionPoint(
      properties_.size(), [&](std::size_t i) { return CompareNames(properties_[i]->GetName(), name) < 0; });
  return properties_.begin() + static_cast<std::ptrdiff_t>(index);
}

Construction::Property* CompositeValueHolder::Lookup(const Name& name) const {
  const auto found = LowerBound(name);
  if (found != properties_.end() && (*found)->GetName() == name) return found->get();
  if (aside_) {
    const auto held = aside_->byName.find(std::string_view(name.GetText()));
    if (held != aside_->byName.end()) return aside_->properties[held->second].get();
  }
  return nullptr;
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

void CompositeValueHolder::ForEach(ItemProcessor<Modification::Property>& processor) {
  Settle();
  ForEachOf(processor);
}
bool CompositeValueHolder::Find(const Name& name, ItemProcessor<Modification::Property>& processor) {
  return FindOf(name, processor);
}

void CompositeValueHolder::ForEach(ItemProcessor<Construction::Property>& processor) {
  Settle();
  ForEachOf(processor);
}
bool CompositeValueHolder::Find(const Name& name, ItemProcessor<Construction::Property>& processor) {
  return FindOf(name, processor);
}

void CompositeValueHolder::Set(Construction::PropertyPtr property) {
  if (!property) ThrowNullProperty();
  if (aside_) {
    SetInBulk(std::move(property), *aside_->fill);
    return;
  }
  const auto found = LowerBound(property->GetName());
  const auto position = properties_.begin() + (found - properties_.cbegin());
  if (position != properties_.end() && (*position)->GetName() == property->GetName()) {
    *position = std::move(property);  // the old property and its unit go here
  } else {
    properties_.insert(position, std::move(property));
  }
}

void CompositeValueHolder::SetInBulk(Construction::PropertyPtr property, Detail::BulkFill& fill) {
  if (!property) ThrowNullProperty();
  const Name& name = property->GetName();
  if (!aside_) {
    if (properties_.size() < kAsideFrom || CompareNames(properties_.back()->GetName(), name) < 0) {
      Set(std::move(property));
      return;
    }
    aside_ = std::make_unique<Aside>();
    aside_->fill = &fill;
    aside_->slot = fill.Enter(*this);
  }
  const auto found = LowerBound(name);
  if (found != properties_.end() && (*found)->GetName() == name) {
    properties_[static_cast<std::size_t>(found - properties_.cbegin())] = std::move(property);
    return;
  }
  Aside& aside = *aside_;
  const auto held = aside.byName.find(std::string_view(name.GetText()));
  if (held == aside.byName.end()) {
    aside.properties.push_back(std::move(property));
    aside.byName.emplace(std::string_view(aside.properties.back()->GetName().GetText()), aside.properties.size() - 1);
    return;
  }
  // The key must name the text of the property kept; the old one goes when `property` does.
  const std::size_t position = held->second;
  aside.byName.erase(held);
  aside.properties[position].swap(property);
  aside.byName.emplace(std::string_view(aside.properties[position]->GetName().GetText()), position);
}

void CompositeValueHolder::Settle() {
  if (!aside_) return;
  std::unique_ptr<Aside> aside = std::move(aside_);
  aside->fill->Leave(aside->slot);
  Sequence& held = aside->properties;
  std::stable_sort(held.begin(), held.end(), NameBefore);
  Sequence merged;
  merged.reserve(properties_.size() + held.size());
  std::merge(std::make_move_iterator(properties_.begin()), std::make_move_iterator(properties_.end()),
             std::make_move_iterator(held.begin()), std::make_move_iterator(held.end()), std::back_inserter(merged),
             NameBefore);
  // The sequence stays the same object: iterators refer to it.
  properties_.swap(merged);
}

void CompositeValueHolder::Remove(const Name& name) {
  Settle();
  const auto found = LowerBound(name);
  if (found == properties_.end() || !((*found)->GetName() == name)) return;
  properties_.erase(found);
}

Construction::PropertyIterator CompositeValueHolder::GetIterator() {
  Settle();
  auto state = std::make_shared<IteratorState>();
  state->properties = &properties_;
  return Construction::PropertyIterator(std::move(state));
}

}  // namespace Por
