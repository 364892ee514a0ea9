#include "enterprise/serialize/credentials.h"

#include <utility>

#include "core/common/dynamic_caster.h"

namespace Common {
namespace {

const ElementDescriptor kUserNameElement("UserName");
const ElementDescriptor kPasswordElement("Password");

// The optional form shared by credentials and logon: the value is written by `write` inside "value".
template <typename Value, typename Writer>
Serialization::Serializer& WriteOptional(Serialization::Serializer& serializer, bool isNull, const Value& value,
                                         const TypeTraitsList& traits, Writer write) {
  ElementScope optional(serializer, ElementDescriptor("optional_type"));
  serializer.WriteBool(ElementDescriptor("is_null"), isNull);
  if (!isNull) {
    VersionScope version(serializer, kCredentialsModuleVersion);
    ElementScope element(serializer, ElementDescriptor("value", version.ElementVersion(), traits));
    write(serializer, value);
    element.Close();
  }
  optional.Close();
  return serializer;
}

}  // namespace

const TypeTraitsList& GetCredentialsTraits() {
  static const TypeTraitsList traits = Serialization::MakeTypeTraits("Common::Credentials");
  return traits;
}

Serialization::Serializer& WriteCredentials(Serialization::Serializer& serializer, const Credentials& value) {
  const Credentials copy = value;
  serializer.WriteString(kUserNameElement, copy.UserName);
  serializer.WriteString(kPasswordElement, copy.Password);
  return serializer;
}

Serialization::Deserializer& ReadCredentials(Serialization::Deserializer& deserializer, Credentials& value) {
  deserializer.ReadString(kUserNameElement, value.UserName);
  deserializer.ReadString(kPasswordElement, value.Password);
  return deserializer;
}

Serialization::Serializer& WriteOptionalCredentials(Serialization::Serializer& serializer, bool isNull,
                                                    const Credentials& value) {
  return WriteOptional(serializer, isNull, value, GetCredentialsTraits(), WriteCredentials);
}

}  // namespace Common

namespace AccessManagement {

const TypeTraitsList& GetLogonTraits() {
  static const TypeTraitsList traits = Serialization::MakeTypeTraits("AccessManagement::Logon");
  return traits;
}

Serialization::Serializer& WriteLogon(Serialization::Serializer& serializer, const Logon& value) {
  return Common::WriteCredentials(serializer, Common::Credentials{value.UserName, value.Password});
}

Serialization::Deserializer& ReadLogon(Serialization::Deserializer& deserializer, Logon& value) {
  Common::Credentials read;
  Common::ReadCredentials(deserializer, read);
  value.UserName = std::move(read.UserName);
  value.Password = std::move(read.Password);
  return deserializer;
}

Serialization::Serializer& WriteOptionalLogon(Serialization::Serializer& serializer, bool isNull,
                                              const Logon& value) {
  return Common::WriteOptional(serializer, isNull, value, GetLogonTraits(), WriteLogon);
}

Serialization::Deserializer& ReadOptionalLogon(Serialization::Deserializer& deserializer, bool& isNull,
                                               Logon& value) {
  ReadElementScope optional(deserializer, ElementDescriptor("optional_type"));
  isNull = true;
  value.UserName.clear();
  value.Password.clear();
  bool readNull = true;
  deserializer.ReadBool(ElementDescriptor("is_null"), readNull);
  if (!readNull) {
    Logon read;
    {
      ReadElementScope element(deserializer, ElementDescriptor("value"));
      ReadLogon(deserializer, read);
      element.Close();
    }
    isNull = false;
    value = std::move(read);
  }
  optional.Close();
  return deserializer;
}

}  // namespace AccessManagement

PolymorphFactory::~PolymorphFactory() = default;

PolymorphFactoryRegistry& PolymorphFactoryRegistry::Instance() {
  static PolymorphFactoryRegistry registry;
  return registry;
}

std::unique_ptr<Common::DynamicCaster> PolymorphFactoryRegistry::Create(uint32_t tag) const {
  const auto found = factories_.find(tag);
  if (found == factories_.end()) return nullptr;
  return found->second->Create();
}

namespace {

// The trait lists and the registry exist from load to unload.
[[maybe_unused]] const bool builtAtLoad = (Common::GetCredentialsTraits(), AccessManagement::GetLogonTraits(),
                                           PolymorphFactoryRegistry::Instance(), true);

}  // namespace
