/*
 * Tests the progress record alone and on its way through an XML packet. The first test covers the
 * setters and the time they stamp. The second writes a record, compares the packet byte for byte,
 * then reads it into another record. The last feeds hand-made packets with a field left out. Since
 * setters stamp the current time, a test that needs a known timestamp sets it after the other
 * fields.
 */
#include "core/common/progress.h"

#include <gtest/gtest.h>

#include <ctime>

#include "enterprise/serialize/progress_io.h"
#include "enterprise/serialize/xml_serializer.h"

namespace {

// The three leading bytes are the UTF-8 byte order mark, which the writer's exact output has to
// include too.
std::string Packet(const std::string& body) { return "\xEF\xBB\xBF<XML_SERIALIZER>" + body + "</XML_SERIALIZER>"; }

// Takes a pointer into the packet, so the string has to outlive the read. A temporary passed in a
// ReadProgress call lasts until that whole statement ends.
std::unique_ptr<Serialization::Deserializer> Reader(const std::string& packet) {
    return Serialization::CreateXMLPacketDeserializer(reinterpret_cast<const uint8_t*>(packet.data()),
                                                      packet.size(), 0);
}

TEST(Progress, SettersStampTheRecord) {
    const int64_t before = std::time(nullptr);
    Core::Progress progress;
    EXPECT_GE(progress.GetTimestamp(), before);
    EXPECT_EQ(progress.GetApplicationData(), nullptr);
    // An old time goes in first, so the check after SetTotal can pass only if that setter stamped
    // the record anew.
    progress.SetTimestamp(5);
    progress.SetTotal(10);
    EXPECT_GE(progress.GetTimestamp(), before);
    progress.SetTimestamp(5);
    const uint8_t bytes[] = {1, 2, 3};
    progress.SetApplicationData(bytes, 3);
    EXPECT_GE(progress.GetTimestamp(), before);
    ASSERT_EQ(progress.GetApplicationDataSize(), 3u);
    EXPECT_EQ(progress.GetApplicationData()[2], 3);
    // Size 0 clears the data even though the pointer is not null.
    progress.SetApplicationData(bytes, 0);
    EXPECT_EQ(progress.GetApplicationData(), nullptr);
    ASSERT_EQ(Core::GetProgressTraits()->size(), 1u);
    EXPECT_STREQ((*Core::GetProgressTraits())[0].value, "Core::Progress");
}

TEST(Progress, WrittenAndReadBack) {
    Core::Progress sent;
    sent.SetTotal(100);
    sent.SetCurrent(42);
    sent.SetMessage(u"Backing up \u00E9");
    const uint8_t bytes[] = {'a', 'b', 'c'};
    sent.SetApplicationData(bytes, 3);
    // Comes last because SetTotal and SetApplicationData would overwrite it with the current time.
    sent.SetTimestamp(1234567890123);
    Serialization::XMLPacketSerializer writer(2, 0);
    Core::WriteProgress(writer, sent);
    std::vector<uint8_t> data;
    writer.GetData(data);
    const std::string packet(data.begin(), data.end());
    // YWJj is the Base64 form of "abc", and U+00E9 becomes the two bytes C3 A9.
    EXPECT_EQ(packet, Packet("<Total>100</Total><Current>42</Current><Message>Backing up \xC3\xA9</Message>"
                             "<ApplicationData>YWJj</ApplicationData><Timestamp>1234567890123</Timestamp>"));
    Core::Progress received;
    Core::ReadProgress(*Reader(packet), received);
    EXPECT_EQ(received.GetTotal(), 100u);
    EXPECT_EQ(received.GetCurrent(), 42u);
    EXPECT_EQ(received.GetMessage(), u"Backing up \u00E9");
    EXPECT_EQ(std::string(received.GetApplicationData(), received.GetApplicationData() + 3), "abc");
    EXPECT_EQ(received.GetTimestamp(), 1234567890123);

    // A default record: empty message and data, and the written timestamp.
    Core::Progress empty;
    empty.SetTimestamp(77);
    Serialization::XMLPacketSerializer second(2, 0);
    Core::WriteProgress(second, empty);
    second.GetData(data);
    // Reads into the record that still holds 100, the old message and "abc", so the checks show
    // which fields an empty packet value replaces.
    Core::ReadProgress(*Reader(std::string(data.begin(), data.end())), received);
    EXPECT_EQ(received.GetTotal(), 0u);
    EXPECT_EQ(received.GetMessage(), u"");
    EXPECT_EQ(received.GetTimestamp(), 77);
    // Empty ApplicationData keeps what the record held.
    EXPECT_EQ(received.GetApplicationDataSize(), 3u);
}

TEST(Progress, MissingFields) {
    const int64_t before = std::time(nullptr);
    Core::Progress progress;
    Core::ReadProgress(*Reader(Packet("<Total>3</Total><Current>1</Current><Message>m</Message>"
                                      "<ApplicationData></ApplicationData>")),
                       progress);
    EXPECT_EQ(progress.GetTotal(), 3u);
    EXPECT_GE(progress.GetTimestamp(), before);

    progress.SetTimestamp(9);
    // Message is missing here, which is an error, while a missing Timestamp was accepted above.
    // Total comes before the gap in the packet, yet it must stay 3: a failed read changes nothing.
    EXPECT_THROW(Core::ReadProgress(*Reader(Packet("<Total>5</Total><Current>1</Current>"
                                                   "<ApplicationData></ApplicationData><Timestamp>1</Timestamp>")),
                                    progress),
                 Common::Error);
    EXPECT_EQ(progress.GetTotal(), 3u);
    EXPECT_EQ(progress.GetTimestamp(), 9);
}

}  // namespace
