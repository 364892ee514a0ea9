// The file backup manager (component 163) end to end through the library and the fake host, and the file
// backup and restore parameters, plans and results.
#include <gtest/gtest.h>

#include "configuration_wire.h"
#include "core/common/text.h"
#include "family_checks.h"
#include "support/openssl_obscurer.h"
#include "xidl/filebackup_common.h"

namespace {

using namespace FileManagement;
using xidltest::Packet;
using xidltest::Traits;

constexpr char kCast[] = "PN14FileManagement17FileBackupManagerE";

using configwire::DefaultLogon;
using configwire::Logon;

// A default restore configuration in its element, which switches the writer to 55.
std::string DefaultRestoreConfiguration(const char* name) {
  return configwire::Section(name, "RestoreConfiguration", configwire::DefaultRestoreFields(), configwire::kAt55);
}

std::string PathItem(const char* type, const std::string& path, bool version) {
  return std::string("<item") + (version ? " version=\"9\"" : "") + "><Type><PathListItemType>" + type +
         "</PathListItemType></Type><Path>" + path + "</Path>" + Traits("FileManagement::PathListItem") + "</item>";
}

std::string Obscured(const std::u16string& plain) { return Common::ToUtf8(test::OpenSslObscure(plain).c_str()); }
const std::string kObscuredTrait = "<traits><trait  name=\"Obscured\" type=\"NilValue\"></trait></traits>";

// RestoreParams() as its writer puts it; the path items switch to 9 unless the writer stands there already.
std::string RestoreParamsWire(const FileRestoreParams& p, bool atNine = false) {
  return "<Password>" + Obscured(p.Password) + kObscuredTrait + "</Password><WithCurrentDate>1</WithCurrentDate>"
         "<RestoreSecurity>1</RestoreSecurity><RestoreAbsolutePaths>1</RestoreAbsolutePaths>"
         "<RestoreToOriginalLocation>0</RestoreToOriginalLocation><Overwrite><OverwriteFiles>OVERWRITE_OLDER"
         "</OverwriteFiles></Overwrite><PathList><list>" + PathItem("PATH_EXCLUDE", "/tmp", !atNine) + "</list>"
         "</PathList><PreservePathList><list><item>/a</item><item>/b</item></list></PreservePathList>" +
         DefaultLogon("Credentials") + Logon("DestinationCredentials", "du", "dp") +
         DefaultRestoreConfiguration("FileRestoreOptions");
}

FileRestoreParams RestoreParams() {
  FileRestoreParams p;
  p.Password = u"r\u00E9store";
  p.RestoreToOriginalLocation = false;
  p.Overwrite = OVERWRITE_OLDER;
  p.PathList = {{PATH_EXCLUDE, u"/tmp"}};
  p.PreservePathList = {u"/a", u"/b"};
  p.DestinationCredentials = {u"du", u"dp"};
  return p;
}

TEST(FileBackupManager, SlotsAndRequestOfEveryMethod) {
  using xidltest::SlotOf;
  EXPECT_EQ(SlotOf(&FileBackupManager::Backup), 2u);
  EXPECT_EQ(SlotOf(&FileBackupManager::Restore2), 4u);
  EXPECT_EQ(SlotOf(&FileBackupManager_ProxyComponent::GetComponentId), 5u);
  FileBackupParams backup;
  backup.IncType = 2;
  backup.ExcludeHidden = true;
  backup.ReservedPaths = {u"never written"};
  backup.BackupEnvironment = {{"Z", u"1"}, {"A", u"2"}};
  backup.Comment = u"c";
  RestoreParams2 many;
  PerSourceRestoreParams one;
  one.Source.SliceUri = u"bsp://s";
  one.Source.ArchivePassword = Core::Optional<std::u16string>(std::u16string(u"plain"));
  one.Destination = Core::Optional<RestoreDestination>(RestoreDestination{u"/out", {}});
  many.RestoreSourcesParams = {one};
  const std::string backupWire =
      "<IncType>2</IncType><SplitSize>9223372036854775807</SplitSize><WriteSpeed>0</WriteSpeed>"
      "<EncryptionParams version=\"1\"><Algorithm><Algorithm>CRYPT_AES128</Algorithm></Algorithm><Recipients><vector>"
      "</vector></Recipients>" + Traits("Crypto::EncryptionParameters") +
      "</EncryptionParams><AskFirstMedia>0</AskFirstMedia><AskTapeOverwrite>0</AskTapeOverwrite>"
      "<PreserveSecurity>0</PreserveSecurity><DecryptEncrypted>0</DecryptEncrypted><ExcludeMountedNetworkShares>0"
      "</ExcludeMountedNetworkShares><ExcludeHidden>1</ExcludeHidden><ExcludeSystem>0</ExcludeSystem><PathList><list>"
      "</list></PathList>" + DefaultLogon("Credentials") + DefaultLogon("SourceCredentials") +
      "<Comment>c</Comment><AllowSilentMedia>0</AllowSilentMedia><IgnoreBadSectors>0</IgnoreBadSectors>"
      "<AllowOverwriteTape>0</AllowOverwriteTape><MultiVolumeSnapshot>0</MultiVolumeSnapshot><RotationScheme>0"
      "</RotationScheme>" +
      configwire::Section("FileBackupOptions", "BackupConfiguration", configwire::DefaultBackupFields(),
                          configwire::kAt55) +
      "<SetLevel>0</SetLevel><LegacyMode>0</LegacyMode>" +
      configwire::Section("OnlineBackup", "OnlineBackupConfiguration", configwire::Null("InitialSeeding"),
                          configwire::kAt55) +
      "<BackupEnvironment><map><item><first>A</first><second>2</second></item><item><first>Z</first>"
      "<second>1</second></item></map></BackupEnvironment><UseLegacyModeNaming>0</UseLegacyModeNaming>"
      "<FullBackupIsProhibited>0</FullBackupIsProhibited><TapeSet></TapeSet><Archive3>0</Archive3>"
      "<Notarized>0</Notarized>";
  xidltest::ExpectRequests<FileBackupManager>(
      {163, "FileBackupManager", 9}, kCast,
      {
          {1, "Backup", 1, [&](FileBackupManager& m) { return m.Backup(u"bsp://dst", backup); },
           "<dstArchive>bsp://dst</dstArchive><params>" + backupWire + "</params>"},
          {2, "Restore", 1, [](FileBackupManager& m) { return m.Restore(u"/d", u"bsp://s", RestoreParams()); },
           "<dstPath>/d</dstPath><srcArchive>bsp://s</srcArchive><params>" + RestoreParamsWire(RestoreParams()) +
               "</params>"},
          {3, "Restore2", 5, [&](FileBackupManager& m) { return m.Restore2(many); },
           "<params><RestoreSourcesParams><vector><item version=\"9\"><Source><SliceUri>bsp://s</SliceUri>"
           "<LocationCredentials><optional_type><is_null>1</is_null></optional_type></LocationCredentials>"
           "<ArchivePassword><optional_type><is_null>0</is_null><value>plain</value></optional_type>"
           "</ArchivePassword><PathList><list></list></PathList>" + Traits("FileManagement::RestoreSource") +
               "</Source><Destination><optional_type><is_null>0</is_null><value><Uri>/out</Uri><Credentials>"
               "<optional_type><is_null>1</is_null></optional_type></Credentials>" +
               Traits("FileManagement::RestoreDestination") + "</value></optional_type></Destination>"
               "<Configuration>" + DefaultRestoreConfiguration("CommonConfiguration") +
               "<RestoreAbsolutePaths>1</RestoreAbsolutePaths><Overwrite><OverwriteFiles>OVERWRITE_ALL</OverwriteFiles>"
               "</Overwrite><PreservePathList><list></list></PreservePathList>" +
               Traits("FileManagement::FileRestoreConfiguration") + "</Configuration>" +
               Traits("FileManagement::PerSourceRestoreParams") + "</item></vector></RestoreSourcesParams></params>"},
      });
}

TEST(FileBackupManager, OnlyTheResultIsRead) {
  xidltest::HostProxy<FileBackupManager> p(163, kCast);
  xidltest::ExpectCallFailsWithTheReplyResult<FileBackupManager>(
      p, "FileBackupManager", "Backup", "<params/>",
      [](FileBackupManager& m) { return m.Backup(u"a", FileBackupParams{}); });
}

TEST(FileBackupTypes, PlansEnumerationsAndTraitLists) {
  MMS::FileRestore::FileRestorePlan plan{u"/d", u"bsp://s", RestoreParams()};
  EXPECT_EQ(xidltest::Written([&](auto& w) { MMS::FileRestore::WriteFileRestorePlan(w, plan); }, 1),
            Packet("<DstPath>/d</DstPath><SrcSliceUri>bsp://s</SrcSliceUri><Params version=\"9\">" +
                   RestoreParamsWire(plan.Params, true) + Traits("FileManagement::FileRestoreParams") + "</Params>"));
  EXPECT_EQ(xidltest::Written([](auto& w) { WritePathListItem(w, PathListItem{static_cast<PathListItemType>(5), u"p"}); }),
            Packet("<Type><PathListItemType>5</PathListItemType></Type><Path>p</Path>"));
  const std::pair<const TypeTraitsList& (*)(), const char*> lists[] = {
      {&GetPathListItemTraits, "FileManagement::PathListItem"},
      {&GetFileBackupParamsTraits, "FileManagement::FileBackupParams"},
      {&GetFileRestoreParamsTraits, "FileManagement::FileRestoreParams"},
      {&GetRestoreSourceTraits, "FileManagement::RestoreSource"},
      {&GetRestoreDestinationTraits, "FileManagement::RestoreDestination"},
      {&GetFileRestoreConfigurationTraits, "FileManagement::FileRestoreConfiguration"},
      {&GetPerSourceRestoreParamsTraits, "FileManagement::PerSourceRestoreParams"},
      {&GetRestoreParams2Traits, "FileManagement::RestoreParams2"},
      {&MMS::FileBackup::GetFileBackupPlanTraits, "MMS::FileBackup::FileBackupPlan"},
      {&MMS::FileRestore::GetFileRestorePlanTraits, "MMS::FileRestore::FileRestorePlan"},
      {&MMS::FileRestore::GetFileRestoreResultTraits, "MMS::FileRestore::FileRestoreResult"},
  };
  for (const auto& [accessor, name] : lists) xidltest::ExpectTypeTraits(accessor, name);
}

}  // namespace
