#include "enterprise/serialize/serializable.h"

#include <map>
#include <mutex>

#include "core/common/assert.h"
#include "core/common/messages.h"

namespace Serialization {

Serializable::~Serializable() = default;

namespace {

// Where a reply's pointer without creator is reported.
constexpr const char* kSource = "enterprise/serialize/impl/polymorph";

struct Creators {
  std::mutex lock;
  std::map<uint32_t, SerializableFactory::Creator> byId;
};

Creators& TheCreators() {
  static Creators creators;
  return creators;
}

const ElementDescriptor& ClassIdElement() {
  static const ElementDescriptor element("ClassID");
  return element;
}
const ElementDescriptor& ObjectElement() {
  static const ElementDescriptor element("Object");
  return element;
}

Common::Error ReadError(uint32_t code, Common::MessageRef text, uint32_t line) {
  return Common::Error(code, Common::GetMessageText(text), Common::SourceLocation{0, kSource, "operator>>", line});
}

}  // namespace

std::unique_ptr<Serializable> SerializableFactory::Create(uint32_t classId) {
  Creator creator = nullptr;
  {
    Creators& creators = TheCreators();
    std::lock_guard<std::mutex> guard(creators.lock);
    const auto found = creators.byId.find(classId);
    if (found != creators.byId.end()) creator = found->second;
  }
  return creator ? creator() : nullptr;
}

SerializableFactory::Creator SerializableFactory::Register(uint32_t classId, Creator creator) {
  Creators& creators = TheCreators();
  std::lock_guard<std::mutex> guard(creators.lock);
  const auto found = creators.byId.find(classId);
  const Creator previous = found == creators.byId.end() ? nullptr : found->second;
  if (creator == nullptr) {
    if (found != creators.byId.end()) creators.byId.erase(found);
  } else {
    creators.byId[classId] = creator;
  }
  return previous;
}

namespace Detail {

void WriteSerializablePointer(Serializer& s, const Serializable* object) {
  // Every pointer writes its whole object: shared objects have no identity on the wire.
  ElementScope shared(s, ElementDescriptor("shared_ptr"));
  if (object != nullptr) {
    s.WriteUInt32(ClassIdElement(), object->GetClassId());
    ElementScope content(s, ObjectElement());
    object->Serialize(s);
    content.Close();
  }
  shared.Close();
}

namespace {

// What "shared_ptr" holds: nothing (a null pointer) or the class id and the object.
std::unique_ptr<Serializable> ReadObject(Deserializer& d) {
  if (!(d.PeekElement() == ClassIdElement())) return nullptr;
  uint32_t classId = 0;
  d.ReadUInt32(ClassIdElement(), classId);
  // A class the library cannot make fails this pointer alone: the field holding it keeps what it held, and
  // the rest of the reply is read.
  if (classId == 0) throw ReadError(kErrorNoFactory, Common::Msg::SERIALIZER_NO_FACTORY, 66);
  std::unique_ptr<Serializable> object = SerializableFactory::Create(classId);
  if (object == nullptr) {
    Common::SafeAssert("!\"Why factory couldn't create object???\"", kSource, 71);
    throw ReadError(kErrorCreateFailed, Common::Msg::SERIALIZER_CREATE_FAILED, 72);
  }
  ReadElementScope content(d, ObjectElement());
  object->Deserialize(d);
  content.Close();
  return object;
}

}  // namespace

std::unique_ptr<Serializable> ReadSerializablePointer(Deserializer& d) {
  ReadElementScope shared(d, ElementDescriptor("shared_ptr"));
  std::unique_ptr<Serializable> object = ReadObject(d);
  shared.Close();
  return object;
}

}  // namespace Detail

}  // namespace Serialization
