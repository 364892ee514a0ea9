#pragma once
// One request class per method signature: RequestImpl<void(Args...)> keeps a copy of every argument; the
// non-template RequestCore writes and reads them by name through one operations table per parameter type.
// The generated families instantiate it; one instantiation serves every method of that signature.
#include <array>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/common/log.h"
#include "enterprise/common/ipc/request.h"
#include "enterprise/common/ipc/utils.h"
#include "enterprise/serialize/forms.h"
#include "enterprise/serialize/packet_nesting.h"

namespace Binding {

// How arguments of type T are written and read. The primary template covers structured values through
// their writer and reader (operator<< / operator>> of Serializer and Deserializer for T), inside an element
// named after the parameter; the kinds with an element form of their own are specialised below, and
// families may specialise it for other shapes.
template <typename T, typename Enable = void>
struct ArgumentIO {
  static void Write(Serialization::Serializer& serializer, const std::string& name, const T& value) {
    ElementScope element(serializer, ElementDescriptor(name.c_str()));
    serializer << value;
    element.Close();
  }
  // Errors pass to the caller, which drops them.
  static void Read(Serialization::Deserializer& deserializer, const std::string& name, T& value) {
    ReadElementScope element(deserializer, Detail::OutArgumentElement(name));
    deserializer >> value;
    element.Close();
  }
};

// Scalars, containers, optionals and enumerations travel in their element forms
// (enterprise/serialize/forms.h) under the element named after the parameter; an out-argument's element
// is found by name.
template <typename T>
struct ArgumentIO<T, std::enable_if_t<Serialization::kHasArgumentForm<T>>> {
  static void Write(Serialization::Serializer& serializer, const std::string& name, const T& value) {
    Serialization::Form<T>::Write(serializer, ElementDescriptor(name.c_str()), value);
  }
  static void Read(Serialization::Deserializer& deserializer, const std::string& name, T& value) {
    Serialization::Form<T>::Read(deserializer, Detail::OutArgumentElement(name), value);
  }
};

namespace Detail {

// One argument: the copy that is sent, the caller's object that out-arguments are read into (null for
// arguments passed by value), the element name and the mode.
template <typename T>
struct ParameterRecord {
  T value;
  T* target;
  std::string name;
  ParameterMode mode;
  const ParameterOperations* operations = nullptr;  // the method's own form of the argument, if any
};

// The sending side skips out-only arguments (and modes from kModeUnsent on); only strings can be obscured. IO is
// the argument's form: its type's, unless the method's parameter names another (ParameterSpec::operations).
template <typename T, typename IO = ArgumentIO<T>>
void WriteRecord(Serialization::Serializer& serializer, const ParameterRecord<T>& record) {
  const ParameterMode mode = record.mode;
  if ((mode & ~kModeObscure) == kModeOut || mode >= kModeUnsent) return;
  if constexpr (std::is_same_v<T, std::u16string> && std::is_same_v<IO, ArgumentIO<T>>) {
    WriteStringArgument(serializer, record.value, record.name, static_cast<int32_t>(mode));
  } else {
    if (mode & kModeObscure) {
      ReportNotEncryptable(kNotEncryptableWriteLine);
      return;
    }
    IO::Write(serializer, record.name, record.value);
  }
}

// The reading side skips in-only arguments; a Common::Error leaves the caller's object as it was.
template <typename T, typename IO = ArgumentIO<T>>
void ReadRecord(Serialization::Deserializer& deserializer, ParameterRecord<T>& record) {
  const ParameterMode mode = record.mode;
  if ((mode & ~kModeObscure) == kModeIn || mode >= kModeUnsent) return;
  const auto signedMode = static_cast<int32_t>(mode);
  constexpr bool kTypeForm = std::is_same_v<IO, ArgumentIO<T>>;
  if constexpr (kTypeForm && std::is_same_v<T, std::u16string>) {
    ReadStringArgument(deserializer, record.target, record.name, signedMode);
  } else if constexpr (kTypeForm && std::is_same_v<T, uint32_t>) {
    ReadUInt32Argument(deserializer, record.target, record.name, signedMode);
  } else if constexpr (kTypeForm && std::is_same_v<T, Common::Guid>) {
    ReadGuidArgument(deserializer, record.target, record.name, signedMode);
  } else {
    if (mode & kModeObscure) {
      ReportNotEncryptable(kNotEncryptableReadLine);
      return;
    }
    try {
      IO::Read(deserializer, record.name, *record.target);
    } catch (const Common::Error&) {
      // A missing or unreadable out-argument is not an error: the caller keeps its value.
    }
  }
}

// The elements open inside the packet's root where the arguments are written: the request's own element.
inline constexpr size_t kArgumentLevel = 1;

// Follows an argument that its type does not bound through the packet writer's nesting, as WriteRecord
// would write it; raises what the packet writer would raise.
template <typename T>
void CheckRecordNesting(Serialization::PacketNestingProbe& probe, const ParameterRecord<T>& record) {
  if constexpr (Serialization::kNestsWithoutBound<T>) {
    const ParameterMode mode = record.mode;
    if ((mode & ~kModeObscure) == kModeOut || mode >= kModeUnsent || (mode & kModeObscure)) return;
    ArgumentIO<T>::Write(probe, record.name, record.value);
  }
}

// Out-arguments are the parameters passed by non-constant reference.
template <typename A>
inline constexpr bool kIsOutParameter =
    std::is_lvalue_reference_v<A> && !std::is_const_v<std::remove_reference_t<A>>;

template <typename T, typename IO = ArgumentIO<T>>
void WriteSlot(Serialization::Serializer& serializer, const void* record) {
  WriteRecord<T, IO>(serializer, *static_cast<const ParameterRecord<T>*>(record));
}

template <typename T, typename IO = ArgumentIO<T>>
void ReadSlot(Serialization::Deserializer& deserializer, void* record) {
  ReadRecord<T, IO>(deserializer, *static_cast<ParameterRecord<T>*>(record));
}

// Only out-arguments are read back, so only their types need a reader.
template <typename T, bool Out, typename IO = ArgumentIO<T>>
constexpr ParameterOperations::Reader ReaderOf() {
  if constexpr (Out) {
    return &ReadSlot<T, IO>;
  } else {
    return nullptr;
  }
}

// How a parameter of type T is written and, as an out-argument, read: one table per type and direction,
// shared by every signature that has such a parameter. A family whose parameter of a shared type travels
// in a form of its own names a table with that form's IO for the method (ParameterSpec::operations), so
// the request class of the signature stays one and other families keep the type's form.
template <typename T, bool Out, typename IO = ArgumentIO<T>>
inline constexpr ParameterOperations kParameterOperations{&WriteSlot<T, IO>, ReaderOf<T, Out, IO>()};

template <typename Signature>
class RequestImpl;

// The request class of one signature: it owns the copies of the arguments and lists them for RequestCore,
// which writes and reads them; so a new signature costs its records' construction, not a writer and a reader.
template <typename... Args>
class RequestImpl<void(Args...)> : public RequestCore {
 public:
  using Records = std::tuple<ParameterRecord<std::decay_t<Args>>...>;

  RequestImpl(const MethodDescriptor& descriptor, ParameterRecord<std::decay_t<Args>>... records)
      : RequestCore(descriptor), records_(std::move(records)...) {
    List(std::index_sequence_for<Args...>{});
  }
  ~RequestImpl() override = default;

  // An argument nested deeper than the packet readers accept fails the build, before any channel sees the
  // request. Only signatures with an argument that its type does not bound (a Por unit, or what holds one)
  // pay for the walk.
  void CheckNesting() const {
    if constexpr ((Serialization::kNestsWithoutBound<std::decay_t<Args>> || ...)) {
      Serialization::PacketNestingProbe probe(kArgumentLevel);
      std::apply([&](const auto&... record) { (CheckRecordNesting(probe, record), ...); }, records_);
    }
  }

  const Records& GetRecords() const { return records_; }

 private:
  template <size_t... I>
  void List(std::index_sequence<I...>) {
    if constexpr (sizeof...(I) > 0) {
      slots_ = {ParameterSlot{&std::get<I>(records_),
                              std::get<I>(records_).operations != nullptr
                                  ? std::get<I>(records_).operations
                                  : &kParameterOperations<std::decay_t<Args>, kIsOutParameter<Args>>}...};
    }
    SetParameters(slots_.data(), slots_.size());
  }

  Records records_;
  std::array<ParameterSlot, sizeof...(Args)> slots_{};
};

// The constants of one remote method, as generated per method.
struct MethodSpec {
  uint32_t componentId;
  uint32_t ordinal;
  const char* interfaceName;
  const char* methodName;
  uint64_t interfaceVersion;
  uint64_t methodVersion;
};

// The element name and mode of one parameter, as generated per parameter.
struct ParameterSpec {
  const char* name;
  ParameterMode mode;
  const ParameterOperations* operations = nullptr;  // null: the form of the parameter's type
};

template <typename A, typename Caller>
ParameterRecord<std::decay_t<A>> MakeRecord(const ParameterSpec& parameter, Caller& caller) {
  using T = std::decay_t<A>;
  T* target = nullptr;
  if constexpr (std::is_lvalue_reference_v<A>) target = const_cast<T*>(&caller);
  return ParameterRecord<T>{T(caller), target, std::string(parameter.name), parameter.mode, parameter.operations};
}

template <typename Signature>
struct RequestBuilder;

// The request builder every method uses: copies the arguments into a new request. A Common::Error while
// building is logged at level 1; the builder then yields no request and reports the error in `failure`.
template <typename... Args>
struct RequestBuilder<void(Args...)> {
  template <typename... Callers>
  static std::unique_ptr<Request> Build(Common::Error& failure, const MethodSpec& method,
                                        const ParameterSpec* params, Callers&... callers) {
    static_assert(sizeof...(Args) == sizeof...(Callers), "one caller's argument per parameter");
    try {
      return Make(method, params, std::index_sequence_for<Args...>{}, callers...);
    } catch (const Common::Error& error) {
      Common::LogError(Common::LogLevel::kRequestBuildFailed, error);
      failure = error;
      return nullptr;
    }
  }

 private:
  template <size_t... I, typename... Callers>
  static std::unique_ptr<Request> Make(const MethodSpec& method, const ParameterSpec* params,
                                       std::index_sequence<I...>, Callers&... callers) {
    MethodDescriptor descriptor(method.componentId, method.ordinal, method.interfaceName, method.methodName,
                                method.interfaceVersion, method.methodVersion);
    auto request = std::make_unique<RequestImpl<void(Args...)>>(descriptor, MakeRecord<Args>(params[I], callers)...);
    request->CheckNesting();
    return request;
  }
};

// The body of every proxy method: build the request; a build that fails returns its error without
// calling the channel; otherwise execute it on the channel and return the call's result. Reading the reply
// never changes the result: an out-argument that cannot be read keeps what it held.
template <typename Signature, typename... Callers>
Common::Error CallRemoteMethod(Channel* channel, const MethodSpec& method, const ParameterSpec* params,
                               Callers&... callers) {
  Common::Error failure;
  std::unique_ptr<Request> request = RequestBuilder<Signature>::Build(failure, method, params, callers...);
  if (!request) return failure;
  return ExecuteRequest(channel, request);
}

}  // namespace Detail
}  // namespace Binding
