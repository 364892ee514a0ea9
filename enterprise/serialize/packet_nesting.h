#pragma once
// A writer that writes nothing and only follows how deep the XML packet writer would nest what it is given.
// Requests pass arguments that can nest without a bound set by their types through it while they are built,
// so that an argument the packet writer would refuse fails the build and never reaches a channel. Por units
// see it through its cast name kPacketNestingProbeCast and check their blob's nesting instead of writing it.
#include <cstddef>
#include <cstdint>

#include "enterprise/serialize/serializer.h"
#include "enterprise/serialize/writer_operations.h"

namespace Serialization {

inline constexpr const char kPacketNestingProbeCast[] = "PN13Serialization18PacketNestingProbeE";

class PacketNestingProbe final : public Serializer {
 public:
  // `open`: the elements already open inside the packet's root where the values begin.
  explicit PacketNestingProbe(size_t open);
  ~PacketNestingProbe() override;

  // Each raises what the packet writer raises for the same call's nesting.
  SERIALIZATION_WRITER_OPERATIONS;

 private:
  Serializer& Value(const ElementDescriptor& element);

  size_t open_;
  uint64_t version_ = 0;
};

}  // namespace Serialization
