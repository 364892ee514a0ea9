#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/common/error.h"
#include "core/common/text.h"
#include "enterprise/serialize/xml_serializer.h"
#include "packet_support.h"

namespace {

using packet_test::Packet;
using packet_test::Take;
using Serialization::XMLPacketSerializer;

ElementDescriptor Named(const char* name, uint64_t version = 0) { return ElementDescriptor(name, version); }

TEST(XmlPacketWriter, FreshWriterGivesHeaderAndTrailer) {
    XMLPacketSerializer writer(2, 0xFFFFFFFF);
    const std::string packet = Take(writer);
    EXPECT_EQ(packet, "\xEF\xBB\xBF<XML_SERIALIZER></XML_SERIALIZER>");
    EXPECT_EQ(packet.size(), 19u + 17u);
}

TEST(XmlPacketWriter, WorkedExampleByteForByte) {
    XMLPacketSerializer writer(2, 0xFFFFFFFF);
    const TypeTraitsList credentials = Serialization::MakeTypeTraits("Common::Credentials");
    {
        ElementScope optional(writer, Named("optional_type"));
        writer.WriteBool(Named("is_null"), false);
        ElementScope value(writer, ElementDescriptor("value", 3, credentials));
        writer.WriteString(Named("UserName"), u"a  b<c");
        value.Close();
        optional.Close();
    }
    writer.WriteError(Named("result"), Common::Error());
    EXPECT_EQ(Take(writer),
              Packet("<optional_type><is_null>0</is_null><value version=\"3\"><UserName>a &#32;b&lt;c</UserName>"
                     "<traits><trait  name=\"Is\" type=\"StringValue\">Common::Credentials</trait></traits>"
                     "</value></optional_type><result>AQ==</result>"));

    XMLPacketSerializer multiLine(2, 0xFFFFFFFF);
    multiLine.WriteString(Named("UserName"), u"x\ny");
    EXPECT_EQ(Take(multiLine), Packet("<UserName><![CDATA[x\r\ny]]></UserName>"));
}

TEST(XmlPacketWriter, ValueForms) {
    XMLPacketSerializer writer(2, 0);
    writer.WriteBool(Named("t"), true)
        .WriteUInt8(Named("u8"), 255)
        .WriteInt16(Named("i16"), -1)
        .WriteUInt16(Named("u16"), 65535)
        .WriteInt32(Named("i32"), std::numeric_limits<int32_t>::min())
        .WriteUInt32(Named("u32"), 4294967295u)
        .WriteInt64(Named("i64"), std::numeric_limits<int64_t>::min())
        .WriteUInt64(Named("u64"), std::numeric_limits<uint64_t>::max())
        .WriteDouble(Named("d1"), 0.1)
        .WriteDouble(Named("d2"), 1e20)
        .WriteDouble(Named("d3"), -INFINITY)
        .WriteDouble(Named("d4"), 1.0 / 3.0)
        .WriteUtf8String(Named("b"), "\xE9")
        .WriteBlob(Named("abc"), {'a', 'b', 'c'})
        .WriteBlob(Named("a"), {'a'})
        .WriteBlob(Named("none"), {});
    Serialization::SharedBuffer shared;
    shared.data.reset(new uint8_t[3]{'a', 'b', 'c'});
    shared.size = 2;
    writer.WriteSharedBlob(Named("sh"), shared).WriteSharedBlob(Named("empty"), Serialization::SharedBuffer());
    Common::Guid guid("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
    writer.WriteGuid(Named("g"), guid);
    EXPECT_EQ(Take(writer),
              Packet("<t>1</t><u8>255</u8><i16>-1</i16><u16>65535</u16><i32>-2147483648</i32><u32>4294967295</u32>"
                     "<i64>-9223372036854775808</i64><u64>18446744073709551615</u64><d1>0.1</d1><d2>1e+20</d2>"
                     "<d3>-inf</d3><d4>0.3333333333333333</d4><b>\xC3\xA9</b><abc>YWJj</abc><a>YQ==</a><none></none>"
                     "<sh>YWI=</sh><empty></empty><g>0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9</g>"));
}

TEST(XmlPacketWriter, TextForms) {
    struct Case {
        std::u16string text;
        std::string written;
    };
    const Case cases[] = {
        {u"", ""},
        {u" a", "&#32;a"},
        {u"a ", "a&#32;"},
        {u"a  b", "a &#32;b"},
        {u"a   b", "a &#32; b"},
        {u"a\tb", "a&#9;b"},
        {u"x<y&z>", "x&lt;y&amp;z>"},
        {u"x\ny\n", "<![CDATA[x\r\ny\r\n]]>"},
        {u"x\r\ny", "x&#13;&#10;y"},
        {std::u16string(u"x\ny\0", 4), "x&#10;y&#0;"},
        {u"x\n]]>", "x&#10;]]&gt;"},
        {u"]]>", "]]&gt;"},
        {u"]>]]]>", "]>]]]&gt;"},
        {u"\u00E9", "\xC3\xA9"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {u"\xD800", "&#55296;"},
        {u"\xD800x", "&#55296;x"},
        {u"\xDC00", "&#56320;"},
        {u"\xFFFF", "&#65535;"},
        {u"\xFFFE\n", "&#65534;&#10;"},
        {u"\u007F\"'", "\x7F\"'"},
    };
    for (const Case& c : cases) {
        std::string out;
        Serialization::AppendUtf16Text(out, c.text.data(), c.text.size());
        EXPECT_EQ(out, c.written) << Common::ToUtf8(c.text.c_str());
    }
    std::string bytes;
    Serialization::AppendByteText(bytes, "a \t\xFF\r", 5);
    EXPECT_EQ(bytes, "a &#9;\xC3\xBF&#13;");
    bytes.clear();
    Serialization::AppendByteText(bytes, "a\nb", 3);
    EXPECT_EQ(bytes, "<![CDATA[a\r\nb]]>");
}

TEST(XmlPacketWriter, VersionsTraitsAndEmptyNames) {
    XMLPacketSerializer writer(2, 0);
    auto empty = std::make_shared<std::vector<Serialization::MetaInfoTrait>>();
    auto field = std::make_shared<std::vector<Serialization::MetaInfoTrait>>(
        std::vector<Serialization::MetaInfoTrait>{{"Obscured", "NilValue", ""}, {"a\"<&", "k", "v <&"}});
    writer.WriteUInt32(Named("v0"), 1).WriteUInt32(Named("v7", 7), 2);
    writer.WriteUInt32(ElementDescriptor("t", 0, empty), 3);
    writer.WriteUInt32(ElementDescriptor("f", 0, Serialization::MakeTypeTraits("T"), field), 4);
    {
        ElementScope outer(writer, Named("outer"));
        writer.WriteUtf8String(Named(""), "bare");
        ElementScope unnamed(writer, Named(""));
        writer.WriteBool(Named("x"), true);
        unnamed.Close();
        outer.Close();
    }
    EXPECT_EQ(Take(writer),
              Packet("<v0>1</v0><v7 version=\"7\">2</v7><t>3<traits></traits></t>"
                     "<f>4<traits><trait  name=\"Is\" type=\"StringValue\">T</trait>"
                     "<trait  name=\"Obscured\" type=\"NilValue\"></trait>"
                     "<trait  name=\"a&quot;&lt;&amp;\" type=\"k\">v &lt;&amp;</trait></traits></f>"
                     "<outer>bare<x>1</x></outer>"));
}

TEST(XmlPacketWriter, CurrentElementAndVersion) {
    XMLPacketSerializer writer(2, 0);
    EXPECT_EQ(writer.GetCurrentElement().name, "");
    {
        ElementScope a(writer, ElementDescriptor("a", 5, Serialization::MakeTypeTraits("T")));
        const ElementDescriptor current = writer.GetCurrentElement();
        EXPECT_EQ(current.name, "a");
        EXPECT_EQ(current.version, 0u);
        EXPECT_FALSE(current.typeTraits);
        a.Close();
    }
    EXPECT_EQ(writer.GetVersion(), 0u);
    writer.SetVersion(9);
    EXPECT_EQ(writer.GetVersion(), 9u);
    EXPECT_EQ(Take(writer),
              Packet("<a version=\"5\"><traits><trait  name=\"Is\" type=\"StringValue\">T</trait></traits></a>"));
    EXPECT_EQ(writer.Format(), 2u);
}

TEST(XmlPacketWriter, Selection) {
    auto selected = [](uint32_t selector, uint64_t version, uint64_t selectedVersion) {
        ElementDescriptor d("v", version);
        d.selector = selector;
        d.selectedVersion = selectedVersion;
        return d;
    };
    XMLPacketSerializer writer(2, 5);
    writer.WriteBool(selected(6, 1, 9), true);
    writer.WriteBool(selected(5, 1, 9), true);
    writer.WriteBool(selected(5, 0, 9), true);
    writer.WriteBool(selected(0, 2, 9), true);
    EXPECT_EQ(Take(writer), Packet("<v version=\"9\">1</v><v>1</v><v version=\"2\">1</v>"));

    // A writer without a selector selects nothing.
    XMLPacketSerializer all(2, 0);
    all.WriteBool(selected(6, 1, 9), true);
    EXPECT_EQ(Take(all), Packet("<v version=\"1\">1</v>"));
}

// A left-out element takes everything inside it along, so the packet stays balanced.
TEST(XmlPacketWriter, LeftOutElementTakesItsContent) {
    XMLPacketSerializer writer(2, 5);
    ElementDescriptor other("other");
    other.selector = 6;
    {
        ElementScope keep(writer, Named("keep"));
        {
            ElementScope skipped(writer, other);
            writer.WriteBool(Named("inner"), true);
            ElementScope nested(writer, Named("nested"));
            writer.WriteBool(Named("deep"), true);
            nested.Close();
            skipped.Close();
        }
        writer.WriteBool(Named("after"), true);
        keep.Close();
    }
    EXPECT_EQ(Take(writer), Packet("<keep><after>1</after></keep>"));
}

TEST(XmlPacketWriter, InvalidNameIsRefusedAndLeavesThePacketBalanced) {
    XMLPacketSerializer writer(2, 0);
    for (const char* name : {"a b", "1a", "<x>", "a/b", "\xC3\xA9"}) {
        try {
            writer.WriteBool(Named(name), true);
            ADD_FAILURE() << name;
        } catch (const Common::Error& error) {
            EXPECT_EQ(error.GetCode(), 0x9C0002u);
        }
        EXPECT_THROW({ ElementScope scope(writer, Named(name)); }, Common::Error);
    }
    writer.WriteBool(Named("ok_1.a-b:c"), true);
    EXPECT_EQ(Take(writer), Packet("<ok_1.a-b:c>1</ok_1.a-b:c>"));
}

TEST(XmlPacketWriter, TakingThePacketClosesOpenElements) {
    XMLPacketSerializer writer(2, 0);
    writer.BeginElement(Named("a"));
    writer.BeginElement(Named("b"));
    EXPECT_EQ(Take(writer), Packet("<a><b></b></a>"));
    // The matching ends find nothing open.
    writer.EndElement(Named("b"));
    writer.EndElement(Named("a"));
    writer.WriteBool(Named("b"), true);
    EXPECT_EQ(Take(writer), "<b>1</b></XML_SERIALIZER>");
}

TEST(XmlPacketWriter, SharedDataAndFactory) {
    auto writer = Serialization::CreateXMLPacketSerializer(2, 0xFFFFFFFF);
    EXPECT_EQ(writer->Cast(Serialization::kContainerAwareSerializerCast), nullptr);
    EXPECT_EQ(writer->Cast(Serialization::kPorAwareSerializerCast), nullptr);
    writer->WriteUInt8(Named("x"), 7);
    const Serialization::SharedBuffer data = writer->GetSharedData();
    EXPECT_EQ(std::string(data.data.get(), data.data.get() + data.size), Packet("<x>7</x>"));
}

}  // namespace
