#include "core/xml/xml_tag.h"

#include <gtest/gtest.h>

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
