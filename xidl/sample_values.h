#pragma once
// Sample arguments for every described method (the generated xidl/samples/*): a value that differs from the
// default in every part a writer writes. Strings hold non-ASCII text, containers one entry, optionals a
// value, pointers an object; obscured fields, obscured string arguments and the passwords of credentials
// hold kSecret, so a test can look for it where no secret may go. The generator declares a Filler per
// described structure and polymorphic family; this header fills everything else by its C++ type.
#include <cstdint>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/common/dynamic_caster.h"
#include "core/common/error.h"
#include "core/common/guid.h"
#include "core/common/progress.h"
#include "enterprise/common/ipc/component.h"
#include "enterprise/common/ipc/request_impl.h"
#include "enterprise/common/por/unit_factory.h"
#include "enterprise/serialize/credentials.h"
#include "enterprise/serialize/forms.h"
#include "enterprise/serialize/optional.h"
#include "enterprise/serialize/serializable.h"

namespace Xidl::Sample {

// The text of every plain string, and the secret: both with characters outside ASCII and the BMP.
inline const std::u16string kText = u"Sample \u00e9\u00df\u4e2d\U0001F600";
inline const std::u16string kSecret = u"Cl3ar-Sample-Secret-\u00e9\u4e2d";
inline constexpr char kSecretUtf8[] = "Cl3ar-Sample-Secret-\xC3\xA9\xE4\xB8\xAD";

// Containers and pointers are filled down to this depth, so a type that holds itself ends. A sample made
// from depth 0 has filled containers two levels down; one made from kDepth has its top-level containers
// empty (but its strings, numbers and structures filled).
inline constexpr int kDepth = 2;

template <typename T, typename Enable = void>
struct Filler;

template <typename T>
void Fill(T& value, int depth) {
  Filler<T>::Fill(value, depth);
}

inline void FillSecret(std::u16string& value) { value = kSecret; }
inline void FillSecret(std::vector<uint8_t>& value) {
  value.assign(kSecretUtf8, kSecretUtf8 + sizeof kSecretUtf8 - 1);
}

// Numbers and enumerations: a value that is neither 0 nor the usual 1; an enumeration takes its last
// constant. Everything else has a filler of its own; a type without one stops the build here.
template <typename T, typename Enable>
struct Filler {
  static void Fill(T& value, int) {
    if constexpr (std::is_same_v<T, bool>) {
      value = true;
    } else if constexpr (std::is_enum_v<T>) {
      constexpr auto& constants = Serialization::XidlEnum<T>::kConstants;
      value = static_cast<T>(constants[std::size(constants) - 1].value);
    } else if constexpr (std::is_integral_v<T>) {
      value = static_cast<T>(std::is_signed_v<T> ? -7 : 7);
    } else if constexpr (std::is_floating_point_v<T>) {
      value = 2.5;
    } else {
      static_assert(sizeof(T) == 0, "no sample value for this type: describe it or add a Filler");
    }
  }
};

template <>
struct Filler<std::u16string> {
  static void Fill(std::u16string& value, int) { value = kText; }
};
template <>
struct Filler<std::string> {
  static void Fill(std::string& value, int) { value = "sample-\xC3\xA9\xE4\xB8\xAD"; }
};
template <>
struct Filler<std::vector<uint8_t>> {
  static void Fill(std::vector<uint8_t>& value, int) { value = {0x00, 0x7F, 0x80, 0xFF}; }
};
template <>
struct Filler<Serialization::SharedBuffer> {
  static void Fill(Serialization::SharedBuffer& value, int) {
    static constexpr uint8_t kBytes[] = {0x00, 0x7F, 0x80, 0xFF};
    value.data.reset(new uint8_t[sizeof kBytes]);
    std::memcpy(value.data.get(), kBytes, sizeof kBytes);
    value.size = sizeof kBytes;
  }
};
template <>
struct Filler<Common::Guid> {
  static void Fill(Common::Guid& value, int) { value = Common::Guid("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b"); }
};
template <>
struct Filler<Common::Error> {
  static void Fill(Common::Error& value, int) {
    value = Common::Error(0x40001, u"sample error \u00e9", Common::SourceLocation{0x5A, "xidl/sample", "Fill", 7});
  }
};
template <>
struct Filler<std::shared_ptr<const Por::View::Unit>> {
  static void Fill(std::shared_ptr<const Por::View::Unit>& value, int) {
    value = std::shared_ptr<const Por::View::Unit>(Por::Construction::InMemoryUnitFactory::GetInstance()->CreateString(kText));
  }
};
template <>
struct Filler<Common::Credentials> {
  static void Fill(Common::Credentials& value, int) {
    value.UserName = kText;
    value.Password = kSecret;
  }
};
template <>
struct Filler<AccessManagement::Logon> {
  static void Fill(AccessManagement::Logon& value, int) {
    value.UserName = kText;
    value.Password = kSecret;
  }
};
template <>
struct Filler<Core::Progress> {
  static void Fill(Core::Progress& value, int) {
    value.SetTotal(10);
    value.SetCurrent(3);
    value.SetMessage(kText);
    const uint8_t data[] = {1, 2, 3};
    value.SetApplicationData(data, sizeof data);
  }
};

// Containers get one filled entry, optionals a filled value, pointers a filled object: above kDepth only.
template <typename T>
void FillEntry(T& value, int depth) {
  Fill(value, depth + 1);
}

template <typename T>
struct Filler<std::vector<T>, std::enable_if_t<!std::is_same_v<T, uint8_t>>> {
  static void Fill(std::vector<T>& value, int depth) {
    if (depth < kDepth) FillEntry(value.emplace_back(), depth);
  }
};
template <typename T>
struct Filler<std::list<T>> {
  static void Fill(std::list<T>& value, int depth) {
    if (depth < kDepth) FillEntry(value.emplace_back(), depth);
  }
};
template <typename T>
struct Filler<std::set<T>> {
  static void Fill(std::set<T>& value, int depth) {
    if (depth >= kDepth) return;
    T entry{};
    FillEntry(entry, depth);
    value.insert(std::move(entry));
  }
};
template <typename K, typename V>
struct Filler<std::map<K, V>> {
  static void Fill(std::map<K, V>& value, int depth) {
    if (depth >= kDepth) return;
    K key{};
    FillEntry(key, depth);
    FillEntry(value[key], depth);
  }
};
template <typename K, typename V>
struct Filler<std::multimap<K, V>> {
  static void Fill(std::multimap<K, V>& value, int depth) {
    if (depth >= kDepth) return;
    std::pair<K, V> entry{};
    FillEntry(entry.first, depth);
    FillEntry(entry.second, depth);
    value.insert(std::move(entry));
  }
};
template <typename A, typename B>
struct Filler<std::pair<A, B>> {
  static void Fill(std::pair<A, B>& value, int depth) {
    Xidl::Sample::Fill(value.first, depth);
    Xidl::Sample::Fill(value.second, depth);
  }
};
template <typename T, typename Shape>
struct Filler<Core::Optional<T, Shape>> {
  static void Fill(Core::Optional<T, Shape>& value, int depth) {
    if (depth >= kDepth) return;
    T held{};
    FillEntry(held, depth);
    value.Set(std::move(held));
  }
};
template <typename T>
struct Filler<std::shared_ptr<T>, std::enable_if_t<!std::is_abstract_v<T> && !std::is_const_v<T>>> {
  static void Fill(std::shared_ptr<T>& value, int depth) {
    if (depth >= kDepth) return;
    value = std::make_shared<T>();
    FillEntry(*value, depth);
  }
};
// Objects written by class id: their concrete classes are the host's, so a sample leaves the pointer empty.
template <typename T>
struct Filler<std::shared_ptr<T>, std::enable_if_t<std::is_abstract_v<T> && std::is_base_of_v<Serialization::Serializable, T>>> {
  static void Fill(std::shared_ptr<T>&, int) {}
};

// One sample call: the component and the method it calls, the call itself, and the valid reply to it.
struct SampleCall {
  uint32_t component;
  uint32_t ordinal;
  const char* interfaceName;  // as in packets
  const char* methodName;
  // Reaches the interface through the cast by name, as a host does, and calls the method with sample
  // arguments filled from `depth`; NotReached() when the component does not offer the interface.
  Common::Error (*call)(ComponentManagement::Component& component, int depth);
  // Writes "reply_<interface>_<method>" with an empty result and every out-argument filled from `depth`.
  void (*writeReply)(Serialization::Serializer& serializer, int depth);
};

// Every described method, in the order of component ids and ordinals (generated: xidl/samples/table.cpp).
std::span<const SampleCall> SampleCalls();

inline Common::Error NotReached() {
  return Common::Error(0x40001, u"the component does not offer the interface", Common::SourceLocation{});
}

template <typename Interface>
Interface* Reach(ComponentManagement::Component& component) {
  return static_cast<Interface*>(component.Cast(Common::CastName<Interface>()));
}

// The reply element and its empty result; the reply's writer closes it with Close() (see ElementScope).
class ReplyScope {
 public:
  ReplyScope(Serialization::Serializer& serializer, const char* element) : element_(serializer, ElementDescriptor(element)) {
    serializer.WriteError(ElementDescriptor("result"), Common::Error());
  }
  void Close() { element_.Close(); }

 private:
  ElementScope element_;
};

// An out-argument as the request's reader expects it: the element of its name, obscured where its mode says.
template <typename T>
void WriteOut(Serialization::Serializer& serializer, const char* name, uint32_t mode, const T& value) {
  Binding::Detail::WriteRecord(serializer,
                               Binding::Detail::ParameterRecord<T>{value, nullptr, name, (mode & kModeObscure) | kModeInOut});
}

}  // namespace Xidl::Sample
