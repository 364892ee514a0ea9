#include "enterprise/serialize/packet_nesting.h"

#include "enterprise/serialize/xml_serializer.h"

namespace Serialization {

PacketNestingProbe::PacketNestingProbe(size_t open) : open_(open) {
  RegisterCast(kPacketNestingProbeCast, this);
}

PacketNestingProbe::~PacketNestingProbe() = default;

// A value element is opened and closed at once: its own level and its trait block count.
Serializer& PacketNestingProbe::Value(const ElementDescriptor& element) {
  if (!element.name.empty()) CheckPacketNesting(open_, element, "BeginElement");
  return *this;
}

Serializer& PacketNestingProbe::WriteBool(const ElementDescriptor& e, bool) { return Value(e); }
Serializer& PacketNestingProbe::WriteUInt8(const ElementDescriptor& e, uint8_t) { return Value(e); }
Serializer& PacketNestingProbe::WriteGuid(const ElementDescriptor& e, const Common::Guid&) {
  return Value(e);
}
Serializer& PacketNestingProbe::WriteError(const ElementDescriptor& e, const Common::Error&) {
  return Value(e);
}
Serializer& PacketNestingProbe::WriteString(const ElementDescriptor& e, const std::u16string&) {
  return Value(e);
}
Serializer& PacketNestingProbe::WriteUInt32(const ElementDescriptor& e, uint32_t) { return Value(e); }
Serializer& PacketNestingProbe::WriteDouble(const ElementDescriptor& e, double) { return Value(e); }
Serializer& PacketNestingProbe::WriteUInt64(const ElementDescriptor& e, uint64_t) { return Value(e); }
Serializer& PacketNestingProbe::WriteInt32(const ElementDescriptor& e, int32_t) { return Value(e); }
Serializer& PacketNestingProbe::WriteInt64(const ElementDescriptor& e, int64_t) { return Value(e); }
Serializer& PacketNestingProbe::WriteUtf8String(const ElementDescriptor& e, const std::string&) {
  return Value(e);
}
Serializer& PacketNestingProbe::WriteInt16(const ElementDescriptor& e, int16_t) { return Value(e); }
Serializer& PacketNestingProbe::WriteUInt16(const ElementDescriptor& e, uint16_t) { return Value(e); }
Serializer& PacketNestingProbe::WriteBlob(const ElementDescriptor& e, const std::vector<uint8_t>&) {
  return Value(e);
}
Serializer& PacketNestingProbe::WriteSharedBlob(const ElementDescriptor& e,
                                                               const SharedBuffer&) {
  return Value(e);
}

void PacketNestingProbe::GetData(std::vector<uint8_t>& out) { out.clear(); }
SharedBuffer PacketNestingProbe::GetSharedData() { return {}; }
ElementDescriptor PacketNestingProbe::GetCurrentElement() const { return ElementDescriptor(); }

void PacketNestingProbe::BeginElement(const ElementDescriptor& element) {
  if (element.name.empty()) return;
  CheckPacketNesting(open_, element, "BeginElement");
  ++open_;
}

void PacketNestingProbe::EndElement(const ElementDescriptor& element) {
  if (element.name.empty() || open_ == 0) return;
  --open_;
  // The packet writer checks the trait block again at the end, for an end that brings trait lists.
  if (element.typeTraits || element.fieldTraits) CheckPacketNesting(open_, element, "EndElement");
}

void PacketNestingProbe::SetVersion(uint64_t version) { version_ = version; }
uint64_t PacketNestingProbe::GetVersion() const { return version_; }

}  // namespace Serialization
