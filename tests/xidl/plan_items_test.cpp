// Item keys and items of the plans: the primary-key text walked tag by tag (malformed texts as far as they
// go), the Por units of keys and items, and how the key and item writers put them into a packet.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "dml_units.h"
#include "family_host.h"
#include "tests/enterprise/common/por/por_test_support.h"
#include "xidl/extern_types.h"
#include "xidl/plan_items.h"

namespace {

using namespace Gtob::Gxt;
using portest::Composite;
using portest::Describe;
using portest::Str;
using portest::With;
using xidltest::Packet;
using xidltest::Written;

const char kG1[] = "00000000-0000-0000-0000-000000000001";
const char kG2[] = "00000000-0000-0000-0000-000000000002";
const char kG3[] = "00000000-0000-0000-0000-000000000003";
const char kZero[] = "00000000-0000-0000-0000-000000000000";

// Collects the tags; answers true (stop) once it holds `stopAfter` of them.
class Collect : public ItemKeyTagConsumer {
 public:
  explicit Collect(size_t stopAfter = 0) : stopAfter_(stopAfter) {}
  bool Consume(const ItemKeyTag& tag) override {
    tags.emplace_back(Common::GuidToString(tag.GetTag()), tag.GetValue());
    return tags.size() == stopAfter_;
  }
  std::vector<std::pair<std::string, std::string>> tags;

 private:
  size_t stopAfter_;
};

using Tags = std::vector<std::pair<std::string, std::string>>;

Tags Walk(const std::string& text) {
  Collect collect;
  ParseItemKeyTags(text, collect);
  return collect.tags;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

TEST(ItemKeyText, TagsInTextOrder) {
  const std::string g1 = kG1, g2 = kG2, g3 = kG3;
  struct Case {
    std::string text;
    Tags tags;
  };
  const Case cases[] = {
      {"", {}},
      {"no tag here {at} all", {}},
      {"##x{y}", {}},
      {"#" + g1 + "{v}", {{g1, "v"}}},
      {"#" + Lower(g1) + "{v}", {{g1, "v"}}},
      {"#xyz{v}", {{kZero, "v"}}},
      {"x#" + g1 + "{one}y#" + g2 + "{two}", {{g1, "one"}, {g2, "two"}}},
      {"#" + g1 + "{a##b{{c}}d}", {{g1, "a#b{c}d"}}},
      {"#" + g1 + "{a#b}", {{g1, "a#b"}}},
      {"#" + g1 + "{}", {{g1, ""}}},
      {"#" + g1 + "{abc", {{g1, "abc"}}},
      {"#" + g1 + "{aa{{bb}", {{g1, "aa{bb"}}},
      {"#" + g1 + "{x##y}", {{g1, "x#y"}}},
      {"#" + g2 + "{a}}b}#" + g3 + "{c}", {{g2, "a}b"}, {g3, "c"}}},
      {"#" + g1 + "{1{{bookkeeper}", {{g1, "1{bookkeeper"}}},
      // A "}" doubled at the very end is a literal: the value runs to the end of the text.
      {"#" + g1 + "{v}}", {{g1, "v}"}}},
      // Three "#" are an escaped one and a tag.
      {"###" + g1 + "{v}", {{g1, "v"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Walk(c.text), c.tags);
  }
}

TEST(ItemKeyText, ConsumerStopsTheWalk) {
  const std::string text = std::string("x#") + kG1 + "{one}y#" + kG2 + "{two}";
  Collect first(1);
  ParseItemKeyTags(text, first);
  EXPECT_EQ(first.tags, (Tags{{kG1, "one"}}));
  // The key walks its own primary-key text.
  ItemKey key;
  key.PrimaryKey = text;
  Collect all;
  key.ForEachTag(all);
  EXPECT_EQ(all.tags, (Tags{{kG1, "one"}, {kG2, "two"}}));
  EXPECT_EQ(&key.GetItemType(), &key.ItemType);
}

// A "#" with no unescaped "{" after it names no value: the walk ends there without an error, the tags
// before it delivered, that one skipped. A last tag without its "}" is delivered with the rest of the text.
TEST(ItemKeyText, MalformedTextsEndTheWalkWithoutAnError) {
  const std::string g1 = kG1, g2 = kG2;
  struct Case {
    std::string text;
    Tags tags;
  };
  const Case cases[] = {
      {"#", {}},
      {"#" + g1, {}},
      {"#" + g1 + "}", {}},
      {"x#" + g1 + "}y", {}},
      {"#" + g1 + "{{v}", {}},  // the "{" is an escaped literal
      {"#" + g1 + "{a}#" + g2, {{g1, "a"}}},
      {"#" + g1 + "{a}#" + g2 + "}b}", {{g1, "a"}}},
      {"#" + g1 + "{a}#" + g2 + "#" + g1 + "}", {{g1, "a"}}},
      {"#" + g1 + "{abc", {{g1, "abc"}}},
      {"#" + g1 + "{a}#" + g2 + "{b#" + g1 + "{c", {{g1, "a"}, {g2, "b#" + g1 + "{c"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Collect collect;
    EXPECT_NO_THROW(ParseItemKeyTags(c.text, collect));
    EXPECT_EQ(collect.tags, c.tags);
  }
  // The key's writer writes the unit of the tags the walk delivered: a key is never refused for its text.
  ItemKey key{u"k", "T", "#" + g1 + "{a}#" + g2};
  const ItemKey delivered{u"k", "T", "#" + g1 + "{a}"};
  EXPECT_EQ(Written([&](auto& w) { Serialization::WriteField(w, "Key", key); }),
            Written([&](auto& w) { Serialization::WriteField(w, "Key", delivered); }));
}

TEST(ItemKeyText, UnescapingKeepsOrdinaryCharacters) {
  const std::pair<const char*, const char*> cases[] = {
      {"####", "##"}, {"a{{b}}c", "a{b}c"}, {"#{", "#{"}, {"1{{bookkeeper", "1{bookkeeper"},
      {"aa{{bb", "aa{bb"}, {"###", "##"}, {"}}}}}", "}}}"}, {"", ""},
  };
  for (const auto& [in, out] : cases) {
    std::string text = in;
    UnescapeItemKeyText(text);
    EXPECT_EQ(text, out) << in;
  }
  EXPECT_EQ(FindUnescaped("###", '#', 0), 2u);
  EXPECT_EQ(FindUnescaped("a##", '#', 0), std::string::npos);
  EXPECT_EQ(FindUnescaped("a##b#", '#', 0), 4u);
  EXPECT_EQ(FindUnescaped("a#", '#', 5), std::string::npos);
}

// The text form of a key written the way the peers write it, the special characters of values doubled.
std::string Escaped(const std::string& value) {
  std::string out;
  for (const char c : value) {
    out += c;
    if (c == '#' || c == '{' || c == '}') out += c;
  }
  return out;
}

// Keys made of random GUIDs and values over an alphabet full of special characters, with ignored text
// between the tags, come back tag for tag. A value never starts with "{": right after the name's own "{"
// a doubled one would be taken for the name's (the text form cannot tell them apart).
TEST(ItemKeyText, GeneratedKeysComeBackTagForTag) {
  std::mt19937 random(20261227);
  const std::string valueAlphabet = "#{}ab z%\x01\xC3\xA9";
  const std::string noiseAlphabet = "xy {";
  auto pick = [&](const std::string& from, size_t length) {
    std::string out;
    for (size_t i = 0; i < length; ++i) out += from[random() % from.size()];
    return out;
  };
  for (int round = 0; round < 300; ++round) {
    Tags expected;
    std::string text = pick(noiseAlphabet, random() % 3);
    const size_t count = random() % 5;
    for (size_t i = 0; i < count; ++i) {
      Common::Guid guid;
      Common::GenerateGuid(guid, 0);
      std::string value = pick(valueAlphabet, random() % 8);
      if (!value.empty() && value[0] == '{') value.insert(0, "a");
      std::string name = Common::GuidToString(guid);
      if (round % 2) name = Lower(name);
      text += "#" + name + "{" + Escaped(value) + "}" + pick(noiseAlphabet, random() % 3);
      if (random() % 4 == 0) text += "##";
      expected.emplace_back(Common::GuidToString(guid), value);
    }
    SCOPED_TRACE(text);
    EXPECT_EQ(Walk(text), expected);
  }
}

// A value that starts with "{" reads as part of the name, and the tag keeps the rest.
TEST(ItemKeyText, ValueStartingWithABraceReadsAsTheName) {
  EXPECT_EQ(Walk(std::string("#") + kG1 + "{{{x}"), (Tags{{kG1, "x"}}));
}

TEST(ItemKeyUnits, KeyUnitHoldsTypeIdTraitsAndOneStringPerTag) {
  ItemKey key{u"abc", "T", std::string("#") + kG1 + "{x##y}"};
  auto& factory = portest::Factory();
  const auto unit = MakeItemKeyUnit(key, factory);
  auto expected = With(With(Composite("ItemType", Str(u"T"), "LocalID", Str(u"abc"), kG1, Str(u"x#y")),
                            "PrimaryKey", portest::Nil()),
                       "Is", Str(u"Gtob::Gxt::ItemKey"));
  EXPECT_TRUE(Por::Util::IsEqual(*unit, *expected)) << Describe(*unit);

  // Lower-case GUID texts give upper-case names; bytes are widened one by one; no tag, no property.
  key = ItemKey{u"\u00E9", "\xC3\xA9", "#" + Lower(kG2) + "{\xC3\xA9}"};
  expected = With(With(Composite("ItemType", Str(u"\u00C3\u00A9"), "LocalID", Str(u"\u00E9"), kG2,
                                 Str(u"\u00C3\u00A9")),
                       "PrimaryKey", portest::Nil()),
                  "Is", Str(u"Gtob::Gxt::ItemKey"));
  EXPECT_TRUE(Por::Util::IsEqual(*MakeItemKeyUnit(key, factory), *expected)) << Describe(*MakeItemKeyUnit(key, factory));
  key = ItemKey{};
  expected = With(With(Composite("ItemType", Str(u""), "LocalID", Str(u"")), "PrimaryKey", portest::Nil()), "Is",
                  Str(u"Gtob::Gxt::ItemKey"));
  EXPECT_TRUE(Por::Util::IsEqual(*MakeItemKeyUnit(key, factory), *expected));
  // A name that is no GUID names its property by the all-zero GUID.
  key.PrimaryKey = "#name{v}";
  EXPECT_NE(Describe(*MakeItemKeyUnit(key, factory)).find(std::string(kZero) + ":'v'"), std::string::npos);
}

TEST(ItemKeyUnits, TraitListAndTheKeyWriter) {
  const TypeTraitsList& traits = GetItemKeyTraits();
  ASSERT_NE(traits, nullptr);
  ASSERT_EQ(traits->size(), 2u);
  EXPECT_STREQ((*traits)[0].name, "Is");
  EXPECT_STREQ((*traits)[0].kind, "StringValue");
  EXPECT_STREQ((*traits)[0].value, "Gtob::Gxt::ItemKey");
  EXPECT_STREQ((*traits)[1].name, "PrimaryKey");
  EXPECT_STREQ((*traits)[1].kind, "NilValue");
  EXPECT_STREQ((*traits)[1].value, "");
  EXPECT_EQ(&GetItemKeyTraits(), &traits);

  const ItemKey key{u"abc", "T", std::string("#") + kG1 + "{x##y}"};
  const xidltest::SharedUnit unit = xidltest::Shared(MakeItemKeyUnit(key, portest::Factory()));
  EXPECT_EQ(Written([&](auto& w) { WriteItemKey(w, key); }), Packet(xidltest::UnitWire(unit)));
  // As a field: under version 1 with the key's two traits.
  EXPECT_EQ(Written([&](auto& w) { Serialization::WriteField(w, "Key", key); }),
            Packet("<Key version=\"1\">" + xidltest::UnitWire(unit) +
                   "<traits><trait  name=\"Is\" type=\"StringValue\">Gtob::Gxt::ItemKey</trait>"
                   "<trait  name=\"PrimaryKey\" type=\"NilValue\"></trait></traits></Key>"));
}

class FakeItem : public Item {
 public:
  ItemKey GetId() const override { return id; }
  std::u16string GetPathElement() const override { return path; }
  std::u16string GetDisplayedName() const override { return name; }
  std::shared_ptr<const Por::View::Unit> GetAttributes() const override { return attributes; }
  std::list<ItemKey> GetParents() const override { return parents; }

  ItemKey id;
  std::u16string path, name;
  std::shared_ptr<const Por::View::Unit> attributes;
  std::list<ItemKey> parents;
};

TEST(ItemKeyUnits, ItemUnitHoldsItsKeyNamesParentsAttributesAndPath) {
  auto& factory = portest::Factory();
  FakeItem item;
  item.id = ItemKey{u"m1", "machine", std::string("#") + kG1 + "{host}"};
  item.path = u"B";
  item.name = u"Machine B";
  auto key = [&](const ItemKey& k) { return MakeItemKeyUnit(k, factory); };
  auto expected = With(Composite("ID", key(item.id), "DisplayedName", Str(u"Machine B"), "PathElement", Str(u"B"),
                                 "Parents", portest::Array({}), "FullPath", Str(u"B")),
                       "Is", Str(u"Gtob::Gxt::Item"));
  auto unit = MakeItemUnit(item, u"", factory);
  EXPECT_TRUE(Por::Util::IsEqual(*unit, *expected)) << Describe(*unit);

  // Parents in order, a copy of the attributes, and the context path joined with the element.
  const ItemKey p1{u"p1", "group", ""}, p2{u"p2", "group", std::string("#") + kG2 + "{x}"};
  item.parents = {p1, p2};
  item.attributes = xidltest::Shared(Composite("OS", Str(u"Linux")));
  expected = With(Composite("ID", key(item.id), "DisplayedName", Str(u"Machine B"), "PathElement", Str(u"B"),
                            "Parents", portest::Array(portest::List(key(p1), key(p2))), "Attributes",
                            Composite("OS", Str(u"Linux")), "FullPath", Str(u"A/B")),
                  "Is", Str(u"Gtob::Gxt::Item"));
  unit = MakeItemUnit(item, u"A", factory);
  EXPECT_TRUE(Por::Util::IsEqual(*unit, *expected)) << Describe(*unit);

  std::u16string path;
  AppendPathElement(path, u"x");
  EXPECT_EQ(path, u"x");
  AppendPathElement(path, u"y");
  EXPECT_EQ(path, u"x/y");
  EXPECT_TRUE(Por::Util::IsEqual(*MakeFullPathUnit(u"", u"", factory), *Str(u"")));
}

TEST(ItemKeyUnits, ItemWriterWritesTheUnitWithAnEmptyContextOrNone) {
  auto item = std::make_shared<FakeItem>();
  item->path = u"disk";
  const xidltest::SharedUnit unit = xidltest::Shared(MakeItemUnit(*item, u"", portest::Factory()));
  EXPECT_EQ(Written([&](auto& w) { WriteItemPtr(w, item); }), Packet(xidltest::UnitWire(unit)));
  EXPECT_EQ(Written([](auto& w) { WriteItemPtr(w, nullptr); }), Packet(xidltest::kNoUnit));
  // As a field or an entry: the element holds the unit, with no version and no traits.
  const std::shared_ptr<Item> held = item;
  EXPECT_EQ(Written([&](auto& w) { Serialization::WriteField(w, "Item", held); }, 3),
            Packet(xidltest::UnitElement("Item", unit)));
}

// The host implements items and consumers: their operations keep these slots.
TEST(ItemKeyUnits, HostInterfacesKeepTheirSlots) {
  EXPECT_EQ(xidltest::SlotOf(&Item::GetId), 2u);
  EXPECT_EQ(xidltest::SlotOf(&Item::GetPathElement), 3u);
  EXPECT_EQ(xidltest::SlotOf(&Item::GetDisplayedName), 4u);
  EXPECT_EQ(xidltest::SlotOf(&Item::GetAttributes), 5u);
  EXPECT_EQ(xidltest::SlotOf(&Item::GetParents), 6u);
  EXPECT_EQ(xidltest::SlotOf(&ItemKeyTagConsumer::Consume), 2u);
}

}  // namespace
