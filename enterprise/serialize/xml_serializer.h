#pragma once

// The XML packet writer and reader of the remote-call protocol: a UTF-8 document with a byte-order mark
// and the root element "XML_SERIALIZER", in which every value written is one child element.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/xml/stream_ahead.h"
#include "enterprise/serialize/serializer.h"
#include "enterprise/serialize/writer_operations.h"

struct xml_tag;

namespace Serialization {

// A packet nests no deeper than the XML readers accept (kMaxXmlDepth levels, the root "XML_SERIALIZER"
// counting one), so that every packet the writer hands over can be read back. An element takes its own level
// and, when it has trait lists, those of its trait block: "traits", and "trait" when a list has an entry.
uint32_t PacketElementLevels(const ElementDescriptor& element);
// Raises the writer's 0x9C0002 (its `function` "BeginElement" or "EndElement") when the element, opened while
// `open` elements are open inside the root, would reach deeper; for checks made ahead of writing.
void CheckPacketNesting(size_t open, const ElementDescriptor& element, const char* function);

class XMLPacketSerializer : public Serializer {
public:
    // `format` is kept and not consulted. A non-zero `selector` leaves out elements meant for another one.
    // An element that would nest deeper than the readers accept raises 0x9C0002 before anything of it is
    // written; from then on the packet is incomplete, so GetData and GetSharedData raise that error instead of
    // handing it over (leaving the caller's buffer untouched) and the writer starts a new packet.
    XMLPacketSerializer(uint32_t format, uint32_t selector);
    ~XMLPacketSerializer() override;

    SERIALIZATION_WRITER_OPERATIONS;

    uint32_t Format() const { return format_; }

private:
    bool LeftOut(const ElementDescriptor& element) const;
    template <typename Append>
    Serializer& WriteValue(const ElementDescriptor& element, Append&& append);
    void Finish();
    // Refuses an element nested too deeply; the packet written so far is then never handed over.
    void CheckNesting(size_t open, const ElementDescriptor& element, const char* function);
    void TakeRefusal();

    std::string packet_;
    std::deque<std::string> openElements_;  // innermost last; the root is not on it
    uint32_t format_;
    uint32_t selector_;
    uint64_t version_ = 0;
    // Elements opened while a left-out element is open, itself included; nothing is written meanwhile.
    uint32_t skipDepth_ = 0;
    // Set by a nesting refusal: the next GetData or GetSharedData discards the packet and raises it again.
    Common::Error refusal_;
    bool refused_ = false;
};

// Owning pointer; destroyed through the interface.
std::unique_ptr<Serializer> CreateXMLPacketSerializer(uint32_t format, uint32_t selector);

// Reads one packet (text or binary XML), parsed whole at construction; the bytes may be freed afterwards.
// Reads ask for named children of the current element: in the written order each costs one cursor step,
// otherwise a search among the siblings.
class XMLPacketDeserializer : public Deserializer, public FieldLookup {
public:
    XMLPacketDeserializer(const uint8_t* data, uint64_t size, uint64_t initialVersion);
    ~XMLPacketDeserializer() override;

    // Answers kFieldLookupCast with its FieldLookup, everything else as every reader does.
    void* Cast(const char* name) override;
    bool SkipIfAbsent(const ElementDescriptor& element) override;

    Deserializer& ReadBool(const ElementDescriptor& element, bool& value) override;
    Deserializer& ReadUInt8(const ElementDescriptor& element, uint8_t& value) override;
    Deserializer& ReadGuid(const ElementDescriptor& element, Common::Guid& value) override;
    Deserializer& ReadError(const ElementDescriptor& element, Common::Error& value) override;
    Deserializer& ReadString(const ElementDescriptor& element, std::u16string& value) override;
    Deserializer& ReadUInt32(const ElementDescriptor& element, uint32_t& value) override;
    Deserializer& ReadDouble(const ElementDescriptor& element, double& value) override;
    Deserializer& ReadUInt64(const ElementDescriptor& element, uint64_t& value) override;
    Deserializer& ReadInt32(const ElementDescriptor& element, int32_t& value) override;
    Deserializer& ReadInt64(const ElementDescriptor& element, int64_t& value) override;
    Deserializer& ReadUtf8String(const ElementDescriptor& element, std::string& value) override;
    Deserializer& ReadInt16(const ElementDescriptor& element, int16_t& value) override;
    Deserializer& ReadUInt16(const ElementDescriptor& element, uint16_t& value) override;
    Deserializer& ReadBlob(const ElementDescriptor& element, std::vector<uint8_t>& value) override;
    Deserializer& ReadSharedBlob(const ElementDescriptor& element, SharedBuffer& value) override;
    ElementDescriptor PeekElement() const override;
    void BeginElement(const ElementDescriptor& element) override;
    void EndElement(const ElementDescriptor& element) override;
    uint64_t GetVersion() const override;

private:
    // Where the walk stands in one element: its children, the next one to take and their count, and the
    // version the reads inside it see (its own, or the one around it).
    struct Level {
        xml_tag* const* children;
        size_t next;
        size_t end;
        uint64_t version;
    };

    xml_tag* Child(const ElementDescriptor& element);
    // `atEnd`: the cursor had passed every child; otherwise the one at the cursor was taken and did not match.
    [[gnu::noinline]] xml_tag* SearchChild(const ElementDescriptor& element, bool atEnd);
    // SkipIfAbsent once the child at the cursor is not the one asked for.
    [[gnu::noinline]] bool SkipUnlessFound(const ElementDescriptor& element);
    // BeginElement's work without the virtual call; Leave undoes an Enter of a descriptor without trait
    // lists, which EndElement would accept as it stands.
    void Enter(const ElementDescriptor& element);
    void Leave();
    [[gnu::noinline]] void Deepen();  // room in outer_ for twice as many levels
    template <typename Convert>
    Deserializer& ReadValue(const ElementDescriptor& element, uint32_t line, Convert&& convert);
    // The reads of the current element's text (an empty name) and of descriptors with trait lists.
    template <typename Convert>
    [[gnu::noinline]] Deserializer& ReadValueAside(const ElementDescriptor& element, Convert& convert);
    std::vector<uint8_t> DecodeBlob(std::u16string_view text, uint32_t line) const;

    // Where SkipIfAbsent last found a field away from the cursor, so the read that follows need not search
    // again: valid while `parent` is the current element and the child there bears the name asked for.
    struct Found {
        const xml_tag* parent;
        size_t index;
    };

    std::unique_ptr<xml_tag> document_;
    Found found_{nullptr, 0};
    xml_tag* root_ = nullptr;
    xml_tag* current_ = nullptr;
    // The level of current_, kept apart from those around it, which most reads never look at. Once the
    // root has been left (or when the document could not be read) it has no children.
    Level level_{nullptr, 0, 0, 0};
    bool versioned_ = false;  // the document was read: GetVersion has a version to give
    // The levels of the elements around current_, the root's first: the first depth_ of outer_.
    std::vector<Level> outer_;
    size_t depth_ = 0;
    // The tree is read in document order, the order the parse laid it out in: its lines are asked for 2 KB
    // ahead of each element entered.
    xml_detail::stream_ahead<2048> readAhead_;
};

std::unique_ptr<Deserializer> CreateXMLPacketDeserializer(const uint8_t* data, uint64_t size,
                                                          uint64_t initialVersion);

// The text forms of the packets, appended to `out` (exposed for the tests and the benchmarks).
void AppendUtf16Text(std::string& out, const char16_t* text, size_t length);
void AppendByteText(std::string& out, const char* text, size_t length);

}  // namespace Serialization
