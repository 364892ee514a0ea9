#include "enterprise/common/ipc/request.h"

#include "core/common/assert.h"

namespace Binding {

Request::~Request() = default;
void* Request::Cast(const char* name) { return Common::DynamicCasterImpl::Cast(name); }

RequestSerializer::~RequestSerializer() = default;

namespace Detail {

namespace {
std::string ElementName(const char* prefix, const std::string& interface, const std::string& method) {
  return std::string(prefix) + "_" + interface + "_" + method;
}
}  // namespace

RequestBase::RequestBase(const MethodDescriptor& descriptor)
    : componentId_(descriptor.componentId),
      methodOrdinal_(descriptor.methodOrdinal),
      interfaceName_(descriptor.interfaceName),
      methodName_(descriptor.methodName),
      interfaceVersion_(descriptor.interfaceVersion),
      methodVersion_(descriptor.methodVersion),
      requestVersion_(descriptor.requestVersion) {
  RegisterCast("PN7Binding6Detail11RequestBaseE", this);
}

RequestBase::~RequestBase() = default;

void RequestBase::SetAttribute(const std::string& name, const std::u16string& value) { attributes_[name] = value; }

void RequestBase::Write(Serialization::Serializer& serializer) {
  ElementDescriptor element(ElementName("request", interfaceName_, methodName_).c_str());
  serializer.BeginElement(element);
  WriteArguments(serializer);
  serializer.EndElement(element);
}

void RequestBase::ReadReply(Serialization::Deserializer& deserializer) {
  ElementDescriptor element(ElementName("reply", interfaceName_, methodName_).c_str());
  deserializer.BeginElement(element);
  Common::Error result;
  deserializer.ReadError(ElementDescriptor("result", 0, {}, {}, true), result);
  if (result.GetCode() == Common::GetNoError().GetCode()) ReadOutArguments(deserializer);
  deserializer.EndElement(element);
}

RequestCore::~RequestCore() = default;

void RequestCore::WriteArguments(Serialization::Serializer& serializer) {
  for (size_t i = 0; i < count_; ++i) slots_[i].operations->write(serializer, slots_[i].record);
}

void RequestCore::ReadOutArguments(Serialization::Deserializer& deserializer) {
  for (size_t i = 0; i < count_; ++i) {
    if (slots_[i].operations->read) slots_[i].operations->read(deserializer, slots_[i].record);
  }
}

}  // namespace Detail
}  // namespace Binding
