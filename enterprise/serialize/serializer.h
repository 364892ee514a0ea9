#pragma once

// The writer and reader interfaces through which every type writer and reader works, the element
// descriptor that names what they open, and the guards that keep elements and versions balanced.
//
// A host compiles against the virtual-operation orders of Serializer and Deserializer: keep every slot
// where it is, and keep the destructors declared first.

#include <boost/shared_array.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/common/dynamic_caster.h"
#include "core/common/error.h"
#include "core/common/guid.h"

namespace Serialization {

// One trait: name, value kind and value, all constant NUL-terminated texts that outlive the list.
struct MetaInfoTrait {
    const char* name;
    const char* kind;
    const char* value;
};

// Error codes of the serialization facility.
constexpr uint32_t kErrorInconsistentMeta = 0x9C0002;  // element missing, out of order or mismatched
constexpr uint32_t kErrorNoMetaInfo = 0x9C0003;        // reader has no element open
constexpr uint32_t kErrorNoData = 0x9C0004;            // reader has no data or the text is not base64
constexpr uint32_t kErrorCreateFailed = 0x9C0005;      // a polymorphic object could not be created
constexpr uint32_t kErrorNoFactory = 0x9C0006;         // no factory for a polymorphic type
constexpr uint32_t kErrorInvalidEnumValue = 0x9C0008;  // enumeration value or name without a constant

// Cast names of the optional capabilities a writer or reader may answer.
inline constexpr const char kContainerAwareSerializerCast[] = "PN13Serialization24ContainerAwareSerializerE";
inline constexpr const char kPorAwareSerializerCast[] = "PN3Por13Serialization18PorAwareSerializerE";
inline constexpr const char kPorAwareDeserializerCast[] = "PN3Por13Serialization20PorAwareDeserializerE";
inline constexpr const char kFieldLookupCast[] = "PN13Serialization11FieldLookupE";

// A reference-counted byte array and the number of bytes of it that count.
struct SharedBuffer {
    boost::shared_array<uint8_t> data;
    size_t size = 0;
};

}  // namespace Serialization

// The shared trait list of a type or field; null means no traits.
using TypeTraitsList = std::shared_ptr<std::vector<Serialization::MetaInfoTrait>>;

namespace Serialization {

// The list every type carries: the single trait ("Is", "StringValue", qualifiedName). The name must be a
// literal or otherwise outlive the list.
TypeTraitsList MakeTypeTraits(const char* qualifiedName);

}  // namespace Serialization

// The element a writer opens or a reader enters.
struct ElementDescriptor {
    std::string name;
    uint64_t version = 0;         // 0: the element carries no version of its own
    TypeTraitsList typeTraits;    // traits of the value's type
    TypeTraitsList fieldTraits;   // traits of this particular field
    bool inOrder = false;         // readers: must be the next child, no search among the others
    uint32_t selector = 0;
    uint64_t selectedVersion = 0;

    ElementDescriptor() = default;
    explicit ElementDescriptor(const char* elementName, uint64_t elementVersion = 0,
                               const TypeTraitsList& types = TypeTraitsList(),
                               const TypeTraitsList& fields = TypeTraitsList(), bool mustBeInOrder = false)
        : name(elementName ? elementName : ""),
          version(elementVersion),
          typeTraits(types),
          fieldTraits(fields),
          inOrder(mustBeInOrder) {}
};

// Names equal, and each trait list equal (both absent, or equal entry by entry); version and flags are
// not compared.
bool operator==(const ElementDescriptor& a, const ElementDescriptor& b);

namespace Serialization {

class Serializer : public virtual Common::DynamicCasterImpl {
public:
    virtual ~Serializer();
    void* Cast(const char* name) override;

    virtual Serializer& WriteBool(const ElementDescriptor& element, bool value) = 0;
    virtual Serializer& WriteUInt8(const ElementDescriptor& element, uint8_t value) = 0;
    virtual Serializer& WriteGuid(const ElementDescriptor& element, const Common::Guid& value) = 0;
    virtual Serializer& WriteError(const ElementDescriptor& element, const Common::Error& value) = 0;
    virtual Serializer& WriteString(const ElementDescriptor& element, const std::u16string& value) = 0;
    virtual Serializer& WriteUInt32(const ElementDescriptor& element, uint32_t value) = 0;
    virtual Serializer& WriteDouble(const ElementDescriptor& element, double value) = 0;
    virtual Serializer& WriteUInt64(const ElementDescriptor& element, uint64_t value) = 0;
    virtual Serializer& WriteInt32(const ElementDescriptor& element, int32_t value) = 0;
    virtual Serializer& WriteInt64(const ElementDescriptor& element, int64_t value) = 0;
    // Enumeration writers write the constant's name with this one.
    virtual Serializer& WriteUtf8String(const ElementDescriptor& element, const std::string& value) = 0;
    virtual Serializer& WriteInt16(const ElementDescriptor& element, int16_t value) = 0;
    virtual Serializer& WriteUInt16(const ElementDescriptor& element, uint16_t value) = 0;
    virtual Serializer& WriteBlob(const ElementDescriptor& element, const std::vector<uint8_t>& value) = 0;
    virtual Serializer& WriteSharedBlob(const ElementDescriptor& element, const SharedBuffer& value) = 0;
    virtual void GetData(std::vector<uint8_t>& out) = 0;
    virtual SharedBuffer GetSharedData() = 0;
    virtual ElementDescriptor GetCurrentElement() const = 0;
    virtual void BeginElement(const ElementDescriptor& element) = 0;
    // Receives the same descriptor as the matching BeginElement.
    virtual void EndElement(const ElementDescriptor& element) = 0;
    virtual void SetVersion(uint64_t version) = 0;
    virtual uint64_t GetVersion() const = 0;
};

class Deserializer : public virtual Common::DynamicCasterImpl {
public:
    virtual ~Deserializer();
    void* Cast(const char* name) override;

    virtual Deserializer& ReadBool(const ElementDescriptor& element, bool& value) = 0;
    virtual Deserializer& ReadUInt8(const ElementDescriptor& element, uint8_t& value) = 0;
    virtual Deserializer& ReadGuid(const ElementDescriptor& element, Common::Guid& value) = 0;
    virtual Deserializer& ReadError(const ElementDescriptor& element, Common::Error& value) = 0;
    virtual Deserializer& ReadString(const ElementDescriptor& element, std::u16string& value) = 0;
    virtual Deserializer& ReadUInt32(const ElementDescriptor& element, uint32_t& value) = 0;
    virtual Deserializer& ReadDouble(const ElementDescriptor& element, double& value) = 0;
    virtual Deserializer& ReadUInt64(const ElementDescriptor& element, uint64_t& value) = 0;
    virtual Deserializer& ReadInt32(const ElementDescriptor& element, int32_t& value) = 0;
    virtual Deserializer& ReadInt64(const ElementDescriptor& element, int64_t& value) = 0;
    virtual Deserializer& ReadUtf8String(const ElementDescriptor& element, std::string& value) = 0;
    virtual Deserializer& ReadInt16(const ElementDescriptor& element, int16_t& value) = 0;
    virtual Deserializer& ReadUInt16(const ElementDescriptor& element, uint16_t& value) = 0;
    virtual Deserializer& ReadBlob(const ElementDescriptor& element, std::vector<uint8_t>& value) = 0;
    virtual Deserializer& ReadSharedBlob(const ElementDescriptor& element, SharedBuffer& value) = 0;
    // Names the next child element; empty name when there is none. Moves nothing.
    virtual ElementDescriptor PeekElement() const = 0;
    virtual void BeginElement(const ElementDescriptor& element) = 0;
    virtual void EndElement(const ElementDescriptor& element) = 0;
    virtual uint64_t GetVersion() const = 0;
};

// What a reader answers under kFieldLookupCast (by overriding Cast; a reader without it answers null): the
// field readers ask it first, so that a field missing from a reply costs a lookup and not an exception.
class FieldLookup {
public:
    // True when reading `element` would fail to find it among the current element's children: the moves of
    // that failing lookup are made and nothing is raised. False when the read itself must decide.
    virtual bool SkipIfAbsent(const ElementDescriptor& element) = 0;

protected:
    ~FieldLookup() = default;
};

}  // namespace Serialization

namespace Serialization {
namespace Detail {

// What the element scopes of writers and readers share: the stream, while the element is open, and a copy
// of the descriptor. These two are the scope's whole layout: a closed element is one whose stream the scope
// has let go.
template <class Stream>
class ElementScopeOver {
public:
    ElementScopeOver(Stream& stream, const ElementDescriptor& element);
    ~ElementScopeOver();
    ElementScopeOver(const ElementScopeOver&) = delete;
    ElementScopeOver& operator=(const ElementScopeOver&) = delete;

    // Closes the element. A Common::Error from closing is logged at level 4 and dropped, so that the writing
    // (reading) of the enclosing elements goes on; any other exception leaves. Either way the element counts
    // as closed, and a second call does nothing.
    void Close();

protected:
    // Counts the element closed: the stream to close it on, or null when it was already.
    Stream* TakeStream() { return std::exchange(stream_, nullptr); }

    Stream* stream_;  // null once the element is closed
    ElementDescriptor element_;
};

extern template class ElementScopeOver<Serializer>;
extern template class ElementScopeOver<Deserializer>;

}  // namespace Detail
}  // namespace Serialization

// Opens an element on a writer. The writer closes it with Close() once the content is written, on every
// way out that is not an exception; the destructor closes only an element still open, that is one an
// exception left, and lets nothing leave (the exception under way is the failure the caller sees). So a
// failed allocation while closing reaches the caller of the writer, as any other failure of the writing
// does. A scope that ends with its element open while no exception is under way belongs to a writer that
// forgot Close(): that is reported through the assertion report (Common::SafeAssert, naming the element),
// and the element is then closed as for an exception. A failing open leaves the constructor and nothing is
// closed.
class ElementScope : public Serialization::Detail::ElementScopeOver<Serialization::Serializer> {
public:
    using ElementScopeOver::ElementScopeOver;

    // Close(), but a Common::Error leaves too: for the outermost element, whose close hands over the
    // writer's result, so that a failed close is never taken for a result.
    void CloseOrThrow();
};

// The same over a reader: Close() on every way out but an exception; a forgotten one is reported.
class ReadElementScope : public Serialization::Detail::ElementScopeOver<Serialization::Deserializer> {
public:
    using ElementScopeOver::ElementScopeOver;
};

// Switches a writer to a module version for nested writes and restores the previous one at the end.
// Version 0 or the writer's current version changes nothing.
class VersionScope {
public:
    VersionScope(Serialization::Serializer& serializer, uint64_t version);
    ~VersionScope();
    VersionScope(const VersionScope&) = delete;
    VersionScope& operator=(const VersionScope&) = delete;

    bool Switched() const { return switched_; }
    // The version an element written inside this scope carries: the scope's version when it switched.
    uint64_t ElementVersion() const { return switched_ ? requested_ : 0; }

private:
    Serialization::Serializer* serializer_;
    uint64_t requested_;
    uint64_t saved_;
    bool switched_;
};
