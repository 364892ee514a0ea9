#pragma once
// Values held through a shared pointer to an abstract class of a description: the envelope that names the
// object's concrete kind by a tag and carries its fields, and the registry of kinds the reader creates from.
//
//   <element>          the envelope, written for every pointer (empty for an empty pointer)
//     <tag element>    the object's tag, in the form of the tag's type (a number, an enumeration's name)
//     <carried>        a bool member of the abstract class, for families that carry one (kCarried)
//     impl             the concrete class's fields, as its writer writes them; absent for a tag without kind
//
// A description declares the family once (abstract class, envelope names, tag type, kinds); the generator
// writes the XidlPolymorphic specialization and the kinds table, these templates do the rest.
#include <cstdint>
#include <memory>
#include <typeinfo>

#include "core/common/assert.h"
#include "core/common/error.h"
#include "enterprise/serialize/forms.h"

namespace Serialization {

// One concrete kind: its tag, whether an object may be written as this kind (its class is the kind's, or one
// that shares the kind's members), how a new object with its defaults is made, and the writer and reader of
// its fields (the object seen as its class).
template <typename Base, typename Tag>
struct PolymorphicKind {
  Tag tag;
  bool (*writesAs)(const Base&);
  std::unique_ptr<Base> (*create)();
  void (*write)(Serializer&, const Base&);
  void (*read)(Deserializer&, Base&);
};

// Where the reports of a tag without kind are made.
struct PolymorphicSites {
  const char* file;
  const char* expression;  // the asserted expression text, e.g. !"Unknown polymorph type of Configuration!"
  int32_t writeLine;
  int32_t readLine;
};

// A family of a description: using Tag; static constexpr const char* kElement, kTagElement;
// static constexpr PolymorphicSites kSites; static Tag TagOf(const Base&) (the tag's virtual operation, or
// the data member that holds it);
// static const PolymorphicKind<Base, Tag>* Find(const Tag&) (null: no kind has the tag);
// static constexpr bool kSilentRead (no assertion report for a tag without kind on reading);
// optionally kCarried with Carried(Base&) / Carried(const Base&): the base's bool the envelope carries.
template <typename Base>
struct XidlPolymorphic;

template <typename T>
concept DescribedPolymorphic = requires { XidlPolymorphic<T>::kElement; };

template <typename Info>
concept CarriesFlag = requires { Info::kCarried; };

template <typename Info>
constexpr bool SilentRead() {
  if constexpr (requires { Info::kSilentRead; }) {
    return Info::kSilentRead;
  } else {
    return false;
  }
}

template <typename Base, typename T>
std::unique_ptr<Base> CreateKind() {
  return std::make_unique<T>();
}
// Kind is the kind's own class; Sharing are the classes that share its members and elements (it among them
// when there are several), each written by its own writer, which writes what the kind's would.
template <typename Base, typename Kind, typename... Sharing>
bool WritesAs(const Base& v) {
  if constexpr (sizeof...(Sharing) == 0) {
    return typeid(v) == typeid(Kind);
  } else {
    return ((typeid(v) == typeid(Sharing)) || ...);
  }
}
template <typename Base, typename Kind, typename... Sharing>
void WriteKind(Serializer& s, const Base& v) {
  if constexpr (sizeof...(Sharing) == 0) {
    XidlStruct<Kind>::Write(s, static_cast<const Kind&>(v));
  } else {
    (void)((typeid(v) == typeid(Sharing) && (XidlStruct<Sharing>::Write(s, static_cast<const Sharing&>(v)), true)) ||
           ...);
  }
}
template <typename Base, typename T>
void ReadKind(Deserializer& d, Base& v) {
  XidlStruct<T>::Read(d, static_cast<T&>(v));
}

// Writes the envelope inside the element the caller has opened. A tag without kind, or an object whose class
// is neither the one its tag names nor one sharing its members, is asserted and written without "impl":
// never as another class. WriteTaggedObject writes the tag, the flag and "impl" of an object.
template <typename Base>
void WriteTaggedObject(Serializer& s, const Base& object) {
  using Info = XidlPolymorphic<Base>;
  const typename Info::Tag tag = Info::TagOf(object);
  Form<typename Info::Tag>::Write(s, ElementDescriptor(Info::kTagElement), tag);
  if constexpr (CarriesFlag<Info>) Form<bool>::Write(s, ElementDescriptor(Info::kCarried), Info::Carried(object));
  const auto* kind = Info::Find(tag);
  if (kind == nullptr || !kind->writesAs(object)) {
    Common::SafeAssert(Info::kSites.expression, Info::kSites.file, Info::kSites.writeLine);
    return;
  }
  ElementScope impl(s, ElementDescriptor("impl"));
  kind->write(s, object);
  impl.Close();
}
template <typename Base>
void WritePolymorphic(Serializer& s, const std::shared_ptr<Base>& value) {
  ElementScope envelope(s, ElementDescriptor(XidlPolymorphic<Base>::kElement));
  if (value) WriteTaggedObject(s, *value);
  envelope.Close();
}

// Reads the envelope inside the element the caller has entered; the target gets a new object of the kind
// the tag names only when the object was read whole. A newer peer sends kinds this side does not know, so
// only a known kind without its "impl" (or an envelope without the flag its family carries) raises, and the
// list or field that holds the pointer deals with that as with any entry that failed:
//   - no tag (how an empty pointer travels; anything else beside it is passed over): target as it was;
//   - a tag without kind: reported (unless the family reads them silently), target as it was; an object it
//     already holds still takes the flag the envelope carried;
//   - errors inside "impl" are the kind's reader's: the object keeps its defaults there and is installed.
// ReadTaggedObject reads what is inside the envelope.
template <typename Base>
void ReadTaggedObject(Deserializer& d, std::shared_ptr<Base>& target) {
  using Info = XidlPolymorphic<Base>;
  using Tag = typename Info::Tag;
  Tag tag{};
  try {
    Form<Tag>::Read(d, ElementDescriptor(Info::kTagElement), tag);
  } catch (const Common::Error&) {
    return;
  }
  bool carried = false;
  if constexpr (CarriesFlag<Info>) Form<bool>::Read(d, ElementDescriptor(Info::kCarried), carried);
  const auto* kind = Info::Find(tag);
  if (kind == nullptr) {
    if constexpr (!SilentRead<Info>()) {
      Common::SafeAssert(Info::kSites.expression, Info::kSites.file, Info::kSites.readLine);
    }
    if constexpr (CarriesFlag<Info>) {
      if (target) Info::Carried(*target) = carried;
    }
    return;
  }
  std::unique_ptr<Base> object = kind->create();
  {
    ReadElementScope impl(d, ElementDescriptor("impl"));
    kind->read(d, *object);
    impl.Close();
  }
  if constexpr (CarriesFlag<Info>) Info::Carried(*object) = carried;
  target = std::move(object);
}
template <typename Base>
void ReadPolymorphic(Deserializer& d, std::shared_ptr<Base>& target) {
  ReadElementScope envelope(d, ElementDescriptor(XidlPolymorphic<Base>::kElement));
  ReadTaggedObject(d, target);
  envelope.Close();
}

// A field, container entry or argument holding such a pointer: its element holding the envelope.
// Constrained, so it wins over a shared pointer form of plain structures.
template <typename Base>
  requires DescribedPolymorphic<Base>
struct Form<std::shared_ptr<Base>> {
  static void Write(Serializer& s, const ElementDescriptor& e, const std::shared_ptr<Base>& v) {
    ElementScope field(s, e);
    WritePolymorphic(s, v);
    field.Close();
  }
  static void Read(Deserializer& d, const ElementDescriptor& e, std::shared_ptr<Base>& v) {
    ReadElementScope field(d, e);
    ReadPolymorphic(d, v);
    field.Close();
  }
};

}  // namespace Serialization
