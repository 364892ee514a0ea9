// Names of properties and traits, and the name hash.
#include "enterprise/common/por/name.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

TEST(PorHashName, KnownVectors) {
  EXPECT_EQ(Por::Util::HashName("", 0), 0u);
  EXPECT_EQ(Por::Util::HashName("abc", 3), 0xA16FB515711ull);
  EXPECT_EQ(Por::Util::HashName("abc", 4), 0x28253CA30C4ACull);
  // Bytes above 0x7F count as unsigned: a signed reading would subtract from the sum instead.
  const unsigned char high[] = {0xFF};
  EXPECT_EQ(Por::Util::HashName(high, 1), 0x9E3779B9ull + 0xFF);
}

TEST(PorName, LiteralBorrowsAndHashesWithItsNul) {
  static const char kText[] = "Is";
  Por::Name name(kText);
  EXPECT_EQ(name.GetText(), kText);
  EXPECT_FALSE(name.OwnsText());
  EXPECT_EQ(name.GetHash(), Por::Util::HashName("Is", 3));
  Por::Name copy(name);
  EXPECT_EQ(copy.GetText(), kText);  // a copy keeps the borrowed pointer
  EXPECT_EQ(copy.GetHash(), name.GetHash());
}

TEST(PorName, OwnedTextIsCopiedAndOutlivesTheOriginal) {
  auto original = std::make_unique<Por::Name>(std::string("volume"));
  EXPECT_TRUE(original->OwnsText());
  EXPECT_EQ(original->GetHash(), 0u);
  Por::Name copy(*original);
  Por::Name assigned;
  assigned = *original;
  Por::Name moved(std::move(*std::make_unique<Por::Name>(std::string("moved"))));
  EXPECT_NE(copy.GetText(), original->GetText());
  original.reset();
  EXPECT_STREQ(copy.GetText(), "volume");
  EXPECT_STREQ(assigned.GetText(), "volume");
  EXPECT_TRUE(copy.OwnsText());
  EXPECT_STREQ(moved.GetText(), "moved");
  EXPECT_TRUE(moved.OwnsText());
}

TEST(PorName, ComparesByTextBytesNotByHash) {
  Por::Name literal("Is");
  Por::Name fromBlob(std::string("Is"));  // hash 0
  EXPECT_NE(literal.GetHash(), fromBlob.GetHash());
  EXPECT_TRUE(literal == fromBlob);
  EXPECT_TRUE(Por::Name("Z") < Por::Name("a"));                 // byte order, not case-folded
  EXPECT_TRUE(Por::Name("a") < Por::Name(std::string("\xC3")));  // bytes taken as unsigned
  EXPECT_TRUE(Por::Name("ab") < Por::Name("abc"));
  EXPECT_TRUE(Por::Name().IsEmpty());
}

}  // namespace
