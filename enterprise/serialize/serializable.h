#pragma once
// Objects that write themselves and travel by their class id, and the process-wide registry of the creators
// that make them back from a reply. The library registers no creator: the concrete classes are the host's.
//
//   <field>
//     shared_ptr         empty for an empty pointer
//       ClassID          the object's class id
//       Object           what the object writes of itself
#include <cstdint>
#include <memory>
#include <type_traits>

#include "enterprise/serialize/forms.h"

namespace Serialization {

class Serializable {
 public:
  Serializable() = default;
  Serializable(const Serializable&) = default;
  Serializable& operator=(const Serializable&) = default;
  virtual void Serialize(Serializer& serializer) const = 0;
  virtual void Deserialize(Deserializer& deserializer) = 0;
  virtual uint32_t GetClassId() const = 0;
  // Declared after the operations: the host calls through this order.
  virtual ~Serializable();
};

class SerializableFactory {
 public:
  using Creator = std::unique_ptr<Serializable> (*)();
  // A new object of the class, or null when no creator is registered for it.
  static std::unique_ptr<Serializable> Create(uint32_t classId);
  // Sets (or, with null, removes) the creator of a class; returns the one it replaces.
  static Creator Register(uint32_t classId, Creator creator);
};

namespace Detail {
void WriteSerializablePointer(Serializer& s, const Serializable* object);
// A new object read from the "shared_ptr" element the caller has entered, or null for an empty pointer.
// A class id of 0 ("No factory has been found.") or one without creator (reported, then "Failed to create the
// object.") raises, as do the object's own reading errors; nothing is made then.
std::unique_ptr<Serializable> ReadSerializablePointer(Deserializer& d);
}  // namespace Detail

// What an object writes of itself is its own affair: requests check it against the packet bounds.
template <typename T>
struct NestsWithoutBound<std::shared_ptr<T>, std::enable_if_t<std::is_base_of_v<Serializable, T>>> : std::true_type {};

// A field, container entry or argument holding such an object. The target takes what was read only when
// the whole pointer was read; an object that is not of the field's class is read as an empty pointer.
template <typename T>
  requires std::is_base_of_v<Serializable, T>
struct Form<std::shared_ptr<T>> {
  static void Write(Serializer& s, const ElementDescriptor& e, const std::shared_ptr<T>& v) {
    ElementScope field(s, e);
    {
      VersionScope version(s, 0);
      Detail::WriteSerializablePointer(s, v.get());
    }
    field.Close();
  }
  static void Read(Deserializer& d, const ElementDescriptor& e, std::shared_ptr<T>& v) {
    ReadElementScope field(d, e);
    std::unique_ptr<Serializable> object = Detail::ReadSerializablePointer(d);
    if (T* typed = dynamic_cast<T*>(object.get())) {
      object.release();
      v.reset(typed);
    } else {
      v.reset();
    }
    field.Close();
  }
};

}  // namespace Serialization
