#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/common/error.h"
#include "core/common/guid.h"
#include "core/common/text.h"
#include "core/xml/binary_xml_writer.h"
#include "enterprise/serialize/xml_serializer.h"
#include "packet_support.h"

namespace {

using packet_test::Packet;
using packet_test::Reader;

ElementDescriptor Named(const char* name) { return ElementDescriptor(name); }

ElementDescriptor InOrder(const char* name) { return ElementDescriptor(name, 0, {}, {}, true); }

uint32_t CodeOf(const std::function<void()>& read) {
    try {
        read();
    } catch (const Common::Error& error) {
        return error.GetCode();
    }
    return 0;
}

TEST(XmlPacketReader, WorkedExample) {
    const std::string packet =
        Packet("<optional_type><is_null>0</is_null><value version=\"3\"><UserName>a &#32;b&lt;c</UserName>"
               "<traits><trait  name=\"Is\" type=\"StringValue\">Common::Credentials</trait></traits>"
               "</value></optional_type><result>AQ==</result>");
    auto reader = Reader(packet, 17);
    EXPECT_EQ(reader->GetVersion(), 17u);
    reader->BeginElement(Named("optional_type"));
    EXPECT_EQ(reader->GetVersion(), 17u);
    bool isNull = true;
    reader->ReadBool(Named("is_null"), isNull);
    EXPECT_FALSE(isNull);
    reader->BeginElement(Named("value"));
    EXPECT_EQ(reader->GetVersion(), 3u);
    std::u16string user;
    reader->ReadString(Named("UserName"), user);
    EXPECT_EQ(user, u"a  b<c");
    reader->BeginElement(Named("UserName"));
    EXPECT_EQ(reader->GetVersion(), 3u);
    reader->EndElement(Named("UserName"));
    reader->EndElement(Named("value"));
    reader->EndElement(Named("optional_type"));
    Common::Error result(0x40001, "not yet", Common::SourceLocation{});
    reader->ReadError(Named("result"), result);
    EXPECT_TRUE(result.IsEmpty());
}

// Binary XML packets of both formats are read exactly like text.
TEST(XmlPacketReader, BinaryPacket) {
    using xmltest::Node;
    const Node root{"XML_SERIALIZER",
                    {},
                    {Node{"value", {{"version", "3"}}, {Node{"UserName", {}, {}, {"a  b<c"}}}},
                     Node{"blob", {}, {}, {"YWJj"}}}};
    for (int format : {1, 2}) {
        auto reader = Reader(xmltest::BinaryXmlWriter(format).Write(root), 8);
        reader->BeginElement(Named("value"));
        EXPECT_EQ(reader->GetVersion(), 3u);
        std::u16string user;
        reader->ReadString(Named("UserName"), user);
        EXPECT_EQ(user, u"a  b<c");
        reader->EndElement(Named("value"));
        std::vector<uint8_t> blob;
        reader->ReadBlob(Named("blob"), blob);
        EXPECT_EQ(std::string(blob.begin(), blob.end()), "abc");
        EXPECT_EQ(reader->GetVersion(), 8u);
    }
}

TEST(XmlPacketReader, LookupByCursorAndByName) {
    auto reader = Reader(Packet("<a>1</a><b>2</b>"));
    uint32_t a = 0, b = 0;
    reader->ReadUInt32(Named("b"), b).ReadUInt32(Named("a"), a);
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 2u);
    a = 0;
    reader = Reader(Packet("<a>1</a><b>2</b>"));
    reader->ReadUInt32(Named("a"), a);
    a = 0;
    reader->ReadUInt32(Named("a"), a);
    EXPECT_EQ(a, 1u);
}

// A missing element costs a search but hides nothing behind it, also once the cursor is at the end.
TEST(XmlPacketReader, MissingElementHidesNothing) {
    auto reader = Reader(Packet("<a>1</a><c>3</c>"));
    uint32_t a = 0, b = 7, c = 0;
    reader->ReadUInt32(Named("a"), a);
    EXPECT_EQ(CodeOf([&] { reader->ReadUInt32(Named("b"), b); }), 0x9C0002u);
    EXPECT_EQ(b, 7u);
    reader->ReadUInt32(Named("c"), c);
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(c, 3u);
    EXPECT_EQ(CodeOf([&] { reader->ReadUInt32(Named("zz"), b); }), 0x9C0002u);
}

TEST(XmlPacketReader, InOrderReadsFailOnMismatch) {
    auto reader = Reader(Packet("<b>2</b><a>1</a>"));
    uint32_t a = 0;
    EXPECT_EQ(CodeOf([&] { reader->ReadUInt32(InOrder("a"), a); }), 0x9C0002u);
    EXPECT_EQ(a, 0u);
    // The cursor moved past b: a is next.
    reader->ReadUInt32(InOrder("a"), a);
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(CodeOf([&] { reader->ReadUInt32(InOrder("b"), a); }), 0x9C0002u);
}

// Every lookup failure carries the site a host sees: the function and line of the record.
TEST(XmlPacketReader, LookupFailuresNameTheirSite) {
    struct Case {
        const char* what;
        std::function<void(Serialization::Deserializer&)> read;
        uint32_t code;
        const char* function;
        uint32_t line;
    };
    uint32_t value = 0;
    const Case cases[] = {
        {"in order, past the end", [&](auto& r) { r.ReadUInt32(Named("a"), value).ReadUInt32(InOrder("a"), value); },
         0x9C0002u, "Child", 724},
        {"in order, another name next", [&](auto& r) { r.ReadUInt32(InOrder("b"), value); }, 0x9C0002u, "Child", 742},
        {"by name, absent", [&](auto& r) { r.ReadUInt32(Named("zz"), value); }, 0x9C0002u, "Child", 742},
        {"by name, absent at the end",
         [&](auto& r) { r.ReadUInt32(Named("a"), value).ReadUInt32(Named("zz"), value); }, 0x9C0002u, "Child", 742},
        {"entering, absent", [&](auto& r) { r.BeginElement(Named("zz")); }, 0x9C0002u, "Child", 742},
        {"entering after the root was left",
         [&](auto& r) {
             try {
                 r.EndElement(Named("XML_SERIALIZER"));
             } catch (const Common::Error&) {
             }
             r.BeginElement(Named("a"));
         },
         0x9C0003u, "Child", 717},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto reader = Reader(Packet("<a>1</a>"));
        try {
            c.read(*reader);
            ADD_FAILURE() << "no error";
        } catch (const Common::Error& error) {
            EXPECT_EQ(error.GetCode(), c.code);
            ASSERT_NE(error.GetRecord(), nullptr);
            EXPECT_STREQ(error.GetRecord()->function, c.function);
            EXPECT_EQ(error.GetRecord()->line, c.line);
        }
    }
}

// A value read whose descriptor brings trait lists reads the value, but its end refuses the descriptor (the
// refusal is logged, not raised) and the reader stays inside the value's element.
TEST(XmlPacketReader, ValueReadWithTraitsStaysInside) {
    auto reader = Reader(Packet("<a>1<x>2</x></a><b>3</b>"));
    uint32_t a = 0, x = 0, b = 0;
    reader->ReadUInt32(ElementDescriptor("a", 0, Serialization::MakeTypeTraits("T")), a);
    EXPECT_EQ(a, 1u);
    reader->ReadUInt32(Named("x"), x);
    EXPECT_EQ(x, 2u);
    EXPECT_EQ(CodeOf([&] { reader->ReadUInt32(Named("b"), b); }), 0x9C0002u);
    reader->EndElement(Named("a"));
    reader->ReadUInt32(Named("b"), b);
    EXPECT_EQ(b, 3u);
}

// The field lookup skips exactly the reads that would fail to find their element, and leaves the reader as
// such a read leaves it: a script of reads gives the same results with and without it.
TEST(XmlPacketReader, FieldLookupSkipsWhatAReadWouldNotFind) {
    struct Case {
        const char* packet;
        // a leading "!" reads in order (never asked of the lookup); "+" and "-" enter and leave an element
        std::vector<std::string> script;
    };
    const Case cases[] = {
        {"<a>1</a><b>2</b><c>3</c>", {"a", "zz", "!b", "c", "!c"}},
        {"<a>1</a><b>2</b><c>3</c>", {"x", "!b", "!c", "!a"}},
        {"<a>1</a><b>2</b><c>3</c>", {"b", "zz", "!c", "zz", "!a"}},
        {"<a>1</a><b>2</b><c>3</c>", {"a", "b", "c", "zz", "!a", "a"}},
        {"<a>1</a><a>4</a><c>3</c>", {"zz", "a", "!a", "zz", "!c"}},
        {"", {"zz", "!zz", "zz"}},
        // Found away from the cursor by the lookup, then read, also after the cursor has passed them.
        {"<a>1</a><b>2</b><c>3</c>", {"zz", "c", "b", "c", "a", "zz", "b"}},
        {"<a>1</a><b>2</b><a>4</a>", {"b", "zz", "a", "a", "!a", "b"}},
        // Names longer than the short comparison takes, twice, beside one that it just takes.
        {"<seventeen_chars_x>1</seventeen_chars_x><seventeen_chars_x>4</seventeen_chars_x>"
         "<sixteen_chars_xx>3</sixteen_chars_xx><c>5</c>",
         {"seventeen_chars_x", "seventeen_chars_x", "sixteen_chars_xx", "zz", "c", "seventeen_chars_x"}},
        {"<seventeen_chars_x>1</seventeen_chars_x><sixteen_chars_xx>3</sixteen_chars_xx>"
         "<seventeen_chars_x>4</seventeen_chars_x>",
         {"sixteen_chars_xx", "seventeen_chars_x", "!seventeen_chars_x", "seventeen_chars_xy", "seventeen_chars_x"}},
        // What the lookup found in one element never stands for another, nor after its element was left.
        {"<p><a>1</a><b>2</b></p><q><b>5</b><a>6</a></q>",
         {"+p", "zz", "zz", "a", "-p", "+q", "a", "b", "zz", "-q", "+p", "zz", "b", "a", "-p"}},
    };
    // Each step's result: the value read, or the code of the error (a skip counts as the read's 0x9C0002).
    auto run = [](const Case& c, bool ask) {
        auto reader = Reader(Packet(c.packet));
        auto* lookup = static_cast<Serialization::FieldLookup*>(reader->Cast(Serialization::kFieldLookupCast));
        EXPECT_NE(lookup, nullptr);
        std::vector<uint32_t> results;
        for (const std::string& step : c.script) {
            if (step[0] == '+' || step[0] == '-') {
                const ElementDescriptor element = Named(step.c_str() + 1);
                results.push_back(CodeOf([&] {
                    if (step[0] == '+')
                        reader->BeginElement(element);
                    else
                        reader->EndElement(element);
                }));
                continue;
            }
            const bool inOrder = step[0] == '!';
            const ElementDescriptor element =
                inOrder ? InOrder(step.c_str() + 1) : Named(step.c_str());
            if (ask && !inOrder && lookup->SkipIfAbsent(element)) {
                results.push_back(0x9C0002u);
                continue;
            }
            uint32_t value = 0;
            const uint32_t code = CodeOf([&] { reader->ReadUInt32(element, value); });
            results.push_back(code != 0 ? code : value);
        }
        return results;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.packet);
        EXPECT_EQ(run(c, true), run(c, false));
    }
    // Whatever the lookup cannot settle quietly is left to the read.
    auto reader = Reader(Packet("<a>1</a>"));
    auto* lookup = static_cast<Serialization::FieldLookup*>(reader->Cast(Serialization::kFieldLookupCast));
    EXPECT_FALSE(lookup->SkipIfAbsent(Named("")));
    EXPECT_FALSE(lookup->SkipIfAbsent(InOrder("zz")));
    const std::string castName = Serialization::kFieldLookupCast;
    EXPECT_EQ(reader->Cast(castName.c_str()), lookup);
    EXPECT_EQ(CodeOf([&] { reader->EndElement(Named("XML_SERIALIZER")); }), 0x9C0002u);
    EXPECT_FALSE(lookup->SkipIfAbsent(Named("zz")));
}

// GUIDs read as the narrowing of their units (each cut to its low byte, up to a 0) and ParseGuid read them:
// the written form in either case, and every text one unit away from it, also units beyond ASCII whose low
// byte is a hex digit or a hyphen. A text that does not read leaves the GUID alone.
TEST(XmlPacketReader, GuidTextsReadAsTheirNarrowingParses) {
    const char16_t replacements[] = {u'-', u'x', u'g', u'0', u'f', u'F', u'9', u'{', u'\u0130', u'\u0146', u'\u012D', u'\uFF41'};
    std::vector<std::u16string> written = {u"00000000-0000-0000-0000-000000000000",
                                           u"ffffffff-FFFF-ffff-ffff-ffffffffffff"};
    for (int i = 0; i < 10; ++i) {
        Common::Guid guid;
        ASSERT_TRUE(Common::GenerateGuid(guid, 0));
        const std::string text = Common::GuidToString(guid);
        written.emplace_back(text.begin(), text.end());
        std::u16string lower = written.back();
        for (char16_t& u : lower)
            if (u >= u'A' && u <= u'F')
                u = static_cast<char16_t>(u + 0x20);
        written.push_back(lower);
    }
    Common::Guid sentinel;
    ASSERT_TRUE(Common::GenerateGuid(sentinel, 0));
    for (const std::u16string& base : written) {
        std::vector<std::u16string> texts = {base, base + u"}"};
        for (size_t at = 0; at < 37; ++at)
            for (char16_t c : replacements) {
                std::u16string text = base;
                if (at < text.size())
                    text[at] = c;
                else
                    text += c;
                texts.push_back(text);
            }
        std::string body;
        for (const std::u16string& text : texts)
            body += "<g>" + Common::ToUtf8(text.c_str()) + "</g>";
        auto reader = Reader(Packet(body));
        for (const std::u16string& text : texts) {
            std::string narrowed;
            for (char16_t u : text)
                narrowed += static_cast<char>(u & 0xFF);
            Common::Guid expected = sentinel, got = sentinel;
            Common::ParseGuid(expected, narrowed.c_str());
            reader->ReadGuid(InOrder("g"), got);
            ASSERT_EQ(got, expected) << Common::ToUtf8(text.c_str());
        }
    }
}

// Names are told apart by every byte at every length: siblings that differ from the name asked for in one
// byte (first, middle or last) come first and must be passed over, in order and by search, and an end
// under such a name is refused.
TEST(XmlPacketReader, NamesDifferingInOneByteAreDifferent) {
    for (size_t length : {1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 24}) {
        std::string name;
        for (size_t i = 0; i < length; ++i)
            name += static_cast<char>('a' + i % 26);
        std::vector<std::string> others;
        for (size_t at : {size_t{0}, length / 2, length - 1}) {
            std::string other = name;
            other[at] = 'Z';
            others.push_back(other);
        }
        std::string body;
        for (const std::string& other : others)
            body += "<" + other + ">1</" + other + ">";
        body += "<" + name + ">7</" + name + "><" + name + "x>2</" + name + "x>";
        SCOPED_TRACE(name);
        auto reader = Reader(Packet(body));
        uint32_t value = 0;
        reader->ReadUInt32(Named(name.c_str()), value);
        EXPECT_EQ(value, 7u);
        EXPECT_EQ(CodeOf([&] { reader->ReadUInt32(InOrder(name.c_str()), value); }), 0x9C0002u);
        for (const std::string& other : others) {
            auto inOrder = Reader(Packet("<" + name + ">7</" + name + ">"));
            EXPECT_EQ(CodeOf([&] { inOrder->ReadUInt32(InOrder(other.c_str()), value); }), 0x9C0002u) << other;
            inOrder->BeginElement(Named(name.c_str()));
            EXPECT_EQ(CodeOf([&] { inOrder->EndElement(Named(other.c_str())); }), 0x9C0002u) << other;
        }
    }
}

TEST(XmlPacketReader, PeekElement) {
    auto reader = Reader(Packet("<v><item>1</item><item>2</item></v><e></e>"));
    EXPECT_EQ(reader->PeekElement().name, "v");
    reader->BeginElement(Named("v"));
    std::vector<uint32_t> items;
    while (reader->PeekElement().name == "item") {
        uint32_t value = 0;
        reader->ReadUInt32(Named("item"), value);
        items.push_back(value);
    }
    EXPECT_EQ(items, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(reader->PeekElement().name, "");
    reader->EndElement(Named("v"));
    reader->BeginElement(Named("e"));
    const ElementDescriptor none = reader->PeekElement();
    EXPECT_EQ(none.name, "");
    EXPECT_EQ(none.version, 0u);
    EXPECT_FALSE(none.inOrder);
}

TEST(XmlPacketReader, VersionAttribute) {
    // Among other attributes too, few or many, and not under a name that only begins or ends like it.
    auto reader = Reader(Packet("<z version=\"0\"></z><x version=\"x\"></x><n version=\"12abc\"></n>"
                                "<m a=\"1\" version=\"5\" z=\"2\"></m><o versio=\"3\" versions=\"6\" Version=\"7\"></o>"
                                "<w a=\"1\" b=\"2\" c=\"3\" d=\"4\" version=\"9\" y=\"8\"></w>"
                                "<v a=\"1\" b=\"2\" c=\"3\" d=\"4\" e=\"5\"></v>"),
                         4);
    for (auto [name, version] : {std::pair{"z", 4u}, {"x", 4u}, {"n", 12u}, {"m", 5u}, {"o", 4u}, {"w", 9u}, {"v", 4u}}) {
        reader->BeginElement(Named(name));
        EXPECT_EQ(reader->GetVersion(), version) << name;
        reader->EndElement(Named(name));
    }
}

TEST(XmlPacketReader, NumberForms) {
    auto reader = Reader(Packet("<t>true</t><f>5</f><u8>300</u8><i32>-7</i32><u32>-1</u32><d>abc</d><d2> 2.5e3</d2>"
                                "<big>99999999999999999999</big><neg>-99999999999999999999</neg><i16>70000</i16>"
                                "<sp>  42x</sp><e></e>"));
    bool t = true, f = false;
    uint8_t u8 = 0;
    int32_t i32 = 0;
    uint32_t u32 = 0;
    double d = 1.5, d2 = 0;
    uint64_t big = 0;
    int64_t neg = 0;
    int16_t i16 = 0;
    int64_t sp = 0;
    uint16_t empty = 9;
    reader->ReadBool(Named("t"), t).ReadBool(Named("f"), f).ReadUInt8(Named("u8"), u8).ReadInt32(Named("i32"), i32);
    reader->ReadUInt32(Named("u32"), u32).ReadDouble(Named("d"), d).ReadDouble(Named("d2"), d2);
    reader->ReadUInt64(Named("big"), big).ReadInt64(Named("neg"), neg).ReadInt16(Named("i16"), i16);
    reader->ReadInt64(Named("sp"), sp).ReadUInt16(Named("e"), empty);
    EXPECT_FALSE(t);
    EXPECT_TRUE(f);
    EXPECT_EQ(u8, 44);
    EXPECT_EQ(i32, -7);
    EXPECT_EQ(u32, 0xFFFFFFFFu);
    EXPECT_EQ(d, 1.5);
    EXPECT_EQ(d2, 2500.0);
    EXPECT_EQ(big, UINT64_MAX);
    EXPECT_EQ(neg, INT64_MIN);
    EXPECT_EQ(i16, static_cast<int16_t>(70000));
    EXPECT_EQ(sp, 42);
    EXPECT_EQ(empty, 0);
}

// Texts of digits read as the C library converts them once each unit is cut to its low byte: runs of
// every length around the four-unit steps and the 18-digit bound, each with a unit just outside the digits,
// one beyond ASCII whose low byte is a digit, or one whose low byte is not, at every place.
TEST(XmlPacketReader, DigitTextsReadAsTheirNarrowingConverts) {
    const std::u16string digits = u"98765432109876543210";
    const std::u16string strangers = {u'/', u':', u'?', u'\x0130', u'\x0139', u'\xFF10', u' ', u'-'};
    std::vector<std::u16string> texts;
    for (size_t size = 1; size <= digits.size(); ++size) {
        texts.push_back(digits.substr(0, size));
        texts.push_back(u"0" + digits.substr(0, size - 1));
        for (size_t at = 0; at < size; ++at)
            for (char16_t stranger : strangers) {
                std::u16string text = digits.substr(0, size);
                text[at] = stranger;
                texts.push_back(text);
            }
    }
    std::string body;
    for (const std::u16string& text : texts) {
        std::string element = "<v>";
        for (char16_t unit : text)
            element += unit < 0x80 ? std::string(1, static_cast<char>(unit)) : "&#" + std::to_string(unit) + ";";
        element += "</v>";
        body += element + element;
    }
    auto reader = Reader(Packet(body));
    for (const std::u16string& text : texts) {
        std::string narrowed;
        for (char16_t unit : text)
            narrowed += static_cast<char>(unit & 0xFF);
        uint64_t unsignedValue = 1;
        int64_t signedValue = 1;
        // Each text stands twice: read unsigned, then signed as the text of the element entered.
        reader->ReadUInt64(Named("v"), unsignedValue);
        EXPECT_EQ(unsignedValue, std::strtoull(narrowed.c_str(), nullptr, 10)) << narrowed;
        reader->BeginElement(Named("v"));
        reader->ReadInt64(ElementDescriptor(""), signedValue);
        reader->EndElement(Named("v"));
        EXPECT_EQ(signedValue, std::strtoll(narrowed.c_str(), nullptr, 10)) << narrowed;
    }
}

// Elements nested far deeper than a reply usually is: each level keeps its version and its place among
// its children while the ones inside it are read, and gets both back when they are left.
TEST(XmlPacketReader, DeepNestingKeepsEveryLevel) {
    constexpr int kDepth = 70;
    std::string body;
    for (int level = 1; level <= kDepth; ++level)
        body += "<s>" + std::to_string(level) + "</s><e" + (level % 3 == 0 ? "" : " version=\"" + std::to_string(level) + "\"") + ">";
    body += "<s>0</s>";
    for (int level = kDepth; level >= 1; --level)
        body += "</e><s>" + std::to_string(1000 + level) + "</s>";
    auto reader = Reader(Packet(body), 7);
    auto versionAt = [](int level) -> uint64_t {
        for (; level >= 1; --level)
            if (level % 3 != 0)
                return level;
        return 7;
    };
    for (int level = 1; level <= kDepth; ++level) {
        uint32_t before = 0;
        reader->ReadUInt32(InOrder("s"), before);
        EXPECT_EQ(before, static_cast<uint32_t>(level));
        reader->BeginElement(InOrder("e"));
        EXPECT_EQ(reader->GetVersion(), versionAt(level)) << level;
    }
    uint32_t innermost = 9;
    reader->ReadUInt32(InOrder("s"), innermost);
    EXPECT_EQ(innermost, 0u);
    for (int level = kDepth; level >= 1; --level) {
        reader->EndElement(Named("e"));
        EXPECT_EQ(reader->GetVersion(), versionAt(level - 1)) << level;
        uint32_t after = 0;
        reader->ReadUInt32(InOrder("s"), after);
        EXPECT_EQ(after, static_cast<uint32_t>(1000 + level)) << level;
        EXPECT_EQ(reader->PeekElement().name, "");
    }
}

TEST(XmlPacketReader, GuidAndStrings) {
    auto reader = Reader(Packet("<g>0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9</g><bad>{0A1B2C3D}</bad>"
                                "<s>x<sub>y</sub>z</s><u>\xC4\x80" "b&#0;c</u>"));
    Common::Guid guid;
    reader->ReadGuid(Named("g"), guid);
    EXPECT_EQ(guid, Common::Guid("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"));
    reader->ReadGuid(Named("bad"), guid);
    EXPECT_EQ(guid, Common::Guid("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"));
    std::u16string s;
    reader->ReadString(Named("s"), s);
    EXPECT_EQ(s, u"x");
    std::string narrowed;
    reader->ReadUtf8String(Named("u"), narrowed);
    EXPECT_EQ(narrowed, std::string("\0b", 2));
}

TEST(XmlPacketReader, Base64Values) {
    auto reader = Reader(Packet("<a>YWJj</a><b>YQ</b><c>YQ=</c><d>Y W J j</d><e></e><f>AQ==</f><g>YWJ!</g>"));
    std::vector<uint8_t> blob;
    reader->ReadBlob(Named("a"), blob);
    EXPECT_EQ(std::string(blob.begin(), blob.end()), "abc");
    EXPECT_EQ(CodeOf([&] { reader->ReadBlob(Named("b"), blob); }), 0x9C0004u);
    EXPECT_EQ(CodeOf([&] { reader->ReadBlob(Named("c"), blob); }), 0x9C0004u);
    EXPECT_EQ(std::string(blob.begin(), blob.end()), "abc");
    reader->ReadBlob(Named("d"), blob);
    EXPECT_EQ(std::string(blob.begin(), blob.end()), "abc");
    reader->ReadBlob(Named("e"), blob);
    EXPECT_TRUE(blob.empty());

    Serialization::SharedBuffer shared;
    reader->ReadSharedBlob(Named("a"), shared);
    ASSERT_EQ(shared.size, 3u);
    EXPECT_EQ(std::string(shared.data.get(), shared.data.get() + 3), "abc");
    reader->ReadSharedBlob(Named("e"), shared);
    EXPECT_EQ(shared.size, 0u);
    EXPECT_FALSE(shared.data);
    Common::Error error(0x40001, "x", Common::SourceLocation{});
    reader->ReadError(Named("f"), error);
    EXPECT_TRUE(error.IsEmpty());
    EXPECT_EQ(CodeOf([&] { reader->ReadError(Named("g"), error); }), 0x9C0004u);
    // The reader is back at the root after the failed reads.
    EXPECT_EQ(reader->PeekElement().name, "");
    reader->ReadBlob(Named("a"), blob);
}

TEST(XmlPacketReader, ErrorsRoundTripThroughTheWriter) {
    Serialization::XMLPacketSerializer writer(2, 0);
    const Common::Error sent(0x40007, u"Could not open \u00E9", Common::SourceLocation{42, "core/file/x", "Open", 9});
    writer.WriteError(Named("result"), sent);
    auto reader = Reader(packet_test::Take(writer));
    Common::Error received;
    reader->ReadError(Named("result"), received);
    EXPECT_EQ(received.GetCode(), 0x40007u);
    EXPECT_EQ(received.GetText(), u"Could not open \u00E9");
}

TEST(XmlPacketReader, EmptyNameReadsTheCurrentElement) {
    auto reader = Reader(Packet("<outer>bare<x>1</x></outer>"));
    reader->BeginElement(Named("outer"));
    std::string bare;
    reader->ReadUtf8String(Named(""), bare);
    EXPECT_EQ(bare, "bare");
    reader->BeginElement(Named(""));
    reader->EndElement(Named(""));
    bool x = false;
    reader->ReadBool(Named("x"), x);
    EXPECT_TRUE(x);
}

TEST(XmlPacketReader, MismatchedEndsKeepTheReaderInPlace) {
    auto reader = Reader(Packet("<a><b>1</b></a>"));
    reader->BeginElement(Named("a"));
    EXPECT_EQ(CodeOf([&] { reader->EndElement(Named("x")); }), 0x9C0002u);
    EXPECT_EQ(CodeOf([&] { reader->EndElement(ElementDescriptor("a", 0, Serialization::MakeTypeTraits("T"))); }),
              0x9C0002u);
    uint32_t b = 0;
    reader->ReadUInt32(Named("b"), b);
    EXPECT_EQ(b, 1u);
    reader->EndElement(Named("a"));
    // Leaving the root: later reads have no element.
    EXPECT_EQ(CodeOf([&] { reader->EndElement(Named("XML_SERIALIZER")); }), 0x9C0002u);
    EXPECT_EQ(CodeOf([&] { reader->ReadUInt32(Named("b"), b); }), 0x9C0004u);
    EXPECT_EQ(CodeOf([&] { reader->BeginElement(Named("a")); }), 0x9C0003u);
    EXPECT_EQ(CodeOf([&] { reader->EndElement(Named("a")); }), 0x9C0003u);
}

TEST(XmlPacketReader, GarbagePacket) {
    for (const std::string& packet : {std::string("not xml"), std::string(), Packet("<a>") + "<b>"}) {
        auto reader = Reader(packet);
        uint32_t value = 5;
        EXPECT_EQ(CodeOf([&] { reader->ReadUInt32(Named("a"), value); }), 0x9C0004u);
        EXPECT_EQ(CodeOf([&] { reader->BeginElement(Named("a")); }), 0x9C0003u);
        EXPECT_EQ(CodeOf([&] { reader->EndElement(Named("a")); }), 0x9C0003u);
        EXPECT_EQ(CodeOf([&] { reader->GetVersion(); }), 0x9C0002u);
        EXPECT_EQ(reader->PeekElement().name, "");
        EXPECT_EQ(value, 5u);
    }
}

TEST(XmlPacketReader, MissingElementTextFromTheCatalogue) {
    auto reader = Reader(Packet(""));
    uint32_t value = 0;
    try {
        reader->ReadUInt32(Named("a"), value);
        FAIL();
    } catch (const Common::Error& error) {
        EXPECT_EQ(error.GetCode(), 0x9C0002u);
        EXPECT_EQ(error.GetText().substr(0, 29), u"Cannot deserialize the object");
    }
}

TEST(XmlPacketReader, FactoryAndCasts) {
    const std::string packet = Packet("<a>1</a>");
    auto reader = Serialization::CreateXMLPacketDeserializer(reinterpret_cast<const uint8_t*>(packet.data()),
                                                             packet.size(), 0);
    EXPECT_EQ(reader->Cast(Serialization::kPorAwareDeserializerCast), nullptr);
    EXPECT_EQ(reader->Cast(nullptr), nullptr);
    uint8_t a = 0;
    reader->ReadUInt8(Named("a"), a);
    EXPECT_EQ(a, 1);
}

}  // namespace
