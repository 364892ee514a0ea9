#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "binary_xml_writer.h"
#include "core/common/assert_internal.h"
#include "core/xml/binary.h"
#include "core/xml/simple_reader.h"
#include "counting_sink.h"
#include "xml_test_input.h"

using namespace std::literals;
using xmltest::BinaryXmlWriter;
using xmltest::Dump;
using xmltest::Node;
using xmltest::Parse;
using xmltest::Parsed;

namespace {

Node SampleTree()
{
    Node leaf{"item", {{"k", "v\xC3\xA9"}}, {}, {"one"}};
    Node mid{"list", {}, {leaf, leaf, Node{"item", {}, {}, {}}}, {"  a", " b ", "", "\n"}};
    return Node{"XML_SERIALIZER", {{"version", "3"}, {"b", "\xF0\x9F\x98\x80"}}, {mid, Node{"empty"}},
                {"x", "", "tail"}};
}

const char* const kSampleDump =
    "XML_SERIALIZER{b=\\uD83D\\uDE00,version=3}(\"x\" "
    "list(\"  a\" item{k=v\\u00E9}(\"one\") \" b \" item{k=v\\u00E9}(\"one\") \"\" item(\"\") \"\\u000A\") \"\" "
    "empty(\"\") \"tail\")";

}  // namespace

TEST(BinaryXml, SmallestDocuments)
{
    const std::string_view docs[] = {
        "BXML\x02\x00\x01\x01" "a\x00\x00\x00"sv,  // new format
        "BXML\x01\x00\x01\x01" "a\x00\x01\x00"sv,  // old format
        "BXML\x02\xFF\x01\x01" "a\x00\x00\x00"sv,  // any reserved byte
    };
    for (std::string_view doc : docs) {
        Parsed parsed;
        Parse(parsed, std::string(doc));
        EXPECT_TRUE(parsed.ok);
        EXPECT_EQ(Dump(parsed.root), "a(\"\")");
        EXPECT_EQ(parsed.line, 1u);
        EXPECT_EQ(parsed.column, 1u);
    }
}

TEST(BinaryXml, BothFormatsGiveTheWrittenTree)
{
    for (int format : {1, 2}) {
        std::string doc = BinaryXmlWriter(format).Write(SampleTree());
        Parsed parsed;
        Parse(parsed, doc + "trailing bytes are never read");
        EXPECT_TRUE(parsed.ok) << "format " << format;
        EXPECT_EQ(Dump(parsed.root), kSampleDump) << "format " << format;
        Parsed sized;
        Parse<xmltest::SeekableStringFile>(sized, doc);
        EXPECT_TRUE(sized.ok) << "format " << format;
        EXPECT_EQ(Dump(sized.root), kSampleDump) << "format " << format;
        Parsed inPlace;
        Parse<xmltest::InPlaceStringFile>(inPlace, doc + "trailing bytes are never read");
        EXPECT_TRUE(inPlace.ok) << "format " << format;
        EXPECT_EQ(Dump(inPlace.root), kSampleDump) << "format " << format;
    }
}

template <class File>
void ExpectReadsExactlyTheDocument()
{
    for (int format : {1, 2}) {
        std::string doc = BinaryXmlWriter(format).Write(SampleTree());
        File file(doc + "more");
        xml_tag* root = nullptr;
        std::uint32_t line = 0, column = 0;
        EXPECT_TRUE(read_xml_document(root, file, line, column)) << "format " << format;
        EXPECT_EQ(file.position(), doc.size()) << "format " << format;
        EXPECT_FALSE(file.HasError()) << "format " << format;
        delete root;
    }
}

TEST(BinaryXml, ReadsExactlyTheDocument)
{
    ExpectReadsExactlyTheDocument<xmltest::StringFile>();
    // Taken in place, the bytes behind the root stay unread all the same.
    ExpectReadsExactlyTheDocument<xmltest::InPlaceStringFile>();
}

TEST(BinaryXml, HandWrittenLayouts)
{
    struct Case {
        std::string_view input;
        bool ok;
        const char* tree;
    };
    const Case cases[] = {
        // A child reusing the parent's name id carries neither length nor bytes.
        {"BXML\x02\x00\x01\x01" "a\x00\x00\x01\x00\x00\x00\x00\x00"sv, true, "a(\"\" a(\"\") \"\")"},
        // An 8-bit content item leaves its Text entry empty; a UTF-8 one fills it.
        {"BXML\x02\x00\x01\x01" "a\x00\x07xyz\x00"sv, true, "a(\"\")"},
        {"BXML\x02\x00\x01\x01" "a\x00\x06xyz\x00"sv, true, "a(\"xyz\")"},
        // Two attributes of one name: the first value stays.
        {"BXML\x02\x00\x01\x01" "a\x02\x01" "b\x02" "1\x02\x02" "2\x00\x00\x00"sv, true, "a{b=1}(\"\")"},
        {"BXML\x01\x00\x01\x01" "a\x02\x02\x01" "b\x01" "1\x02\x01" "2\x01\x00"sv, true, "a{b=1}(\"\")"},
        // A NUL cuts a text; malformed UTF-8 becomes U+FFFD and is accepted.
        {"BXML\x02\x00\x01\x01" "a\x00\x06x\x00y\x00"sv, true, "a(\"x\")"},
        {"BXML\x01\x00\x01\x01" "a\x00\x01\x02\xC3(\x00"sv, true, "a(\"\\uFFFD(\")"},
        // Multi-byte varints: an id of 300 and a name of 2 bytes.
        {"BXML\x02\x00\xAC\x02\x02" "ab\x00\x00\xAC\x02\x00\x00\x00\x00\x00"sv, true, "ab(\"\" ab(\"\") \"\")"},
        // Varints longer than five bytes, and bits beyond the 32nd, read as the low 32 bits: ids of 1.
        {"BXML\x02\x00\x81\x80\x80\x80\x80\x80\x00\x01" "a\x00\x00\x81\x80\x80\x80\xF0\x01\x00\x00\x00\x00\x00"sv, true,
         "a(\"\" a(\"\") \"\")"},
        // An odd attribute value tag is reported and the value read all the same.
        {"BXML\x02\x00\x01\x01" "a\x02\x01" "b\x03" "1\x00\x00\x00"sv, true, "a{b=1}(\"\")"},
        // A root name reference with id 0: no element, and no fault of the input.
        {"BXML\x02\x00\x00"sv, true, "null"},
        // Formats other than 1 and 2, and headers cut short.
        {"BXML\x03\x00\x01\x01" "a\x00\x00\x00"sv, false, "null"},
        {"BXML\x00"sv, false, "null"},
        {"BXML\x02"sv, false, "null"},
        {"BXML"sv, false, "null"},
        // The magic behind a byte-order mark is text.
        {"\xEF\xBB\xBF" "BXML\x02\x00\x01\x01" "a\x00\x00\x00"sv, false, "null"},
        // An old-format text count of 0 ends the document with an error.
        {"BXML\x01\x00\x01\x01" "a\x00\x00\x00"sv, false, "a(\"\")"},
        {"BXML\x01\x00\x01\x01" "a\x00\x02\x00\x01\x00\x00\x00\x00"sv, false, "a(\"\" a(\"\") \"\")"},
    };
    for (const Case& c : cases) {
        Parsed parsed;
        Parse(parsed, std::string(c.input));
        EXPECT_EQ(parsed.ok, c.ok) << testing::PrintToString(c.input);
        EXPECT_EQ(Dump(parsed.root), c.tree) << testing::PrintToString(c.input);
        Parsed inPlace;
        Parse<xmltest::InPlaceStringFile>(inPlace, std::string(c.input));
        EXPECT_EQ(inPlace.ok, c.ok) << "in place " << testing::PrintToString(c.input);
        EXPECT_EQ(Dump(inPlace.root), c.tree) << "in place " << testing::PrintToString(c.input);
    }
}

using xmltest::CountingSink;

template <class File>
void ExpectEveryCutOffDocumentFails()
{
    for (int format : {1, 2}) {
        std::string doc = BinaryXmlWriter(format).Write(SampleTree());
        for (std::size_t n = 4; n < doc.size(); ++n) {
            File file(doc.substr(0, n));
            xml_tag* root = nullptr;
            CountingSink sink(root);
            unsigned char magic[4];
            file.Read(magic, 4);
            EXPECT_FALSE(read_binary_xml(sink, file)) << "format " << format << " cut at " << n;
            EXPECT_EQ(sink.open, 0) << "format " << format << " cut at " << n;
            EXPECT_TRUE(n < 6 + 2 + 14 || root) << "format " << format << " cut at " << n;
            // The read that ran past the end left its error in the input, and every byte was taken.
            EXPECT_EQ(file.GetErrorCode(), 0x40002u) << "format " << format << " cut at " << n;
            EXPECT_EQ(file.position(), n) << "format " << format << " cut at " << n;
            delete root;
        }
    }
}

TEST(BinaryXml, EveryCutOffDocumentFails)
{
    ExpectEveryCutOffDocumentFails<xmltest::StringFile>();
    ExpectEveryCutOffDocumentFails<xmltest::InPlaceStringFile>();
}

TEST(BinaryXml, CountsBeyondTheInputFailWithoutAllocatingThem)
{
    const std::string_view docs[] = {
        // A name, an attribute value, a string and a content item each claiming 4 GiB - 1 bytes.
        "BXML\x02\x00\x01\xFF\xFF\xFF\xFF\x0F" "abc"sv,
        "BXML\x02\x00\x01\x01" "a\x02\x01" "b\xFE\xFF\xFF\xFF\x0F" "abc"sv,
        "BXML\x01\x00\x01\x01" "a\x00\x01\xFF\xFF\xFF\xFF\x0F" "abc"sv,
        "BXML\x02\x00\x01\x01" "a\x00\xFF\xFF\xFF\xFF\x0F" "abc"sv,
        // An old-format element announcing 4 G text segments, and one with 255 attributes, on a few bytes.
        "BXML\x01\x00\x01\x01" "a\x00\xFF\xFF\xFF\xFF\x0F\x00\x01\x00"sv,
        "BXML\x01\x00\x01\x01" "a\xFF\x01\x00"sv,
    };
    // Through an input that cannot tell its size, and through one that can.
    for (std::string_view doc : docs) {
        Parsed stream;
        Parse(stream, std::string(doc));
        EXPECT_FALSE(stream.ok) << testing::PrintToString(doc);
        Parsed sized;
        Parse<xmltest::SeekableStringFile>(sized, std::string(doc));
        EXPECT_FALSE(sized.ok) << testing::PrintToString(doc);
        Parsed inPlace;
        Parse<xmltest::InPlaceStringFile>(inPlace, std::string(doc));
        EXPECT_FALSE(inPlace.ok) << testing::PrintToString(doc);
    }
    // A count that fits exactly is read.
    Parsed exact;
    Parse<xmltest::SeekableStringFile>(exact, "BXML\x01\x00\x01\x01" "a\x00\x02\x00\x01\x00\x01\x00\x00"s);
    EXPECT_TRUE(exact.ok);
    EXPECT_EQ(Dump(exact.root), "a(\"\" a(\"\") \"\")");
}

TEST(BinaryXml, NestingDepthIsBounded)
{
    for (int format : {1, 2}) {
        auto nested = [format](std::uint32_t depth) {
            Node root{"e"};
            Node* inner = &root;
            for (std::uint32_t i = 1; i < depth; ++i) {
                inner->children.push_back(Node{"e"});
                inner = &inner->children.back();
            }
            return BinaryXmlWriter(format).Write(root);
        };
        Parsed deepest;
        Parse(deepest, nested(kMaxXmlDepth));
        EXPECT_TRUE(deepest.ok) << "format " << format;
        Parsed tooDeep;
        Parse(tooDeep, nested(kMaxXmlDepth + 1));
        EXPECT_FALSE(tooDeep.ok) << "format " << format;
        Parsed tooDeepInPlace;
        Parse<xmltest::InPlaceStringFile>(tooDeepInPlace, nested(kMaxXmlDepth + 1));
        EXPECT_FALSE(tooDeepInPlace.ok) << "format " << format;
    }
}

TEST(BinaryXml, MatchesTheTextFormOfTheSameTree)
{
    // Without whitespace to fold or references to decode, text and binary XML give the same tree.
    const char* text = "<r a='1' b='x\xC3\xA9'>t0<c>in</c>t1<c/><d e='f'>x<g/>y</d></r>";
    Node tree{"r", {{"a", "1"}, {"b", "x\xC3\xA9"}},
              {Node{"c", {}, {}, {"in"}}, Node{"c"}, Node{"d", {{"e", "f"}}, {Node{"g"}}, {"x", "y"}}},
              {"t0", "t1", "", ""}};
    Parsed fromText;
    Parse(fromText, text);
    ASSERT_TRUE(fromText.ok);
    for (int format : {1, 2}) {
        Parsed fromBinary;
        Parse(fromBinary, BinaryXmlWriter(format).Write(tree));
        ASSERT_TRUE(fromBinary.ok);
        EXPECT_EQ(Dump(fromBinary.root), Dump(fromText.root)) << "format " << format;
    }
}

namespace {

std::vector<std::string>* gReports = nullptr;

void RecordReport(const char* expression, const char* file, int32_t)
{
    if (gReports)
        gReports->push_back(std::string(expression) + " @ " + file);
}

// The assertion reports `run` makes, as "expression @ file".
template <class Run>
std::vector<std::string> ReportsOf(Run run)
{
    std::vector<std::string> reports;
    gReports = &reports;
    SetAssertHook(&RecordReport);
    run();
    SetAssertHook(nullptr);
    gReports = nullptr;
    return reports;
}

}  // namespace

// Each assertion names its source the way every other site does, never the build machine's path.
TEST(BinaryXml, AssertionsNameTheirSource)
{
    using Reports = std::vector<std::string>;
    auto parse = [](std::string_view input) {
        return [input] {
            Parsed parsed;
            Parse(parsed, std::string(input));
        };
    };
    EXPECT_EQ(ReportsOf(parse("BXML\x01\x00\x01\x01" "a\x00\x00\x00"sv)), Reports{"textCount @ core/xml/binary"});
    EXPECT_EQ(ReportsOf(parse("BXML\x02\x00\x01\x01" "a\x02\x01" "b\x03" "1\x00\x00\x00"sv)),
              Reports{"(textLength & 1) == 0 @ core/xml/binary"});
    // The tree builder's own checks, which the readers' events never trip.
    xml_tag* root = nullptr;
    binary_reader builder(root);
    EXPECT_EQ(ReportsOf([&] {
                  builder.attribute("a", u"v");
                  builder.text(u"t");
                  builder.begin_element("a");
                  builder.end_document();
              }),
              (Reports{"tagStack.size() @ core/xml/simple_reader", "tagStack.size() @ core/xml/simple_reader",
                       "!tagStack.size() @ core/xml/simple_reader"}));
    delete root;
}
