#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "xml_test_input.h"

using xmltest::Dump;
using xmltest::Parse;
using xmltest::Parsed;

using namespace std::literals;

namespace {

struct TreeCase {
    std::string_view input;
    const char* tree;  // nullptr: the parse must fail
};

const TreeCase kTreeCases[] = {
    // Whitespace folding outside preserved content.
    {"<a>  hello   world  </a>", "a(\"hello world\")"},
    {"<a> x <b/> y </a>", "a(\"x \" b(\"\") \" y\")"},
    {"<a>\n<b/>\n<c/>\n</a>", "a(\"\" b(\"\") \" \" c(\"\") \"\")"},
    {"<a>x<!-- c --> y</a>", "a(\"x y\")"},
    {"<a>x &amp; y</a>", "a(\"x & y\")"},
    {"<a>x <![CDATA[y]]> z</a>", "a(\"x y z\")"},
    // xml:space.
    {"<a xml:space='preserve'>  x </a>", "a{xml:space=preserve}(\"  x \")"},
    {"<a xml:space='preserve'> <b> y </b> </a>", "a{xml:space=preserve}(\" \" b(\" y \") \" \")"},
    {"<a xml:space='default'> x </a>", "a{xml:space=default}(\"x\")"},
    {"<a xml:space='Preserve'> x </a>", "a{xml:space=Preserve}(\"x\")"},
    {"<a xml:space='preserve'><b xml:space='default'> x </b></a>",
     "a{xml:space=preserve}(\"\" b{xml:space=default}(\" x \") \"\")"},
    // The whitespace right after a preserved child's end belongs to the parent, as written.
    {"<a><b xml:space='preserve'/>  x</a>", "a(\"\" b{xml:space=preserve}(\"\") \"  x\")"},
    // ... but no further: a later child and the text behind it are the parent's again.
    {"<a><b xml:space='preserve'/><c/>\n  x\n</a>", "a(\"\" b{xml:space=preserve}(\"\") \"\" c(\"\") \" x\")"},
    {"<a><b xml:space='preserve'> y </b><c> z </c></a>",
     "a(\"\" b{xml:space=preserve}(\" y \") \"\" c(\"z\") \"\")"},
    {"<a xml:space='preserve'> x </a>\n ", "a{xml:space=preserve}(\" x \")"},
    {"<a xml:space='preserve'/>\n", "a{xml:space=preserve}(\"\")"},
    {"<a xml:space='preserve'>x\r\ny</a>", "a{xml:space=preserve}(\"x\\u000D\\u000Ay\")"},
    // CDATA keeps whitespace but drops CR.
    {"<a><![CDATA[ x<y ]]></a>", "a(\" x<y \")"},
    {"<a><![CDATA[a\r\nb\tc]]]></a>", "a(\"a\\u000Ab\\u0009c]\")"},
    {"<a><![CDATA[]]></a>", "a(\"\")"},
    // Attribute values are always normalised.
    {"<a b='  a   b  '/>", "a{b=a b}(\"\")"},
    {"<a b='&#32;a'/>", "a{b= a}(\"\")"},
    {"<a b=\"x'y\" c='x\"y'/>", "a{b=x'y,c=x\"y}(\"\")"},
    {"<a b = \n 'v'/>", "a{b=v}(\"\")"},
    {"<a b='1'c='2'/>", "a{b=1,c=2}(\"\")"},
    {"<a b=''/>", "a{b=}(\"\")"},
    {"<a b='x\ty'/>", "a{b=x y}(\"\")"},
    // References.
    {"<a>&lt;&gt;&amp;&quot;&apos;</a>", "a(\"<>&\"'\")"},
    {"<a>&#x1F600;</a>", "a(\"\\uD83D\\uDE00\")"},
    {"<a>&#65;&#x41;&#xaB;</a>", "a(\"AA\\u00AB\")"},
    {"<a>&#0;&#xD800;</a>", "a(\"\\u0000\\uD800\")"},
    {"<a>&#1114111;</a>", "a(\"\\uDBFF\\uDFFF\")"},
    {"<a>&#1114112;</a>", nullptr},
    {"<a>&#99999999999999999999;</a>", nullptr},
    {"<a>&nbsp;</a>", nullptr},
    // Names that begin like a predefined entity's, in text and in values.
    {"<a>&ltx;</a>", nullptr},
    {"<a>&quo;</a>", nullptr},
    {"<a>&quott;</a>", nullptr},
    {"<a>&Amp;</a>", nullptr},
    {"<a>x &apos</a>", nullptr},
    {"<a b='&apo;'/>", nullptr},
    {"<a b=\"&lt;&quot;&apos;&gt;&amp;\"/>", "a{b=<\"'>&}(\"\")"},
    {"<a>&#x;</a>", nullptr},
    {"<a>&#X41;</a>", nullptr},
    {"<a>&#;</a>", nullptr},
    {"<a>&amp</a>", nullptr},
    {"<a>&</a>", nullptr},
    // UTF-8 is checked strictly.
    {"<a>\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80</a>", "a(\"\\u00E9\\u20AC\\uD83D\\uDE00\")"},
    {"<a>\xEF\xBF\xBD</a>", "a(\"\\uFFFD\")"},
    {"<a>\xEF\xBF\xBE</a>", nullptr},
    {"<a>\xEF\xBF\xBF</a>", nullptr},
    {"<a>\xC0\x80</a>", nullptr},
    {"<a>\xC1\xBF</a>", nullptr},
    {"<a>\xE0\x9F\xBF</a>", nullptr},
    {"<a>\xED\xA0\x80</a>", nullptr},
    {"<a>\xF0\x8F\xBF\xBF</a>", nullptr},
    {"<a>\xF4\x90\x80\x80</a>", nullptr},
    {"<a>\xF5\x80\x80\x80</a>", nullptr},
    {"<a>\x80</a>", nullptr},
    {"<a>\xC3</a>", nullptr},
    {"<a>\x01</a>", nullptr},
    {"<a>x\x7Fy</a>", "a(\"x\\u007Fy\")"},
    {"<a b='\xC3\xA9'/>", "a{b=\\u00E9}(\"\")"},
    {"<a b='\xC3'/>", nullptr},
    {"<a><![CDATA[\xFF]]></a>", nullptr},
    // Names are ASCII.
    {"<a:b-c.d_1 x.y-z='1'/>", "a:b-c.d_1{x.y-z=1}(\"\")"},
    {"<_a/>", "_a(\"\")"},
    {"<\xC3\xA9/>", nullptr},
    {"<a\xC3\xA9/>", nullptr},
    {"<1a/>", nullptr},
    {"<a 1='x'/>", nullptr},
    // Structure.
    {"<a b='1' b='2'/>", nullptr},
    {"<a></b>", nullptr},
    {"<a></a >", "a(\"\")"},
    {"<a></a b='1'>", nullptr},
    {"<a b>", nullptr},
    {"<a b='1>", nullptr},
    {"<a b=1/>", nullptr},
    {"<a><b></a></b>", nullptr},
    {"<a>", nullptr},
    {"<a/", nullptr},
    {"<a / >", nullptr},
    {"< a/>", nullptr},
    {"<a>< b/></a>", nullptr},
    {"<a>x</a><b/>", nullptr},
    {"<a/>x", nullptr},
    {"x<a/>", nullptr},
    {"<a/>  <!-- c --> <?pi?>\n", "a(\"\")"},
    {"<a>x\0y</a>"sv, nullptr},
    {"", nullptr},
    {"   ", nullptr},
    {"<!-- only a comment -->", nullptr},
    // Prolog.
    {"\xEF\xBB\xBF<?xml version='1.0'?><a/>", "a(\"\")"},
    {"<?xml version='1.0' encoding='UTF-8'?>\n<!-- c -->\n<a/>", "a(\"\")"},
    {"\xFF\xFE<\0a\0/\0>\0"sv, nullptr},
    {"\xFE\xFF\0<\0a\0/\0>"sv, nullptr},
    {"<!DOCTYPE a [ ]><a/>", nullptr},
    {"<!DOCTYPE a><a/>", "a(\"\")"},
    {"<!DOCTYPE a SYSTEM 'x.dtd'><a/>", "a(\"\")"},
    {"<!DOCTYPEa><a/>", nullptr},
    {"<!ELEMENT a ANY><a/>", nullptr},
    {"\xEF\xBB\xBF" "BXML\x02\x00\x01\x01" "a\x00\x00\x00"sv, nullptr},
    // Comments.
    {"<a><!-- a -- b --></a>", "a(\"\")"},
    {"<a><!- x --></a>", nullptr},
    {"<a><!-- \x01 --></a>", nullptr},
    {"<a><!-- \xFF --></a>", "a(\"\")"},
    // "<name>run</name>" and quoted values of one run are taken in one step; everything near them is not.
    {"<a><b>x</b><c></c><d>y z</d></a>", "a(\"\" b(\"x\") \"\" c(\"\") \"\" d(\"y z\") \"\")"},
    {"<a><b>x </b><c> x</c><d>x&amp;</d></a>", "a(\"\" b(\"x\") \"\" c(\"x\") \"\" d(\"x&\") \"\")"},
    {"<a><b>\xC3\xA9x</b><c><![CDATA[y]]></c><d>x<!-- c --></d></a>",
     "a(\"\" b(\"\\u00E9x\") \"\" c(\"y\") \"\" d(\"x\") \"\")"},
    {"<a><b>x<c>y</c>z</b></a>", "a(\"\" b(\"x\" c(\"y\") \"z\") \"\")"},
    {"<a>x <b>y</b> z<c k='v'>w</c></a>", "a(\"x \" b(\"y\") \" z\" c{k=v}(\"w\") \"\")"},
    {"<a><b>x</b ></a>", "a(\"\" b(\"x\") \"\")"},
    {"<a xml:space='preserve'><b>x</b> <c>y</c></a>", "a{xml:space=preserve}(\"\" b(\"x\") \" \" c(\"y\") \"\")"},
    {"<a><b><!-- c -->x</b><c><d>y</d></c><e></e></a>", "a(\"\" b(\"x\") \"\" c(\"\" d(\"y\") \"\") \"\" e(\"\") \"\")"},
    {"<a><b><</b></a>", nullptr},
    {"<a><bc>x</b></a>", nullptr},
    {"<a><b>x</bc></a>", nullptr},
    {"<a><b>x</b", nullptr},
    {"<a><b>x</", nullptr},
    {"<a><b>x", nullptr},
    {"<a><b>x\xC3</b></a>", nullptr},
    {"<a><b>x\x01</b></a>", nullptr},
    {"<a b='x>y\"' c=\"\" d='\xE2\x82\xAC'/>", "a{b=x>y\",c=,d=\\u20AC}(\"\")"},
    {"<a b='x&amp;y' c='x y'/>", "a{b=x&y,c=x y}(\"\")"},
    {"<a b='18' c=\"x'>y\" d='\x7F' e=\"\"><f g='1' h='2'/></a>",
     "a{b=18,c=x'>y,d=\\u007F,e=}(\"\" f{g=1,h=2}(\"\") \"\")"},
    {"<a b='x\ny' c=\"x&#65;\" d='\xC3\xA9'/>", "a{b=x y,c=xA,d=\\u00E9}(\"\")"},
    {"<a b='x<y'/>", nullptr},
    {"<a b='xy", nullptr},
    {"<a b='xy'", nullptr},
    {"<a b='xy\x01'/>", nullptr},
    // Mixed text (runs, whitespace, references) is taken piece by piece from the buffer; whatever a piece
    // cannot take is left to the tokens, which also place errors.
    {"<a>Archive &lt;7&gt; \xC3\xA9t\xC3\xA9</a>", "a(\"Archive <7> \\u00E9t\\u00E9\")"},
    {"<a> &quot;q&quot;&apos; &amp;&#65;&#x42;\t\n&#x1F600; </a>", "a(\"\"q\"' &AB \\uD83D\\uDE00\")"},
    {"<a>x &#0000000000000000065; y</a>", "a(\"x A y\")"},
    {"<a>x &lt;<b/>&gt; y <c/> </a>", "a(\"x <\" b(\"\") \"> y \" c(\"\") \"\")"},
    {"<a xml:space='preserve'> x &lt; y\t\r\n</a>", "a{xml:space=preserve}(\" x < y\\u0009\\u000D\\u000A\")"},
    {"<a>x <!-- c -->&lt; y</a>", "a(\"x < y\")"},
    {"<a>x &lt y</a>", nullptr},
    {"<a>x &ltx; y</a>", nullptr},
    {"<a>x &LT; y</a>", nullptr},
    {"<a>x &#65 y</a>", nullptr},
    {"<a>x &#x110000; y</a>", nullptr},
    {"<a>x &lt; \xC3 y</a>", nullptr},
    {"<a>x &lt; y\x01</a>", nullptr},
    {"<a>x &lt; y", nullptr},
    {"<a>x &lt;", nullptr},
    // The tag after an element ("<name", "<name>" or the parent's own "</name>") is taken in one step when it
    // stands whole in the buffer; anything else is left to the tokens.
    {"<a><b/><c>x</c><d/><e f='1'/></a>", "a(\"\" b(\"\") \"\" c(\"x\") \"\" d(\"\") \"\" e{f=1}(\"\") \"\")"},
    {"<a><b>x</b></a >", "a(\"\" b(\"x\") \"\")"},
    {"<a><b><c/></b ></a>", "a(\"\" b(\"\" c(\"\") \"\") \"\")"},
    {"<a><b/>\n<c/>\t</a>", "a(\"\" b(\"\") \" \" c(\"\") \"\")"},
    {"<a><b/><!-- c --><c/><?pi?></a>", "a(\"\" b(\"\") \"\" c(\"\") \"\")"},
    {"<a><b/>x<c/>&amp;</a>", "a(\"\" b(\"\") \"x\" c(\"\") \"&\")"},
    {"<a><b/><![CDATA[x]]></a>", "a(\"\" b(\"\") \"x\")"},
    {"<a:b><c.d-e/></a:b>", "a:b(\"\" c.d-e(\"\") \"\")"},
    {"<a><b/></ab>", nullptr},
    {"<ab><b/></a>", nullptr},
    {"<ab><b/></ac>", nullptr},
    {"<a><b/></A>", nullptr},
    {"<a><b/><\xC3\xA9/></a>", nullptr},
    {"<a><b/><c\xC3\xA9/></a>", nullptr},
    {"<a><b/></a\xC3\xA9>", nullptr},
    {"<a><b/>< c/></a>", nullptr},
    {"<a><b/></ a>", nullptr},
    {"<a><b/><c", nullptr},
    {"<a><b/><c ", nullptr},
    {"<a><b/></a", nullptr},
    {"<a><b/></", nullptr},
    {"<a><b/><", nullptr},
    // A leaf's or a value's run with sequences of every length between ASCII, taken whole, and the
    // sequences a strict reading refuses (overlong, a surrogate, U+FFFF, past U+10FFFF, cut short).
    {"<a><b>x\xC3\xA9y\xE2\x82\xACz\xF0\x9F\x98\x80\xC3\xA9</b></a>",
     "a(\"\" b(\"x\\u00E9y\\u20ACz\\uD83D\\uDE00\\u00E9\") \"\")"},
    {"<a><b>\xC3\xA9\xC3\xA9" "abcdefghijklmnopqrstuvwxyz\xC3\xA9</b></a>",
     "a(\"\" b(\"\\u00E9\\u00E9abcdefghijklmnopqrstuvwxyz\\u00E9\") \"\")"},
    {"<a b='\xE2\x82\xACx\xF0\x9F\x98\x80'/>", "a{b=\\u20ACx\\uD83D\\uDE00}(\"\")"},
    {"<a><b>\xC3\xA9 x</b></a>", "a(\"\" b(\"\\u00E9 x\") \"\")"},
    {"<a><b>\xC3\xA9<c/>x</b></a>", "a(\"\" b(\"\\u00E9\" c(\"\") \"x\") \"\")"},
    {"<a><b>x\xE0\x80\x80</b></a>", nullptr},
    {"<a><b>x\xED\xA0\x80</b></a>", nullptr},
    {"<a><b>x\xEF\xBF\xBF</b></a>", nullptr},
    {"<a><b>x\xF4\x90\x80\x80</b></a>", nullptr},
    {"<a><b>\xC3\xA9\xE2\x82</b></a>", nullptr},
    {"<a b='\xC3\xA9\xF0\x9F\x98'/>", nullptr},
    // Names of letters, digits and the other name bytes, shorter and longer than a block of 16.
    {"<abcdefghijklmnopq><r.s-t_u:v9w x1y2z3='1'/></abcdefghijklmnopq>",
     "abcdefghijklmnopq(\"\" r.s-t_u:v9w{x1y2z3=1}(\"\") \"\")"},
    {"<ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij0>x</ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij0>",
     "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij0(\"x\")"},
    {"<a><b@/></a>", nullptr},
    {"<a><b[/></a>", nullptr},
    {"<a><b`/></a>", nullptr},
    {"<a><b{/></a>", nullptr},
    // Texts after runs of empty segments, on the same level and on levels above and below.
    {"<a><b/><c/>t<d/><e>x<f/></e><g/></a>",
     "a(\"\" b(\"\") \"\" c(\"\") \"t\" d(\"\") \"\" e(\"x\" f(\"\") \"\") \"\" g(\"\") \"\")"},
    {"<a><b/><c><d/>u<e/></c>v</a>", "a(\"\" b(\"\") \"\" c(\"\" d(\"\") \"u\" e(\"\") \"\") \"v\")"},
    {"<a><b><c/>w</b><h><i/></h></a>", "a(\"\" b(\"\" c(\"\") \"w\") \"\" h(\"\" i(\"\") \"\") \"\")"},
    // Repeated shapes whose names differ from the last ones in one byte, at the end, the start or the middle.
    {"<r><i><abcdefghi/><abcdefghj/></i><i><abcdefghi/><bbcdefghj/><abcdxfghj/></i><j/></r>",
     "r(\"\" i(\"\" abcdefghi(\"\") \"\" abcdefghj(\"\") \"\") \"\" i(\"\" abcdefghi(\"\") \"\" bbcdefghj(\"\") \"\" abcdxfghj(\"\") \"\") \"\" j(\"\") \"\")"},
    {"<r><i xa='1' xb='2'/><i xa='3' xc='4'/><i xb='5' xa='6'/></r>",
     "r(\"\" i{xa=1,xb=2}(\"\") \"\" i{xa=3,xc=4}(\"\") \"\" i{xa=6,xb=5}(\"\") \"\")"},
    // Quiet end inside something left open after the root.
    {"<a/><!-- open", "a(\"\")"},
    {"<a/><?pi", "a(\"\")"},
};

}  // namespace

TEST(XmlText, TreeCases)
{
    // Each input whole, and handed out a byte or three at a time, so that every token crosses reads.
    for (std::size_t piece : {~std::size_t(0), std::size_t(1), std::size_t(3)}) {
        for (const TreeCase& c : kTreeCases) {
            std::string input(c.input);
            Parsed parsed;
            Parse(parsed, input, piece);
            if (c.tree) {
                EXPECT_TRUE(parsed.ok) << "input: " << input << " at " << parsed.line << ":" << parsed.column;
                EXPECT_EQ(Dump(parsed.root), c.tree) << "input: " << input << " piece " << piece;
            } else {
                EXPECT_FALSE(parsed.ok) << "input: " << input << " gave " << Dump(parsed.root);
            }
        }
    }
}

TEST(XmlText, ReportsWhereScanningStopped)
{
    struct PositionCase {
        std::string_view input;
        std::uint32_t line, column;
    };
    const PositionCase cases[] = {
        {"<a>x\xC0</a>", 1, 5},          // the column of the refused byte
        {"<a>\n  ab\xC3\x28</a>", 2, 5},
        {"\t\x01", 1, 9},                // TAB to the next multiple of 8
        {"<a>ab\t\x01", 1, 9},
        {"\xEF\xBB\xBF\x01", 1, 4},      // the byte-order mark counts 3
        {"<a>\n<b>\n</c>", 3, 1},        // the mismatched end tag
        {"<a>\n<b>\n</c></a>", 3, 1},    // the same, closed at once
        {"<a>\n</a x>", 2, 5},           // the stray name inside an end tag
        {"<a>\n<b\n></b >", 3, 7},       // the end of input inside the root
        {"<a b='1' b='2'/>", 1, 10},     // the repeated attribute name
        {"<a/>\n\n x", 3, 2},            // text after the root
        {"<a><b>x\xC0</b></a>", 1, 8},    // inside a leaf's run
        {"<a><b>xy</c></a>", 1, 9},      // a leaf's mismatched end tag
        {"<a><b>xy</b\x01</a>", 1, 12},
        {"<a b='x\xC0'/>", 1, 8},         // inside a value's run
        {"<a><b>\xC3\xA9x\xC3\x28</b></a>", 1, 10},  // after a sequence taken in a leaf's run
        {"<a><b>xy\xE2\x82\xAC z\xC0</b></a>", 1, 14},  // in the pieces behind a leaf's run
        {"<a b='\xE2\x82\xACx\xC0'/>", 1, 11},  // after a sequence in a value
        {"<a b='x' c/>", 1, 11},         // the token after a value
        {"<a b='x'\n c='\x01'/>", 2, 5},
        {"<a b='1' c='2' b='3'/>", 1, 16},  // a repeated name after values taken whole
        {"<a>x &lt; y\xC0</a>", 1, 12},   // in mixed text: a refused byte,
        {"<a>x &lt; &#x110000;</a>", 1, 11},  // a character reference past the last code point,
        {"<a>x &lt;&bogus;</a>", 1, 10},  // an unknown entity,
        {"<a>x\n &gt; \x01</a>", 2, 7},   // a control byte
        {"<a><b/>\n</c></a>", 2, 1},    // after a child: a mismatched end tag,
        {"<ab><b/></a>", 1, 9},          // one shorter than the open element's name,
        {"<a><b/></ab>", 1, 8},          // one longer,
        {"<a><b/></a x>", 1, 12},        // a stray name inside the end tag,
        {"<a><b/><c\xC3\xA9/></a>", 1, 10},  // a name with a non-ASCII byte,
        {"<a><b/>< c/></a>", 1, 8},      // a space before the name,
        {"<a><b/><c d></a>", 1, 12},     // an attribute without a value,
        {"<a><b/>\n<c", 2, 3},          // the end of input inside a tag
    };
    // Whole, and a byte per read, so that the one-step shortcuts decline at every byte.
    for (std::size_t piece : {~std::size_t(0), std::size_t(1)}) {
        for (const PositionCase& c : cases) {
            Parsed parsed;
            Parse(parsed, std::string(c.input), piece);
            EXPECT_FALSE(parsed.ok) << c.input;
            EXPECT_EQ(parsed.line, c.line) << c.input << " piece " << piece;
            EXPECT_EQ(parsed.column, c.column) << c.input << " piece " << piece;
        }
    }
    Parsed good;
    Parse(good, "<a>\n</a>\n");
    EXPECT_TRUE(good.ok);
    EXPECT_EQ(good.line, 3u);
    EXPECT_EQ(good.column, 1u);
}

TEST(XmlText, LongTokensAndManyBlocks)
{
    // A text, an attribute value, a comment and a CDATA section each far longer than one read block.
    std::string big(100000, 'x');
    std::string doc = "<r a='" + big + "'><!--" + big + "--><t>" + big + "</t><c><![CDATA[" + big + "]]></c>";
    for (int i = 0; i < 5000; ++i)
        doc += "<i n='" + std::to_string(i) + "'>v" + std::to_string(i) + "</i>";
    doc += "</r>";
    Parsed parsed;
    Parse(parsed, doc, 1000);
    ASSERT_TRUE(parsed.ok) << parsed.line << ":" << parsed.column;
    std::u16string bigU(big.begin(), big.end());
    EXPECT_EQ(std::u16string_view(parsed.root->Attributes.at("a")), bigU);
    ASSERT_EQ(parsed.root->Children.size(), 5002u);
    EXPECT_EQ(std::u16string_view(parsed.root->Children[0]->Text[0]), bigU);
    EXPECT_EQ(std::u16string_view(parsed.root->Children[1]->Text[0]), bigU);
    EXPECT_EQ(parsed.root->Children[5001]->Attributes.at("n"), u"4999");
    EXPECT_EQ(parsed.root->Children[5001]->Text[0], u"v4999");
}

TEST(XmlText, NestingDepthIsBounded)
{
    auto nested = [](std::uint32_t depth) {
        std::string doc;
        for (std::uint32_t i = 0; i < depth; ++i)
            doc += "<e>";
        for (std::uint32_t i = 0; i < depth; ++i)
            doc += "</e>";
        return doc;
    };
    Parsed deepest;
    Parse(deepest, nested(kMaxXmlDepth));
    EXPECT_TRUE(deepest.ok);
    Parsed tooDeep;
    Parse(tooDeep, nested(kMaxXmlDepth + 1));
    EXPECT_FALSE(tooDeep.ok);
    EXPECT_EQ(tooDeep.column, 3 * kMaxXmlDepth + 1);  // the start tag beyond the bound
    std::string opened;
    for (int i = 0; i < 200000; ++i)
        opened += "<e>";
    Parsed unbalanced;
    Parse(unbalanced, opened);
    EXPECT_FALSE(unbalanced.ok);
}

TEST(XmlText, ReplacesTheCallersTree)
{
    xml_tag* root = new xml_tag("old");
    root->AppendChild(new xml_tag("child"));
    xmltest::StringFile file("<new/>");
    std::uint32_t line = 0, column = 0;
    EXPECT_TRUE(read_xml_document(root, file, line, column));
    EXPECT_EQ(Dump(root), "new(\"\")");
    xmltest::StringFile bad("<a><b>");
    EXPECT_FALSE(read_xml_document(root, bad, line, column));
    EXPECT_EQ(Dump(root), "a(\"\" b(\"\") \"\")");  // the partial tree stays with the caller
    delete root;
}

TEST(XmlText, AReadFaultFailsEvenACompleteDocument)
{
    // Delivers its bytes, then reports a read error instead of the end.
    class FaultyFile : public xmltest::MemoryFile {
    public:
        using xmltest::MemoryFile::BasicMemoryFile;
        std::uint64_t Read(void* buffer, std::uint64_t size, std::uint64_t* transferred) override
        {
            std::uint64_t n = xmltest::MemoryFile::Read(buffer, size, transferred);
            if (n == 0)
                SetError(Common::Error(kFileErrorRead, Common::SourceLocation{}));
            return n;
        }
    };
    const std::string doc = "<a>x</a>";
    FaultyFile file(doc.data(), doc.size());
    xml_tag* root = nullptr;
    std::uint32_t line = 0, column = 0;
    EXPECT_FALSE(read_xml_document(root, file, line, column));
    EXPECT_EQ(Dump(root), "a(\"x\")");
    delete root;
}

namespace {

// A reply-like document far larger than one read block: many items whose texts, names and values run past
// the 16-byte blocks of the scanning loops, with multi-byte UTF-8, references, CDATA, comments, preserved
// whitespace and long whitespace runs among them.
std::string LargeMixedDocument()
{
    std::string doc = "\xEF\xBB\xBF<?xml version='1.0'?><XML_SERIALIZER><reply version=\"18\"><vector>";
    for (int i = 0; i < 2500; ++i) {
        std::string n = std::to_string(i);
        doc += "<item version=\"" + n + "\" a_long-attribute.name:x='v  &amp; " + n + "  \xE2\x82\xAC'>";
        doc += "<Uri>file:///backups/a very long host name " + n + "/archive_" + n + ".tib</Uri>";
        doc += "<Name>Archive &lt;" + n + "&gt; \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80 " + std::string(i % 40, 'z') + "</Name>";
        doc += "<T>" + std::string(i % 23, ' ') + n + std::string(i % 17, '\n') + "</T>";
        if (i % 7 == 0)
            doc += "<c><![CDATA[ x<y \r\n ]] ]]></c><!-- a comment -- " + n + " -->";
        if (i % 11 == 0)
            doc += "<p xml:space='preserve'>  " + n + " \t <q> kept </q>\r\n</p>";
        doc += "<e/><ref>&#x1F600;&#65;&apos;&quot;</ref><L>" + n + "</L><M></M><N k='" + n + "'>x</N></item>\n";
    }
    return doc + "</vector></reply></XML_SERIALIZER>\n<!-- end -->";
}

// Reads input a byte per read, then in blocks, and from an input whose bytes lie in memory, whole and in
// pieces: each must give the byte-per-read's answer, position and tree. Returns whether that one read it.
bool ReadsAsOneBytePerRead(const std::string& input, const std::string& what)
{
    Parsed bytes;
    Parse(bytes, input, 1);
    Parsed whole;
    Parse(whole, input);
    Parsed inPlace;
    Parse<xmltest::InPlaceStringFile>(inPlace, input);
    Parsed inPlacePieces;
    Parse<xmltest::InPlaceStringFile>(inPlacePieces, input, 7);
    for (const Parsed* read : {&whole, &inPlace, &inPlacePieces}) {
        EXPECT_EQ(read->ok, bytes.ok) << what;
        EXPECT_EQ(read->line, bytes.line) << what;
        EXPECT_EQ(read->column, bytes.column) << what;
        EXPECT_EQ(Dump(read->root), Dump(bytes.root)) << what;
    }
    return bytes.ok;
}

}  // namespace

TEST(XmlText, TheFastPathsBuildTheSameTreeAsOneBytePerRead)
{
    // Whole blocks take the scanning shortcuts; a byte per read leaves none of them anything to skip ahead
    // over. Both must give the same answer, position and tree, also for faults placed inside long runs and
    // across block boundaries.
    const std::string good = LargeMixedDocument();
    std::vector<std::string> inputs = {good};
    for (std::size_t at : {std::size_t(100), std::size_t(32767), std::size_t(32768), std::size_t(65537),
                           good.size() / 2, good.size() - 40}) {
        for (std::string_view bad :
             {"\xC0"sv, "\xC3"sv, "\x01"sv, "\xED\xA0\x80"sv, "\xEF\xBF\xBE"sv, "<"sv, "&x;"sv, "</x>"sv, "'"sv}) {
            std::string input = good;
            input.insert(at, bad);
            inputs.push_back(std::move(input));
        }
    }
    // Cut off around the first reads: an input in memory is given room for the first blocks at once.
    for (std::size_t size : {std::size_t(0), std::size_t(3), std::size_t(4), std::size_t(5), std::size_t(32771),
                             std::size_t(32772), std::size_t(32773), std::size_t(65540), std::size_t(65541)})
        inputs.push_back(good.substr(0, size));
    bool sawGood = false;
    for (const std::string& input : inputs)
        sawGood = ReadsAsOneBytePerRead(input, std::to_string(input.size())) || sawGood;
    EXPECT_TRUE(sawGood);
    Parsed whole;
    Parse(whole, good);
    ASSERT_TRUE(whole.ok) << whole.line << ":" << whole.column;
    ASSERT_EQ(whole.root->Children.size(), 1u);
    EXPECT_EQ(whole.root->Children[0]->Children[0]->Children.size(), 2500u);
}

TEST(XmlText, EndTagsOfEveryNameLengthAreComparedWhole)
{
    // The open element's name against its end tag, both after a child and after a leaf's run, for names of
    // every length around the widths compared at once; a wrong byte anywhere is a mismatch.
    for (std::size_t n = 1; n <= 20; ++n) {
        std::string name;
        for (std::size_t i = 0; i < n; ++i)
            name += static_cast<char>('a' + i);
        for (std::string_view body : {"<x/>"sv, "y"sv}) {
            const std::string open = "<r><" + name + ">" + std::string(body);
            Parsed good;
            Parse(good, open + "</" + name + "></r>");
            EXPECT_TRUE(good.ok) << name;
            for (std::size_t i = 0; i < n; ++i) {
                std::string wrong = name;
                wrong[i] = 'Z';
                for (std::size_t piece : {~std::size_t(0), std::size_t(1)}) {
                    Parsed bad;
                    Parse(bad, open + "</" + wrong + "></r>", piece);
                    EXPECT_FALSE(bad.ok) << wrong;
                    EXPECT_EQ(bad.line, 1u);
                    EXPECT_EQ(bad.column, open.size() + 1) << wrong << " piece " << piece;
                }
            }
        }
    }
}

TEST(XmlText, TagsAcrossABlockEndOrTheDropMarkReadAsOneBytePerRead)
{
    // Each tail put so that every one of its bytes meets the end of the first full block in turn, and then
    // the mark from which a token start drops the buffer's front: a tag, a value or a text split there is
    // left to the tokens, which read on.
    const struct {
        std::string_view text;
        bool ok;
    } tails[] = {
        {"<bb>x</bb><cc/><dd><e/></dd></r>", true},
        {"<bb>x</bb></r >", true},
        {"<bb><e/></bb ></r>", true},
        {"<bb k='v' l=\"w\">x &lt;  y</bb></r>", true},
        {"<bb>\xC3\xA9t\xC3\xA9 z</bb><cc>q</cc></r>", true},
        {"<bb><e/></bx></r>", false},
        {"<bb><e/><c\xC3\xA9/></r>", false},
        {"<bb><e/>< c/></r>", false},
        {"<bb><e/><c d></r>", false},
        {"<bb>x\xC3(</bb></r>", false},
    };
    // The first block ends 4 + 32768 bytes in; the front is dropped from 256 bytes before that.
    for (std::size_t edge : {std::size_t(32772), std::size_t(32772 - 256)}) {
        for (const auto& [tail, ok] : tails) {
            for (std::size_t shift = 0; shift < 40; ++shift) {
                const std::string head = "<r><!--";
                const std::string input =
                    head + std::string(edge - 34 + shift - head.size() - 3, 'c') + "-->" + std::string(tail);
                const std::string what = std::string(tail) + " edge " + std::to_string(edge) + " shift " + std::to_string(shift);
                EXPECT_EQ(ReadsAsOneBytePerRead(input, what), ok) << what;
            }
        }
    }
}

// Documents parsed one after another, on several threads that then end, and freed on another thread than
// the one that read them, each read the same tree: memory kept from one document for the next is handed
// out clean, whichever thread takes it.
TEST(XmlText, DocumentsInTurnAndOnEndingThreadsReadAlike)
{
    std::string doc = "<r>";
    for (int i = 0; i < 20000; ++i)
        doc += "<i n=\"" + std::to_string(i) + "\">t" + std::to_string(i) + "</i>";
    doc += "</r>";
    Parsed first;
    Parse(first, doc);
    ASSERT_TRUE(first.ok);
    const std::string expected = Dump(first.root);
    std::vector<std::unique_ptr<Parsed>> handedOver(4);
    std::vector<std::thread> threads;
    std::vector<std::string> seen(4);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                Parsed again;
                Parse(again, doc);
                seen[t] += Dump(again.root) == expected ? "" : "differs ";
            }
            handedOver[t] = std::make_unique<Parsed>();
            Parse(*handedOver[t], doc);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(seen[t], "") << t;
        EXPECT_EQ(Dump(handedOver[t]->root), expected) << t;
    }
    handedOver.clear();  // freed here, kept for the next document
    Parsed last;
    Parse(last, doc);
    EXPECT_EQ(Dump(last.root), expected);
}

// Memory of finished documents goes to whichever thread reads next: documents of every size, read and
// dropped on many threads at once while the previous one is still held, and some freed after their thread
// ended, each read the same tree.
TEST(XmlTextConcurrency, DocumentsReadAndDroppedOnManyThreadsAtOnceReadAlike)
{
    std::vector<std::string> docs;
    std::vector<std::string> expected;
    for (int items : {300, 20000, 50000}) {
        std::string doc = "<r>";
        for (int i = 0; i < items; ++i)
            doc += "<i n=\"" + std::to_string(i) + "\">t" + std::to_string(i) + "<e/></i>";
        doc += "</r>";
        Parsed parsed;
        Parse(parsed, doc);
        ASSERT_TRUE(parsed.ok);
        expected.push_back(Dump(parsed.root));
        docs.push_back(std::move(doc));
    }
    constexpr int kThreads = 8;
    std::vector<std::unique_ptr<Parsed>> left(kThreads);
    std::vector<std::string> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::unique_ptr<Parsed> held;
            for (int round = 0; round < 4; ++round) {
                const std::size_t which = static_cast<std::size_t>(t + round) % docs.size();
                auto parsed = std::make_unique<Parsed>();
                Parse(*parsed, docs[which]);
                if (!parsed->ok || Dump(parsed->root) != expected[which])
                    seen[t] += "differs in round " + std::to_string(round) + " ";
                held = std::move(parsed);  // the one before goes while this one is held
            }
            left[t] = std::move(held);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(seen[t], "") << t;
    left.clear();  // read on threads that have ended
    for (std::size_t which = 0; which < docs.size(); ++which) {
        Parsed again;
        Parse(again, docs[which]);
        EXPECT_EQ(Dump(again.root), expected[which]) << which;
    }
}
