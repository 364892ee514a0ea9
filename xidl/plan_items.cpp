#include "xidl/plan_items.h"

#include "enterprise/common/por/array_access.h"
#include "enterprise/common/por/item_key_characters.h"
#include "enterprise/common/por/serialize/unit_serialization.h"
#include "enterprise/common/por/unit_copy.h"
#include "enterprise/common/por/unit_util.h"

namespace Gtob {
namespace Gxt {

namespace {

// Built at load: the special characters of the text form and the "Is" values of the two units.
const std::string kSpecialCharacters = Por::kItemKeySpecialCharacters;
const std::u16string kItemKeyTypeName = u"Gtob::Gxt::ItemKey";
const std::u16string kItemTypeName = u"Gtob::Gxt::Item";

constexpr char kTagStart = '#';
constexpr char kValueStart = '{';
constexpr char kValueEnd = '}';

// Each byte as one UTF-16 unit of the same value.
std::u16string Widen(const std::string& text) {
  std::u16string wide;
  wide.reserve(text.size());
  for (const char c : text) wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return wide;
}

bool IsSpecial(char c) { return kSpecialCharacters.find(c) != std::string::npos; }

// Adds one string property per tag to the key's composite and lets the walk run to the end.
class ContextSerializer final : public ItemKeyTagConsumer {
 public:
  ContextSerializer(Por::Construction::Unit& composite, Por::Construction::UnitFactory& factory)
      : composite_(composite), factory_(factory) {}
  bool Consume(const ItemKeyTag& tag) override {
    Por::Util::AddProperty(composite_, Por::Name(Common::GuidToString(tag.GetTag())),
                           factory_.CreateString(Widen(tag.GetValue())), factory_);
    return false;
  }

 private:
  Por::Construction::Unit& composite_;
  Por::Construction::UnitFactory& factory_;
};

}  // namespace

void ItemKey::ForEachTag(ItemKeyTagConsumer& consumer) const { ParseItemKeyTags(PrimaryKey, consumer); }

size_t FindUnescaped(const std::string& text, char c, size_t from) {
  for (size_t at = text.find(c, from); at != std::string::npos; at = text.find(c, at + 2)) {
    if (at + 1 >= text.size() || text[at + 1] != c) return at;
  }
  return std::string::npos;
}

void UnescapeItemKeyText(std::string& text) {
  size_t out = 0;
  for (size_t in = 0; in < text.size(); ++in) {
    text[out++] = text[in];
    if (IsSpecial(text[in]) && in + 1 < text.size() && text[in + 1] == text[in]) ++in;
  }
  text.resize(out);
}

void ParseItemKeyTags(const std::string& text, ItemKeyTagConsumer& consumer) {
  constexpr size_t npos = std::string::npos;
  size_t h = FindUnescaped(text, kTagStart, 0);
  size_t e = h == npos ? npos : FindUnescaped(text, kValueEnd, h);
  while (h != npos || e != npos) {
    const size_t t = h + 1;
    const size_t b = FindUnescaped(text, kValueStart, t);
    // Taken as it stands, a tag without its "{" would have its name run to the end and its value start at
    // the text's first character: a tag nobody wrote. It is skipped, and no "#" after it has a "{" either,
    // so the walk ends; a key is never refused for its text.
    if (b == npos) return;
    const size_t v = b + 1;
    const size_t w = FindUnescaped(text, kValueEnd, v);
    const std::string name = text.substr(t, b - t);
    std::string value = text.substr(v, w == npos ? npos : w - v);
    UnescapeItemKeyText(value);
    Common::Guid id;
    if (!Common::ParseGuid(id, name.c_str())) id = Common::Guid();
    if (consumer.Consume(ItemKeyTag(id, value))) return;
    h = e == npos ? npos : FindUnescaped(text, kTagStart, e);
    e = h == npos ? npos : FindUnescaped(text, kValueEnd, h);
  }
}

const TypeTraitsList& GetItemKeyTraits() {
  static const TypeTraitsList traits =
      Serialization::MakeTraitList({{"Is", "StringValue", "Gtob::Gxt::ItemKey"}, {"PrimaryKey", "NilValue", ""}});
  return traits;
}

Por::Construction::UnitPtr MakeItemKeyUnit(const ItemKey& key, Por::Construction::UnitFactory& factory) {
  Por::Construction::UnitPtr unit = factory.CreateComposite();
  Por::Util::AddProperty(*unit, "ItemType", factory.CreateString(Widen(key.ItemType)), factory);
  Por::Util::AddProperty(*unit, "LocalID", factory.CreateString(key.LocalID), factory);
  Por::Util::AddNilTrait(*unit, "PrimaryKey", factory);
  Por::Util::AddTrait(*unit, "Is", factory.CreateString(kItemKeyTypeName), factory);
  ContextSerializer tags(*unit, factory);
  key.ForEachTag(tags);
  return unit;
}

Por::Construction::UnitPtr MakeItemKeyArrayUnit(const std::list<ItemKey>& keys,
                                                Por::Construction::UnitFactory& factory) {
  Por::Construction::UnitPtr array = factory.CreateArray();
  for (const ItemKey& key : keys) Por::AppendArrayElement(*array, MakeItemKeyUnit(key, factory));
  return array;
}

void AppendPathElement(std::u16string& path, const std::u16string& element) {
  if (path.empty()) {
    path = element;
  } else {
    path += u'/';
    path += element;
  }
}

Por::Construction::UnitPtr MakeFullPathUnit(const std::u16string& contextPath, const std::u16string& element,
                                            Por::Construction::UnitFactory& factory) {
  std::u16string path = contextPath;
  AppendPathElement(path, element);
  return factory.CreateString(path);
}

Por::Construction::UnitPtr MakeItemUnit(const Item& item, const std::u16string& contextPath,
                                        Por::Construction::UnitFactory& factory) {
  Por::Construction::UnitPtr unit = factory.CreateComposite();
  Por::Util::AddProperty(*unit, "ID", MakeItemKeyUnit(item.GetId(), factory), factory);
  Por::Util::AddProperty(*unit, "DisplayedName", factory.CreateString(item.GetDisplayedName()), factory);
  Por::Util::AddProperty(*unit, "PathElement", factory.CreateString(item.GetPathElement()), factory);
  Por::Util::AddProperty(*unit, "Parents", MakeItemKeyArrayUnit(item.GetParents(), factory), factory);
  if (const std::shared_ptr<const Por::View::Unit> attributes = item.GetAttributes()) {
    Por::Util::AddProperty(*unit, "Attributes", Por::Util::CopyUnit(*attributes, factory), factory);
  }
  Por::Util::AddProperty(*unit, "FullPath", MakeFullPathUnit(contextPath, item.GetPathElement(), factory), factory);
  Por::Util::AddTrait(*unit, "Is", factory.CreateString(kItemTypeName), factory);
  return unit;
}

Serialization::Serializer& WriteItemKey(Serialization::Serializer& serializer, const ItemKey& key) {
  Por::Construction::UnitFactory& factory = *Por::Construction::InMemoryUnitFactory::GetInstance();
  return Por::Serialization::WriteUnit(serializer, MakeItemKeyUnit(key, factory));
}

Serialization::Serializer& WriteItemPtr(Serialization::Serializer& serializer, const std::shared_ptr<Item>& item) {
  if (!item) return Por::Serialization::WriteUnit(serializer, Por::Construction::UnitPtr());
  Por::Construction::UnitFactory& factory = *Por::Construction::InMemoryUnitFactory::GetInstance();
  return Por::Serialization::WriteUnit(serializer, MakeItemUnit(*item, std::u16string(), factory));
}

}  // namespace Gxt
}  // namespace Gtob

namespace Serialization {

void Form<std::shared_ptr<Gtob::Gxt::Item>>::Write(Serializer& s, const ElementDescriptor& e,
                                                    const std::shared_ptr<Gtob::Gxt::Item>& v) {
  ElementScope element(s, e);
  Gtob::Gxt::WriteItemPtr(s, v);
  element.Close();
}

}  // namespace Serialization
