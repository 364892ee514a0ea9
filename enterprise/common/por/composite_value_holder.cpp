#include "enterprise/common/por/composite_value_holder.h"

#include <algorithm>
#include <iterator>
#include <cstring>
#include <utility>
#include <vector>

#include "enterprise/common/por/bulk_fill.h"
#include "enterprise/common/por/bulk_thresholds.h"
#include "enterprise/common/por/equality_key.h"
#include "enterprise/common/por/module_error.h"
#include "enterprise/common/por/sorted_search.h"

namespace Por {

namespace {

bool NameBefore(const Construction::PropertyPtr& a, const Construction::PropertyPtr& b) {
  return CompareNames(a->GetName(), b->GetName()) < 0;
}

// The first eight bytes of a name (zeros past its end) as a number that orders as the bytes do.
std::uint64_t NamePrefix(const char* text) {
  std::uint64_t prefix = 0;
  std::size_t i = 0;
  for (; i < 8 && text[i] != '\0'; ++i) prefix = (prefix << 8) | static_cast<unsigned char>(text[i]);
  return i == 0 ? 0 : prefix << (8 * (8 - i));
}

[[noreturn]] void ThrowNullProperty() {
  Detail::ThrowNullUnit({0xFFB2C315D03A8F4CULL, "enterprise/common/por/composite_value_holder", "Set", 104});
}

}  // namespace

// Properties held aside, in the order they came, none named like another or like one of the sequence; an
// open-addressing table over their names finds them (slots hold a name's hash and the position plus one).
struct CompositeValueHolder::Aside {
  Detail::BulkFill* fill = nullptr;  // null once the fill went unsettled
  std::size_t slot = 0;
  Sequence properties;
  std::vector<std::pair<std::uint64_t, std::size_t>> table = std::vector<std::pair<std::uint64_t, std::size_t>>(64);

  // The slot of that name: the one holding it, or the empty one where it would go.
  std::pair<std::uint64_t, std::size_t>& SlotOf(const char* text, std::uint64_t hash) {
    const std::size_t mask = table.size() - 1;
    for (std::size_t at = static_cast<std::size_t>(hash) & mask;; at = (at + 1) & mask) {
      auto& entry = table[at];
      if (entry.second == 0) return entry;
      if (entry.first != hash) continue;
      if (std::strcmp(properties[entry.second - 1]->GetName().GetText(), text) == 0) return entry;
    }
  }
  Construction::Property* Find(const char* text) {
    const auto& entry = SlotOf(text, Detail::HashText(text));
    return entry.second == 0 ? nullptr : properties[entry.second - 1].get();
  }
  // Holds the property aside, or puts it in the place of the one of its name held aside before. The table
  // grows before the property is held: a failed allocation holds nothing new (and destroys the property).
  void Hold(Construction::PropertyPtr property) {
    const char* text = property->GetName().GetText();
    const std::uint64_t hash = Detail::HashText(text);
    auto* entry = &SlotOf(text, hash);
    if (entry->second != 0) {
      properties[entry->second - 1].swap(property);  // the old one goes when `property` does
      return;
    }
    if ((properties.size() + 1) * 2 > table.size()) {
      Grow();
      entry = &SlotOf(text, hash);
    }
    properties.push_back(std::move(property));
    *entry = {hash, properties.size()};
  }
  void Grow() {
    std::vector<std::pair<std::uint64_t, std::size_t>> old(table.size() * 2);
    old.swap(table);
    const std::size_t mask = table.size() - 1;
    for (const auto& entry : old) {
      if (entry.second == 0) continue;
      std::size_t at = static_cast<std::size_t>(entry.first) & mask;
      while (table[at].second != 0) at = (at + 1) & mask;
      table[at] = entry;
    }
  }
};

CompositeValueHolder::CompositeValueHolder() = default;

CompositeValueHolder::~CompositeValueHolder() {
  // In sequence order, then those held aside in the order they came (settling would allocate); each
  // property destroys its unit.
  for (auto& property : properties_) property.reset();
  if (aside_) {
    if (aside_->fill != nullptr) aside_->fill->Leave(aside_->slot);
    for (auto& property : aside_->properties) property.reset();
  }
}

void CompositeValueHolder::ForgetFill() noexcept { aside_->fill = nullptr; }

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
  return aside_ ? aside_->Find(name.GetText()) : nullptr;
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

void CompositeValueHolder::ForEach(ItemProcessor<const View::Property>& processor) const {
  Settle();
  ForEachOf(processor);
}
bool CompositeValueHolder::Find(const Name& name, ItemProcessor<const View::Property>& processor) const {
  return FindOf(name, processor);
}
View::PropertyIterator CompositeValueHolder::GetIterator() const {
  Settle();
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
    SetWhileAside(std::move(property));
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
    if (properties_.size() < Detail::kCompositeAsideFrom || CompareNames(properties_.back()->GetName(), name) < 0) {
      Set(std::move(property));
      return;
    }
    // Noted by the fill last: when an allocation fails, nothing has changed.
    auto aside = std::make_unique<Aside>();
    aside->fill = &fill;
    aside->slot = fill.Enter(*this);
    aside_ = std::move(aside);
  }
  SetWhileAside(std::move(property));
}

void CompositeValueHolder::SetWhileAside(Construction::PropertyPtr property) {
  const Name& name = property->GetName();
  const auto found = LowerBound(name);
  if (found != properties_.end() && (*found)->GetName() == name) {
    properties_[static_cast<std::size_t>(found - properties_.cbegin())] = std::move(property);
    return;
  }
  aside_->Hold(std::move(property));
}

void CompositeValueHolder::Settle() const {
  if (!aside_) return;
  // Everything the merge needs is allocated before a property moves: a failed allocation leaves each where
  // it was, held aside and still noted by the fill.
  Sequence& held = aside_->properties;
  std::vector<std::pair<std::uint64_t, std::size_t>> order(held.size());
  Sequence merged;
  merged.reserve(properties_.size() + held.size());
  // Sorted by the names' first eight bytes, then by the whole names where those agree: the sort reads the
  // texts only for such names.
  for (std::size_t i = 0; i < held.size(); ++i) order[i] = {NamePrefix(held[i]->GetName().GetText()), i};
  std::sort(order.begin(), order.end(), [&held](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return NameBefore(held[a.second], held[b.second]);
  });
  const std::unique_ptr<Aside> aside = std::move(aside_);
  if (aside->fill != nullptr) aside->fill->Leave(aside->slot);
  auto next = properties_.begin();
  for (const auto& [prefix, index] : order) {
    while (next != properties_.end() && NameBefore(*next, held[index])) merged.push_back(std::move(*next++));
    merged.push_back(std::move(held[index]));
  }
  while (next != properties_.end()) merged.push_back(std::move(*next++));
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
