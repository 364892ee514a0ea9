#pragma once
// A writer that writes nothing and only follows how deep the XML packet writer would nest what it is given.
// Requests pass arguments that can nest without a bound set by their types through it while they are built,
// so that an argument the packet writer would refuse fails the build and never reaches a channel. Por units
// see it through its cast name kPacketNestingProbeCast and check their blob's nesting instead of writing it.
#include <cstddef>
#include <cstdint>

#include "enterprise/serialize/serializer.h"

namespace Serialization {

inline constexpr const char kPacketNestingProbeCast[] = "PN13Serialization18PacketNestingProbeE";

class PacketNestingProbe final : public Serializer {
 public:
  // `open`: the elements already open inside the packet's root where the values begin.
  explicit PacketNestingProbe(size_t open);
  ~PacketNestingProbe() override;

  // Each raises what the packet writer raises for the same call's nesting.
  Serializer& WriteBool(const ElementDescriptor& element, bool value) override;
  Serializer& WriteUInt8(const ElementDescriptor& element, uint8_t value) override;
  Serializer& WriteGuid(const ElementDescriptor& element, const Common::Guid& value) override;
  Serializer& WriteError(const ElementDescriptor& element, const Common::Error& value) override;
  Serializer& WriteString(const ElementDescriptor& element, const std::u16string& value) override;
  Serializer& WriteUInt32(const ElementDescriptor& element, uint32_t value) override;
  Serializer& WriteDouble(const ElementDescriptor& element, double value) override;
  Serializer& WriteUInt64(const ElementDescriptor& element, uint64_t value) override;
  Serializer& WriteInt32(const ElementDescriptor& element, int32_t value) override;
  Serializer& WriteInt64(const ElementDescriptor& element, int64_t value) override;
  Serializer& WriteUtf8String(const ElementDescriptor& element, const std::string& value) override;
  Serializer& WriteInt16(const ElementDescriptor& element, int16_t value) override;
  Serializer& WriteUInt16(const ElementDescriptor& element, uint16_t value) override;
  Serializer& WriteBlob(const ElementDescriptor& element, const std::vector<uint8_t>& value) override;
  Serializer& WriteSharedBlob(const ElementDescriptor& element,
                                             const SharedBuffer& value) override;
  void GetData(std::vector<uint8_t>& out) override;
  SharedBuffer GetSharedData() override;
  ElementDescriptor GetCurrentElement() const override;
  void BeginElement(const ElementDescriptor& element) override;
  void EndElement(const ElementDescriptor& element) override;
  void SetVersion(uint64_t version) override;
  uint64_t GetVersion() const override;

 private:
  Serializer& Value(const ElementDescriptor& element);

  size_t open_;
  uint64_t version_ = 0;
};

}  // namespace Serialization
