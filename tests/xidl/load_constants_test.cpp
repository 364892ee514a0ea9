// The constants each unit builds at load from xidl/load_constants.h: their values, and the order in which
// an initialiser builds and releases its groups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xidl/load_constants.h"

namespace {

using namespace LoadConstants;

TEST(LoadConstants, WidenAsciiZeroExtendsAndEndsWithNul) {
  const auto wide = WidenAscii("ChannelID");
  // Ten units are the nine characters of "ChannelID" plus the terminator. The length is given
  // explicitly because a string built from the literal alone would stop at the NUL and miss it.
  const std::u16string expected(u"ChannelID\0", 10);
  EXPECT_EQ(std::u16string(wide.get(), 10), expected);
  // Empty input still yields a buffer of one unit, the terminator, so reading index 0 is valid.
  EXPECT_EQ(WidenAscii("")[0], u'\0');
  // The byte 0xE9 has its top bit set: widened through a signed char it would become 0xFFE9
  // instead of 0x00E9.
  EXPECT_EQ(WidenAscii("\xE9")[0], u'\u00E9') << "a byte is widened, never sign-extended";
}

TEST(LoadConstants, ChannelAttributeNamesPointAtTheirOwnCharacters) {
  const ChannelAttributeNames names{};
  // This list and the literals below are matched by index, so a new name must go to the same
  // position in both, and the loop bound of 6 must grow with them.
  const ChannelAttributeName* all[] = {&names.timeNowOffset, &names.cacheReadDisabled, &names.channelId,
                                       &names.channelCreation, &names.channelRemoval, &names.channelError};
  const char* literals[] = {"TimeNowOffset", "CacheReadDisabled", "ChannelID",
                            "ChannelCreation", "ChannelRemoval", "ChannelError"};
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(literals[i]);
    EXPECT_EQ(all[i]->name, literals[i]);
    // Compares addresses, not text: the pointer has to lead into the object's own string, and a
    // separate literal with equal characters would fail.
    EXPECT_EQ(all[i]->chars, all[i]->name.c_str());
    EXPECT_EQ(all[i]->word, 0u);
  }
  EXPECT_EQ(names.channelCreation.name.size(), 15u);
}

TEST(LoadConstants, DescriptorsTraitListAndTexts) {
  // All members checked below are reached directly on this one object, whichever group they come
  // from.
  const Initialiser<KD, ET, FN, GT, NF, TS, RN> c{};
  EXPECT_EQ(c.classId.name, "ClassID");
  EXPECT_EQ(c.object.name, "Object");
  for (const ElementDescriptor* d : {&c.classId, &c.object}) {
    EXPECT_EQ(d->version, 0u);
    EXPECT_FALSE(d->typeTraits);
    EXPECT_FALSE(d->fieldTraits);
    EXPECT_FALSE(d->inOrder);
    EXPECT_EQ(d->selector, 0u);
    EXPECT_EQ(d->selectedVersion, 0u);
  }
  EXPECT_FALSE(c.traits);
  // The empty list is passed as both type and field traits, and each must still test as false in
  // the new descriptor.
  const ElementDescriptor copied("field", 0, c.traits, c.traits);
  EXPECT_FALSE(copied.typeTraits);
  EXPECT_FALSE(copied.fieldTraits);
  EXPECT_EQ(c.folder, u"Tarvesk\\Halvern\\Forensic data");
  EXPECT_EQ(c.guid, u"{F705009E-99C6-4DFA-9EF1-C6C02946FED5}");
  EXPECT_EQ(c.certificateInfo, u"NotaryCertificateInfo");
  EXPECT_EQ(c.merkleSiblingsCount, u"MerkleSiblingsCount");
  EXPECT_TRUE(c.empty.first.empty());
  EXPECT_FALSE(c.empty.flag);
  EXPECT_TRUE(c.empty.second.empty());
  EXPECT_EQ(c.registry, u"Registry");
}

TEST(LoadConstants, ArchiveTextsAndEventNames) {
  const Initialiser<AS, AE> c{};
  // Selected positions are compared by value, so inserting a text shifts the later ones and fails
  // here. The loop below covers the remaining entries for emptiness.
  EXPECT_EQ(c.texts[0], u"A7590FC4-1643-487D-A8F7-D514F8820A7F");
  EXPECT_EQ(c.texts[1], u"{8DCAAB11-E26B-45C8-AAA8-865984293DA3}");
  EXPECT_EQ(c.texts[8], u"legacy-quor-archive");
  EXPECT_EQ(c.texts[12], u"A7DD6F2A-1DD6-4221-8643-94F0CACCE8BD");
  EXPECT_EQ(c.texts[25], u"append-only-semantic");
  EXPECT_EQ(c.texts[26], u"Tarvesk\\Halvern\\Forensic data");
  for (const std::u16string& text : c.texts) EXPECT_FALSE(text.empty());
  EXPECT_EQ(c.archiveCreated, u"ArchiveCreated");
  EXPECT_EQ(c.sliceMetaUpdated, u"SliceMetaUpdated");
}

TEST(LoadConstants, Guids) {
  const Initialiser<U1, ZV, U6> c{};
  EXPECT_EQ(c.first, Common::Guid("7C2057CC-8D32-40CA-9B83-4A8E73078F7F"));
  // Checks the way back to text as well: upper-case digits, no braces.
  EXPECT_EQ(Common::GuidToString(c.first), "7C2057CC-8D32-40CA-9B83-4A8E73078F7F");
  EXPECT_EQ(Common::GuidToString(c.guids[0]), "8588A163-7FE2-4981-9261-67B54E9C4EBE");
  EXPECT_EQ(Common::GuidToString(c.guids[5]), "71B8855C-D59B-4727-8052-FB6906251F44");
  for (uint8_t b : c.bytes) EXPECT_EQ(b, 0);
}

// Groups are built left to right and released right to left.
std::vector<std::string>& Events() {
  // One list, created on first use and shared by every Probe instantiation, so that events of
  // different types land in a single sequence.
  static std::vector<std::string> events;
  return events;
}
// The letter makes each probe a type of its own, which lets them stand side by side as groups and
// be told apart in the log.
template <char Name>
struct Probe {
  Probe() { Events().push_back(std::string("build ") + Name); }
  ~Probe() { Events().push_back(std::string("release ") + Name); }
};

TEST(LoadConstants, InitialiserBuildsInOrderAndReleasesInReverse) {
  // The list outlives the test, so entries from an earlier run have to be dropped first.
  Events().clear();
  { const Initialiser<Probe<'a'>, Probe<'b'>, Probe<'c'>> init{}; }
  // The inner block above has already ended the initialiser's life, so the releases are in the log
  // by the time it is compared.
  EXPECT_EQ(Events(), (std::vector<std::string>{"build a", "build b", "build c", "release c", "release b",
                                                "release a"}));
}

}  // namespace
