// Feeds arbitrary bytes to the packet reader and walks whatever tree it accepts, reading every element
// as each value kind.
#include "enterprise/serialize/xml_serializer.h"

namespace {

void Walk(Serialization::Deserializer& reader, int depth) {
    for (int children = 0; children < 64; ++children) {
        const ElementDescriptor next = reader.PeekElement();
        if (next.name.empty())
            return;
        try {
            std::u16string text;
            std::string bytes;
            std::vector<uint8_t> blob;
            Serialization::SharedBuffer shared;
            Common::Error error;
            Common::Guid guid;
            double d = 0;
            int64_t i = 0;
            uint64_t u = 0;
            uint32_t u32 = 0;
            uint8_t u8 = 0;
            bool b = false;
            switch ((depth + children) % 8) {
            case 0: reader.ReadString(next, text); break;
            case 1: reader.ReadUtf8String(next, bytes); break;
            case 2: reader.ReadBlob(next, blob); break;
            case 3: reader.ReadError(next, error); break;
            case 4: reader.ReadGuid(next, guid); break;
            case 5: reader.ReadDouble(next, d).ReadInt64(next, i); break;
            case 6: reader.ReadSharedBlob(next, shared).ReadUInt64(next, u).ReadBool(next, b); break;
            default: break;
            }
            // Enter the element too, then a sibling by name, an in-order miss and a missing name.
            ReadElementScope scope(reader, next);
            reader.GetVersion();
            if (depth < 32)
                Walk(reader, depth + 1);
            ElementDescriptor inOrder(next.name.c_str(), 0, {}, {}, true);
            try {
                reader.ReadUInt32(inOrder, u32);
            } catch (const Common::Error&) {
            }
            // The field lookup, on a name that is there and one that is not.
            if (auto* lookup = static_cast<Serialization::FieldLookup*>(reader.Cast(Serialization::kFieldLookupCast)))
                lookup->SkipIfAbsent(ElementDescriptor(children % 2 == 0 ? next.name.c_str() : "no-such-element"));
            // A missing field is dropped inside the element, as the field readers drop it, and the element is
            // closed as every reader closes its scopes.
            try {
                reader.ReadUInt8(ElementDescriptor("no-such-element"), u8);
            } catch (const Common::Error&) {
            }
            scope.Close();
        } catch (const Common::Error&) {
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Serialization::XMLPacketDeserializer reader(data, size, 1);
    Walk(reader, 0);
    try {
        reader.EndElement(ElementDescriptor("XML_SERIALIZER"));
    } catch (const Common::Error&) {
    }
    return 0;
}
