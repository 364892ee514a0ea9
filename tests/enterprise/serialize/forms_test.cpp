// The element forms through the XML packet writer and reader, on two small types described by hand the
// way the generator describes them.
#include <gtest/gtest.h>

#include "core/common/log_sink.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include "enterprise/serialize/forms.h"
#include "enterprise/serialize/xml_serializer.h"
#include "packet_support.h"
#include "whole_containers.h"

namespace formstest {

enum class Shade : uint32_t { LIGHT = 0, DARK = 7 };

struct Entry {
  std::u16string Name;
  uint32_t Size = 5;
};

struct Holder {
  std::vector<Entry> Entries;
  Core::Optional<Entry> Maybe;
  std::map<std::u16string, std::u16string> Tags;
  Shade Tint = Shade::DARK;
};

}  // namespace formstest

namespace Serialization {

template <>
struct XidlStruct<formstest::Entry> {
  static constexpr uint64_t kVersion = 18;
  static const TypeTraitsList& Traits() {
    static const TypeTraitsList traits = MakeTypeTraits("formstest::Entry");
    return traits;
  }
  static void Write(Serializer& s, const formstest::Entry& v) {
    WriteField(s, "Name", v.Name);
    WriteField(s, "Size", v.Size);
  }
  static void Read(Deserializer& d, formstest::Entry& v) {
    ReadField(d, "Name", v.Name);
    ReadField(d, "Size", v.Size);
  }
};

template <>
struct XidlEnum<formstest::Shade> {
  static constexpr const char* kName = "Shade";
  static constexpr EnumConstant kConstants[] = {{0, "LIGHT"}, {7, "DARK"}};
  static constexpr EnumSites kSites = {"xidl/forms_test", 264, 294, 0x3403AF94DAFD37A0ull, 0x3403AF94DAFD37BEull};
};

}  // namespace Serialization

namespace {

using namespace Serialization;
using formstest::Entry;
using formstest::Holder;
using formstest::Shade;
using packet_test::Packet;
using packet_test::Reader;
using packet_test::Take;
using serialize_test::WholeContainers;

const std::string kEntryTraits =
    "<traits><trait  name=\"Is\" type=\"StringValue\">formstest::Entry</trait></traits>";

template <typename T>
std::string Written(const T& value, uint64_t version = 0) {
  XMLPacketSerializer writer(2, 0);
  writer.SetVersion(version);
  WriteField(writer, "F", value);
  return Take(writer);
}

TEST(Forms, EmptyContainersKeepTheirCategoryElement) {
  EXPECT_EQ(Written(std::vector<std::u16string>{}), Packet("<F><vector></vector></F>"));
  EXPECT_EQ(Written(std::map<std::u16string, std::u16string>{}), Packet("<F><map></map></F>"));
  EXPECT_EQ(Written(std::list<uint32_t>{}), Packet("<F><list></list></F>"));
}

TEST(Forms, SetItemsGoInTheSetsOrderAndReadBackAsASet) {
  EXPECT_EQ(Written(std::set<uint32_t>{7, 3, 5}), Packet("<F><set><item>3</item><item>5</item><item>7</item></set></F>"));
  EXPECT_EQ(Written(std::set<std::string>{"b", "B", "a"}), Packet("<F><set><item>B</item><item>a</item><item>b</item></set></F>"));
  EXPECT_EQ(Written(Core::Optional<std::set<uint32_t>>(std::set<uint32_t>{})),
            Packet("<F><optional_type><is_null>0</is_null><value><set></set></value></optional_type></F>"));

  std::set<uint32_t> read{9};
  ReadField(*Reader(Packet("<F><set><item>4</item><item>2</item><item>4</item></set></F>")), "F", read);
  EXPECT_EQ(read, (std::set<uint32_t>{2, 4}));
}

TEST(Forms, MapItemsGoInAscendingKeyOrder) {
  std::map<std::string, std::u16string> tags{{"zeta", u"1"}, {"alpha", u"2"}};
  EXPECT_EQ(Written(tags), Packet("<F><map><item><first>alpha</first><second>2</second></item>"
                                  "<item><first>zeta</first><second>1</second></item></map></F>"));
}

TEST(Forms, StructureItemsCarryTraitsAndTheirVersionOnlyWhenSwitched) {
  const std::vector<Entry> entries{{u"a", 1}};
  const std::string item = "<Name>a</Name><Size>1</Size>" + kEntryTraits + "</item>";
  EXPECT_EQ(Written(entries, 3), Packet("<F><vector><item version=\"18\">" + item + "</vector></F>"));
  EXPECT_EQ(Written(entries, 18), Packet("<F><vector><item>" + item + "</vector></F>"));
}

TEST(Forms, OptionalWritesValueOnlyWhenHeld) {
  EXPECT_EQ(Written(Core::Optional<std::u16string>()),
            Packet("<F><optional_type><is_null>1</is_null></optional_type></F>"));
  EXPECT_EQ(Written(Core::Optional<int64_t>(-5)),
            Packet("<F><optional_type><is_null>0</is_null><value>-5</value></optional_type></F>"));
  EXPECT_EQ(Written(Core::Optional<Entry>(Entry{u"x", 2}), 18),
            Packet("<F><optional_type><is_null>0</is_null><value><Name>x</Name><Size>2</Size>" + kEntryTraits +
                   "</value></optional_type></F>"));
}

TEST(Forms, EnumerationByConstantNameAndDecimalOutsideTheConstants) {
  EXPECT_EQ(Written(Shade::LIGHT), Packet("<F><Shade>LIGHT</Shade></F>"));
  EXPECT_EQ(Written(static_cast<Shade>(3)), Packet("<F><Shade>3</Shade></F>"));

  Shade read = Shade::LIGHT;
  ReadField(*Reader(Packet("<F><Shade>DARK</Shade></F>")), "F", read);
  EXPECT_EQ(read, Shade::DARK);
  ReadField(*Reader(Packet("<F><Shade>12</Shade></F>")), "F", read);
  EXPECT_EQ(static_cast<uint32_t>(read), 12u);
  // Outside the constants a name is read as the number it begins with, as stream input reads it: the
  // field takes the low 32 bits, 0 when there is no number; nothing is thrown.
  const struct {
    const char* text;
    uint32_t value;
  } numbers[] = {{"PURPLE", 0}, {"-1", 0xFFFFFFFFu}, {"  7", 7}, {"12abc", 12}, {"+3", 3}, {"4294967298", 2}};
  for (const auto& n : numbers) {
    read = Shade::LIGHT;
    ReadField(*Reader(Packet(std::string("<F><Shade>") + n.text + "</Shade></F>")), "F", read);
    EXPECT_EQ(static_cast<uint32_t>(read), n.value) << n.text;
  }
  read = Shade::DARK;
  ReadField(*Reader(Packet("<F></F>")), "F", read);
  EXPECT_EQ(read, Shade::DARK) << "a missing enumeration element keeps the field";
}

// Each direction logs its own error site: line and line tag of the description's errors().
TEST(Forms, EnumerationMismatchesAreLoggedAtTheirSites) {
  test::RecordingSink sink(true);
  {
    test::ScopedLogRegistry registry(sink);
    Written(static_cast<Shade>(3));
    Shade read = Shade::LIGHT;
    ReadField(*Reader(Packet("<F><Shade>PURPLE</Shade></F>")), "F", read);
  }
  std::vector<test::LogEntry> errors;
  for (const auto& entry : sink.entries) {
    if (entry.isError) errors.push_back(entry);
  }
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].level, 3);
  EXPECT_EQ(errors[0].code, 8u);
  EXPECT_EQ(errors[0].line, 264u);
  EXPECT_EQ(errors[0].lineTag, 0x3403AF94DAFD37A0ull);
  EXPECT_EQ(errors[1].line, 294u);
  EXPECT_EQ(errors[1].lineTag, 0x3403AF94DAFD37BEull);
}

TEST(Forms, SequenceReadingStopsAtTheFirstChildThatIsNoItem) {
  std::vector<std::u16string> v{u"old"};
  ReadField(*Reader(Packet("<F><vector><item>a</item><item>b</item><other/><item>c</item></vector></F>")), "F", v);
  EXPECT_EQ(v, (std::vector<std::u16string>{u"a", u"b"}));

  ReadField(*Reader(Packet("<G/>")), "F", v);
  EXPECT_EQ(v, (std::vector<std::u16string>{u"a", u"b"})) << "a missing field keeps the vector";
  ReadField(*Reader(Packet("<F><vector/></F>")), "F", v);
  EXPECT_TRUE(v.empty());
}

TEST(Forms, MapReadingKeepsTheFirstOfRepeatedKeys) {
  std::map<std::u16string, std::u16string> m;
  ReadField(*Reader(Packet("<F><map><item><first>k</first><second>1</second></item>"
                           "<item><second>2</second><first>k</first></item>"
                           "<item><first>j</first><second>3</second></item></map></F>")),
            "F", m);
  EXPECT_EQ(m, (std::map<std::u16string, std::u16string>{{u"k", u"1"}, {u"j", u"3"}}));
}

TEST(Forms, StructureReaderKeepsMissingFieldsAndFindsOthersByName) {
  Entry e{u"keep", 9};
  XidlStruct<Entry>::Read(*Reader(Packet("<Other/><Size>4</Size>")), e);
  EXPECT_EQ(e.Name, u"keep");
  EXPECT_EQ(e.Size, 4u);
}

TEST(Forms, OptionalReadIsNullFromOptionalTypeOnUntilAValueIsRead) {
  Core::Optional<Entry> o(Entry{u"was", 1});
  ReadField(*Reader(Packet("<G/>")), "F", o);
  EXPECT_FALSE(o.IsNull()) << "no field: the optional is untouched";
  ReadField(*Reader(Packet("<F><optional_type/></F>")), "F", o);
  EXPECT_TRUE(o.IsNull()) << "no is_null: null";
  ReadField(*Reader(Packet("<F><optional_type><is_null>0</is_null><value><Name>n</Name></value>"
                           "</optional_type></F>")),
            "F", o);
  ASSERT_FALSE(o.IsNull());
  EXPECT_EQ(o.Get().Name, u"n");
  EXPECT_EQ(o.Get().Size, 5u) << "a field missing in the value keeps the default";
  EXPECT_THROW(Core::Optional<int>().Get(), Common::Error);
  try {
    Core::Optional<int>().Get();
  } catch (const Common::Error& error) {
    EXPECT_EQ(error.GetCode(), 0xAC0001u);
    EXPECT_EQ(error.GetText(), u"The optional value is null.");
  }
}

TEST(Forms, ContainerAwareSerializerGetsWholeContainersWithPlainItems) {
  WholeContainers whole;
  whole.SetVersion(3);
  WriteField(whole, "V", std::vector<Entry>{{u"a", 1}});
  WriteField(whole, "L", std::list<std::u16string>{u"x"});
  WriteField(whole, "M", std::map<std::u16string, std::u16string>{{u"key", u"v"}});
  WriteField(whole, "VV", std::vector<std::vector<std::u16string>>{{u"in"}});
  WriteField(whole, "S", std::set<uint32_t>{7, 3});
  EXPECT_EQ(whole.calls,
            (std::vector<std::string>{"container:V", "list:L", "map:M", "container:VV", "container:item", "set:S"}));
  EXPECT_EQ(Take(whole.inner),
            Packet("<whole><item><Name>a</Name><Size>1</Size></item></whole>"
                   "<whole><item>x</item></whole><whole><key>v</key></whole>"
                   "<whole><whole><item>in</item></whole></whole><whole><item>3</item><item>7</item></whole>"));
}

}  // namespace

namespace {

using CheckedEntry = Core::CheckedOptional<Entry>;
using EntryPtr = std::shared_ptr<Entry>;

TEST(Forms, CheckedOptionalWritesIsInitAndTheValueOnlyWhenSet) {
  EXPECT_EQ(Written(Core::CheckedOptional<uint8_t>()), Packet("<F><checked_type><is_init>0</is_init></checked_type></F>"));
  EXPECT_EQ(Written(Core::CheckedOptional<uint8_t>(2)),
            Packet("<F><checked_type><is_init>1</is_init><value>2</value></checked_type></F>"));
  EXPECT_EQ(Written(CheckedEntry(Entry{u"x", 2}), 3),
            Packet("<F><checked_type><is_init>1</is_init><value version=\"18\"><Name>x</Name><Size>2</Size>" +
                   kEntryTraits + "</value></checked_type></F>"));
  EXPECT_EQ(Written(Core::CheckedOptional<std::vector<uint32_t>>(std::vector<uint32_t>{})),
            Packet("<F><checked_type><is_init>1</is_init><value><vector></vector></value></checked_type></F>"));
}

TEST(Forms, CheckedOptionalReadResetsOnceCheckedTypeIsEntered) {
  const CheckedEntry was(Entry{u"was", 1});
  struct Case {
    const char* label;
    std::string packet;
    bool set;
    Entry value;
  };
  const Case cases[] = {
      {"no field: untouched", "<G/>", true, {u"was", 1}},
      {"no checked_type: untouched", "<F/>", true, {u"was", 1}},
      {"no is_init: not set", "<F><checked_type/></F>", false, {}},
      {"is_init 0", "<F><checked_type><is_init>0</is_init><value><Name>n</Name></value></checked_type></F>", false, {}},
      {"is_init 1 without value: not set", "<F><checked_type><is_init>1</is_init></checked_type></F>", false, {}},
      {"a value missing a field: that field at its default",
       "<F><checked_type><is_init>1</is_init><value><Name>n</Name></value></checked_type></F>", true, {u"n", 5}},
      {"reordered", "<F><checked_type><value><Size>3</Size></value><is_init>1</is_init></checked_type></F>", true,
       {u"", 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CheckedEntry o = was;
    ReadField(*Reader(Packet(c.packet)), "F", o);
    ASSERT_EQ(o.HasValue(), c.set);
    if (c.set) {
      EXPECT_EQ(o.Get().Name, c.value.Name);
      EXPECT_EQ(o.Get().Size, c.value.Size);
    }
  }
}

const std::string kEntryPtr = "<shared_ptr><raw_ptr><ptr_mark>1</ptr_mark><ptr_value version=\"18\"><Name>a</Name>"
                              "<Size>1</Size>" + kEntryTraits + "</ptr_value></raw_ptr></shared_ptr>";
const std::string kNullPtr = "<shared_ptr><raw_ptr><ptr_mark>0</ptr_mark></raw_ptr></shared_ptr>";

TEST(Forms, SharedPointersWriteTheirWholeObjectEachTimeTheyAreMet) {
  const auto a = std::make_shared<Entry>(Entry{u"a", 1});
  EXPECT_EQ(Written(EntryPtr()), Packet("<F>" + kNullPtr + "</F>"));
  EXPECT_EQ(Written(a), Packet("<F>" + kEntryPtr + "</F>"));
  EXPECT_EQ(Written(std::vector<EntryPtr>{a, nullptr, a}),
            Packet("<F><vector><item>" + kEntryPtr + "</item><item>" + kNullPtr + "</item><item>" + kEntryPtr +
                   "</item></vector></F>"));
  EXPECT_EQ(Written(a, 18), Packet("<F>" + kEntryPtr.substr(0, kEntryPtr.find(" version")) +
                                   kEntryPtr.substr(kEntryPtr.find(" version") + 13) + "</F>"))
      << "no version switch at the module's own version";
}

TEST(Forms, SharedPointerReadBuildsANewObjectFromDefaultsOrLeavesTheTarget) {
  const auto was = std::make_shared<Entry>(Entry{u"was", 9});
  struct Case {
    const char* label;
    std::string packet;
    bool same;       // the target still holds the object it had
    bool null;       // else: null, or a new object with this value
    Entry value;
  };
  const std::string mark1 = "<F><shared_ptr><raw_ptr><ptr_mark>1</ptr_mark>";
  const Case cases[] = {
      {"no field", "<G/>", true, false, {}},
      {"no raw_ptr", "<F><shared_ptr/></F>", true, false, {}},
      {"no ptr_mark", "<F><shared_ptr><raw_ptr/></shared_ptr></F>", true, false, {}},
      {"mark 1 without ptr_value", mark1 + "</raw_ptr></shared_ptr></F>", true, false, {}},
      {"mark 0", "<F>" + kNullPtr + "</F>", false, true, {}},
      {"mark 256 reads as 8 bits: null", "<F><shared_ptr><raw_ptr><ptr_mark>256</ptr_mark></raw_ptr></shared_ptr></F>",
       false, true, {}},
      {"a new object: missing fields at their defaults",
       mark1 + "<ptr_value><Name>n</Name></ptr_value></raw_ptr></shared_ptr></F>", false, false, {u"n", 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EntryPtr target = was;
    ReadField(*Reader(Packet(c.packet)), "F", target);
    if (c.same) {
      EXPECT_EQ(target, was);
      continue;
    }
    EXPECT_NE(target, was);
    ASSERT_EQ(target == nullptr, c.null);
    if (!c.null) {
      EXPECT_EQ(target->Name, c.value.Name);
      EXPECT_EQ(target->Size, c.value.Size);
    }
  }
  EXPECT_EQ(was->Name, u"was") << "the object the target held is never written into";
}

TEST(Forms, VectorOfSharedPointersKeepsNullsAndStopsAtAFailingEntry) {
  std::vector<EntryPtr> read{std::make_shared<Entry>()};
  const std::string broken = "<item><shared_ptr><raw_ptr><ptr_mark>1</ptr_mark></raw_ptr></shared_ptr></item>";
  ReadField(*Reader(Packet("<F><vector><item>" + kEntryPtr + "</item>" + broken + "<item>" + kEntryPtr +
                           "</item></vector></F>")),
            "F", read);
  ASSERT_EQ(read.size(), 2u);
  ASSERT_NE(read[0], nullptr);
  EXPECT_EQ(read[0]->Name, u"a");
  EXPECT_EQ(read[1], nullptr) << "the failing entry stays null and ends the vector";

  ReadField(*Reader(Packet("<F><vector><item>" + kEntryPtr + "</item><item>" + kEntryPtr + "</item></vector></F>")),
            "F", read);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_NE(read[0], read[1]) << "two pointers read back as two objects";
}

TEST(Forms, ContainerAwareSerializerGetsSharedPointerItemsWithTheirEnvelope) {
  WholeContainers whole;
  whole.SetVersion(3);
  WriteField(whole, "V", std::vector<EntryPtr>{std::make_shared<Entry>(Entry{u"a", 1}), nullptr});
  EXPECT_EQ(whole.calls, (std::vector<std::string>{"container:V"}));
  EXPECT_EQ(Take(whole.inner), Packet("<whole><item>" + kEntryPtr + "</item><item>" + kNullPtr + "</item></whole>"));
}

}  // namespace
