#include "core/xml/xml_tag.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "xml_test_input.h"

TEST(XmlTag, AppendKeepsOneMoreTextThanChildren)
{
    xml_tag root("a");
    EXPECT_EQ(root.Parent, nullptr);
    ASSERT_EQ(root.Text.size(), 1u);
    auto* b = new xml_tag("b");
    root.AppendChild(b);
    root.AppendChild(new xml_tag("c"));
    EXPECT_EQ(b->Parent, &root);
    ASSERT_EQ(root.Children.size(), 2u);
    EXPECT_EQ(root.Text.size(), 3u);
    EXPECT_EQ(root.Children[1]->Name, "c");
}

// Attributes read like an ordered map whatever order they are put in, on the heap and in a document.
TEST(XmlTag, AttributesStayOrderedAndUnique)
{
    std::unique_ptr<xml_tag> document(xml_tag::NewDocument("doc"));
    xml_tag heap("h");
    for (xml_tag* tag : {&heap, document->AppendNewChild("d")}) {
        auto& attributes = tag->Attributes;
        EXPECT_TRUE(attributes.emplace("m", u"1").second);
        EXPECT_TRUE(attributes.emplace("z", u"2").second);
        EXPECT_TRUE(attributes.emplace("a", u"3").second);
        EXPECT_FALSE(attributes.emplace("m", u"other").second);  // the first value stays
        attributes["b"] = u"4";
        attributes["z"] += u"!";
        std::string order;
        for (const auto& [name, value] : attributes)
            order += std::string(name) + "=" + std::string(value.begin(), value.end()) + ";";
        EXPECT_EQ(order, "a=3;b=4;m=1;z=2!;");
        EXPECT_EQ(attributes.size(), 4u);
        EXPECT_EQ(attributes.at("m"), u"1");
        EXPECT_EQ(attributes.find("n"), attributes.end());
        EXPECT_EQ(attributes.count("a"), 1u);
        EXPECT_THROW(attributes.at("n"), std::out_of_range);
        EXPECT_EQ(attributes.erase("a"), 1u);
        EXPECT_EQ(attributes.erase("a"), 0u);
        EXPECT_EQ(attributes.begin()->first, "b");
        // Names and values past the strings' own room keep their chars while others go in before them and
        // come out.
        const std::string longName(40, 'y');
        const std::u16string longValue(40, u'v');
        EXPECT_TRUE(attributes.emplace(longName, longValue).second);
        EXPECT_TRUE(attributes.emplace("c", u"5").second);
        EXPECT_TRUE(attributes.emplace("x", u"6").second);
        attributes.erase(attributes.find("m"));
        order.clear();
        for (const auto& [name, value] : attributes)
            order += std::string(name) + ";";
        EXPECT_EQ(order, "b;c;x;" + longName + ";z;");
        EXPECT_EQ(std::u16string_view(attributes.at(longName)), longValue);
    }
}

// A parsed element is handed its attributes at once, in name order whatever order its start tag has; they
// then change like any others: values grow and empty, names go in before and come out around them.
TEST(XmlTag, ParsedAttributesChangeLikeOthers)
{
    xmltest::Parsed parsed;
    xmltest::Parse(parsed, "<r><p z='2' m='1' a='&#51;' b='' x='6'/></r>");
    ASSERT_TRUE(parsed.ok);
    auto& attributes = parsed.root->Children[0]->Attributes;
    const auto order = [&] {
        std::string out;
        for (const auto& [name, value] : attributes)
            out += std::string(name) + "=" + std::string(value.begin(), value.end()) + ";";
        return out;
    };
    EXPECT_EQ(order(), "a=3;b=;m=1;x=6;z=2;");
    EXPECT_TRUE(parsed.root->Attributes.empty());
    EXPECT_EQ(attributes.at("b").c_str()[0], u'\0');
    EXPECT_EQ(attributes.at("z").c_str()[1], u'\0');
    EXPECT_FALSE(attributes.emplace("m", u"other").second);
    attributes["b"] = u"4";
    attributes["z"] += u"!";
    const std::u16string longValue(40, u'v');
    attributes.at("a") = longValue;
    EXPECT_TRUE(attributes.emplace("c", u"5").second);
    EXPECT_EQ(attributes.erase("m"), 1u);
    attributes.erase(attributes.find("x"));
    EXPECT_EQ(std::u16string_view(attributes.at("a")), longValue);
    attributes.erase(attributes.begin());
    EXPECT_EQ(order(), "b=4;c=5;z=2!;");
    EXPECT_EQ(attributes.at("z").c_str()[2], u'\0');
    attributes.clear();
    EXPECT_TRUE(attributes.empty());
    EXPECT_TRUE(attributes.emplace("y", u"7").second);
    EXPECT_EQ(order(), "y=7;");
}

// Texts read and change like strings, on the heap and in a document, also from their own units, and keep
// their 0 behind the end; moved between documents they are copied, not shared.
TEST(XmlTag, TextsChangeLikeStrings)
{
    std::unique_ptr<xml_tag> document(xml_tag::NewDocument("doc"));
    std::unique_ptr<xml_tag> other(xml_tag::NewDocument("other"));
    xml_tag heap("h");
    for (xml_tag* tag : {&heap, document->AppendNewChild("d")}) {
        xml_text& text = tag->Text.back();
        EXPECT_TRUE(text.empty());
        EXPECT_EQ(text.c_str()[0], u'\0');
        text = u"abc";
        text += u"def";
        text.push_back(u'g');
        EXPECT_EQ(text, u"abcdefg");
        text += std::u16string_view(text);  // its own units, while it grows
        EXPECT_EQ(text, u"abcdefgabcdefg");
        text = std::u16string_view(text).substr(7, 3);  // its own units, in place
        EXPECT_EQ(text, u"abc");
        EXPECT_EQ(text.c_str()[3], u'\0');
        EXPECT_EQ(std::u16string(text.begin(), text.end()), u"abc");
        text = std::u16string(5000, u'x');
        EXPECT_EQ(text.size(), 5000u);
        EXPECT_EQ(text.c_str()[5000], u'\0');
        xml_text copy(text);
        text.clear();
        EXPECT_EQ(text, u"");
        EXPECT_EQ(text.c_str()[0], u'\0');
        EXPECT_EQ(copy.size(), 5000u);

        other->Text.back() = std::move(copy);
        EXPECT_EQ(other->Text.back().size(), 5000u);
        other->Text.back() = xml_text(u"moved");
        EXPECT_EQ(other->Text.back(), u"moved");
    }
}

// Children and texts grow like vectors: on the heap, in a document, and on a parsed element whose arrays
// were handed over at their final size; what was there stays, parents and the one-more-text rule hold.
TEST(XmlTag, ChildrenAndTextsGrowOnTheHeapInADocumentAndAfterAParse)
{
    const std::string doc = "<r>a<p>x</p>b</r>";
    xmltest::Parsed parsed;
    xmltest::Parse(parsed, doc);
    ASSERT_TRUE(parsed.ok);
    std::unique_ptr<xml_tag> document(xml_tag::NewDocument("doc"));
    xml_tag heap("h");
    for (xml_tag* tag : {&heap, document.get(), parsed.root, parsed.root->Children[0]}) {
        const std::size_t had = tag->Children.size();
        for (int i = 0; i < 100; ++i) {
            xml_tag* child = i % 2 ? tag->AppendNewChild("n" + std::to_string(i)) : new xml_tag("h" + std::to_string(i));
            if (i % 2 == 0)
                tag->AppendChild(child);
            child->Text.back() = u"in";
            tag->Text.back() = std::u16string(static_cast<std::size_t>(i % 7), u'0' + static_cast<char16_t>(i % 10));
        }
        ASSERT_EQ(tag->Children.size(), had + 100);
        ASSERT_EQ(tag->Text.size(), had + 101);
        for (int i = 0; i < 100; ++i) {
            const xml_tag* child = tag->Children[had + static_cast<std::size_t>(i)];
            EXPECT_EQ(std::string_view(child->Name), (i % 2 ? "n" : "h") + std::to_string(i));
            EXPECT_EQ(child->Parent, tag);
            EXPECT_EQ(child->Text.front(), u"in");
            EXPECT_EQ(tag->Text[had + static_cast<std::size_t>(i) + 1],
                      std::u16string(static_cast<std::size_t>(i % 7), u'0' + static_cast<char16_t>(i % 10)));
        }
        EXPECT_EQ(tag->Children.front(), tag->Children[0]);
        EXPECT_EQ(tag->Children.back(), tag->Children[had + 99]);
    }
    EXPECT_EQ(parsed.root->Text.front(), u"a");
    EXPECT_EQ(parsed.root->Children[0]->Text.front(), u"x");
    EXPECT_EQ(parsed.root->Text[1], u"b");  // behind the parsed child, before the appended ones
}

// Names read like the strings they were made from, wherever the element lives, with their 0 behind them;
// a parsed name is the start tag's, and elements of one document do not share or clobber each other's names.
TEST(XmlTag, NamesReadLikeStringsOnTheHeapInADocumentAndAfterAParse)
{
    const std::string longName(300, 'n');
    xmltest::Parsed parsed;
    xmltest::Parse(parsed, "<r><" + longName + "/><a:b x='1'>t</a:b></r>");
    ASSERT_TRUE(parsed.ok);
    ASSERT_EQ(parsed.root->Children.size(), 2u);
    std::unique_ptr<xml_tag> document(xml_tag::NewDocument(longName));
    xml_tag* child = document->NewElement("c");
    xml_tag* appended = document->AppendNewChild("");
    xml_tag heap(longName + "h");
    struct Case {
        const xml_tag* tag;
        std::string name;
    } cases[] = {{parsed.root, "r"},         {parsed.root->Children[0], longName}, {parsed.root->Children[1], "a:b"},
                 {document.get(), longName}, {child, "c"},                         {appended, ""},
                 {&heap, longName + "h"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.size());
        const xml_name& name = c.tag->Name;
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(std::string(name), c.name);
        EXPECT_EQ(std::string_view(name), c.name);
        EXPECT_EQ(name.size(), c.name.size());
        EXPECT_EQ(name.empty(), c.name.empty());
        EXPECT_EQ(std::string(name.begin(), name.end()), c.name);
        EXPECT_EQ(name.c_str()[name.size()], '\0');
        EXPECT_EQ(std::strlen(name.c_str()), c.name.size());
        EXPECT_FALSE(name == std::string_view(c.name + "x"));
    }
    EXPECT_EQ(parsed.root->Children[1]->Name, "a:b");
    EXPECT_TRUE(parsed.root->Children[1]->Name == parsed.root->Children[1]->Name);
    EXPECT_FALSE(parsed.root->Name == parsed.root->Children[1]->Name);
}

// A name's count is kept in front of its chars in one byte up to 254 and in five from 255 on: names on
// either side of that read back whole wherever the element lives, and neighbours keep theirs.
TEST(XmlTag, NamesOnBothSidesOfTheLongCountReadBack)
{
    for (std::size_t size : {0u, 1u, 7u, 8u, 16u, 17u, 253u, 254u, 255u, 256u, 70000u}) {
        SCOPED_TRACE(size);
        const std::string name(size, 'q');
        std::unique_ptr<xml_tag> document(xml_tag::NewDocument(name));
        xml_tag* before = document->AppendNewChild("b");
        xml_tag* made = document->AppendNewChild(name);
        xml_tag* after = document->AppendNewChild("a");
        xml_tag heap(name);
        for (const xml_tag* tag : {document.get(), made, &heap}) {
            EXPECT_EQ(std::string_view(tag->Name), name);
            EXPECT_EQ(tag->Name.size(), size);
            EXPECT_EQ(tag->Name.c_str()[size], '\0');
        }
        EXPECT_EQ(before->Name, "b");
        EXPECT_EQ(after->Name, "a");
        if (size == 0)
            continue;
        xmltest::Parsed parsed;
        xmltest::Parse(parsed, "<r><" + name + " x='1'>t</" + name + "><z/></r>");
        ASSERT_TRUE(parsed.ok);
        EXPECT_EQ(std::string_view(parsed.root->Children[0]->Name), name);
        EXPECT_EQ(parsed.root->Children[0]->Text.front(), u"t");
        EXPECT_EQ(parsed.root->Children[1]->Name, "z");
    }
}

// A text moved out of a document's segment leaves it empty and still of that document: what is put there
// then is the document's, and goes with it (ASan sees that nothing is left behind).
TEST(XmlTag, AMovedOutTextStaysOfItsDocument)
{
    xmltest::Parsed parsed;
    xmltest::Parse(parsed, "<r a='value'>before<c>leaf</c></r>");
    ASSERT_TRUE(parsed.ok);
    xml_tag* leaf = parsed.root->Children[0];
    xml_text out(std::move(leaf->Text.front()));
    EXPECT_EQ(out, u"leaf");
    EXPECT_TRUE(leaf->Text.front().empty());
    EXPECT_EQ(leaf->Text.front().c_str()[0], u'\0');
    leaf->Text.front() = u"again";
    leaf->Text.front() += std::u16string(100, u'+');
    EXPECT_EQ(leaf->Text.front().size(), 105u);
    xml_text value = std::move(parsed.root->Attributes.at("a"));
    EXPECT_EQ(value, u"value");
    EXPECT_TRUE(parsed.root->Attributes.at("a").empty());
    parsed.root->Attributes.at("a") = u"new";
    EXPECT_EQ(parsed.root->Attributes.at("a"), u"new");
    parsed.root->Text.front().clear();
    EXPECT_EQ(parsed.root->Text.front().c_str()[0], u'\0');
    parsed.root->Text.front() = u"x";
    EXPECT_EQ(parsed.root->Text.front(), u"x");
}

// A document's root made with `new` and appended elsewhere is deleted with its new parent, its own arena
// with it, whether that parent is on the heap or in another document.
TEST(XmlTag, ADocumentAppendedIntoAnotherTreeGoesWithIt)
{
    for (bool intoDocument : {false, true}) {
        std::unique_ptr<xml_tag> outer(intoDocument ? xml_tag::NewDocument("outer") : new xml_tag("outer"));
        xml_tag* inner = xml_tag::NewDocument("inner");
        inner->AppendNewChild("leaf")->Text.back() = u"kept";
        inner->Attributes.emplace("a", u"1");
        outer->AppendChild(inner);
        xml_tag* holder = outer->AppendNewChild("holder");
        xml_tag* second = xml_tag::NewDocument("second");
        second->AppendNewChild("x");
        holder->AppendChild(second);
        ASSERT_EQ(outer->Children.size(), 2u);
        EXPECT_EQ(inner->Parent, outer.get());
        EXPECT_EQ(outer->Children[0]->Children[0]->Text.front(), u"kept");
        EXPECT_EQ(holder->Children[0]->Children[0]->Name, "x");
    }  // ASan and valgrind see that nothing is left behind
}

// An element whose segments are all empty keeps no texts of its own until something may change them: read
// through a const element they are empty; changed, appended to or cleared, each keeps its own value and the
// others stay empty; what goes in is of the document (ASan sees nothing left behind).
TEST(XmlTag, AllEmptySegmentsReadEmptyAndChangeOneByOne)
{
    std::string doc = "<r>";
    for (int i = 0; i < 5; ++i)
        doc += "<c>" + std::to_string(i) + "</c>";
    doc += "<e/></r>";
    for (std::size_t piece : {~std::size_t(0), std::size_t(3)}) {
        SCOPED_TRACE(piece);
        xmltest::Parsed parsed;
        xmltest::Parse(parsed, doc, piece);
        ASSERT_TRUE(parsed.ok);
        const xml_tag& root = *parsed.root;
        ASSERT_EQ(root.Text.size(), 7u);
        std::size_t empty = 0;
        for (const xml_text& text : root.Text)
            empty += text.empty() && text.c_str()[0] == u'\0' ? 1 : 0;
        EXPECT_EQ(empty, 7u);
        EXPECT_EQ(std::u16string_view(root.Text.front()), u"");
        EXPECT_EQ(root.Text.back().size(), 0u);

        xml_tag* r = parsed.root;
        r->Text[2] = u"two";
        r->Text.back() += u"end";
        EXPECT_EQ(r->Text[2], u"two");
        EXPECT_EQ(r->Text[6], u"end");
        for (std::size_t i : {0u, 1u, 3u, 4u, 5u})
            EXPECT_TRUE(r->Text[i].empty()) << i;
        r->AppendNewChild("n")->Text.back() = u"in";
        ASSERT_EQ(r->Text.size(), 8u);
        EXPECT_TRUE(r->Text.back().empty());
        EXPECT_EQ(r->Text[2], u"two");
    }
    // Appending first, popping, clearing: the array takes its own texts or none as needed.
    xmltest::Parsed parsed;
    xmltest::Parse(parsed, "<r><a/><b/></r>");
    ASSERT_TRUE(parsed.ok);
    auto& texts = parsed.root->Text;
    texts.emplace_back(u"three");
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[3], u"three");
    EXPECT_TRUE(texts[0].empty() && texts[1].empty() && texts[2].empty());
    xmltest::Parse(parsed, "<r><a/><b/></r>");
    ASSERT_TRUE(parsed.ok);
    parsed.root->Text.pop_back();
    EXPECT_EQ(parsed.root->Text.size(), 2u);
    EXPECT_TRUE(std::as_const(*parsed.root).Text[1].empty());
    parsed.root->Text.clear();
    EXPECT_TRUE(parsed.root->Text.empty());
    parsed.root->Text.emplace_back(u"x");
    EXPECT_EQ(parsed.root->Text.front(), u"x");
}

// Elements and attributes of one name share it within a document and read it back whole, however many
// names a document has and whatever their bytes have in common; elements of another document have their
// own.
TEST(XmlTag, NamesOfADocumentAreKeptOnceAndReadBackWhole)
{
    std::string doc = "<r>";
    std::vector<std::string> names;
    // Names alike in length, first, middle and last bytes; and more of them than a document keeps once.
    for (int i = 0; i < 5000; ++i)
        names.push_back("n" + std::string(static_cast<std::size_t>(i % 13), 'x') + std::to_string(i) + "n");
    for (const std::string& name : names)
        doc += "<" + name + " " + name + "='v'/>";
    doc += "<item version='1'/><item version='2'/></r>";
    xmltest::Parsed parsed;
    xmltest::Parse(parsed, doc);
    ASSERT_TRUE(parsed.ok);
    ASSERT_EQ(parsed.root->Children.size(), names.size() + 2);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const xml_tag* child = parsed.root->Children[i];
        ASSERT_EQ(std::string_view(child->Name), names[i]);
        ASSERT_EQ(child->Attributes.size(), 1u);
        EXPECT_EQ(child->Attributes.begin()->first, names[i]);
        EXPECT_EQ(child->Attributes.at(names[i]), u"v");
    }
    const xml_tag* first = parsed.root->Children[names.size()];
    const xml_tag* second = parsed.root->Children[names.size() + 1];
    EXPECT_EQ(first->Name.data(), second->Name.data());
    EXPECT_EQ(first->Attributes.begin()->first.data(), second->Attributes.begin()->first.data());
    EXPECT_EQ(second->Attributes.at("version"), u"2");
    xmltest::Parsed other;
    xmltest::Parse(other, "<item/>");
    ASSERT_TRUE(other.ok);
    EXPECT_EQ(other.root->Name, first->Name);
    EXPECT_NE(other.root->Name.data(), first->Name.data());
}
