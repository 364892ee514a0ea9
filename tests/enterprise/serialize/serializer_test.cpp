#include "enterprise/serialize/serializer.h"

#include <gtest/gtest.h>

#include <cstring>


namespace {

// The vtable slot of a virtual member function: the Itanium ABI stores 1 + the byte offset in the table.
template <typename F>
size_t Slot(F f) {
    static_assert(sizeof(F) == 2 * sizeof(uintptr_t));
    uintptr_t raw[2];
    std::memcpy(raw, &f, sizeof raw);
    return (raw[0] - 1) / sizeof(void*);
}

// Slots 0 and 1 are the two destructors; a host calls through these positions.
TEST(SerializerInterfaces, VirtualOperationOrder) {
    using S = Serialization::Serializer;
    const size_t writer[] = {
        Slot(&S::Cast),          Slot(&S::WriteBool),       Slot(&S::WriteUInt8),       Slot(&S::WriteGuid),
        Slot(&S::WriteError),    Slot(&S::WriteString),     Slot(&S::WriteUInt32),      Slot(&S::WriteDouble),
        Slot(&S::WriteUInt64),   Slot(&S::WriteInt32),      Slot(&S::WriteInt64),       Slot(&S::WriteUtf8String),
        Slot(&S::WriteInt16),    Slot(&S::WriteUInt16),     Slot(&S::WriteBlob),        Slot(&S::WriteSharedBlob),
        Slot(&S::GetData),       Slot(&S::GetSharedData),   Slot(&S::GetCurrentElement), Slot(&S::BeginElement),
        Slot(&S::EndElement),    Slot(&S::SetVersion),      Slot(&S::GetVersion)};
    for (size_t i = 0; i < std::size(writer); ++i)
        EXPECT_EQ(writer[i], i + 2) << "writer operation " << i + 3;

    using D = Serialization::Deserializer;
    const size_t reader[] = {
        Slot(&D::Cast),        Slot(&D::ReadBool),    Slot(&D::ReadUInt8),      Slot(&D::ReadGuid),
        Slot(&D::ReadError),   Slot(&D::ReadString),  Slot(&D::ReadUInt32),     Slot(&D::ReadDouble),
        Slot(&D::ReadUInt64),  Slot(&D::ReadInt32),   Slot(&D::ReadInt64),      Slot(&D::ReadUtf8String),
        Slot(&D::ReadInt16),   Slot(&D::ReadUInt16),  Slot(&D::ReadBlob),       Slot(&D::ReadSharedBlob),
        Slot(&D::PeekElement), Slot(&D::BeginElement), Slot(&D::EndElement),    Slot(&D::GetVersion)};
    for (size_t i = 0; i < std::size(reader); ++i)
        EXPECT_EQ(reader[i], i + 2) << "reader operation " << i + 3;
}

TEST(SerializerInterfaces, DescriptorConstructionCopyAndEquality) {
    const TypeTraitsList traits = Serialization::MakeTypeTraits("Core::Progress");
    ASSERT_EQ(traits->size(), 1u);
    EXPECT_STREQ((*traits)[0].name, "Is");
    EXPECT_STREQ((*traits)[0].kind, "StringValue");
    EXPECT_STREQ((*traits)[0].value, "Core::Progress");

    ElementDescriptor d("Field", 7, traits, TypeTraitsList(), true);
    EXPECT_EQ(d.selector, 0u);
    EXPECT_EQ(d.selectedVersion, 0u);
    const ElementDescriptor copy = d;
    EXPECT_EQ(copy.typeTraits.get(), traits.get());
    EXPECT_TRUE(copy.inOrder);
    EXPECT_EQ(copy.version, 7u);

    EXPECT_TRUE(d == ElementDescriptor("Field", 1, Serialization::MakeTypeTraits("Core::Progress")));
    EXPECT_FALSE(d == ElementDescriptor("Field", 7));
    EXPECT_FALSE(d == ElementDescriptor("Other", 7, traits));
    EXPECT_FALSE(d == ElementDescriptor("Field", 7, Serialization::MakeTypeTraits("Core::Other")));
    EXPECT_TRUE(ElementDescriptor() == ElementDescriptor(""));
}

}  // namespace
