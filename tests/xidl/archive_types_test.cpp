// The archive value types: filters, options, settings, archive and slice information, through our packet
// writer and reader.
#include <gtest/gtest.h>

#include "core/common/log_sink.h"
#include "enterprise/serialize/whole_containers.h"
#include "archive_wire.h"
#include "family_checks.h"
#include "xidl/archive_common.h"

namespace {

using namespace ArchiveManagement;
using xidltest::Packet;
using xidltest::ReadBody;
using xidltest::Traits;
using xidltest::Written;

using archivewire::ArchiveInfoFields;
using archivewire::DefaultCleanupRules;
using archivewire::DefaultSettings;
using archivewire::kZeroGuid;
using archivewire::Period;

const std::string kNull = "<optional_type><is_null>1</is_null></optional_type>";
const std::string kSearchable = "<traits><trait  name=\"Searchable\" type=\"NilValue\"></trait></traits>";

TEST(ArchiveTypes, TraitLists) {
  const std::pair<const TypeTraitsList& (*)(), const char*> lists[] = {
      {&GetSortingOptionsTraits, "ArchiveManagement::SortingOptions"},
      {&GetPagingOptionsTraits, "ArchiveManagement::PagingOptions"},
      {&GetArchiveFilterTraits, "ArchiveManagement::ArchiveFilter"},
      {&GetSliceFilterTraits, "ArchiveManagement::SliceFilter"},
      {&GetDeleteSliceFilterTraits, "ArchiveManagement::DeleteSliceFilter"},
      {&GetBackupSetTraitsTraits, "ArchiveManagement::BackupSetTraits"},
      {&GetDeleteSliceFilter2Traits, "ArchiveManagement::DeleteSliceFilter2"},
      {&GetApplicationInfoTraits, "ArchiveManagement::ApplicationInfo"},
      {&GetSliceItemCountersTraits, "ArchiveManagement::SliceItemCounters"},
      {&GetSliceInfoTraits, "ArchiveManagement::SliceInfo"},
      {&GetArchiveSettingsTraits, "ArchiveManagement::ArchiveSettings"},
      {&GetArchiveInfoTraits, "ArchiveManagement::ArchiveInfo"},
      {&GetGetSlicesInfoOptionsTraits, "ArchiveManagement::GetSlicesInfoOptions"},
      {&GetConsolidateOptionsTraits, "ArchiveManagement::ConsolidateOptions"},
      {&GetArchiveSecurityTraits, "ArchiveManagement::ArchiveSecurity"},
  };
  for (const auto& [accessor, name] : lists) {
    SCOPED_TRACE(name);
    xidltest::ExpectTypeTraits(accessor, name);
  }
}

TEST(ArchiveTypes, DefaultFiltersAndOptions) {
  EXPECT_EQ(Written([](auto& w) { WriteArchiveFilter(w, ArchiveFilter{}); }),
            Packet("<Types><vector></vector></Types><Attributes><map></map></Attributes><MachineID></MachineID>"
                   "<Instances><vector></vector></Instances><DisplayName></DisplayName>"
                   "<LastSliceCreationTime version=\"1\"><From>" + kNull + "</From><To>" + kNull + "</To>" +
                   Traits("Common::TimeInterval") + "</LastSliceCreationTime><Sorting>" + kNull +
                   "</Sorting><Paging>" + kNull + "</Paging><ArchiveIDs><vector></vector></ArchiveIDs><LocationID>" +
                   kZeroGuid + "</LocationID><IncludeDeletedImmutable>0</IncludeDeletedImmutable>"));
  EXPECT_EQ(Written([](auto& w) { WriteSliceFilter(w, SliceFilter{}); }),
            Packet("<IncludeMarkedAsDeleted>1</IncludeMarkedAsDeleted><IncludeDeletedImmutable>0"
                   "</IncludeDeletedImmutable><IncludeDeletedArchive>0</IncludeDeletedArchive>"));
  EXPECT_EQ(Written([](auto& w) { WriteDeleteSliceFilter(w, DeleteSliceFilter{}); }), Packet(DefaultCleanupRules()));
  EXPECT_EQ(Written([](auto& w) { WriteSortingOptions(w, SortingOptions{}); }),
            Packet("<Field>0</Field><Ascending>1</Ascending>"));
  EXPECT_EQ(Written([](auto& w) { WritePagingOptions(w, PagingOptions{7, 18446744073709551615ull}); }),
            Packet("<Position>7</Position><Size>18446744073709551615</Size>"));
  EXPECT_EQ(Written([](auto& w) { WriteGetSlicesInfoOptions(w, GetSlicesInfoOptions{}); }),
            Packet("<IncludeAdditionalInformation>0</IncludeAdditionalInformation>"));
  EXPECT_EQ(Written([](auto& w) { WriteConsolidateOptions(w, ConsolidateOptions{}); }),
            Packet("<ConsolidationMode>0</ConsolidationMode>"));
  EXPECT_EQ(Written([](auto& w) { WriteArchiveSecurity(w, ArchiveSecurity{u"o", u"", u"m", u"", u"i", u"c", u"n"}); }),
            Packet("<OwnerID>o</OwnerID><OwnerName></OwnerName><MachineID>m</MachineID><MachineName></MachineName>"
                   "<InstanceID>i</InstanceID><ClusterID>c</ClusterID><ClusterName>n</ClusterName>"));
}

TEST(ArchiveTypes, FilledArchiveFilter) {
  ArchiveFilter filter;
  filter.Types = {3, 1};
  filter.Attributes = {{u"b", u"2"}, {u"a", u"1"}};
  filter.Instances = {u"i1"};
  filter.Sorting = Core::Optional<SortingOptions>(SortingOptions{2, false});
  filter.ArchiveIDs = {Common::Guid("01234567-89AB-CDEF-0123-456789ABCDEF")};
  // At version 18 the optional's value carries no version; the time interval still switches to 1.
  EXPECT_EQ(Written([&](auto& w) { WriteArchiveFilter(w, filter); }, 18),
            Packet("<Types><vector><item>3</item><item>1</item></vector></Types><Attributes><map>"
                   "<item><first>a</first><second>1</second></item><item><first>b</first><second>2</second></item>"
                   "</map></Attributes><MachineID></MachineID><Instances><vector><item>i1</item></vector></Instances>"
                   "<DisplayName></DisplayName><LastSliceCreationTime version=\"1\"><From>" + kNull + "</From><To>" +
                   kNull + "</To>" + Traits("Common::TimeInterval") +
                   "</LastSliceCreationTime><Sorting><optional_type><is_null>0</is_null><value><Field>2</Field>"
                   "<Ascending>0</Ascending>" + Traits("ArchiveManagement::SortingOptions") +
                   "</value></optional_type></Sorting><Paging>" + kNull +
                   "</Paging><ArchiveIDs><vector><item>01234567-89AB-CDEF-0123-456789ABCDEF</item></vector>"
                   "</ArchiveIDs><LocationID>" + kZeroGuid +
                   "</LocationID><IncludeDeletedImmutable>0</IncludeDeletedImmutable>"));
}

TEST(ArchiveTypes, BackupSetTraitsLists) {
  DeleteSliceFilter2 empty;
  empty.BackupSetTraitsList = Core::Optional<std::vector<BackupSetTraits>>(std::vector<BackupSetTraits>{});
  EXPECT_EQ(Written([](auto& w) { WriteDeleteSliceFilter2(w, DeleteSliceFilter2{}); }),
            Packet("<BackupSetTraitsList>" + kNull + "</BackupSetTraitsList>"));
  EXPECT_EQ(Written([&](auto& w) { WriteDeleteSliceFilter2(w, empty); }),
            Packet("<BackupSetTraitsList><optional_type><is_null>0</is_null><value><vector></vector></value>"
                   "</optional_type></BackupSetTraitsList>"));
  BackupSetTraits traits;
  traits.BackupSet = 2;
  traits.SkipSliceAge = Core::Optional<Common::TimePeriod>(Common::TimePeriod{1, 30});
  DeleteSliceFilter2 one;
  one.BackupSetTraitsList = Core::Optional<std::vector<BackupSetTraits>>(std::vector<BackupSetTraits>{traits});
  EXPECT_EQ(Written([&](auto& w) { WriteDeleteSliceFilter2(w, one); }),
            Packet("<BackupSetTraitsList><optional_type><is_null>0</is_null><value><vector><item version=\"18\">"
                   "<BackupSet>2</BackupSet><SkipSliceAge><optional_type><is_null>0</is_null><value" +
                   Period(1, 30) + "</value></optional_type></SkipSliceAge>" +
                   Traits("ArchiveManagement::BackupSetTraits") +
                   "</item></vector></value></optional_type></BackupSetTraitsList>"));
}

TEST(ArchiveTypes, DefaultArchiveInfo) {
  EXPECT_EQ(Written([](auto& w) { WriteArchiveInfo(w, ArchiveInfo{}); }), Packet(ArchiveInfoFields("", " version=\"18\"")));
  // Inside the settings the cleanup rules are under 18 already; their periods still switch to 1.
  EXPECT_EQ(Written([](auto& w) { WriteArchiveInfo(w, ArchiveInfo{}); }, 18), Packet(ArchiveInfoFields("", "")));
}

// The errors handed to the log (the assertion that follows each one logs a text of its own).
std::vector<test::LogEntry> LoggedErrors(const test::RecordingSink& sink) {
  std::vector<test::LogEntry> errors;
  for (const test::LogEntry& e : sink.entries)
    if (e.isError) errors.push_back(e);
  return errors;
}

TEST(ArchiveTypes, EncryptionAlgorithmByName) {
  struct Case {
    uint32_t value;
    const char* text;
    bool logged;
  };
  const Case cases[] = {
      {0, "ARCHIVE_ENCRYPTION_ALGORITHM_NONE", false},
      {3, "ARCHIVE_ENCRYPTION_ALGORITHM_AES256", false},
      {5, "5", true},
      {4294967295u, "-1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    test::RecordingSink sink(true);
    std::string packet;
    {
      test::ScopedLogRegistry registry(sink);
      packet = Written([&](auto& w) {
        WriteArchiveEncryptionAlgorithm(w, static_cast<ArchiveEncryptionAlgorithm>(c.value));
      });
    }
    EXPECT_EQ(packet, Packet(std::string("<ArchiveEncryptionAlgorithm>") + c.text + "</ArchiveEncryptionAlgorithm>"));
    const std::vector<test::LogEntry> errors = LoggedErrors(sink);
    ASSERT_EQ(errors.size(), c.logged ? 1u : 0u);
    if (c.logged) {
      EXPECT_EQ(errors[0].level, 3);
      EXPECT_EQ(errors[0].facility << 16 | errors[0].code, 0x9C0008u);
      EXPECT_EQ(errors[0].line, 264u);
    }
  }
}

TEST(ArchiveTypes, EncryptionAlgorithmReadBack) {
  struct Case {
    const char* text;
    uint32_t value;
    bool logged;
  };
  const Case cases[] = {
      {"ARCHIVE_ENCRYPTION_ALGORITHM_AES192", 2, false},
      {"archive_encryption_algorithm_aes192", 0, true},
      {"12", 12, true},
      {"-1", 4294967295u, true},
      {"text", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    test::RecordingSink sink(true);
    ArchiveSettings settings;
    settings.EncryptionAlgorithm = ARCHIVE_ENCRYPTION_ALGORITHM_AES128;
    {
      test::ScopedLogRegistry registry(sink);
      settings = ReadBody(std::string("<EncryptionAlgorithm><ArchiveEncryptionAlgorithm>") + c.text +
                              "</ArchiveEncryptionAlgorithm></EncryptionAlgorithm>",
                          settings);
    }
    EXPECT_EQ(static_cast<uint32_t>(settings.EncryptionAlgorithm), c.value);
    const std::vector<test::LogEntry> errors = LoggedErrors(sink);
    ASSERT_EQ(errors.size(), c.logged ? 1u : 0u);
    if (c.logged) {
      EXPECT_EQ(errors[0].line, 294u);
    }
  }
  // No enumeration element: the field keeps its value.
  ArchiveSettings kept;
  kept.EncryptionAlgorithm = ARCHIVE_ENCRYPTION_ALGORITHM_AES256;
  EXPECT_EQ(ReadBody("<EncryptionAlgorithm></EncryptionAlgorithm>", kept).EncryptionAlgorithm,
            ARCHIVE_ENCRYPTION_ALGORITHM_AES256);
}

TEST(ArchiveTypes, ArchiveInfoReaderKeepsWhatTheReplyLacks) {
  ArchiveInfo start;
  start.ArchiveUri = u"old";
  start.Settings.Name = u"old name";
  start.Settings.CleanupRules.SlicesCount = 9;
  start.Settings.CleanupRules.SlicesUri = {u"s1"};
  start.MediaIDs = {u"m0"};
  start.Attributes = {{u"k", u"v"}};
  // Settings without CleanupRules: the rules stay and the fields after them are still read.
  const ArchiveInfo read = ReadBody(
      "<Type>7</Type><Settings><Name>new</Name><IsBackupToFile>1</IsBackupToFile><Attributes><map>"
      "<item><first>x</first><second>1</second></item><item><first>x</first><second>2</second></item></map>"
      "</Attributes></Settings><MediaIDs><vector><item>m1</item><item>m2</item><other/><item>m3</item></vector>"
      "</MediaIDs><ID>01234567-89AB-CDEF-0123-456789ABCDEF</ID><LogicalSize>99</LogicalSize>",
      start);
  EXPECT_EQ(read.ArchiveUri, u"old");
  EXPECT_EQ(read.Type, 7u);
  EXPECT_EQ(read.Settings.Name, u"new");
  EXPECT_EQ(read.Settings.CleanupRules.SlicesCount, 9u);
  EXPECT_EQ(read.Settings.CleanupRules.SlicesUri, std::vector<std::u16string>{u"s1"});
  EXPECT_TRUE(read.Settings.IsBackupToFile);
  EXPECT_EQ(read.Settings.Attributes, (std::map<std::u16string, std::u16string>{{u"x", u"1"}}));
  EXPECT_EQ(read.Attributes, start.Attributes);
  EXPECT_EQ(read.MediaIDs, (std::vector<std::u16string>{u"m1", u"m2"}));
  EXPECT_EQ(Common::GuidToString(read.ID), "01234567-89AB-CDEF-0123-456789ABCDEF");
  EXPECT_EQ(read.LogicalSize, 99u);

  // Cleanup rules without SlicesUri keep the caller's list; a partly present period keeps what it lacks.
  DeleteSliceFilter rules;
  rules.SlicesUri = {u"keep"};
  rules.SliceAge = {2, 5};
  rules = ReadBody("<SliceAge><Value>6</Value></SliceAge><KeepLastSlice>0</KeepLastSlice>", rules);
  EXPECT_EQ(rules.SlicesUri, std::vector<std::u16string>{u"keep"});
  EXPECT_EQ(rules.SliceAge.PeriodType, 2u);
  EXPECT_EQ(rules.SliceAge.Value, 6u);
  EXPECT_FALSE(rules.KeepLastSlice);
}

std::string DefaultSliceInfo(const std::string& countersVersion) {
  return "<SliceUri></SliceUri><Kind>0</Kind><CreationTime>0</CreationTime><Description></Description><Traits>0"
         "</Traits><AdditionalInformation></AdditionalInformation><Size>0</Size><DeduplicatedSize>0</DeduplicatedSize>"
         "<DataSize>0</DataSize><OriginalDataSize>0</OriginalDataSize><PreviousSliceUri></PreviousSliceUri>"
         "<MetaInformation><map></map></MetaInformation><DataType>0</DataType><CompressedDataSize>0"
         "</CompressedDataSize><BackupSet>0</BackupSet><MediaIDs><vector></vector>" + kSearchable +
         "</MediaIDs><IsSliceDeleted>0</IsSliceDeleted><Applications><vector></vector></Applications><SliceMediaIDs>"
         "<vector></vector>" + kSearchable + "</SliceMediaIDs><ItemCounters" + countersVersion +
         "><ItemsAdded>0</ItemsAdded><ItemsChanged>0</ItemsChanged><ItemsRemoved>0</ItemsRemoved>" +
         Traits("ArchiveManagement::SliceItemCounters") + "</ItemCounters><ID>" + kZeroGuid + "</ID><LocationID>" +
         kZeroGuid + "</LocationID><ArchiveID>" + kZeroGuid + "</ArchiveID><IsImmutable>0</IsImmutable><SliceOffset>0"
         "</SliceOffset>";
}

TEST(ArchiveTypes, SliceInfoMediaListsAreSearchable) {
  EXPECT_EQ(Written([](auto& w) { WriteSliceInfo(w, SliceInfo{}); }), Packet(DefaultSliceInfo(" version=\"18\"")));
  EXPECT_EQ(Written([](auto& w) { WriteSliceInfo(w, SliceInfo{}); }, 18), Packet(DefaultSliceInfo("")));

  // A container-aware serializer receives the field traits with the media lists' descriptors.
  struct TraitsSeen : serialize_test::WholeContainers {
    Serializer& WriteContainer(const ElementDescriptor& e, Serialization::ContainerIterator& items) override {
      seen.push_back(e.name + (e.fieldTraits ? ":" + std::string((*e.fieldTraits)[0].name) : std::string()));
      return WholeContainers::WriteContainer(e, items);
    }
    std::vector<std::string> seen;
  } whole;
  WriteSliceInfo(whole, SliceInfo{});
  EXPECT_EQ(whole.seen, (std::vector<std::string>{"MediaIDs:Searchable", "Applications", "SliceMediaIDs:Searchable"}));
}

TEST(ArchiveTypes, StructureItemsSwitchToTheArchiveVersion) {
  const std::vector<ApplicationInfo> applications{{"app", u"n"}};
  xidltest::ExpectItemVersionSwitch("Applications", applications, 18, [](const std::string& version) {
    return "<Applications><vector><item" + version + "><ID>app</ID><Name>n</Name>" +
           Traits("ArchiveManagement::ApplicationInfo") + "</item></vector></Applications>";
  });
}

TEST(ArchiveTypes, SliceInfoEntries) {
  SliceInfo slice;
  slice.MetaInformation = {{"zeta", u"z"}, {"Zeta", u"Z"}};
  slice.Applications = {{"app-1", u"Mail \u00E9"}};
  const std::string packet = Written([&](auto& w) { WriteSliceInfo(w, slice); });
  EXPECT_NE(packet.find("<MetaInformation><map><item><first>Zeta</first><second>Z</second></item><item><first>zeta"
                        "</first><second>z</second></item></map></MetaInformation>"),
            std::string::npos);
  EXPECT_NE(packet.find("<Applications><vector><item version=\"18\"><ID>app-1</ID><Name>Mail \xC3\xA9</Name>" +
                        Traits("ArchiveManagement::ApplicationInfo") + "</item></vector></Applications>"),
            std::string::npos);

  // Reading: an item without "second" ends the map; applications read in order while the child is an item.
  SliceInfo start;
  start.MetaInformation = {{"old", u"o"}};
  start.ItemCounters = {1, 2, 3};
  const SliceInfo read = ReadBody(
      "<MetaInformation><map><item><first>a</first><second>1</second></item><item><first>b</first></item>"
      "<item><first>c</first><second>3</second></item></map></MetaInformation><Applications><vector><item><ID>x</ID>"
      "</item><item><Name>n</Name></item></vector></Applications><ItemCounters><ItemsChanged>8</ItemsChanged>"
      "</ItemCounters><SliceOffset>5</SliceOffset>",
      start);
  EXPECT_EQ(read.MetaInformation, (std::map<std::string, std::u16string>{{"a", u"1"}}));
  ASSERT_EQ(read.Applications.size(), 2u);
  EXPECT_EQ(read.Applications[0].ID, "x");
  EXPECT_EQ(read.Applications[1].Name, u"n");
  EXPECT_EQ(read.ItemCounters.ItemsAdded, 1u);
  EXPECT_EQ(read.ItemCounters.ItemsChanged, 8u);
  EXPECT_EQ(read.SliceOffset, 5u);
}

}  // namespace
