#include "enterprise/serialize/progress_io.h"

namespace Core {

namespace {

// Built at load, but on first use when another unit's load-time tables ask for it earlier.
[[maybe_unused]] const bool builtAtLoad = (GetProgressTraits(), true);

}  // namespace

void WriteProgress(Serialization::Serializer& serializer, const Progress& progress) {
    const std::vector<uint8_t> data(progress.GetApplicationData(),
                                    progress.GetApplicationData() + progress.GetApplicationDataSize());
    serializer.WriteUInt32(ElementDescriptor("Total"), progress.GetTotal())
        .WriteUInt32(ElementDescriptor("Current"), progress.GetCurrent())
        .WriteString(ElementDescriptor("Message"), progress.GetMessage())
        .WriteBlob(ElementDescriptor("ApplicationData"), data)
        .WriteInt64(ElementDescriptor("Timestamp"), progress.GetTimestamp());
}

void ReadProgress(Serialization::Deserializer& deserializer, Progress& progress) {
    uint32_t total = 0;
    uint32_t current = 0;
    std::u16string message;
    std::vector<uint8_t> data;
    deserializer.ReadUInt32(ElementDescriptor("Total"), total)
        .ReadUInt32(ElementDescriptor("Current"), current)
        .ReadString(ElementDescriptor("Message"), message)
        .ReadBlob(ElementDescriptor("ApplicationData"), data);
    // Without a timestamp from the peer, the record keeps the time at which it was read.
    int64_t timestamp = 0;
    bool stamped = false;
    try {
        deserializer.ReadInt64(ElementDescriptor("Timestamp"), timestamp);
        stamped = true;
    } catch (const Common::Error&) {
    }
    progress.SetTotal(total);
    progress.SetCurrent(current);
    progress.SetMessage(message);
    if (!data.empty())
        progress.SetApplicationData(data.data(), data.size());
    if (stamped)
        progress.SetTimestamp(timestamp);
}

const TypeTraitsList& GetProgressTraits() {
    static const TypeTraitsList traits = Serialization::MakeTypeTraits("Core::Progress");
    return traits;
}

}  // namespace Core
