#pragma once
// Helpers shared by the packet writer and reader tests.
#include <string>
#include <vector>

#include "enterprise/serialize/xml_serializer.h"

namespace packet_test {

inline const std::string kHeader = "\xEF\xBB\xBF<XML_SERIALIZER>";
inline const std::string kTrailer = "</XML_SERIALIZER>";

// A whole packet around the given elements.
inline std::string Packet(const std::string& body) { return kHeader + body + kTrailer; }

inline std::string Take(Serialization::Serializer& writer) {
    std::vector<uint8_t> data;
    writer.GetData(data);
    return std::string(data.begin(), data.end());
}

inline std::unique_ptr<Serialization::XMLPacketDeserializer> Reader(const std::string& packet,
                                                                    uint64_t initialVersion = 0) {
    return std::make_unique<Serialization::XMLPacketDeserializer>(
        reinterpret_cast<const uint8_t*>(packet.data()), packet.size(), initialVersion);
}

}  // namespace packet_test
