#pragma once
// The items plans protect, as the plan values name them: an item key (item type, local identifier and a
// primary key made of tagged values), the host's items behind an abstract interface, and the Por units
// both travel as. The library only reads the primary-key text; nothing here builds one.
//
// Text form of a primary key: tags "#" NAME "{" VALUE "}", NAME the text form of a GUID; inside a name or
// a value each of "#", "{" and "}" that stands for itself is doubled. Characters outside tags are ignored.
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "core/common/error.h"
#include "core/common/guid.h"
#include "core/common/noncopyable.h"
#include "enterprise/common/por/unit_factory.h"
#include "enterprise/serialize/forms.h"

namespace Gtob {
namespace Gxt {

class ItemKeyTag {
 public:
  ItemKeyTag(const Common::Guid& tag, const std::string& value) : tag_(tag), value_(value) {}
  // All zero when the tag's name was not a GUID text.
  Common::Guid GetTag() const { return tag_; }
  // Unescaped.
  const std::string& GetValue() const { return value_; }

 private:
  Common::Guid tag_;
  std::string value_;
};

class ItemKeyTagConsumer : private Common::NonCopyable {
 public:
  virtual ~ItemKeyTagConsumer() = default;
  // The tag lives for the call only. True stops the walk.
  virtual bool Consume(const ItemKeyTag& tag) = 0;
};

struct ItemKey {
  std::u16string LocalID;
  std::string ItemType;
  std::string PrimaryKey;  // the tags, in the text form above

  const std::string& GetItemType() const { return ItemType; }
  // The tags of PrimaryKey, as ParseItemKeyTags delivers them.
  void ForEachTag(ItemKeyTagConsumer& consumer) const;
};

// The first occurrence of `c` at or after `from` that is not doubled (a pair is skipped as a literal), or
// std::string::npos.
size_t FindUnescaped(const std::string& text, char c, size_t from);

// Makes each doubled special character single, in place, left to right; nothing else changes.
void UnescapeItemKeyText(std::string& text);

// Delivers the tags of the text in text order until the consumer answers true or the text ends. A name
// that is not a GUID gives the all-zero GUID; a last tag without its closing "}" is delivered with its value
// running to the end of the text. A "#" with no unescaped "{" after it ends the walk without that tag (the
// tags before it were delivered). Raises nothing of its own; an exception of the consumer passes.
void ParseItemKeyTags(const std::string& text, ItemKeyTagConsumer& consumer);

// An item of the host's item model. The library calls only these five operations.
class Item {
 public:
  virtual ~Item() = default;
  virtual ItemKey GetId() const = 0;
  virtual std::u16string GetPathElement() const = 0;
  virtual std::u16string GetDisplayedName() const = 0;
  // Null for an item without attributes.
  virtual std::shared_ptr<const Por::View::Unit> GetAttributes() const = 0;
  virtual std::list<ItemKey> GetParents() const = 0;
};

// ("Is", "StringValue", "Gtob::Gxt::ItemKey") and ("PrimaryKey", "NilValue", ""): what a key field's
// element carries.
const TypeTraitsList& GetItemKeyTraits();

// A composite: "ItemType", "LocalID", the traits "PrimaryKey" (nil) and "Is", then one string property
// per tag, named by the tag's GUID text (upper case) and holding its value.
Por::Construction::UnitPtr MakeItemKeyUnit(const ItemKey& key, Por::Construction::UnitFactory& factory);
// An array of the keys' units, in order.
Por::Construction::UnitPtr MakeItemKeyArrayUnit(const std::list<ItemKey>& keys, Por::Construction::UnitFactory& factory);
// `path` joined with `element` by "/" (just `element` when `path` is empty).
void AppendPathElement(std::u16string& path, const std::u16string& element);
Por::Construction::UnitPtr MakeFullPathUnit(const std::u16string& contextPath, const std::u16string& element,
                                            Por::Construction::UnitFactory& factory);
// A composite: "ID", "DisplayedName", "PathElement", "Parents", "Attributes" (a copy, only when the item
// has attributes), "FullPath" and the trait "Is".
Por::Construction::UnitPtr MakeItemUnit(const Item& item, const std::u16string& contextPath,
                                        Por::Construction::UnitFactory& factory);

// The key's unit, written into the element the caller has opened.
Serialization::Serializer& WriteItemKey(Serialization::Serializer& serializer, const ItemKey& key);
// The item's unit with an empty context path; a null pointer writes no unit.
Serialization::Serializer& WriteItemPtr(Serialization::Serializer& serializer, const std::shared_ptr<Item>& item);

}  // namespace Gxt
}  // namespace Gtob

namespace Serialization {

// A field or container entry holding an item pointer: its element (no version, no type traits) holds the
// item's unit.
template <>
struct Form<std::shared_ptr<Gtob::Gxt::Item>> {
  static void Write(Serializer& s, const ElementDescriptor& e, const std::shared_ptr<Gtob::Gxt::Item>& v);
};

template <>
struct NestsWithoutBound<std::shared_ptr<Gtob::Gxt::Item>> : std::true_type {};

}  // namespace Serialization
