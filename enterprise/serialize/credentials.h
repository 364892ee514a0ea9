#pragma once
// The account most remote methods act with: Common::Credentials and AccessManagement::Logon, a user name
// and a password each, with one wire form ("UserName", "Password"); their optional forms; and the
// process-wide registry of factories for polymorphic objects.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "enterprise/serialize/serializer.h"

namespace Common {

class DynamicCaster;

struct Credentials {
  std::u16string UserName;
  std::u16string Password;
};

// Module version of the credentials and logon types.
inline constexpr uint64_t kCredentialsModuleVersion = 1;

// ("Is", "StringValue", "Common::Credentials"), for fields that hold credentials.
const TypeTraitsList& GetCredentialsTraits();

// Writes "UserName" and "Password" into the element the caller has opened. The password goes as it is:
// the peers read it in plain text, and callers obscure nothing here.
Serialization::Serializer& WriteCredentials(Serialization::Serializer& serializer, const Credentials& value);
// Reads "UserName", then "Password"; a missing element raises the reader's error, with what was read so far
// already stored.
Serialization::Deserializer& ReadCredentials(Serialization::Deserializer& deserializer, Credentials& value);

// "optional_type" holding "is_null" and, when a value is present, "value".
Serialization::Serializer& WriteOptionalCredentials(Serialization::Serializer& serializer, bool isNull,
                                                    const Credentials& value);

inline Serialization::Serializer& operator<<(Serialization::Serializer& serializer, const Credentials& value) {
  return WriteCredentials(serializer, value);
}
inline Serialization::Deserializer& operator>>(Serialization::Deserializer& deserializer, Credentials& value) {
  return ReadCredentials(deserializer, value);
}

}  // namespace Common

namespace AccessManagement {

struct Logon {
  std::u16string UserName;
  std::u16string Password;
};

// ("Is", "StringValue", "AccessManagement::Logon").
const TypeTraitsList& GetLogonTraits();

// The wire form of Common::Credentials.
Serialization::Serializer& WriteLogon(Serialization::Serializer& serializer, const Logon& value);
// An error leaves `value` untouched.
Serialization::Deserializer& ReadLogon(Serialization::Deserializer& deserializer, Logon& value);

Serialization::Serializer& WriteOptionalLogon(Serialization::Serializer& serializer, bool isNull,
                                              const Logon& value);
// Resets the target to null with empty strings, then reads; an error leaves it so unless the value had
// been read completely.
Serialization::Deserializer& ReadOptionalLogon(Serialization::Deserializer& deserializer, bool& isNull,
                                               Logon& value);

inline Serialization::Serializer& operator<<(Serialization::Serializer& serializer, const Logon& value) {
  return WriteLogon(serializer, value);
}
inline Serialization::Deserializer& operator>>(Serialization::Deserializer& deserializer, Logon& value) {
  return ReadLogon(deserializer, value);
}

}  // namespace AccessManagement

// Makes the objects of one polymorphic type.
class PolymorphFactory {
 public:
  virtual std::unique_ptr<Common::DynamicCaster> Create() = 0;
  virtual ~PolymorphFactory();
};

// Factories by 32-bit type tag, consulted by the readers of polymorphic values. Nothing registers one in
// this library, so every lookup comes back empty and the reader treats that as a failed read.
class PolymorphFactoryRegistry {
 public:
  static PolymorphFactoryRegistry& Instance();

  // A new object of the type, or an empty pointer when no factory has the tag.
  std::unique_ptr<Common::DynamicCaster> Create(uint32_t tag) const;

 private:
  std::map<uint32_t, std::shared_ptr<PolymorphFactory>> factories_;
};
