// The archive manager (component 161) end to end through the library and the fake host: the request of
// every method written out by hand, and replies read into the out-arguments.
#include <gtest/gtest.h>

#include <functional>
#include <typeindex>

#include "core/common/text.h"
#include "family_checks.h"
#include "support/openssl_obscurer.h"
#include "xidl/archive_common.h"

namespace {

using namespace ArchiveManagement;
using xidltest::Traits;

using Archives = xidltest::HostProxy<ArchiveManager>;
using Strings = std::vector<std::u16string>;

const AccessManagement::Logon kLogon{u"operator", u"logon password"};

std::string Obscured(const std::u16string& plain) { return Common::ToUtf8(test::OpenSslObscure(plain).c_str()); }
std::string Text(const std::string& name, const std::string& text) { return "<" + name + ">" + text + "</" + name + ">"; }
std::string Password(const std::string& name, const std::u16string& plain) { return Text(name, Obscured(plain)); }
std::string Logon(const std::string& name, const std::string& user = "operator",
                  const std::string& password = "logon password") {
  return Text(name, "<UserName>" + user + "</UserName><Password>" + password + "</Password>");
}
std::string Vector(const std::string& name, const std::vector<std::string>& items) {
  std::string out = "<vector>";
  for (const std::string& item : items) out += "<item>" + item + "</item>";
  return Text(name, out + "</vector>");
}

std::string Period(const std::string& name) {
  return "<" + name + " version=\"1\"><PeriodType>4</PeriodType><Value>0</Value>" + Traits("Common::TimePeriod") +
         "</" + name + ">";
}

// Default settings' fields as an argument writes them: the cleanup rules switch to 18, their periods to 1.
std::string SettingsFields(const std::string& name) {
  return "<Name>" + name + "</Name><Description></Description><ProtectedByPassword>0</ProtectedByPassword>"
         "<EncryptionAlgorithm><ArchiveEncryptionAlgorithm>ARCHIVE_ENCRYPTION_ALGORITHM_NONE</ArchiveEncryptionAlgorithm>"
         "</EncryptionAlgorithm><CleanupRules version=\"18\">" + Period("SliceAge") + Period("SkipSliceAge") +
         "<SlicesCount>0</SlicesCount><ArchiveSize>0</ArchiveSize><BackupSet>0</BackupSet><AffectOtherBackup>0"
         "</AffectOtherBackup><KeepLastSlice>1</KeepLastSlice><SlicesUri><vector></vector></SlicesUri>" +
         Traits("ArchiveManagement::DeleteSliceFilter") +
         "</CleanupRules><IsBackupToFile>0</IsBackupToFile><Attributes><map></map></Attributes>"
         "<EncryptionAlgorithmEx>0</EncryptionAlgorithmEx>";
}

ArchiveSettings NamedSettings(const std::u16string& name) {
  ArchiveSettings settings;
  settings.Name = name;
  return settings;
}

// A default archive description but its address, as an item written under version 18 writes its fields:
// the settings and their cleanup rules need no switch, their periods switch to 1.
std::string ArchiveItem(const std::string& uri) {
  std::string settings = SettingsFields("");
  settings.replace(settings.find("<CleanupRules version=\"18\">"), 27, "<CleanupRules>");
  return "<item version=\"18\"><ArchiveUri>" + uri + "</ArchiveUri><Type>1</Type><CreationTime>0</CreationTime>"
         "<OwnerID></OwnerID><OwnerName></OwnerName><MachineID></MachineID><MachineName></MachineName><InstanceID>"
         "</InstanceID><Size>0</Size><DataSize>0</DataSize><SlicesNumber>0</SlicesNumber><Settings>" + settings +
         Traits("ArchiveManagement::ArchiveSettings") +
         "</Settings><DeduplicatedSize>0</DeduplicatedSize><LastSliceCreationTime>0</LastSliceCreationTime>"
         "<OriginalDataSize>0</OriginalDataSize><Attributes><map></map></Attributes><CompressedDataSize>0"
         "</CompressedDataSize><ForIndexingDataSize>0</ForIndexingDataSize><IsDeleted>0</IsDeleted><MediaIDs><vector>"
         "</vector></MediaIDs><ClusterID></ClusterID><ClusterName></ClusterName><ID>"
         "00000000-0000-0000-0000-000000000000</ID><LocationID>00000000-0000-0000-0000-000000000000</LocationID>"
         "<IsImmutable>0</IsImmutable><LogicalSize>0</LogicalSize>" + Traits("ArchiveManagement::ArchiveInfo") +
         "</item>";
}

TEST(ArchiveManager, Slots) {
  // The destructor pair, the cast, then the 21 methods.
  using xidltest::SlotOf;
  EXPECT_EQ(SlotOf(&ArchiveManager::GetArchivesUri), 3u);
  EXPECT_EQ(SlotOf(&ArchiveManager::ConvertToFull), 23u);
}

TEST(ArchiveManager, RequestOfEveryMethod) {
  ArchiveFilter filter;
  filter.Types = {2};
  filter.DisplayName = u"Daily";
  const std::string null = "<optional_type><is_null>1</is_null></optional_type>";
  const std::string filterWire =
      "<filter><Types><vector><item>2</item></vector></Types><Attributes><map></map></Attributes><MachineID>"
      "</MachineID><Instances><vector></vector></Instances><DisplayName>Daily</DisplayName><LastSliceCreationTime "
      "version=\"1\"><From>" + null + "</From><To>" + null + "</To>" + Traits("Common::TimeInterval") +
      "</LastSliceCreationTime><Sorting>" + null + "</Sorting><Paging>" + null +
      "</Paging><ArchiveIDs><vector></vector></ArchiveIDs><LocationID>00000000-0000-0000-0000-000000000000"
      "</LocationID><IncludeDeletedImmutable>0</IncludeDeletedImmutable></filter>";
  ArchiveSecurity security;
  security.OwnerID = u"o";
  const std::string securityWire =
      "<security><optional_type><is_null>0</is_null><value version=\"18\"><OwnerID>o</OwnerID><OwnerName></OwnerName>"
      "<MachineID></MachineID><MachineName></MachineName><InstanceID></InstanceID><ClusterID></ClusterID>"
      "<ClusterName></ClusterName>" + Traits("ArchiveManagement::ArchiveSecurity") + "</value></optional_type>"
      "</security>";
  DeleteSliceFilter rules;
  rules.SlicesCount = 3;
  const std::string rulesWire = "<filter>" + Period("SliceAge") + Period("SkipSliceAge") +
                                "<SlicesCount>3</SlicesCount><ArchiveSize>0</ArchiveSize><BackupSet>0</BackupSet>"
                                "<AffectOtherBackup>0</AffectOtherBackup><KeepLastSlice>1</KeepLastSlice><SlicesUri>"
                                "<vector></vector></SlicesUri></filter>";
  const std::string passwords = Password("archivePassword", u"p\u00E4ss") + Logon("locationCredential");
  xidltest::ExpectRequests<ArchiveManager>({
      // Mode 0 in/out arguments go out with the caller's value.
      {1, "GetArchivesUri", 1,
       [&](ArchiveManager& m) {
         Strings uris{u"old"};
         return m.GetArchivesUri(u"bsp://vault", kLogon, filter, uris);
       },
       Text("locationUri", "bsp://vault") + Logon("locationCredential") + filterWire + Vector("archivesUri", {"old"})},
      {2, "GetArchivesInfo", 1,
       [](ArchiveManager& m) {
         std::vector<ArchiveInfo> infos(1);
         infos[0].ArchiveUri = u"a1";
         return m.GetArchivesInfo({u"a1"}, kLogon, infos);
       },
       Vector("archivesUri", {"a1"}) + Logon("locationCredential") + "<archivesInfo><vector>" + ArchiveItem("a1") +
           "</vector></archivesInfo>"},
      {3, "GetSlicesUri", 1,
       [](ArchiveManager& m) {
         Strings uris;
         return m.GetSlicesUri(u"a1", u"", kLogon, SliceFilter{}, uris);
       },
       Text("archiveUri", "a1") + Password("encryptionPassword", u"") + Logon("locationCredential") +
           "<filter><IncludeMarkedAsDeleted>1</IncludeMarkedAsDeleted><IncludeDeletedImmutable>0"
           "</IncludeDeletedImmutable><IncludeDeletedArchive>0</IncludeDeletedArchive></filter>" +
           Vector("slicesUri", {})},
      {4, "GetSlicesInfo", 1,
       [](ArchiveManager& m) {
         std::vector<SliceInfo> infos;
         return m.GetSlicesInfo({u"s1", u"s2"}, u"key", kLogon, GetSlicesInfoOptions{true}, infos);
       },
       Vector("slicesUri", {"s1", "s2"}) + Password("encryptionPassword", u"key") + Logon("locationCredential") +
           "<options><IncludeAdditionalInformation>1</IncludeAdditionalInformation></options>" +
           Vector("slicesInfo", {})},
      // The caller's computer goes out too (mode 0): an empty model.
      {5, "GetComputer", 1,
       [](ArchiveManager& m) {
         DiskManagement::Computer computer;
         computer.ID = 7;
         return m.GetComputer(u"s1", u"p\u00E4ss", kLogon, computer);
       },
       Text("sliceUri", "s1") + passwords +
           "<computer><ID>7</ID><Groups><vector></vector></Groups><Disks><vector></vector></Disks><OperatingSystems>"
           "<vector></vector></OperatingSystems><BootType>0</BootType><ArchiveSupportingID>0</ArchiveSupportingID>"
           "<IsLocal>0</IsLocal></computer>"},
      {6, "GetFileItems", 1,
       [](ArchiveManager& m) {
         std::vector<FileManagement::Item> items;
         return m.GetFileItems(u"s1", u"p\u00E4ss", kLogon, u"/etc", FileManagement::FILES_AND_FOLDERS, items);
       },
       Text("sliceUri", "s1") + passwords + Text("path", "/etc") +
           "<filter><BrowseFilter>FILES_AND_FOLDERS</BrowseFilter></filter>" + Vector("items", {})},
      {7, "CreateArchive", 1,
       [](ArchiveManager& m) {
         std::u16string uri = u"was";
         return m.CreateArchive(u"bsp://vault", kLogon, 4, NamedSettings(u"n"), uri);
       },
       Text("locationUri", "bsp://vault") + Logon("locationCredential") + Text("type", "4") +
           Text("settings", SettingsFields("n")) + Text("archiveUri", "was")},
      {8, "Validate", 1, [](ArchiveManager& m) { return m.Validate({u"t1"}, u"p\u00E4ss", kLogon); },
       Vector("targets", {"t1"}) + passwords},
      {9, "DeleteSlices", 1, [](ArchiveManager& m) { return m.DeleteSlices({u"s1"}, u"p\u00E4ss", kLogon); },
       Vector("slicesUri", {"s1"}) + passwords},
      {10, "DeleteSlicesByFilter", 1,
       [&](ArchiveManager& m) { return m.DeleteSlicesByFilter(u"a1", u"p\u00E4ss", kLogon, rules); },
       Text("archiveUri", "a1") + passwords + rulesWire},
      {11, "DeleteArchives", 1, [](ArchiveManager& m) { return m.DeleteArchives({}, kLogon); },
       Vector("archivesUri", {}) + Logon("locationCredential")},
      {12, "ReindexArchive", 1,
       [](ArchiveManager& m) { return m.ReindexArchive(u"a1", u"p\u00E4ss", kLogon, u"/mnt/a", 4294967295u); },
       Text("archiveUri", "a1") + passwords + Text("archivePath", "/mnt/a") + Text("newSlicesSet", "4294967295")},
      {13, "ReindexLocation", 1,
       [](ArchiveManager& m) { return m.ReindexLocation(u"bsp://vault", {u"m1", u"m2"}, u"p\u00E4ss", kLogon); },
       Text("locationUri", "bsp://vault") + Vector("mediaIDs", {"m1", "m2"}) + passwords},
      // Mode 2: the archive description does not go out.
      {14, "FindArchive", 1,
       [](ArchiveManager& m) {
         ArchiveInfo info;
         info.ArchiveUri = u"kept";
         return m.FindArchive(u"bsp://vault", u"Daily", kLogon, info);
       },
       Text("locationUri", "bsp://vault") + Text("archive", "Daily") + Logon("locationCredential")},
      {15, "Consolidate", 1,
       [](ArchiveManager& m) { return m.Consolidate(u"s9", u"p\u00E4ss", kLogon, ConsolidateOptions{2}); },
       Text("targetUri", "s9") + passwords + "<options><ConsolidationMode>2</ConsolidationMode></options>"},
      {16, "GetFileItemInfo", 1,
       [](ArchiveManager& m) {
         FileManagement::Item item;
         return m.GetFileItemInfo(u"s1", u"p\u00E4ss", kLogon, u"/etc/hosts", {true, false}, item);
       },
       Text("sliceUri", "s1") + Password("archivePassword", u"p\u00E4ss") + Logon("locationCredentials") +
           Text("path", "/etc/hosts") +
           "<options><IncludeFolderSize>1</IncludeFolderSize><IncludeFileNotaryCertificate>0"
           "</IncludeFileNotaryCertificate></options>"},
      {17, "ResolveFileItems", 1,
       [](ArchiveManager& m) {
         std::vector<Strings> subPaths{{u"x"}};
         return m.ResolveFileItems(u"s1", u"p\u00E4ss", kLogon, {u"/a", u"/b"}, subPaths);
       },
       Text("sliceUri", "s1") + Password("archivePassword", u"p\u00E4ss") + Logon("locationCredentials") +
           Vector("paths", {"/a", "/b"})},
      {18, "DeleteSlicesByFilter2", 1,
       [](ArchiveManager& m) { return m.DeleteSlicesByFilter2(u"a1", u"p\u00E4ss", kLogon, DeleteSliceFilter2{}); },
       Text("archiveUri", "a1") + passwords + "<filter><BackupSetTraitsList>" + null + "</BackupSetTraitsList></filter>"},
      {19, "Export", 3,
       [](ArchiveManager& m) {
         std::u16string uri = u"not sent";
         return m.Export({u"a1"}, kLogon, u"src", u"bsp://target", {u"t", u"tp"}, u"dst", NamedSettings(u"copy"), uri);
       },
       Vector("sources", {"a1"}) + Logon("sourceLocationCredential") + Password("sourceArchivePassword", u"src") +
           Text("targetLocationUri", "bsp://target") + Logon("targetLocationCredential", "t", "tp") +
           Password("targetArchivePassword", u"dst") + Text("targetArchiveSettings", SettingsFields("copy"))},
      {20, "CreateArchive2", 3,
       [&](ArchiveManager& m) {
         std::u16string uri;
         return m.CreateArchive2(u"bsp://vault", kLogon, 2, NamedSettings(u""),
                                 Core::Optional<ArchiveSecurity>(security), uri);
       },
       Text("locationUri", "bsp://vault") + Logon("locationCredential") + Text("type", "2") +
           Text("settings", SettingsFields("")) + securityWire + Text("archiveUri", "")},
      {21, "ConvertToFull", 6, [](ArchiveManager& m) { return m.ConvertToFull({}, u"", kLogon); },
       Vector("slicesUri", {}) + Password("archivePassword", u"") + Logon("locationCredential")},
  });
}

// GetArchivesInfo's items are archive descriptions; only their start is spelled here.
TEST(ArchiveManager, ArchiveDescriptionsGoOutAsTaggedItems) {
  Archives a;
  const xidltest::WholeWrite whole = xidltest::KeptThroughWholeContainers<ArchiveManager>(
      a, "ArchiveManager", "GetArchivesInfo", [](ArchiveManager& m) {
        std::vector<ArchiveInfo> infos(1);
        infos[0].ArchiveUri = u"a1";
        return m.GetArchivesInfo({}, kLogon, infos);
      });
  // The containers inside each description are handed over too.
  EXPECT_EQ(whole.calls, (std::vector<std::string>{"container:archivesUri", "container:archivesInfo",
                                                   "container:SlicesUri", "map:Attributes", "map:Attributes",
                                                   "container:MediaIDs"}));
  // Through the iterator the item carries no version and no traits.
  EXPECT_NE(whole.packet.find("<whole><item><ArchiveUri>a1</ArchiveUri><Type>1</Type>"), std::string::npos)
      << whole.packet;
}

TEST(ArchiveManager, ValidateDeleteSlicesAndConvertToFullShareOneRequestClass) {
  // One class: the three requests are of one dynamic type.
  std::vector<std::type_index> classes;
  const std::pair<const char*, std::function<Common::Error(ArchiveManager&)>> calls[] = {
      {"Validate", [](ArchiveManager& m) { return m.Validate({}, u"", kLogon); }},
      {"DeleteSlices", [](ArchiveManager& m) { return m.DeleteSlices({}, u"", kLogon); }},
      {"ConvertToFull", [](ArchiveManager& m) { return m.ConvertToFull({}, u"", kLogon); }},
  };
  for (const auto& [method, call] : calls) {
    Archives a;
    ASSERT_NE(a.api, nullptr);
    test::ChannelAnswer answer = test::ReplyWith(Archives::Reply(method, ""));
    answer.keepRequest = true;
    a.channel->Script(answer);
    EXPECT_EQ(call(*a.api).GetCode(), 0u);
    ASSERT_EQ(a.channel->Kept().size(), 1u);
    const Binding::Request& kept = *a.channel->Kept()[0];
    classes.emplace_back(typeid(kept));
  }
  ASSERT_EQ(classes.size(), 3u);
  EXPECT_EQ(classes[0], classes[1]);
  EXPECT_EQ(classes[0], classes[2]);
}

TEST(ArchiveManager, ArchivesUriComeBackOnlyOnSuccess) {
  xidltest::ExpectOutArgumentFromReplyBodies<ArchiveManager, Strings>(
      "GetArchivesUri", Strings{u"old"},
      {
          {"replaced", Vector("archivesUri", {"a", "b"}), {u"a", u"b"}},
          {"after another element", "<other/>" + Vector("archivesUri", {"a"}), {u"a"}},
          {"emptied", Vector("archivesUri", {}), {}},
          {"stops at another element", "<archivesUri><vector><item>a</item><x/><item>b</item></vector></archivesUri>",
           {u"a"}},
          {"missing: kept", "", {u"old"}},
      },
      [](ArchiveManager& m, Strings& uris) { return m.GetArchivesUri(u"", kLogon, ArchiveFilter{}, uris); });
  Archives a;
  xidltest::ExpectCallFailsWithTheReplyResult<ArchiveManager>(
      a, "ArchiveManager", "GetArchivesUri", Vector("archivesUri", {"a"}), [](ArchiveManager& m) {
        Strings uris{u"old"};
        Common::Error e = m.GetArchivesUri(u"", kLogon, ArchiveFilter{}, uris);
        EXPECT_EQ(uris, Strings{u"old"});
        return e;
      });
}

TEST(ArchiveManager, FoundArchiveFillsOnlyWhatTheReplyHolds) {
  Archives a;
  ASSERT_NE(a.api, nullptr);
  a.channel->Script(test::ReplyWith(Archives::Reply(
      "FindArchive", "<archiveInfo><ArchiveUri>bsp://vault/a1</ArchiveUri><Settings><Name>Daily</Name></Settings>"
                     "<MediaIDs><vector><item>m1</item></vector></MediaIDs></archiveInfo>")));
  ArchiveInfo info;
  info.OwnerName = u"kept";
  info.Type = 7;
  EXPECT_EQ(a.api->FindArchive(u"bsp://vault", u"Daily", kLogon, info).GetCode(), 0u);
  EXPECT_EQ(info.ArchiveUri, u"bsp://vault/a1");
  EXPECT_EQ(info.Settings.Name, u"Daily");
  EXPECT_TRUE(info.Settings.CleanupRules.KeepLastSlice);
  EXPECT_EQ(info.MediaIDs, Strings{u"m1"});
  EXPECT_EQ(info.OwnerName, u"kept");
  EXPECT_EQ(info.Type, 7u);

  a.channel->Script(test::ReplyWith(Archives::Reply("FindArchive", "")));
  EXPECT_EQ(a.api->FindArchive(u"", u"", kLogon, info).GetCode(), 0u);
  EXPECT_EQ(info.ArchiveUri, u"bsp://vault/a1");
}

TEST(ArchiveManager, DescriptionsAndPathsComeBack) {
  Archives a;
  ASSERT_NE(a.api, nullptr);
  // The reply's descriptions replace the caller's entries in their order; a missing field keeps its default.
  a.channel->Script(test::ReplyWith(Archives::Reply(
      "GetArchivesInfo", "<archivesInfo><vector><item><ArchiveUri>x</ArchiveUri></item><item><SlicesNumber>3"
                         "</SlicesNumber></item></vector></archivesInfo>")));
  std::vector<ArchiveInfo> infos(3);
  EXPECT_EQ(a.api->GetArchivesInfo({}, kLogon, infos).GetCode(), 0u);
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_EQ(infos[0].ArchiveUri, u"x");
  EXPECT_EQ(infos[1].SlicesNumber, 3u);
  EXPECT_EQ(infos[1].Type, 1u);

  a.channel->Script(test::ReplyWith(Archives::Reply(
      "GetSlicesInfo", "<slicesInfo><vector><item><SliceUri>s</SliceUri><MediaIDs><vector><item>m</item></vector>"
                       "</MediaIDs></item></vector></slicesInfo>")));
  std::vector<SliceInfo> slices;
  EXPECT_EQ(a.api->GetSlicesInfo({}, u"", kLogon, {}, slices).GetCode(), 0u);
  ASSERT_EQ(slices.size(), 1u);
  EXPECT_EQ(slices[0].MediaIDs, Strings{u"m"});

  a.channel->Script(test::ReplyWith(Archives::Reply(
      "ResolveFileItems", "<subPaths><vector><item><vector><item>/a/1</item><item>/a/2</item></vector></item>"
                          "<item><vector></vector></item></vector></subPaths>")));
  std::vector<Strings> subPaths{{u"old"}};
  EXPECT_EQ(a.api->ResolveFileItems(u"", u"", kLogon, {u"/a", u"/b"}, subPaths).GetCode(), 0u);
  EXPECT_EQ(subPaths, (std::vector<Strings>{{u"/a/1", u"/a/2"}, {}}));

  // The computer is read field by field into the caller's model.
  a.channel->Script(test::ReplyWith(Archives::Reply("GetComputer", "<computer><IsLocal>1</IsLocal></computer>")));
  DiskManagement::Computer computer;
  computer.ID = 7;
  EXPECT_EQ(a.api->GetComputer(u"", u"", kLogon, computer).GetCode(), 0u);
  EXPECT_TRUE(computer.IsLocal);
  EXPECT_EQ(computer.ID, 7u);

  a.channel->Script(test::ReplyWith(Archives::Reply("Export", "<archiveUri>bsp://target/a2</archiveUri>")));
  std::u16string uri;
  EXPECT_EQ(a.api->Export({}, kLogon, u"", u"", kLogon, u"", {}, uri).GetCode(), 0u);
  EXPECT_EQ(uri, u"bsp://target/a2");
}

TEST(ArchiveManager, ConstArgumentsAreNeverReadBack) {
  Archives a;
  ASSERT_NE(a.api, nullptr);
  a.channel->Script(test::ReplyWith(Archives::Reply(
      "Consolidate", "<options><ConsolidationMode>9</ConsolidationMode></options><targetUri>x</targetUri>")));
  const ConsolidateOptions options{2};
  const std::u16string target = u"s9";
  EXPECT_EQ(a.api->Consolidate(target, u"", kLogon, options).GetCode(), 0u);
  EXPECT_EQ(options.ConsolidationMode, 2u);
  EXPECT_EQ(target, u"s9");
}

}  // namespace
