#pragma once
// The declarations a writer makes when it implements every operation of Serialization::Serializer itself:
// one list, so that a slot added to the interface reaches every such writer at once.
#include "enterprise/serialize/serializer.h"

#define SERIALIZATION_WRITER_OPERATIONS                                                                       \
    ::Serialization::Serializer& WriteBool(const ElementDescriptor& element, bool value) override;            \
    ::Serialization::Serializer& WriteUInt8(const ElementDescriptor& element, uint8_t value) override;        \
    ::Serialization::Serializer& WriteGuid(const ElementDescriptor& element, const Common::Guid& value)       \
        override;                                                                                             \
    ::Serialization::Serializer& WriteError(const ElementDescriptor& element, const Common::Error& value)     \
        override;                                                                                             \
    ::Serialization::Serializer& WriteString(const ElementDescriptor& element, const std::u16string& value)   \
        override;                                                                                             \
    ::Serialization::Serializer& WriteUInt32(const ElementDescriptor& element, uint32_t value) override;      \
    ::Serialization::Serializer& WriteDouble(const ElementDescriptor& element, double value) override;        \
    ::Serialization::Serializer& WriteUInt64(const ElementDescriptor& element, uint64_t value) override;      \
    ::Serialization::Serializer& WriteInt32(const ElementDescriptor& element, int32_t value) override;        \
    ::Serialization::Serializer& WriteInt64(const ElementDescriptor& element, int64_t value) override;        \
    ::Serialization::Serializer& WriteUtf8String(const ElementDescriptor& element, const std::string& value)  \
        override;                                                                                             \
    ::Serialization::Serializer& WriteInt16(const ElementDescriptor& element, int16_t value) override;        \
    ::Serialization::Serializer& WriteUInt16(const ElementDescriptor& element, uint16_t value) override;      \
    ::Serialization::Serializer& WriteBlob(const ElementDescriptor& element, const std::vector<uint8_t>& value) \
        override;                                                                                             \
    ::Serialization::Serializer& WriteSharedBlob(const ElementDescriptor& element,                            \
                                                 const ::Serialization::SharedBuffer& value) override;        \
    void GetData(std::vector<uint8_t>& out) override;                                                         \
    ::Serialization::SharedBuffer GetSharedData() override;                                                   \
    ElementDescriptor GetCurrentElement() const override;                                                     \
    void BeginElement(const ElementDescriptor& element) override;                                             \
    void EndElement(const ElementDescriptor& element) override;                                               \
    void SetVersion(uint64_t version) override;                                                               \
    uint64_t GetVersion() const override
