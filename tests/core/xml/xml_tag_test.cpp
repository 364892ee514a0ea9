#include "core/xml/xml_tag.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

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
    }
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
