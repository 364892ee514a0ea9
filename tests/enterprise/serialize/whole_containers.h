/*
 * Records which container call a writer makes and under what element name, while still producing a
 * packet that can be read back. The container overrides all end in one private helper, which logs
 * the call and then drives the iterator. Items come back into this same object, so scalars pass to
 * the inner packet writer and nested containers go through the helper again.
 */
#pragma once
// A serializer that takes whole containers, for the tests of what writers hand such a serializer.
#include <string>
#include <vector>

#include "enterprise/serialize/forms.h"
#include "enterprise/serialize/xml_serializer.h"

namespace serialize_test {

using namespace Serialization;

// Takes whole containers: records each hand-over and writes what the iterators give into a packet writer.
class WholeContainers : public ContainerAwareSerializer {
 public:
  // The cast to the interface comes before registration, so the pointer stored under this name is
  // the interface's own.
  WholeContainers() { RegisterCast(kContainerAwareSerializerCast, static_cast<ContainerAwareSerializer*>(this)); }
  Serializer& WriteContainer(const ElementDescriptor& e, ContainerIterator& items) override {
    return Whole("container", e, items);
  }
  Serializer& WriteListContainer(const ElementDescriptor& e, ContainerIterator& items) override {
    return Whole("list", e, items);
  }
  Serializer& WriteSetContainer(const ElementDescriptor& e, ContainerIterator& items) override {
    return Whole("set", e, items);
  }
  Serializer& WriteMap(const ElementDescriptor& e, ContainerIterator& items) override { return Whole("map", e, items); }
  Serializer& WriteMultiMap(const ElementDescriptor& e, ContainerIterator& keys) override {
    return Whole("multimap", e, keys);
  }
  Serializer& WriteKeyValues(const ElementDescriptor& e, ContainerIterator& values) override {
    return Whole("key", e, values);
  }

// Returns *this and not the inner writer's result, so a chained container write after a scalar is
// still recorded.
#define FORWARD(Op, Type) \
  Serializer& Op(const ElementDescriptor& e, Type v) override { inner.Op(e, v); return *this; }
  FORWARD(WriteBool, bool)
  FORWARD(WriteUInt8, uint8_t)
  FORWARD(WriteGuid, const Common::Guid&)
  FORWARD(WriteError, const Common::Error&)
  FORWARD(WriteString, const std::u16string&)
  FORWARD(WriteUInt32, uint32_t)
  FORWARD(WriteDouble, double)
  FORWARD(WriteUInt64, uint64_t)
  FORWARD(WriteInt32, int32_t)
  FORWARD(WriteInt64, int64_t)
  FORWARD(WriteUtf8String, const std::string&)
  FORWARD(WriteInt16, int16_t)
  FORWARD(WriteUInt16, uint16_t)
  FORWARD(WriteBlob, const std::vector<uint8_t>&)
  FORWARD(WriteSharedBlob, const SharedBuffer&)
#undef FORWARD
  void GetData(std::vector<uint8_t>& out) override { inner.GetData(out); }
  SharedBuffer GetSharedData() override { return inner.GetSharedData(); }
  ElementDescriptor GetCurrentElement() const override { return inner.GetCurrentElement(); }
  void BeginElement(const ElementDescriptor& e) override { inner.BeginElement(e); }
  void EndElement(const ElementDescriptor& e) override { inner.EndElement(e); }
  void SetVersion(uint64_t version) override { inner.SetVersion(version); }
  uint64_t GetVersion() const override { return inner.GetVersion(); }

  XMLPacketSerializer inner{2, 0};
  // One "kind:name" entry per hand-over, such as "list:items" for WriteListContainer with an
  // element named items.
  std::vector<std::string> calls;

 private:
  // Logs before iterating, so an outer container precedes those nested in it; an empty one still
  // leaves an entry.
  Serializer& Whole(const char* what, const ElementDescriptor& e, ContainerIterator& items) {
    calls.push_back(std::string(what) + ":" + e.name);
    // The packet element is named "whole" for every kind; e's name goes only into calls.
    ElementScope scope(inner, ElementDescriptor("whole"));
    // Passing *this rather than inner is what brings nested containers back to these overrides.
    for (; items.HasCurrent(); items.Advance()) items.WriteCurrent(*this);
    scope.Close();
    return *this;
  }
};

}  // namespace serialize_test
