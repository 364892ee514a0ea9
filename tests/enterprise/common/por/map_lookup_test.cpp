// Map lookup in array maps and composites.

#include <gtest/gtest.h>

#include "enterprise/common/por/map_lookup.h"
#include "enterprise/common/por/unit_equality.h"
#include "tests/enterprise/common/por/por_test_support.h"

namespace {

using namespace portest;


// A found string is described in quotes, so it cannot be mistaken for the "none" of a failed
// lookup.
std::string Find(const UnitPtr& map, const char* key) {
  const Por::View::Unit* found = Por::Util::FindMapElement(map.get(), Por::Name(std::string(key)));
  return found ? Describe(*found) : "none";
}

TEST(MapLookup, ArrayMaps) {
  const UnitPtr map = Array(List(Composite("first", Str(u"a"), "second", I32(1)),
                                 Composite("first", Str(u"b"), "second", I32(2)),
                                 Composite("first", Str(u"b"), "second", I32(3)),  // the first one wins
                                 Composite("first", Str(u"c")),                     // no "second"
                                 Composite("first", Str(u"c"), "second", I32(4)),
                                 Composite("first", I32(7), "second", I32(5)),       // not a string: ""
                                 Composite("second", I32(6)),                        // no "first"
                                 Str(u"d"),                                          // not a composite
                                 Composite("first", Str(u"d"), "second", I32(8))));
  EXPECT_EQ(Find(map, "a"), "1");
  EXPECT_EQ(Find(map, "b"), "2");
  // The search ends at the first entry with the key "c", even though it has no value; the later
  // entry with 4 is not tried.
  EXPECT_EQ(Find(map, "c"), "none");
  // The integer 7 as "first" reads as an empty key, so the empty name finds that entry's 5.
  EXPECT_EQ(Find(map, ""), "5");
  // The bare string "d" ahead of this entry is passed over rather than ending the search.
  EXPECT_EQ(Find(map, "d"), "8");
  EXPECT_EQ(Find(map, "A"), "none");
  EXPECT_EQ(Find(map, "x"), "none");
  // The key's text is taken up to its first NUL.
  const UnitPtr cut = Array(List(Composite("first", Str(std::u16string(u"k\0z", 3)), "second", I32(9))));
  // The explicit length 3 keeps the NUL and the "z" in the stored text; without it the string
  // would already end at "k" and the cut would go untested.
  EXPECT_EQ(Find(cut, "k"), "9");
}

TEST(MapLookup, CompositesAndOtherKinds) {
  const UnitPtr composite = Composite("a", I32(1), "b", Str(u"x"));
  EXPECT_EQ(Find(composite, "b"), "'x'");
  EXPECT_EQ(Find(composite, "B"), "none");
  EXPECT_EQ(Find(Nil(), "a"), "none");
  // A string is not a map, even when its text equals the key.
  EXPECT_EQ(Find(Str(u"a"), "a"), "none");
  // A null map is allowed and gives null, like a key that is not there.
  EXPECT_EQ(Por::Util::FindMapElement(nullptr, "a"), nullptr);
}

}  // namespace
