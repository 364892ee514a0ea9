// The fuzz targets' tree comparison must say what comparing the trees' Dumps says.
#include <gtest/gtest.h>

#include <string>

#include "core/xml/xml_tag.h"
#include "tests/core/xml/xml_test_input.h"

namespace {

struct TreePair {
    const char* a;
    const char* b;
    bool same;
};

TEST(SameTree, SaysWhatTheDumpsSay)
{
    // The second case differs only in attribute order, quote style and the long form of an empty
    // element, none of which may count as a difference.
    const TreePair cases[] = {
        {"<a/>", "<a></a>", true},
        {"<a k='1' m='\xC3\xA9'>x<b/>y<c>z</c></a>", "<a m='\xC3\xA9' k=\"1\">x<b></b>y<c>z</c></a>", true},
        {"<a/>", "<b/>", false},
        {"<a k='1'/>", "<a k='2'/>", false},
        {"<a k='1'/>", "<a j='1'/>", false},
        {"<a k='1'/>", "<a k='1' m='1'/>", false},
        {"<a>x</a>", "<a>y</a>", false},
        {"<a>x</a>", "<a>x<b/></a>", false},
        {"<a><b/></a>", "<a><c/></a>", false},
        {"<a><b k='1'/></a>", "<a><b k='\xE4\xB8\xAD'/></a>", false},
        {"<a>\xC3\xA9</a>", "<a>\xC3\xA8</a>", false},
    };
    for (const auto& c : cases) {
        xmltest::Parsed a, b;
        xmltest::Parse(a, c.a);
        xmltest::Parse(b, c.b);
        // Stops the test on a failed parse, since two null roots would compare as the same tree.
        ASSERT_TRUE(a.ok && b.ok) << c.a << " / " << c.b;
        EXPECT_EQ(xmltest::SameTree(a.root, b.root), c.same) << c.a << " / " << c.b;
        // Ties the verdict to the dumps themselves, so a wrong expectation in the table cannot
        // hide a disagreement between the two.
        EXPECT_EQ(xmltest::SameTree(a.root, b.root), xmltest::Dump(a.root) == xmltest::Dump(b.root)) << c.a;
        EXPECT_TRUE(xmltest::SameTree(a.root, a.root));
    }
    xmltest::Parsed one;
    xmltest::Parse(one, "<a/>");
    // Two absent trees are equal, and an absent one differs from a real one on either side.
    EXPECT_TRUE(xmltest::SameTree(nullptr, nullptr));
    EXPECT_FALSE(xmltest::SameTree(one.root, nullptr));
    EXPECT_FALSE(xmltest::SameTree(nullptr, one.root));
}

}  // namespace
