/*
 * Checks that text, byte strings and containers written by XMLPacketSerializer read back
 * unchanged, and that writer and reader stop at the same nesting depth. The text test passes a
 * table of awkward strings through a fresh writer, takes the finished packet and hands it to the
 * packet reader, with libxml2 as a second judge where XML 1.0 allows the characters. The nesting
 * test builds the same body twice, as text in NestedBody and through the writer in WriteNested, so
 * both sides meet the same depth. Taking the data completes a packet, so it has to come after the
 * last scope is closed.
 */
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include "core/common/error.h"
#include "core/common/text.h"
#include "core/xml/xml.h"
#include "enterprise/serialize/xml_serializer.h"
#include "packet_support.h"

namespace {

using packet_test::Packet;
using packet_test::Take;
using Serialization::XMLPacketSerializer;

ElementDescriptor Named(const char* name) { return ElementDescriptor(name); }

// ---- judged by libxml2, read back by our reader ----

bool IsXmlChar(uint32_t c) {
    // The gap between 0xD7FF and 0xE000 leaves out the surrogates, and stopping at 0xFFFD leaves
    // out 0xFFFE and 0xFFFF.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           c >= 0x10000;
}

// True when every character of the text is one XML 1.0 can carry.
bool XmlCanCarry(const std::u16string& t) {
    for (size_t i = 0; i < t.size(); ++i) {
        uint32_t c = t[i];
        // A high surrogate directly followed by a low one encodes a character from U+10000 to
        // U+10FFFF, all of which XML allows, so both units are skipped. In DBFF DBFF DFFF the
        // first unit is followed by another high one, falls through to the check below and makes
        // the whole text unfit.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < t.size() && t[i + 1] >= 0xDC00 && t[i + 1] <= 0xDFFF) {
            ++i;
            continue;
        }
        if (!IsXmlChar(c) || (c >= 0xD800 && c <= 0xDFFF))
            return false;
    }
    return true;
}

// The text content of the first child of the root, as libxml2 reads the packet; false when it refuses it.
bool LibXmlText(const std::string& packet, std::string& content) {
    // A refusal is an ordinary result here, so libxml2 is told not to print errors or warnings,
    // and NONET keeps it from fetching anything.
    xmlDocPtr doc = xmlReadMemory(packet.data(), static_cast<int>(packet.size()), "packet.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc)
        return false;
    xmlNodePtr root = xmlDocGetRootElement(doc);
    xmlNodePtr child = root ? root->children : nullptr;
    // Text nodes count as children too, so the search moves on to the first element.
    while (child && child->type != XML_ELEMENT_NODE)
        child = child->next;
    // xmlNodeGetContent returns an allocated copy, which is why it is copied into `content` before
    // being freed. A packet without a child element yields empty content and still counts as
    // accepted.
    xmlChar* text = child ? xmlNodeGetContent(child) : nullptr;
    content = text ? reinterpret_cast<const char*>(text) : "";
    xmlFree(text);
    xmlFreeDoc(doc);
    return true;
}

const std::vector<std::u16string>& TextTable() {
    // The row with an embedded nul gives its length, 3 + 1 + 6 = 10 units, because a plain literal
    // would end at the nul. Rows with lone surrogates or control characters are ones XmlCanCarry
    // rejects.
    static const std::vector<std::u16string> table = {
        u"",
        u"plain",
        u" ",
        u"  ",
        u"   lead",
        u"trail   ",
        u"a  b   c    d",
        u"\t",
        u"tab\tand  space",
        u"line\nfeed",
        u"\n",
        u"\n\n",
        u" \n ",
        u"cr\rlf\r\n",
        u"\r",
        std::u16string(u"nul\0inside", 10),
        u"\x01\x02\x1F",
        u"\x7F\u0085",
        u"<&>\"'",
        u"]]>",
        u"a]]>b\nc",
        u"]]]]>>",
        u"multi\nline ]] > ]]",
        u"\u00E9\u4E2D\uFFFD",
        u"\U0001F600 and \U0010FFFF",
        u"\xD800",
        u"\xDBFF\xDBFF\xDFFF",
        u"\xDC00x",
        u"x\xD83D",
        u"\xFFFE\xFFFF",
        u"\xFFFF\n",
        u"\t\n \n\t",
    };
    return table;
}

TEST(PacketRoundTrip, TextTableIsWellFormedWhereXmlCanCarryItAndReadsBack) {
    for (const std::u16string& text : TextTable()) {
        const std::string shown = Common::ToUtf8(text.c_str());
        XMLPacketSerializer writer(2, 0);
        writer.WriteString(Named("s"), text);
        const std::string packet = Take(writer);

        std::string content;
        const bool wellFormed = LibXmlText(packet, content);
        // Rows that XML cannot carry skip libxml2's verdict but must still come back through our
        // own reader below.
        if (XmlCanCarry(text)) {
            ASSERT_TRUE(wellFormed) << shown << "\n" << packet;
            std::string expected;
            Common::Utf16ToUtf8(expected, text.data(), text.size());
            // An XML parser turns a literal carriage return into a line feed, so the rows with
            // "\r" match only if the writer emits it in a form that survives parsing.
            EXPECT_EQ(content, expected) << shown;
        }

        auto reader = packet_test::Reader(packet);
        // Starting from other text shows that the empty row really assigns an empty string instead
        // of leaving the target alone.
        std::u16string back = u"untouched";
        reader->ReadString(Named("s"), back);
        EXPECT_EQ(back, text) << shown << "\n" << packet;
    }
}

TEST(PacketRoundTrip, ByteStringsReadBackByteForByte) {
    std::vector<std::string> table = {"", "ascii", "  two  spaces ", "\xE9\xFF\x80", "a\nb\n", "a\r\nb", "]]>",
                                      "x\n]]>", "\x01\x1F\t"};
    std::string all;
    // The counter is an int so that it can reach 256 and end the loop. The string gets the 255
    // byte values from 1 to 255, without the zero byte.
    for (int b = 1; b < 256; ++b)
        all += static_cast<char>(b);
    table.push_back(all);
    for (const std::string& bytes : table) {
        XMLPacketSerializer writer(2, 0);
        writer.WriteUtf8String(Named("s"), bytes);
        const std::string packet = Take(writer);
        std::string back = "untouched";
        packet_test::Reader(packet)->ReadUtf8String(Named("s"), back);
        EXPECT_EQ(back, bytes) << packet;
    }
}

TEST(PacketRoundTrip, FailingBeginLeavesTheScopeConstructor) {
    auto packet = Packet("<a>1</a>");
    auto reader = packet_test::Reader(packet);
    // A constructor that throws never gets its destructor run, so no end is issued for an element
    // that was not begun. The reader must also stay where it was, or "a" could not be opened next.
    EXPECT_THROW({ ReadElementScope scope(*reader, ElementDescriptor("missing")); }, Common::Error);
    {
        ReadElementScope scope(*reader, ElementDescriptor("a"));
        // Inside "a" there is only text, and an empty name is how the reader says that no child
        // element follows.
        EXPECT_EQ(reader->PeekElement().name, "");
        scope.Close();
    }
    EXPECT_EQ(reader->PeekElement().name, "");
}

// The fallback container form: the kind's element with one "item" each, also when empty.
TEST(PacketRoundTrip, ContainerFallbackFormRoundTrips) {
    Serialization::XMLPacketSerializer writer(2, 0);
    const std::vector<std::u16string> values = {u"x", u"y"};
    // The null pointer stands for an absent list, which must produce the same empty "vector"
    // element as a list without entries.
    for (const auto* list : {&values, static_cast<const std::vector<std::u16string>*>(nullptr)}) {
        // A null cast result is what makes the plain element form built below the one to use.
        EXPECT_EQ(writer.Cast(Serialization::kContainerAwareSerializerCast), nullptr);
        ElementScope field(writer, ElementDescriptor("Names"));
        ElementScope vector(writer, ElementDescriptor("vector"));
        if (list)
            for (const auto& v : *list)
                writer.WriteString(ElementDescriptor("item"), v);
        vector.Close();
        field.Close();
    }
    const std::string packet = Take(writer);
    EXPECT_EQ(packet, Packet("<Names><vector><item>x</item><item>y</item></vector></Names>"
                             "<Names><vector></vector></Names>"));
    auto reader = packet_test::Reader(packet);
    for (size_t expected : {2u, 0u}) {
        ReadElementScope field(*reader, ElementDescriptor("Names"));
        ReadElementScope vector(*reader, ElementDescriptor("vector"));
        std::vector<std::u16string> read;
        // The peeked name decides whether to go on, so the loop ends at the close of "vector" and
        // does not run at all for the second, empty one.
        while (reader->PeekElement().name == "item") {
            std::u16string v;
            reader->ReadString(ElementDescriptor("item"), v);
            read.push_back(v);
        }
        EXPECT_EQ(read.size(), expected);
        vector.Close();
        field.Close();
    }
}

// ---- nesting: the writer refuses exactly what the readers refuse ----

// `open` elements "e" inside the root around the value "v" (5), which carries `traits` (null: none).
std::string NestedBody(uint32_t open, const TypeTraitsList& traits) {
    std::string body;
    for (uint32_t i = 0; i < open; ++i)
        body += "<e>";
    body += "<v>5";
    // Null writes no block, while an empty list writes "<traits></traits>". Names and values go in
    // unescaped, so they must not contain markup characters.
    if (traits) {
        body += "<traits>";
        // The two spaces before "name" are deliberate, since this text is compared byte for byte
        // with the writer's output.
        for (const Serialization::MetaInfoTrait& trait : *traits)
            body += std::string("<trait  name=\"") + trait.name + "\" type=\"" + trait.kind + "\">" + trait.value +
                    "</trait>";
        body += "</traits>";
    }
    body += "</v>";
    for (uint32_t i = 0; i < open; ++i)
        body += "</e>";
    return body;
}

void WriteNested(Serialization::Serializer& writer, uint32_t open, const TypeTraitsList& traits) {
    // The value is written at the bottom of the recursion. If it is refused, the Close() calls are
    // skipped and each scope's destructor ends its element while the exception passes up.
    if (open == 0) {
        writer.WriteUInt32(ElementDescriptor("v", 0, traits), 5);
        return;
    }
    ElementScope scope(writer, Named("e"));
    WriteNested(writer, open - 1, traits);
    scope.Close();
}

TEST(PacketRoundTrip, NestingBoundIsSharedByWriterAndReader) {
    const TypeTraitsList none;
    const TypeTraitsList empty = std::make_shared<std::vector<Serialization::MetaInfoTrait>>();
    const TypeTraitsList one = Serialization::MakeTypeTraits("T");
    // The root is level 1, so `open` elements put the value at level open + 2; its trait block adds one level,
    // and a second one when the block holds a trait.
    struct Case {
        uint32_t open;
        const TypeTraitsList* traits;
        bool accepted;
    };
    // With one trait and kMaxXmlDepth - 4 open elements, the value is at kMaxXmlDepth - 2,
    // "<traits>" one below and "<trait>" exactly at kMaxXmlDepth. One more open element pushes
    // "<trait>" past the bound.
    const Case cases[] = {
        {kMaxXmlDepth - 3, &none, true},
        {kMaxXmlDepth - 2, &none, true},   // the value at the deepest level the readers accept
        {kMaxXmlDepth - 1, &none, false},
        {kMaxXmlDepth - 4, &one, true},
        {kMaxXmlDepth - 4, &empty, true},
        {kMaxXmlDepth - 3, &empty, true},  // "<traits></traits>" at the deepest level
        {kMaxXmlDepth - 3, &one, false},   // "<trait>" one level too deep
        {kMaxXmlDepth - 2, &empty, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.open << " open, traits " << (*c.traits ? (*c.traits)->size() : -1));
        const std::string expected = Packet(NestedBody(c.open, *c.traits));

        // The packet reader refuses exactly the refused rows, written out by hand.
        auto handMade = packet_test::Reader(expected);
        uint32_t value = 0;
        bool handMadeRead = true;
        try {
            // The elements are left open on purpose, as only the way down matters.
            for (uint32_t i = 0; i < c.open; ++i)
                handMade->BeginElement(Named("e"));
            handMade->ReadUInt32(Named("v"), value);
        } catch (const Common::Error&) {
            handMadeRead = false;
        }
        EXPECT_EQ(handMadeRead, c.accepted);
        // A refused read must leave the target at its initial 0, even where the value itself fits
        // and only its trait block is too deep.
        EXPECT_EQ(value, c.accepted ? 5u : 0u);

        XMLPacketSerializer writer(2, 0xFFFFFFFF);
        // This element is complete before the refusal, so the checks below also show that earlier
        // content is not handed over.
        writer.WriteBool(Named("before"), true);
        if (c.accepted) {
            WriteNested(writer, c.open, *c.traits);
            EXPECT_EQ(Take(writer), Packet("<before>1</before>" + NestedBody(c.open, *c.traits)));
            continue;
        }
        try {
            WriteNested(writer, c.open, *c.traits);
            ADD_FAILURE() << "not refused";
        } catch (const Common::Error& error) {
            EXPECT_EQ(error.GetCode(), 0x9C0002u);
        }
        // Nothing of the incomplete packet is handed over, by either call; the writer then starts afresh.
        std::vector<uint8_t> out = {1, 2, 3};
        try {
            writer.GetData(out);
            ADD_FAILURE() << "packet handed over";
        } catch (const Common::Error& error) {
            EXPECT_EQ(error.GetCode(), 0x9C0002u);
        }
        // The preset bytes prove that a failing GetData leaves the caller's buffer alone.
        EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3}));
        writer.WriteBool(Named("after"), true);
        // The failed GetData has dropped the old content and the refusal. What follows lacks the
        // opening header, so the expected text is spelled out instead of built with Packet.
        EXPECT_EQ(Take(writer), "<after>1</after></XML_SERIALIZER>");

        // GetSharedData needs a writer of its own, because GetData has already cleared the failure
        // in the first one.
        XMLPacketSerializer shared(2, 0xFFFFFFFF);
        EXPECT_THROW(WriteNested(shared, c.open, *c.traits), Common::Error);
        EXPECT_THROW(shared.GetSharedData(), Common::Error);
    }
}

// An end whose descriptor carries trait lists its begin lacked still keeps its trait block within the bound.
TEST(PacketRoundTrip, TraitBlockAddedAtTheEndIsBounded) {
    XMLPacketSerializer writer(2, 0);
    // The root is level 1, so these elements fill levels 2 to kMaxXmlDepth - 1. "last" still fits,
    // but the trait block added at its end would not.
    for (uint32_t i = 0; i < kMaxXmlDepth - 2; ++i)
        writer.BeginElement(Named("e"));
    writer.BeginElement(Named("last"));  // level kMaxXmlDepth
    try {
        writer.EndElement(ElementDescriptor("last", 0, Serialization::MakeTypeTraits("T")));
        ADD_FAILURE() << "not refused";
    } catch (const Common::Error& error) {
        EXPECT_EQ(error.GetCode(), 0x9C0002u);
        // The recorded function shows that the end was refused, not one of the begins.
        EXPECT_STREQ(error.GetRecord()->function, "EndElement");
    }
    std::vector<uint8_t> out;
    EXPECT_THROW(writer.GetData(out), Common::Error);
    EXPECT_TRUE(out.empty());
}

}  // namespace
