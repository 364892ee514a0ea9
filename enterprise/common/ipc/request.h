#pragma once
// The request of one remote call as the host's channel sees it: identity, attributes, and the operations
// that write it into a packet and read the reply back. The channel calls these; the library never does.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "core/common/dynamic_caster.h"
#include "core/common/noncopyable.h"
#include "enterprise/serialize/serializer.h"

// The identity of a method, copied into each of its requests.
struct MethodDescriptor {
  uint32_t componentId;
  uint32_t methodOrdinal;  // from 1, in the order of the interface's remote methods
  std::string interfaceName;
  std::string methodName;
  uint64_t interfaceVersion;
  uint64_t methodVersion;  // the interface version in which the method first appeared
  int64_t requestVersion = -1;

  MethodDescriptor(uint32_t component, uint32_t ordinal, std::string interface, std::string method,
                   uint64_t version, uint64_t since)
      : componentId(component),
        methodOrdinal(ordinal),
        interfaceName(std::move(interface)),
        methodName(std::move(method)),
        interfaceVersion(version),
        methodVersion(since) {}
};

// Direction of one argument: 0 by its type, 1 in only, 2 out only, 3 both; +4 obscures a string in the
// packet. kModeUnsent and above are neither written nor read.
using ParameterMode = uint32_t;
inline constexpr ParameterMode kModeByType = 0;
inline constexpr ParameterMode kModeIn = 1;
inline constexpr ParameterMode kModeOut = 2;
inline constexpr ParameterMode kModeInOut = 3;
inline constexpr ParameterMode kModeObscure = 4;
inline constexpr ParameterMode kModeUnsent = 8;

namespace Binding {

// Host-visible virtual order; the channel calls through it.
class Request : public virtual Common::DynamicCasterImpl {
 public:
  ~Request() override;
  void* Cast(const char* name) override;
  virtual void SetAttribute(const std::string& name, const std::u16string& value) = 0;
  virtual int64_t GetVersion() const = 0;
  virtual uint32_t GetComponentId() const = 0;
  virtual uint32_t GetMethodOrdinal() const = 0;
  virtual std::unique_ptr<Serialization::Deserializer> MakePacketReader(uint32_t readerArgument) = 0;
  virtual std::map<std::string, std::u16string> GetAttributes() const = 0;
  virtual uint64_t GetInterfaceVersion() const = 0;
  virtual void Write(Serialization::Serializer& serializer) = 0;
  virtual void ReadReply(Serialization::Deserializer& deserializer) = 0;
};

class RequestSerializer : private Common::NonCopyable {
 public:
  virtual ~RequestSerializer();
  virtual void WriteArguments(Serialization::Serializer& serializer) = 0;
  virtual void ReadOutArguments(Serialization::Deserializer& deserializer) = 0;
};

namespace Detail {

// What every request class shares: the descriptor's fields and the channel's attribute map.
class RequestBase : public Request, public RequestSerializer {
 public:
  explicit RequestBase(const MethodDescriptor& descriptor);
  ~RequestBase() override;

  void SetAttribute(const std::string& name, const std::u16string& value) override;
  int64_t GetVersion() const override { return requestVersion_; }
  uint32_t GetComponentId() const override { return componentId_; }
  uint32_t GetMethodOrdinal() const override { return methodOrdinal_; }
  std::unique_ptr<Serialization::Deserializer> MakePacketReader(uint32_t readerArgument) override;
  std::map<std::string, std::u16string> GetAttributes() const override { return attributes_; }
  uint64_t GetInterfaceVersion() const override { return interfaceVersion_; }
  // The element "request_<interface>_<method>" holding the arguments that are sent.
  void Write(Serialization::Serializer& serializer) override;
  // The element "reply_<interface>_<method>": "result", then the out-arguments when it carries no error.
  void ReadReply(Serialization::Deserializer& deserializer) override;

  const std::string& GetInterfaceName() const { return interfaceName_; }
  const std::string& GetMethodName() const { return methodName_; }
  uint64_t GetMethodVersion() const { return methodVersion_; }

 private:
  uint32_t componentId_;
  uint32_t methodOrdinal_;
  std::string interfaceName_;
  std::string methodName_;
  uint64_t interfaceVersion_;
  uint64_t methodVersion_;
  int64_t requestVersion_;
  std::map<std::string, std::u16string> attributes_;
};

// How one parameter's record (a ParameterRecord<T> of request_impl.h) is written into a request packet and
// read back from the reply; `read` is null for a parameter that is not an out-argument.
struct ParameterOperations {
  using Writer = void (*)(Serialization::Serializer& serializer, const void* record);
  using Reader = void (*)(Serialization::Deserializer& deserializer, void* record);
  Writer write;
  Reader read;
};

// One parameter of a request: its record and its type's operations.
struct ParameterSlot {
  void* record;
  const ParameterOperations* operations;
};

// Writes every parameter and reads the out-arguments, in parameter order, through the slots the request
// class lists (RequestImpl<void(Args...)> owns the records and the slots).
class RequestCore : public RequestBase {
 public:
  explicit RequestCore(const MethodDescriptor& descriptor) : RequestBase(descriptor) {}
  ~RequestCore() override;

  void WriteArguments(Serialization::Serializer& serializer) override;
  void ReadOutArguments(Serialization::Deserializer& deserializer) override;

 protected:
  void SetParameters(const ParameterSlot* slots, size_t count) {
    slots_ = slots;
    count_ = count;
  }

 private:
  const ParameterSlot* slots_ = nullptr;
  size_t count_ = 0;
};

}  // namespace Detail
}  // namespace Binding
