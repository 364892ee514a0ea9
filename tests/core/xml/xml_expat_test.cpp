// Our text parser against expat, on random documents.
//
// Where both accept a document they must build the same tree, compared after folding whitespace the same
// way on both sides (see Fold). The known differences, each checked below rather than hidden:
//  - whitespace: we drop it after start tags and before end tags and fold inner runs to one space, in
//    content and in attribute values; expat keeps it (and only maps whitespace to spaces in attributes);
//  - CR: expat turns CR and CR LF into LF everywhere; we keep CR in preserved content and drop it in CDATA;
//  - names are ASCII only here; expat takes any XML name;
//  - we accept what expat refuses: "&#0;" and references to surrogates, "--" inside a comment, "]]>" in
//    content, an XML declaration after the root, and a comment or processing instruction left open at the
//    end of the input;
//  - we refuse a DOCTYPE with an internal subset, and nesting deeper than kMaxXmlDepth.

#include <expat.h>
#include <gtest/gtest.h>

#include <random>
#include <string_view>

#include "core/common/text.h"
#include "xml_test_input.h"

using namespace std::literals;
using xmltest::Dump;
using xmltest::Parse;
using xmltest::Parsed;

namespace {

// expat's view of a document, in the same tree type.
struct ExpatResult {
    // Expat's verdict only. A refused document can still leave a partly built tree in root, so a
    // set root doesn't mean success.
    bool ok = false;
    xml_tag* root = nullptr;
    // Frees the tree on every path, including what was built before expat hit an error.
    ~ExpatResult() { delete root; }
};

// Turns expat's callbacks into a tree. current is the innermost open element, null before the root
// starts and again once it has ended.
struct ExpatBuilder {
    xml_tag* root = nullptr;
    xml_tag* current = nullptr;

    static std::u16string Wide(const char* text, std::size_t size)
    {
        std::u16string out;
        Common::Utf8ToUtf16(out, text, size);
        return out;
    }

    // Links the new element under current before making it current, so AppendChild sets the Parent
    // that End climbs back to. The first element has nothing open above it and becomes root.
    static void Start(void* data, const XML_Char* name, const XML_Char** attributes)
    {
        auto* self = static_cast<ExpatBuilder*>(data);
        auto* tag = new xml_tag(name);
        // Expat passes names and values alternating in one array that ends with a null name, hence
        // the step of two.
        for (const XML_Char** a = attributes; *a; a += 2)
            tag->Attributes[a[0]] = Wide(a[1], std::strlen(a[1]));
        if (self->current)
            self->current->AppendChild(tag);
        else
            self->root = tag;
        self->current = tag;
    }

    static void End(void* data, const XML_Char*)
    {
        auto* self = static_cast<ExpatBuilder*>(data);
        // Relies on expat reporting end tags only for open elements, so current is set here. The
        // root's Parent is null, which returns current to its starting state.
        self->current = self->current->Parent;
    }

    static void Characters(void* data, const XML_Char* text, int size)
    {
        auto* self = static_cast<ExpatBuilder*>(data);
        // Expat may deliver one run of text in several calls, so each piece is added to the last
        // segment. AppendChild opens a new segment: in <a>x<b/>y</a>, x lands in Text[0] and y in
        // Text[1]. The text has no terminator, so size must be used.
        if (self->current)
            self->current->Text.back() += Wide(text, static_cast<std::size_t>(size));
    }
};

void ParseWithExpat(ExpatResult& out, const std::string& doc)
{
    // Created without namespace processing, so a name such as x:y needs no declaration and arrives
    // as written.
    XML_Parser parser = XML_ParserCreate("UTF-8");
    ExpatBuilder builder;
    XML_SetUserData(parser, &builder);
    XML_SetElementHandler(parser, &ExpatBuilder::Start, &ExpatBuilder::End);
    XML_SetCharacterDataHandler(parser, &ExpatBuilder::Characters);
    // The final 1 says that no more input follows, which makes expat refuse a document that is
    // still incomplete at its end.
    out.ok = XML_Parse(parser, doc.data(), static_cast<int>(doc.size()), 1) == XML_STATUS_OK;
    // Handed over whether or not the parse succeeded, because the builder doesn't free it and out
    // does.
    out.root = builder.root;
    XML_ParserFree(parser);
}

// Just the four characters XML counts as whitespace. A no-break space from &#xa0; is ordinary text
// and must survive folding in both trees.
bool IsSpace(char16_t u)
{
    return u == ' ' || u == '\t' || u == '\n' || u == '\r';
}

// Every whitespace run becomes one space, and none is left at either end.
std::u16string FoldText(std::u16string_view text)
{
    std::u16string out;
    bool pending = false;
    for (char16_t u : text) {
        if (IsSpace(u)) {
            // A run is only remembered here and written when a further character follows. With " a
            // \t b " the first run is dropped because out is empty, the middle one becomes one
            // space before b, and the last is never written, giving "a b".
            pending = !out.empty();
            continue;
        }
        if (pending)
            out.push_back(u' ');
        pending = false;
        out.push_back(u);
    }
    return out;
}

// Folds in place, each text segment by itself, so whitespace beside a child element goes too. A
// null tag is allowed since a failed parse may have no root. Elements with xml:space='preserve'
// are folded like the others.
void Fold(xml_tag* tag)
{
    if (!tag)
        return;
    for (auto& [name, value] : tag->Attributes)
        value = FoldText(value);
    for (auto& segment : tag->Text)
        segment = FoldText(segment);
    for (xml_tag* child : tag->Children)
        Fold(child);
}

// Random documents inside the subset both parsers accept.
class Generator {
public:
    explicit Generator(std::uint32_t seed) : random_(seed) {}

    std::string Document()
    {
        std::string doc;
        // The byte order mark has to come first and the XML declaration directly after it. Expat
        // refuses a declaration with whitespace or a comment in front, so Misc may only follow.
        if (Chance(4))
            doc += "\xEF\xBB\xBF";
        if (Chance(2))
            doc += Pick({"<?xml version='1.0'?>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
                         "<?xml version='1.0' standalone='yes'?>"});
        Misc(doc);
        if (Chance(3)) {
            doc += "<!DOCTYPE root>";
            Misc(doc);
        }
        Element(doc, 0);
        Misc(doc);
        return doc;
    }

private:
    // Plain remainders instead of a standard distribution, whose results differ between libraries.
    // A seed thus gives the same documents everywhere.
    bool Chance(unsigned n) { return random_() % n == 0; }
    unsigned Below(unsigned n) { return random_() % n; }
    const char* Pick(std::initializer_list<const char*> items) { return items.begin()[Below(items.size())]; }

    void Space(std::string& doc)
    {
        unsigned n = Below(3);
        for (unsigned i = 0; i < n; ++i)
            doc += Pick({" ", "\t", "\n", "\r\n", "  "});
    }

    void Misc(std::string& doc)
    {
        for (unsigned i = Below(3); i > 0; --i) {
            Space(doc);
            doc += Pick({"<!-- note -->", "<!---->", "<!-- <a> & - -->", "<?target data?>", "<?pi?>"});
        }
        Space(doc);
    }

    const char* Name() { return Pick({"a", "b1", "x:y", "_z", "n.m-o", "item", "XML_SERIALIZER", "A"}); }

    // Builds zero to five pieces that are legal wherever they meet. No piece holds a bare < or &,
    // and none holds ], so the > added in content can't complete "]]>", which expat refuses there.
    std::string CharData(bool inAttribute, char quote)
    {
        std::string out;
        for (unsigned i = Below(6); i > 0; --i) {
            switch (Below(8)) {
            case 0:
                out += Pick({" ", "\t", "\n", "\r", "\r\n", "   "});
                break;
            case 1:
                out += Pick({"&lt;", "&gt;", "&amp;", "&quot;", "&apos;"});
                break;
            case 2:
                out += Pick({"&#65;", "&#x263A;", "&#x1F600;", "&#32;", "&#xa0;", "&#10;", "&#9;"});
                break;
            case 3:
                out += Pick({"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xEF\xBF\xBD"});
                break;
            case 4:
                // Inside an attribute only the other kind of quote may appear, or the value would
                // end early.
                out += inAttribute ? (quote == '"' ? "'" : "\"") : ">";
                break;
            default:
                out += Pick({"x", "hello", "42", "a=b", "/", "?", "!", "-", "#", "=", ";"});
            }
        }
        return out;
    }

    void Element(std::string& doc, unsigned depth)
    {
        std::string name = Name();
        doc += "<" + name;
        std::vector<std::string> used;
        for (unsigned i = Below(4); i > 0; --i) {
            std::string attribute = Chance(8) ? "xml:space" : Name();
            // A repeated attribute name would make the document malformed, so a duplicate draw is
            // skipped and the element gets fewer attributes.
            if (std::find(used.begin(), used.end(), attribute) != used.end())
                continue;
            used.push_back(attribute);
            // Written outright because Space may add nothing, and attributes need whitespace
            // between them.
            doc += Pick({" ", "\n", "\t "});
            char quote = Chance(2) ? '"' : '\'';
            doc += attribute;
            Space(doc);
            doc += "=";
            Space(doc);
            doc += quote;
            doc += attribute == "xml:space" ? Pick({"preserve", "default"}) : CharData(true, quote);
            doc += quote;
        }
        Space(doc);
        if (Chance(4)) {
            doc += "/>";
            return;
        }
        doc += ">";
        for (unsigned i = Below(6); i > 0; --i) {
            switch (Below(6)) {
            case 0:
                // The root has depth 0, so elements nest at most seven deep. At depth 6 this
                // choice falls through to a CDATA section.
                if (depth < 6) {
                    Element(doc, depth + 1);
                    break;
                }
                [[fallthrough]];
            case 1:
                doc += "<![CDATA[";
                // None of these contains "]]>". The "]]" item yields "]]]]>", where the section
                // ends at the last two brackets and its text is "]]".
                doc += Pick({"", " x<y ", "a]b", "]]", "& \t\n", "\xC3\xA9]"});
                doc += "]]>";
                break;
            case 2:
                doc += Pick({"<!-- c -->", "<?p x?>"});
                break;
            default:
                doc += CharData(false, 0);
            }
        }
        doc += "</" + name;
        Space(doc);
        doc += ">";
    }

    std::mt19937 random_;
};

// piece goes to our parser only, while expat gets the document in one call. The assertions leave
// just this function, so callers check HasFatalFailure to stop.
void ExpectSameTree(const std::string& doc, bool bothMustAccept, std::size_t piece)
{
    Parsed ours;
    Parse(ours, doc, piece);
    ExpatResult theirs;
    ParseWithExpat(theirs, doc);
    if (bothMustAccept) {
        ASSERT_TRUE(theirs.ok) << "expat refused the generated " << testing::PrintToString(doc);
        ASSERT_TRUE(ours.ok) << testing::PrintToString(doc) << " at " << ours.line << ":" << ours.column;
    }
    // With damaged input a differing verdict is no failure, since the parsers are known to
    // disagree on some documents. Only trees accepted by both are compared.
    if (!ours.ok || !theirs.ok)
        return;
    Fold(ours.root);
    Fold(theirs.root);
    ASSERT_EQ(Dump(ours.root), Dump(theirs.root)) << testing::PrintToString(doc);
}

}  // namespace

TEST(XmlAgainstExpat, GeneratedDocumentsGiveTheSameTree)
{
    Generator generator(20261227);
    std::mt19937 random(7);
    for (int i = 0; i < 3000; ++i) {
        std::string doc = generator.Document();
        // Every third document gets a piece size from 1 to 40, the others the largest size_t.
        ExpectSameTree(doc, true, i % 3 == 0 ? 1 + random() % 40 : ~std::size_t(0));
        if (HasFatalFailure())
            return;
    }
}

TEST(XmlAgainstExpat, DamagedDocumentsGiveTheSameTreeWhereBothAccept)
{
    Generator generator(4242);
    std::mt19937 random(99);
    static const char kBytes[] = "<>&;'\"/!?-[]x \t\n\r\0\xC3\xA9\xFF#=:";
    for (int i = 0; i < 6000; ++i) {
        std::string doc = generator.Document();
        for (unsigned edits = 1 + random() % 3; edits > 0; --edits) {
            std::size_t at = random() % doc.size();
            // The list contains a zero byte, so its length comes from sizeof. Subtracting one
            // leaves out just the literal's terminator.
            char byte = kBytes[random() % (sizeof kBytes - 1)];
            switch (random() % 3) {
            case 0:
                doc[at] = byte;
                break;
            case 1:
                doc.insert(doc.begin() + static_cast<std::ptrdiff_t>(at), byte);
                break;
            default:
                doc.erase(at, 1 + random() % 4);
            }
            // Erasing can empty the string, and the next edit takes a remainder by its size, which
            // must not be zero.
            if (doc.empty())
                doc = "x";
        }
        ExpectSameTree(doc, false, ~std::size_t(0));
        if (HasFatalFailure())
            return;
    }
}

TEST(XmlAgainstExpat, KnownDifferences)
{
    struct Case {
        std::string_view doc;
        bool ours, expat;
    };
    const Case cases[] = {
        {"<\xC3\xA9/>", false, true},                   // ASCII-only names
        {"<a \xC3\xA9='1'/>", false, true},
        {"<a>&#0;</a>", true, false},                     // references expat refuses
        {"<a>&#xD800;</a>", true, false},
        {"<a><!-- a -- b --></a>", true, false},          // "--" in a comment
        {"<a>]]></a>", true, false},
        {"<a/><?xml version='1.0'?>", true, false},       // a late XML declaration
        {"<a/><!-- open", true, false},                   // open at the end of the input
        {"<a/><?pi", true, false},
        {"<!DOCTYPE a [ ]><a/>", false, true},            // internal subset
        {"<!DOCTYPE a [ <!ENTITY e 'x'> ]><a>&e;</a>", false, true},
    };
    for (const Case& c : cases) {
        Parsed ours;
        Parse(ours, std::string(c.doc));
        ExpatResult theirs;
        ParseWithExpat(theirs, std::string(c.doc));
        EXPECT_EQ(ours.ok, c.ours) << c.doc;
        EXPECT_EQ(theirs.ok, c.expat) << c.doc;
    }

    std::string deep;
    // Counting up to and including kMaxXmlDepth opens one element more than the limit: a limit of
    // 3 would give 4 levels.
    for (std::uint32_t i = 0; i <= kMaxXmlDepth; ++i)
        deep += "<e>";
    for (std::uint32_t i = 0; i <= kMaxXmlDepth; ++i)
        deep += "</e>";
    Parsed ours;
    Parse(ours, deep);
    ExpatResult theirs;
    ParseWithExpat(theirs, deep);
    EXPECT_FALSE(ours.ok);
    EXPECT_TRUE(theirs.ok);

    // Both accept these, with different trees.
    const struct {
        std::string_view doc;
        const char* ours;
        const char* expat;
    } trees[] = {
        {"<a> x  <b/> y </a>", "a(\"x \" b(\"\") \" y\")", "a(\" x  \" b(\"\") \" y \")"},
        {"<a b=' 1  2 '/>", "a{b=1 2}(\"\")", "a{b= 1  2 }(\"\")"},
        {"<a><![CDATA[x\r\ny\rz]]></a>", "a(\"x\\u000Ayz\")", "a(\"x\\u000Ay\\u000Az\")"},
        {"<a xml:space='preserve'>x\r\ny</a>", "a{xml:space=preserve}(\"x\\u000D\\u000Ay\")",
         "a{xml:space=preserve}(\"x\\u000Ay\")"},
    };
    // These trees are compared without Fold, which would hide the whitespace differences. In the
    // CDATA case we drop both CRs, so y and z join, while expat puts a line feed between them.
    for (const auto& t : trees) {
        Parsed o;
        Parse(o, std::string(t.doc));
        ExpatResult e;
        ParseWithExpat(e, std::string(t.doc));
        ASSERT_TRUE(o.ok && e.ok) << t.doc;
        EXPECT_EQ(Dump(o.root), t.ours) << t.doc;
        EXPECT_EQ(Dump(e.root), t.expat) << t.doc;
    }
}
