#pragma once
// The element forms of XIDL values: how a field, a container entry or a request argument of each kind of
// value becomes elements, and how it is read back. Every generated writer and reader is a row of calls
// into these templates; a new form is one more specialization of Form here.
//
//   plain (P)        the element holding the value, written by the serializer operation of its kind
//   nested (N)       a VersionScope of the type's module version, the element carrying the type's trait
//                    list and that version when the scope switched, the type's writer inside
//   enumeration (E)  the element holding one child named after the enumeration with the constant's name
//   optional (O)     the element holding "optional_type" with "is_null" and, when a value is held, "value"
//   checked          the element holding "checked_type" with "is_init" and, when a value is held, "value"
//   flagged          the same with "optional" in place of "checked_type"
//   shared pointer   the element holding "shared_ptr" > "raw_ptr" > "ptr_mark" and, when not null,
//                    "ptr_value" (form N of the object); no identity: every pointer carries its whole object
//   vector (V, S)    the element holding "vector" with one "item" per entry, or one WriteContainer call
//   list             the same with "list" and WriteListContainer
//   set              the same with "set" and WriteSetContainer, entries in the set's order
//   map (M)          the element holding "map" with "item"s of "first" and "second", or one WriteMap call
//   multimap         the same with "multimap", or one WriteMultiMap call with one WriteKeyValues per key
//   pair             the element holding "first" and "second"
//
// Readers look each field up by name and drop the Common::Error of a field that cannot be read, so the
// field keeps its value; container readers read "item" children in order while the next child is one.
// Every Form<T>::Read enters its element `e` before it does anything else (a plain read or a
// ReadElementScope), so a field the reader's FieldLookup reports absent is skipped with nothing else lost.
// Each scope a form opens is closed with its Close() on every way out but an exception, so that a failure
// while closing (a failed allocation) reaches the form's caller; see ElementScope.
#include <cstdint>
#include <initializer_list>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/common/error.h"
#include "core/common/guid.h"
#include "enterprise/serialize/optional.h"
#include "enterprise/serialize/serializer.h"

namespace Serialization {

// ---- What the generator says about a type -------------------------------------------------------------

// A structure of a description: static constexpr uint64_t kVersion; static const TypeTraitsList& Traits();
// static void Write(Serializer&, const T&); and, when it has a reader, static void Read(Deserializer&, T&).
template <typename T>
struct XidlStruct;

struct EnumConstant {
  int64_t value;
  const char* name;
};

// Where the errors of an enumeration's writer and reader are raised.
struct EnumSites {
  const char* file;
  uint32_t writeLine;
  uint32_t readLine;
  uint64_t writeTag = 0;  // line tags of the two error sites
  uint64_t readTag = 0;
};

// An enumeration of a description: static constexpr const char* kName (the unqualified type name, the
// child element of form E); static constexpr EnumConstant kConstants[]; static constexpr EnumSites kSites.
template <typename E>
struct XidlEnum;

template <typename T>
concept DescribedStruct = requires { XidlStruct<T>::kVersion; };
template <typename T>
concept DescribedEnum = requires { XidlEnum<T>::kName; };

// ---- Values whose nesting their type does not bound ----------------------------------------------------

// True for a type whose values can nest deeper than their type says: a Por unit (as deep as the unit is), and
// what holds one. Requests check such arguments against the packet bounds before a channel sees them. A
// structure says so by XidlStruct<T>::kNestsWithoutBound; one that does not say is assumed to.
template <typename T, typename = void>
struct NestsWithoutBound : std::false_type {};
template <typename T>
inline constexpr bool kNestsWithoutBound = NestsWithoutBound<T>::value;

template <typename T>
constexpr bool StructNestsWithoutBound() {
  if constexpr (requires { XidlStruct<T>::kNestsWithoutBound; })
    return XidlStruct<T>::kNestsWithoutBound;
  else
    return true;
}
template <typename T>
struct NestsWithoutBound<T, std::enable_if_t<DescribedStruct<T>>> : std::bool_constant<StructNestsWithoutBound<T>()> {};
template <typename T>
struct NestsWithoutBound<std::vector<T>> : NestsWithoutBound<T> {};
template <typename T>
struct NestsWithoutBound<std::list<T>> : NestsWithoutBound<T> {};
template <typename T>
struct NestsWithoutBound<std::set<T>> : NestsWithoutBound<T> {};
template <typename T, typename Shape>
struct NestsWithoutBound<Core::Optional<T, Shape>> : NestsWithoutBound<T> {};
template <typename A, typename B>
struct NestsWithoutBound<std::pair<A, B>> : std::bool_constant<kNestsWithoutBound<A> || kNestsWithoutBound<B>> {};
template <typename K, typename V>
struct NestsWithoutBound<std::map<K, V>> : std::bool_constant<kNestsWithoutBound<K> || kNestsWithoutBound<V>> {};

// ---- The container capability -------------------------------------------------------------------------

// Walks a container for a serializer that takes whole containers; lives on the writer's stack for one call.
class ContainerIterator {
 public:
  ContainerIterator() = default;
  ContainerIterator(const ContainerIterator&) = delete;
  ContainerIterator& operator=(const ContainerIterator&) = delete;
  virtual ~ContainerIterator();
  virtual bool HasCurrent() const = 0;
  virtual void Advance() = 0;
  virtual void WriteCurrent(Serializer& serializer) = 0;
};

// A serializer that writes whole containers itself; found through the cast kContainerAwareSerializerCast.
// Neither serializer of this library is one.
class ContainerAwareSerializer : public Serializer {
 public:
  ~ContainerAwareSerializer() override;
  virtual Serializer& WriteContainer(const ElementDescriptor& element, ContainerIterator& items) = 0;
  virtual Serializer& WriteListContainer(const ElementDescriptor& element, ContainerIterator& items) = 0;
  virtual Serializer& WriteSetContainer(const ElementDescriptor& element, ContainerIterator& items) = 0;
  virtual Serializer& WriteMap(const ElementDescriptor& element, ContainerIterator& items) = 0;
  // A multimap: the keys through WriteMultiMap, then the values of each key through WriteKeyValues.
  virtual Serializer& WriteMultiMap(const ElementDescriptor& element, ContainerIterator& keys) = 0;
  virtual Serializer& WriteKeyValues(const ElementDescriptor& key, ContainerIterator& values) = 0;
};

// The serializer's container capability, or null. Asked once per container written.
ContainerAwareSerializer* AsContainerAware(Serializer& serializer);

template <typename T, typename = void>
struct Form;

// What a container iterator writes for one entry: "item" with no traits and no version scope.
template <typename T>
void WriteIteratorItem(Serializer& serializer, const T& entry);

// Over a vector, list or set: each entry as WriteIteratorItem writes it.
template <typename Container>
class ValueIterator final : public ContainerIterator {
 public:
  explicit ValueIterator(const Container& items) : current_(items.begin()), end_(items.end()) {}
  bool HasCurrent() const override { return current_ != end_; }
  void Advance() override { ++current_; }
  void WriteCurrent(Serializer& serializer) override { WriteIteratorItem(serializer, *current_); }

 private:
  typename Container::const_iterator current_;
  typename Container::const_iterator end_;
};

// Element name of a map entry handed to a container-aware serializer: the key as UTF-8.
std::string MapKeyName(const std::u16string& key);
// A GUID key: its upper-case text without braces.
std::string MapKeyName(const Common::Guid& key);
inline const std::string& MapKeyName(const std::string& key) { return key; }

// Over a map in key order: one element per entry, named after its key, holding the value.
template <typename Map>
class MapIterator final : public ContainerIterator {
 public:
  explicit MapIterator(const Map& items) : current_(items.begin()), end_(items.end()) {}
  bool HasCurrent() const override { return current_ != end_; }
  void Advance() override { ++current_; }
  void WriteCurrent(Serializer& serializer) override {
    const std::string name = MapKeyName(current_->first);
    Form<typename Map::mapped_type>::Write(serializer, ElementDescriptor(name.c_str()), current_->second);
  }

 private:
  typename Map::const_iterator current_;
  typename Map::const_iterator end_;
};

// Over the entries of one key of a multimap: each value as a string element that names nothing.
template <typename MultiMap>
class MapValueIterator final : public ContainerIterator {
 public:
  using Position = typename MultiMap::const_iterator;
  MapValueIterator(Position current, Position end) : current_(current), end_(end) {}
  bool HasCurrent() const override { return current_ != end_; }
  void Advance() override { ++current_; }
  void WriteCurrent(Serializer& serializer) override {
    Form<typename MultiMap::mapped_type>::Write(serializer, ElementDescriptor("__not_used"), current_->second);
  }

 private:
  Position current_;
  Position end_;
};

// Over the keys of a multimap: one position per distinct key, whose values go to WriteKeyValues under an
// element named after the key.
template <typename MultiMap>
class MultiMapIterator final : public ContainerIterator {
 public:
  explicit MultiMapIterator(const MultiMap& items) : current_(items.begin()), end_(items.end()) {}
  bool HasCurrent() const override { return current_ != end_; }
  void Advance() override { current_ = KeyEnd(); }
  void WriteCurrent(Serializer& serializer) override {
    const std::string name = MapKeyName(current_->first);
    MapValueIterator<MultiMap> values(current_, KeyEnd());
    if (ContainerAwareSerializer* whole = AsContainerAware(serializer)) {
      whole->WriteKeyValues(ElementDescriptor(name.c_str()), values);
      return;
    }
    for (; values.HasCurrent(); values.Advance()) values.WriteCurrent(serializer);
  }

 private:
  typename MultiMap::const_iterator KeyEnd() const {
    auto next = current_;
    while (next != end_ && next->first == current_->first) ++next;
    return next;
  }
  typename MultiMap::const_iterator current_;
  typename MultiMap::const_iterator end_;
};

// ---- Forms ---------------------------------------------------------------------------------------------
// Form<T>::Write(serializer, element, value) writes the element `element` holding the value;
// Form<T>::Read(deserializer, element, value) reads that element into the value. Read raises what the
// deserializer raises; the field and argument readers below decide what is dropped.

// Plain values: one serializer operation each.
#define VANTREL_PLAIN_FORM(Type, Op)                                                                       \
  template <>                                                                                              \
  struct Form<Type> {                                                                                      \
    static void Write(Serializer& s, const ElementDescriptor& e, const Type& v) { s.Write##Op(e, v); }     \
    static void Read(Deserializer& d, const ElementDescriptor& e, Type& v) { d.Read##Op(e, v); }           \
  };
VANTREL_PLAIN_FORM(bool, Bool)
VANTREL_PLAIN_FORM(uint8_t, UInt8)
VANTREL_PLAIN_FORM(int16_t, Int16)
VANTREL_PLAIN_FORM(uint16_t, UInt16)
VANTREL_PLAIN_FORM(int32_t, Int32)
VANTREL_PLAIN_FORM(uint32_t, UInt32)
VANTREL_PLAIN_FORM(int64_t, Int64)
VANTREL_PLAIN_FORM(uint64_t, UInt64)
VANTREL_PLAIN_FORM(double, Double)
VANTREL_PLAIN_FORM(Common::Guid, Guid)
VANTREL_PLAIN_FORM(Common::Error, Error)
VANTREL_PLAIN_FORM(std::u16string, String)
VANTREL_PLAIN_FORM(std::string, Utf8String)
VANTREL_PLAIN_FORM(std::vector<uint8_t>, Blob)
VANTREL_PLAIN_FORM(SharedBuffer, SharedBlob)
#undef VANTREL_PLAIN_FORM

// Form N, under the type's module version or, for a field that says so, another one.
template <typename T>
struct Form<T, std::enable_if_t<DescribedStruct<T>>> {
  static void Write(Serializer& s, const ElementDescriptor& e, const T& v) { WriteUnder(s, XidlStruct<T>::kVersion, e, v); }
  static void WriteUnder(Serializer& s, uint64_t moduleVersion, const ElementDescriptor& e, const T& v) {
    VersionScope version(s, moduleVersion);
    ElementDescriptor element = e;
    element.version = version.ElementVersion();
    element.typeTraits = XidlStruct<T>::Traits();
    ElementScope scope(s, element);
    XidlStruct<T>::Write(s, v);
    scope.Close();
  }
  static void Read(Deserializer& d, const ElementDescriptor& e, T& v) {
    ReadElementScope scope(d, e);
    XidlStruct<T>::Read(d, v);
    scope.Close();
  }
};

// Form E. A value without a constant is logged at level 3, asserted and written as its decimal number; a
// name without a constant is read as a decimal number.
void WriteEnumName(Serializer& s, const char* typeName, const EnumConstant* constants, size_t count,
                   const EnumSites& sites, int64_t value);
int64_t ReadEnumName(Deserializer& d, const char* typeName, const EnumConstant* constants, size_t count,
                      const EnumSites& sites);

// The constant's name as one child named after the enumeration, inside the element the caller has opened.
template <typename E>
void WriteEnum(Serializer& s, const E& v) {
  using Info = XidlEnum<E>;
  WriteEnumName(s, Info::kName, Info::kConstants, std::size(Info::kConstants), Info::kSites, static_cast<int64_t>(v));
}
template <typename E>
void ReadEnum(Deserializer& d, E& v) {
  using Info = XidlEnum<E>;
  v = static_cast<E>(ReadEnumName(d, Info::kName, Info::kConstants, std::size(Info::kConstants), Info::kSites));
}

template <typename E>
struct Form<E, std::enable_if_t<DescribedEnum<E>>> {
  static void Write(Serializer& s, const ElementDescriptor& e, const E& v) {
    ElementScope scope(s, e);
    WriteEnum(s, v);
    scope.Close();
  }
  static void Read(Deserializer& d, const ElementDescriptor& e, E& v) {
    ReadElementScope scope(d, e);
    ReadEnum(d, v);
    scope.Close();
  }
};

// Form O. The read enters "optional_type" before it touches the target; from then on the optional is null
// until a whole "value" has been read, which replaces the held value.
template <typename T>
struct Form<Core::Optional<T>> {
  static void Write(Serializer& s, const ElementDescriptor& e, const Core::Optional<T>& v) {
    ElementScope field(s, e);
    WriteInner(s, v);
    field.Close();
  }
  // "optional_type" and its content, inside the element the caller has opened.
  static void WriteInner(Serializer& s, const Core::Optional<T>& v) {
    ElementScope optional(s, ElementDescriptor("optional_type"));
    s.WriteBool(ElementDescriptor("is_null"), v.IsNull());
    if (!v.IsNull()) Form<T>::Write(s, ElementDescriptor("value"), v.Get());
    optional.Close();
  }
  static void Read(Deserializer& d, const ElementDescriptor& e, Core::Optional<T>& v) {
    ReadElementScope field(d, e);
    ReadElementScope optional(d, ElementDescriptor("optional_type"));
    v.Reset();
    bool isNull = true;
    d.ReadBool(ElementDescriptor("is_null"), isNull);
    if (!isNull) {
      T fresh{};
      Form<T>::Read(d, ElementDescriptor("value"), fresh);
      v.Set(std::move(fresh));
    }
    optional.Close();
    field.Close();
  }
};

// The presence forms: the element holding `Category` with "is_init" and, when a value is held, "value". As
// form O, the read resets the optional once the category element is entered; a "value" replaces the held
// value only once it has been read whole, into a value that starts from its default.
template <typename Value, const char* Category>
struct PresenceForm {
  using T = std::remove_cvref_t<decltype(std::declval<const Value&>().Get())>;
  static void Write(Serializer& s, const ElementDescriptor& e, const Value& v) {
    ElementScope field(s, e);
    WriteInner(s, v);
    field.Close();
  }
  // The category element and its content, inside the element the caller has opened.
  static void WriteInner(Serializer& s, const Value& v) {
    ElementScope presence(s, ElementDescriptor(Category));
    s.WriteBool(ElementDescriptor("is_init"), v.HasValue());
    if (v.HasValue()) Form<T>::Write(s, ElementDescriptor("value"), v.Get());
    presence.Close();
  }
  static void Read(Deserializer& d, const ElementDescriptor& e, Value& v) {
    ReadElementScope field(d, e);
    ReadInner(d, v);
    field.Close();
  }
  // Inside the element the caller has entered.
  static void ReadInner(Deserializer& d, Value& v) {
    ReadElementScope presence(d, ElementDescriptor(Category));
    v.Reset();
    bool isInit = false;
    d.ReadBool(ElementDescriptor("is_init"), isInit);
    if (isInit) {
      T fresh{};
      Form<T>::Read(d, ElementDescriptor("value"), fresh);
      v.Set(std::move(fresh));
    }
    presence.Close();
  }
};

inline constexpr char kCheckedCategory[] = "checked_type";
inline constexpr char kFlaggedCategory[] = "optional";

// The checked form: "checked_type".
template <typename T>
struct Form<Core::Optional<T, Core::CheckedShape>>
    : PresenceForm<Core::Optional<T, Core::CheckedShape>, kCheckedCategory> {};

// The flagged form: "optional".
template <typename T>
struct Form<Core::Optional<T, Core::FlaggedShape>>
    : PresenceForm<Core::Optional<T, Core::FlaggedShape>, kFlaggedCategory> {};

// The shared pointer form, for a described structure. Written as a tree: a pointer met twice writes its
// object twice. A reply's non-null pointer always becomes a new object built from the type's defaults; the
// target takes it (or null) only once it has been read whole, so a failure leaves the target as it was.
template <typename T>
struct Form<std::shared_ptr<T>> {
  static_assert(DescribedStruct<T>, "a shared pointer form holds a described structure");
  static void Write(Serializer& s, const ElementDescriptor& e, const std::shared_ptr<T>& v) {
    ElementScope field(s, e);
    WriteEnvelope(s, v.get());
    field.Close();
  }
  // "shared_ptr" > "raw_ptr" and the pointer, inside the element the caller has opened.
  static void WriteEnvelope(Serializer& s, const T* object) {
    ElementScope shared(s, ElementDescriptor("shared_ptr"));
    ElementScope raw(s, ElementDescriptor("raw_ptr"));
    WritePointer(s, object);
    raw.Close();
    shared.Close();
  }
  // "ptr_mark" and, for an object, "ptr_value" under the type's module version with its trait list.
  static void WritePointer(Serializer& s, const T* object) {
    s.WriteUInt8(ElementDescriptor("ptr_mark"), object != nullptr ? 1 : 0);
    if (object != nullptr) Form<T>::Write(s, ElementDescriptor("ptr_value"), *object);
  }
  static void Read(Deserializer& d, const ElementDescriptor& e, std::shared_ptr<T>& v) {
    ReadElementScope field(d, e);
    ReadEnvelope(d, v);
    field.Close();
  }
  static void ReadEnvelope(Deserializer& d, std::shared_ptr<T>& v) {
    std::unique_ptr<T> object;
    {
      ReadElementScope shared(d, ElementDescriptor("shared_ptr"));
      ReadElementScope raw(d, ElementDescriptor("raw_ptr"));
      object = ReadPointer(d);
      raw.Close();
      shared.Close();
    }
    v = std::shared_ptr<T>(std::move(object));
  }
  // A new object for a mark that is not 0 (read as 8 bits), null for 0.
  static std::unique_ptr<T> ReadPointer(Deserializer& d) {
    uint8_t mark = 0;
    d.ReadUInt8(ElementDescriptor("ptr_mark"), mark);
    if (mark == 0) return nullptr;
    auto object = std::make_unique<T>();
    Form<T>::Read(d, ElementDescriptor("ptr_value"), *object);
    return object;
  }
};

// The "item" descriptor the sequence readers match the next child against.
inline ElementDescriptor ItemToRead() { return ElementDescriptor("item", 0, {}, {}, true); }

// Forms V, S, the list and the set form: `Category` names the element ("vector", "list" or "set").
template <typename Sequence, const char* Category, auto WriteWhole>
struct SequenceForm {
  using Entry = typename Sequence::value_type;
  static void Write(Serializer& s, const ElementDescriptor& e, const Sequence& v) {
    if (ContainerAwareSerializer* whole = AsContainerAware(s)) {
      ValueIterator<Sequence> items(v);
      (whole->*WriteWhole)(e, items);
      return;
    }
    ElementScope field(s, e);
    WriteItems(s, v);
    field.Close();
  }
  // The category element and one "item" per entry, inside the element the caller has opened.
  static void WriteItems(Serializer& s, const Sequence& v) {
    ElementScope category(s, ElementDescriptor(Category));
    const ElementDescriptor item("item");
    for (const Entry& entry : v) Form<Entry>::Write(s, item, entry);
    category.Close();
  }
  // Enters the category element inside the element the caller has entered, empties the target and appends
  // one entry per "item" while the next child is one. A failing entry stays in the target, as far as read.
  static void ReadItems(Deserializer& d, Sequence& v) {
    ReadElementScope category(d, ElementDescriptor(Category));
    v.clear();
    const ElementDescriptor item = ItemToRead();
    std::vector<Entry> collected;
    while (d.PeekElement() == item) {
      if constexpr (requires { v.emplace_back(); }) {
        v.emplace_back();
        Form<Entry>::Read(d, item, v.back());
      } else {
        collected.emplace_back();
        Form<Entry>::Read(d, item, collected.back());
      }
    }
    // A set takes its entries only once every item was read, in the order read, a repeated one kept once;
    // a failing item leaves it empty.
    if constexpr (!requires { v.emplace_back(); }) v.insert(collected.begin(), collected.end());
    category.Close();
  }
  static void Read(Deserializer& d, const ElementDescriptor& e, Sequence& v) {
    ReadElementScope field(d, e);
    ReadItems(d, v);
    field.Close();
  }
};

inline constexpr char kVectorCategory[] = "vector";
inline constexpr char kListCategory[] = "list";
inline constexpr char kSetCategory[] = "set";

template <typename T>
struct Form<std::vector<T>, std::enable_if_t<!std::is_same_v<T, uint8_t>>>
    : SequenceForm<std::vector<T>, kVectorCategory, &ContainerAwareSerializer::WriteContainer> {};
template <typename T>
struct Form<std::list<T>> : SequenceForm<std::list<T>, kListCategory, &ContainerAwareSerializer::WriteListContainer> {};
template <typename T>
struct Form<std::set<T>> : SequenceForm<std::set<T>, kSetCategory, &ContainerAwareSerializer::WriteSetContainer> {};

// A pair: the element holding "first" and "second".
template <typename A, typename B>
struct Form<std::pair<A, B>> {
  static void Write(Serializer& s, const ElementDescriptor& e, const std::pair<A, B>& v) {
    ElementScope pair(s, e);
    Form<A>::Write(s, ElementDescriptor("first"), v.first);
    Form<B>::Write(s, ElementDescriptor("second"), v.second);
    pair.Close();
  }
  static void Read(Deserializer& d, const ElementDescriptor& e, std::pair<A, B>& v) {
    ReadElementScope pair(d, e);
    Form<A>::Read(d, ElementDescriptor("first"), v.first);
    Form<B>::Read(d, ElementDescriptor("second"), v.second);
    pair.Close();
  }
};

// The items of form M and of the multimap form under their category element: "first" and "second" each.
// An item is inserted only once read whole; a map keeps the first of repeated keys, a multimap puts an
// entry after those of its key.
template <typename Map, const char* Category>
struct KeyedItems {
  using K = typename Map::key_type;
  using V = typename Map::mapped_type;
  // The category element and its items inside the element the caller has opened.
  static void WriteItems(Serializer& s, const Map& v) {
    ElementScope category(s, ElementDescriptor(Category));
    for (const auto& [key, value] : v) {
      ElementScope item(s, ElementDescriptor("item"));
      Form<K>::Write(s, ElementDescriptor("first"), key);
      Form<V>::Write(s, ElementDescriptor("second"), value);
      item.Close();
    }
    category.Close();
  }
  static void ReadItems(Deserializer& d, Map& v) {
    ReadElementScope category(d, ElementDescriptor(Category));
    v.clear();
    const ElementDescriptor item = ItemToRead();
    while (d.PeekElement() == item) {
      ReadElementScope entry(d, item);
      K key{};
      V value{};
      Form<K>::Read(d, ElementDescriptor("first"), key);
      Form<V>::Read(d, ElementDescriptor("second"), value);
      v.emplace(std::move(key), std::move(value));
      entry.Close();
    }
    category.Close();
  }
  static void Read(Deserializer& d, const ElementDescriptor& e, Map& v) {
    ReadElementScope field(d, e);
    ReadItems(d, v);
    field.Close();
  }
};

inline constexpr char kMapCategory[] = "map";
inline constexpr char kMultiMapCategory[] = "multimap";

// Form M: items in ascending key order.
template <typename K, typename V>
struct Form<std::map<K, V>> : KeyedItems<std::map<K, V>, kMapCategory> {
  static void Write(Serializer& s, const ElementDescriptor& e, const std::map<K, V>& v) {
    if (ContainerAwareSerializer* whole = AsContainerAware(s)) {
      MapIterator<std::map<K, V>> items(v);
      whole->WriteMap(e, items);
      return;
    }
    ElementScope field(s, e);
    Form::WriteItems(s, v);
    field.Close();
  }
};

// The multimap form: items in key order, equal keys in the order they were inserted.
template <typename K, typename V>
struct Form<std::multimap<K, V>> : KeyedItems<std::multimap<K, V>, kMultiMapCategory> {
  static void Write(Serializer& s, const ElementDescriptor& e, const std::multimap<K, V>& v) {
    if (ContainerAwareSerializer* whole = AsContainerAware(s)) {
      MultiMapIterator<std::multimap<K, V>> keys(v);
      whole->WriteMultiMap(e, keys);
      return;
    }
    ElementScope field(s, e);
    Form::WriteItems(s, v);
    field.Close();
  }
};

template <typename T>
void WriteIteratorItem(Serializer& serializer, const T& entry) {
  if constexpr (DescribedStruct<T>) {
    ElementScope item(serializer, ElementDescriptor("item"));
    XidlStruct<T>::Write(serializer, entry);
    item.Close();
  } else {
    Form<T>::Write(serializer, ElementDescriptor("item"), entry);
  }
}

// ---- Fields --------------------------------------------------------------------------------------------

// The version a field is written under when its description names none: its type's module version for a
// nested structure, none (0, no switch) for the others.
inline constexpr uint64_t kOwnVersion = ~uint64_t{0};

// A field of a structure: the element named after it, carrying the field's traits (null: none).
template <typename T>
void WriteField(Serializer& s, const char* name, const T& value, const TypeTraitsList& fieldTraits = {},
                uint64_t version = kOwnVersion) {
  const ElementDescriptor element(name, 0, {}, fieldTraits);
  if constexpr (DescribedStruct<T>) {
    Form<T>::WriteUnder(s, version == kOwnVersion ? XidlStruct<T>::kVersion : version, element, value);
  } else {
    VersionScope scope(s, version == kOwnVersion ? 0 : version);
    Form<T>::Write(s, element, value);
  }
}

// A plain value inside its own element, written there under a descriptor without a name. A packet holds the
// same text as for WriteField (the packet writer opens nothing for an empty name); a serializer that sees
// the calls sees the element begun and the value handed over unnamed.
template <typename T>
void WriteEnclosedField(Serializer& s, const char* name, const T& value, const TypeTraitsList& fieldTraits = {},
                        uint64_t version = kOwnVersion) {
  VersionScope outer(s, version == kOwnVersion ? 0 : version);
  ElementScope element(s, ElementDescriptor(name, 0, {}, fieldTraits));
  {
    VersionScope inner(s, 0);
    Form<T>::Write(s, ElementDescriptor(""), value);
  }
  element.Close();
}

// Looked up by name; a field that cannot be read keeps its value (or what was read into it).
template <typename T>
void ReadField(Deserializer& d, const ElementDescriptor& element, T& value) {
  try {
    Form<T>::Read(d, element, value);
  } catch (const Common::Error&) {
  }
}
template <typename T>
void ReadField(Deserializer& d, const char* name, T& value) {
  ReadField(d, ElementDescriptor(name), value);
}

// An obscured string field: the text travels through the calling thread's obscurer; on reading, a text
// that does not unobscure gives the empty string, and a missing element leaves the field as it was.
void WriteObscuredField(Serializer& s, const char* name, const std::u16string& value,
                        const TypeTraitsList& fieldTraits = {});
void ReadObscuredField(Deserializer& d, const char* name, std::u16string& value);
// An obscured byte field (a key): written through the calling thread's obscurer; no reply carries one.
void WriteObscuredField(Serializer& s, const char* name, const std::vector<uint8_t>& value,
                        const TypeTraitsList& fieldTraits = {});

// ---- Field tables --------------------------------------------------------------------------------------

// One field of a described structure, as its field table lists it: the element name, the member, the field
// traits its writer attaches (null: none) and the version it writes under; Obscured selects the obscured
// form, Enclosed the enclosed one (written as WriteEnclosedField does, read as a plain field), Written and
// Read whether the writer and the reader take the field. Fields of one type and form share one entry type,
// so a table costs one instantiation per kind of field, not per field.
template <typename T, typename M, bool Obscured = false, bool Written = true, bool Read = true,
          bool Enclosed = false>
struct FieldEntry {
  static_assert(!(Obscured && Enclosed), "a field has one form");
  const char* name;
  M T::*member;
  const TypeTraitsList& (*traits)() = nullptr;
  uint64_t version = kOwnVersion;
};

// The field table of a described structure T: static void Each(visit) calls visit with each FieldEntry, in
// wire order. Its writer and reader both walk it, so they cannot disagree on the fields.
template <typename T>
struct XidlFields;

namespace Detail {
inline const TypeTraitsList kNoFieldTraits{};

template <typename T, typename M, bool Obscured, bool Written, bool Read, bool Enclosed>
void WriteEntry(Serializer& s, const T& value, const FieldEntry<T, M, Obscured, Written, Read, Enclosed>& field) {
  if constexpr (Written) {
    const TypeTraitsList& traits = field.traits ? field.traits() : kNoFieldTraits;
    if constexpr (Obscured) {
      WriteObscuredField(s, field.name, value.*field.member, traits);
    } else if constexpr (Enclosed) {
      WriteEnclosedField(s, field.name, value.*field.member, traits, field.version);
    } else {
      WriteField(s, field.name, value.*field.member, traits, field.version);
    }
  }
}

// A field the lookup reports absent is left as a failing read would leave it, without raising. `element` is
// the structure's one plain descriptor, named after each field in turn.
template <typename T>
void ReadFieldAfterLookup(Deserializer& d, FieldLookup* lookup, ElementDescriptor& element, const char* name,
                          T& value) {
  element.name.assign(name);
  if (lookup == nullptr || !lookup->SkipIfAbsent(element)) ReadField(d, element, value);
}

template <typename T, typename M, bool Obscured, bool Written, bool Read, bool Enclosed>
void ReadEntry(Deserializer& d, FieldLookup* lookup, ElementDescriptor& element, T& value,
               const FieldEntry<T, M, Obscured, Written, Read, Enclosed>& field) {
  if constexpr (Read) {
    if constexpr (Obscured) {
      ReadObscuredField(d, field.name, value.*field.member);
    } else {
      ReadFieldAfterLookup(d, lookup, element, field.name, value.*field.member);
    }
  }
}
}  // namespace Detail

// Every field of T's table its writer takes, in order.
template <typename T>
void WriteFields(Serializer& s, const T& value) {
  XidlFields<T>::Each([&](const auto& field) { Detail::WriteEntry(s, value, field); });
}

// Every field of T's table its reader takes, in order.
template <typename T>
void ReadFields(Deserializer& d, T& value) {
  FieldLookup* lookup = static_cast<FieldLookup*>(d.Cast(kFieldLookupCast));
  ElementDescriptor element;
  XidlFields<T>::Each([&](const auto& field) { Detail::ReadEntry(d, lookup, element, value, field); });
}

// A shared trait list of the given traits (their texts must outlive it), for the family's field traits.
inline TypeTraitsList MakeTraitList(std::initializer_list<MetaInfoTrait> traits) {
  return std::make_shared<std::vector<MetaInfoTrait>>(traits);
}

// An argument of a kind with a form of its own other than form N (which adds a version and traits that an
// argument's element does not carry) is written and read in that form.
template <typename T>
inline constexpr bool kHasArgumentForm =
    !DescribedStruct<T> && requires(Serializer& s, const T& v) { Form<T>::Write(s, ElementDescriptor(""), v); };

// ---- Named container operations that other families call ---------------------------------------------

inline void WriteStringVector(Serializer& s, const ElementDescriptor& element, const std::vector<std::u16string>& v) {
  Form<std::vector<std::u16string>>::Write(s, element, v);
}
inline void WriteStringMap(Serializer& s, const std::map<std::u16string, std::u16string>& v) {
  Form<std::map<std::u16string, std::u16string>>::WriteItems(s, v);
}
inline void ReadStringVector(Deserializer& d, std::vector<std::u16string>& v) {
  Form<std::vector<std::u16string>>::ReadItems(d, v);
}
inline void ReadStringMap(Deserializer& d, std::map<std::u16string, std::u16string>& v) {
  Form<std::map<std::u16string, std::u16string>>::ReadItems(d, v);
}

}  // namespace Serialization
