#pragma once
// The read-back of every described method's reply (generated: xidl/samples/read_back.cpp, beside the sample
// calls): what each out-argument holds after a reply was read into it, written again as a reply holds it,
// so that replies changed on purpose can be judged for every method without knowing its types.
#include <cstdint>
#include <span>

#include "core/common/error.h"
#include "enterprise/common/ipc/component.h"
#include "enterprise/serialize/serializer.h"

namespace Xidl::Sample {

struct ReadBack {
  uint32_t component;
  uint32_t ordinal;
  // Reaches the interface through the cast by name and calls the method with its in-arguments filled as a
  // sample call made from kDepth fills them and its out-arguments at their defaults; then writes each
  // out-argument in `outArguments` as the sample reply writes it, under its element name, and returns the
  // call's result (NotReached() when the component does not offer the interface).
  Common::Error (*call)(ComponentManagement::Component& component, Serialization::Serializer& serializer);
  // The element names of the out-arguments a reply is read into, in the order of the parameters; null ends them.
  const char* const* outArguments;
};

// Every described method, in the order of component ids and ordinals, as SampleCalls() lists them.
std::span<const ReadBack> ReadBacks();

// A described polymorphic family as replies carry it: the envelope's element, its tag's element, and the
// text of a tag that names none of the family's kinds.
struct PolymorphicEnvelope {
  const char* element;
  const char* tag;
  const char* unknownTag;
};

std::span<const PolymorphicEnvelope> PolymorphicEnvelopes();

}  // namespace Xidl::Sample
