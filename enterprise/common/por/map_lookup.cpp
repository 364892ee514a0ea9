/*
 * Finds the value stored for a key by letting the unit call back the visitor method for its own
 * kind: a composite is searched by property name, an array entry by entry, and other kinds leave
 * the result null. The helpers all write to one ResultObserver on the stack of FindMapElement,
 * which reads the answer from it once the visit is over.
 */
#include "enterprise/common/por/map_lookup.h"

#include <cstring>
#include <string>

#include "core/common/text.h"
#include "enterprise/common/por/unit_util.h"

namespace Por {
namespace Util {

namespace {

const Name kFirst("first");
const Name kSecond("second");

// Keeps the address of the unit, not a copy, so the final result is good only as long as the map
// it came from.
class ResultObserver : public ItemProcessor<const View::Property> {
 public:
  bool Process(const View::Property& property) override {
    unit_ = &property.GetUnit();
    return true;
  }
  const View::Unit* GetUnit() const { return unit_; }

 private:
  const View::Unit* unit_ = nullptr;
};

// Tries one array element: a composite whose "first" reads as the key.
class KeyValueAccessor : public ItemProcessor<const View::Property>, public View::NullVisitor {
 public:
  KeyValueAccessor(const Name& key, ResultObserver& observer) : key_(&key), observer_(&observer) {}

  void Visit(const View::CompositeValue& composite) override {
    // Find hands "first" to Process below, which sets matched_; the second test therefore has to
    // follow the call.
    if (!composite.Find(kFirst, *this) || !matched_) return;
    // Without "second" the observer stays null while matched_ is true, so the search still ends:
    // for key "a", the entries {first "a"}, {first "a", second 1} give null.
    composite.Find(kSecond, *observer_);
  }
  using View::NullVisitor::Visit;

  // The "first" property.
  bool Process(const View::Property& first) override {
    const String& text = GetComplexValue<String, TypeMismatchHandlers::FailSafe>(first.GetUnit());
    std::string key;
    // Names hold 8-bit text, so the UTF-16 text is converted before the two are compared.
    Common::Utf16ToUtf8(key, text.c_str(), text.size());
    matched_ = std::strcmp(key.c_str(), key_->GetText()) == 0;
    return true;
  }
  bool Matched() const { return matched_; }

 private:
  const Name* key_;
  ResultObserver* observer_;
  bool matched_ = false;
};

class ElementProcessor : public ItemProcessor<const View::Unit> {
 public:
  ElementProcessor(const Name& key, ResultObserver& observer) : key_(&key), observer_(&observer) {}
  bool Process(const View::Unit& element) override {
    // A new accessor for each element, so no match is carried over. An element that is not a
    // composite leaves matched_ false and is passed over.
    KeyValueAccessor accessor(*key_, *observer_);
    element.Accept(static_cast<View::UnitReader&>(accessor));
    return accessor.Matched();
  }

 private:
  const Name* key_;
  ResultObserver* observer_;
};

class MapFinder : public View::NullVisitor {
 public:
  MapFinder(const Name& key, ResultObserver& observer) : key_(&key), observer_(&observer) {}
  void Visit(const View::CompositeValue& composite) override {
    // Process is called directly here, just to record the property's unit.
    if (const View::Property* property = FindProperty(composite, *key_)) observer_->Process(*property);
  }
  void Visit(const View::ArrayValue& array) override {
    ElementProcessor processor(*key_, *observer_);
    array.ForEach(processor);
  }
  using View::NullVisitor::Visit;

 private:
  const Name* key_;
  ResultObserver* observer_;
};

}  // namespace

const View::Unit* FindMapElement(const View::Unit* map, const Name& key) {
  if (map == nullptr) return nullptr;
  ResultObserver observer;
  MapFinder finder(key, observer);
  map->Accept(finder);
  return observer.GetUnit();
}

}  // namespace Util
}  // namespace Por
