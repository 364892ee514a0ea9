// The option records of the disk manager and the encryption parameters: backup parameters with their
// embedded configuration records, restore, copy and automap options, drivers and files, object selection,
// and recipients with obscured passwords; what their writers give and what their readers keep.
#include <gtest/gtest.h>

#include "core/common/text.h"
#include "enterprise/serialize/whole_containers.h"
#include "family_host.h"
#include "support/openssl_obscurer.h"
#include "xidl/disk_options_common.h"

namespace {

using namespace DiskManagement;
using xidltest::Packet;
using xidltest::ReadBody;
using xidltest::Traits;

template <typename T>
std::string Body(const T& value, uint64_t version = 54) {
  return xidltest::Written([&](Serialization::Serializer& s) { s << value; }, version);
}

const std::string kUnset = "<checked_type><is_init>0</is_init></checked_type>";

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(DiskOptions, DefaultBackupParameters) {
  const std::string written = Body(BackupParameters{});
  EXPECT_EQ(Count(written, kUnset), 65u);
  EXPECT_NE(written.find("<UserDefinedLabel>" + kUnset + "</UserDefinedLabel><MetaInformation><map></map>"
                         "</MetaInformation><DualPathCredentials>" + kUnset + "</DualPathCredentials>"),
            std::string::npos)
      << "DualPathCredentials goes after MetaInformation";
  EXPECT_NE(written.find("<Tapes version=\"55\"><TapeSet></TapeSet><OverwriteDataOnTape>0</OverwriteDataOnTape>"
                         "<PreserveTapesPosition>1</PreserveTapesPosition><Devices><vector></vector></Devices>"
                         "<Multistreaming><optional_type><is_null>1</is_null></optional_type></Multistreaming>"
                         "<Multiplexing><optional_type><is_null>1</is_null></optional_type></Multiplexing>" +
                         Traits("ConfigurationManagement::TapeBackupConfiguration") + "</Tapes>"),
            std::string::npos);
  EXPECT_NE(written.find("<VolumeConfiguration version=\"55\"><UseMultiVolumeSnapshot>1</UseMultiVolumeSnapshot>"
                         "<UseVolumeShadowService>1</UseVolumeShadowService><UseNativeVssProvider>0"
                         "</UseNativeVssProvider><UseVssFlags>16</UseVssFlags>"),
            std::string::npos);
  EXPECT_EQ(written.rfind("</Notarize>") + std::string("</Notarize>").size() + std::string("</XML_SERIALIZER>").size(),
            written.size()) << "Notarize is the last member";
}

TEST(DiskOptions, BackupParametersNestedValuesSwitchVersions) {
  BackupParameters p;
  p.TargetArchiveUri = Core::CheckedOptional<std::u16string>(u"bsp://a");
  p.EncryptionParams = Core::CheckedOptional<Crypto::EncryptionParameters>(Crypto::EncryptionParameters{});
  p.LoginCredentials = Core::CheckedOptional<AccessManagement::Logon>(AccessManagement::Logon{u"u", u"p"});
  p.MediaComponents = Core::CheckedOptional<ConfigurationManagement::MediaComponentsConfiguration>(
      ConfigurationManagement::MediaComponentsConfiguration{});
  p.CompressionAlgorithm = Core::CheckedOptional<Crypto::compression_algorithm>(Crypto::ZLIB_5);
  p.MetaInformation = {{"b", u"2"}, {"a", u"1"}};
  const std::string written = Body(p);
  EXPECT_NE(written.find("<TargetArchiveUri><checked_type><is_init>1</is_init><value>bsp://a</value></checked_type>"
                         "</TargetArchiveUri><LoginCredentials><checked_type><is_init>1</is_init><value version=\"1\">"
                         "<UserName>u</UserName><Password>p</Password>" + Traits("AccessManagement::Logon") +
                         "</value></checked_type></LoginCredentials>"),
            std::string::npos)
      << "the logon's password travels as it is";
  EXPECT_NE(written.find("<EncryptionParams><checked_type><is_init>1</is_init><value version=\"1\"><Algorithm>"
                         "<Algorithm>CRYPT_AES128</Algorithm></Algorithm><Recipients><vector></vector></Recipients>" +
                         Traits("Crypto::EncryptionParameters") + "</value>"),
            std::string::npos);
  EXPECT_NE(written.find("<MediaComponents><checked_type><is_init>1</is_init><value version=\"55\"><Components><list>"
                         "</list></Components>"),
            std::string::npos);
  EXPECT_NE(written.find("<CompressionAlgorithm><checked_type><is_init>1</is_init><value><compression_algorithm>ZLIB_5"
                         "</compression_algorithm></value></checked_type></CompressionAlgorithm>"),
            std::string::npos);
  EXPECT_NE(written.find("<MetaInformation><map><item><first>a</first><second>1</second></item><item><first>b</first>"
                         "<second>2</second></item></map></MetaInformation>"),
            std::string::npos);
  EXPECT_EQ(Count(written, "version=\"54\""), 0u);
}

TEST(DiskOptions, BackupParametersFromTheReply) {
  BackupParameters start;
  start.DiskWriteSpeedLimitValue = Core::CheckedOptional<uint64_t>(5);
  start.Tapes.TapeSet = u"old";
  start.Tapes.OverwriteDataOnTape = true;
  struct Case {
    const char* label;
    std::string body;
    std::function<void(const BackupParameters&)> check;
  };
  const Case cases[] = {
      {"missing: kept", "<SplitSize>" + kUnset + "</SplitSize>",
       [](const BackupParameters& p) { EXPECT_EQ(p.DiskWriteSpeedLimitValue.Get(), 5u); }},
      {"checked_type without is_init: absent", "<DiskWriteSpeedLimitValue><checked_type/></DiskWriteSpeedLimitValue>",
       [](const BackupParameters& p) { EXPECT_FALSE(p.DiskWriteSpeedLimitValue.HasValue()); }},
      {"is_init without value: absent, the next member read",
       "<DiskWriteSpeedLimitValue><checked_type><is_init>1</is_init></checked_type></DiskWriteSpeedLimitValue>"
       "<SplitSize><checked_type><is_init>1</is_init><value>9</value></checked_type></SplitSize>",
       [](const BackupParameters& p) {
         EXPECT_FALSE(p.DiskWriteSpeedLimitValue.HasValue());
         EXPECT_EQ(p.SplitSize.Get(), 9u);
       }},
      {"repeated keys: the first wins",
       "<MetaInformation><map><item><first>a</first><second>1</second></item><item><first>b</first><second>2</second>"
       "</item><item><first>a</first><second>3</second></item></map></MetaInformation>",
       [](const BackupParameters& p) {
         EXPECT_EQ(p.MetaInformation, (std::map<std::string, std::u16string>{{"a", u"1"}, {"b", u"2"}}));
       }},
      {"an empty vector", "<Masks><checked_type><is_init>1</is_init><value><vector></vector></value></checked_type>"
                          "</Masks>",
       [](const BackupParameters& p) {
         ASSERT_TRUE(p.Masks.HasValue());
         EXPECT_TRUE(p.Masks.Get().empty());
       }},
      {"another child ends the masks",
       "<Masks><checked_type><is_init>1</is_init><value><vector><item>a</item><other/><item>b</item></vector></value>"
       "</checked_type></Masks>",
       [](const BackupParameters& p) { EXPECT_EQ(p.Masks.Get(), std::vector<std::u16string>{u"a"}); }},
      {"a malformed vector: absent",
       "<Masks><checked_type><is_init>1</is_init><value><list><item>a</item></list></value></checked_type></Masks>",
       [](const BackupParameters& p) { EXPECT_FALSE(p.Masks.HasValue()); }},
      {"a partial snapshot storage: the rest at its defaults",
       "<SnapshotStorage><checked_type><is_init>1</is_init><value><StoragePath>/s</StoragePath></value>"
       "</checked_type></SnapshotStorage>",
       [](const BackupParameters& p) {
         ASSERT_TRUE(p.SnapshotStorage.HasValue());
         EXPECT_EQ(p.SnapshotStorage.Get().StoragePath, u"/s");
         EXPECT_EQ(p.SnapshotStorage.Get().RelativeSize, 20u);
         EXPECT_EQ(p.SnapshotStorage.Get().CacheDriveMinimumFreeSpaceBytes, ~uint64_t{0});
       }},
      {"a logon without its password: absent",
       "<LoginCredentials><checked_type><is_init>1</is_init><value><UserName>u</UserName></value></checked_type>"
       "</LoginCredentials>",
       [](const BackupParameters& p) { EXPECT_FALSE(p.LoginCredentials.HasValue()); }},
      {"a tape configuration holding only TapeSet changes only TapeSet", "<Tapes><TapeSet>new</TapeSet></Tapes>",
       [](const BackupParameters& p) {
         EXPECT_EQ(p.Tapes.TapeSet, u"new");
         EXPECT_TRUE(p.Tapes.OverwriteDataOnTape);
       }},
      {"an unknown compression name: its leading number",
       "<CompressionAlgorithm><checked_type><is_init>1</is_init><value><compression_algorithm>12"
       "</compression_algorithm></value></checked_type></CompressionAlgorithm>",
       [](const BackupParameters& p) { EXPECT_EQ(static_cast<uint32_t>(p.CompressionAlgorithm.Get()), 12u); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    c.check(ReadBody(c.body, start));
  }
}

// Every member in reverse order reads back as the same value.
TEST(DiskOptions, BackupParametersInAnyOrder) {
  BackupParameters p;
  p.Description = Core::CheckedOptional<std::u16string>(u"d");
  p.Notarize = Core::CheckedOptional<bool>(true);
  p.IncludeMasks = Core::CheckedOptional<std::vector<std::u16string>>(std::vector<std::u16string>{u"*.tmp"});
  p.DualPathCredentials = Core::CheckedOptional<AccessManagement::Logon>(AccessManagement::Logon{u"d", u"q"});
  p.Tapes.Devices = {{"1", "drive"}};
  const std::string body = xidltest::PacketBody(Body(p));
  std::vector<std::string> members;
  for (size_t at = 0; at < body.size();) {
    const size_t nameEnd = body.find_first_of("> ", at + 1);
    const std::string name = body.substr(at + 1, nameEnd - at - 1);
    const size_t end = body.find("</" + name + ">", at) + name.size() + 3;
    members.push_back(body.substr(at, end - at));
    at = end;
  }
  ASSERT_EQ(members.size(), 68u);
  std::string reversed;
  for (auto it = members.rbegin(); it != members.rend(); ++it) reversed += *it;
  const BackupParameters back = ReadBody(reversed, BackupParameters{});
  EXPECT_EQ(Body(back), Body(p));
}

TEST(DiskOptions, DefaultRestoreBackupOptions) {
  const std::string written = Body(RestoreBackupOptions{}, 54);
  EXPECT_EQ(Count(written, kUnset), 18u);
  EXPECT_NE(written.find("<FixBootability><checked_type><is_init>1</is_init><value>1</value></checked_type>"
                         "</FixBootability><MakeDisksOnline><checked_type><is_init>1</is_init><value>1</value>"
                         "</checked_type></MakeDisksOnline><UseIncrementalRestore>" + kUnset +
                         "</UseIncrementalRestore><MaxWriteThreadCount><checked_type><is_init>1</is_init><value>1"
                         "</value></checked_type></MaxWriteThreadCount>"),
            std::string::npos);
  EXPECT_EQ(written.find("<PreCmd>"), std::string("\xEF\xBB\xBF<XML_SERIALIZER>").size());
}

TEST(DiskOptions, RestoreOptionsSwitchToEachRecordsModule) {
  RestoreBackupOptions o;
  o.Priority = Core::CheckedOptional<ConfigurationManagement::PriorityConfiguration>(
      ConfigurationManagement::PriorityConfiguration{2});
  o.FileOperations = Core::CheckedOptional<InstallFilesOptions>(InstallFilesOptions{});
  const std::string at54 = Body(o, 54);
  EXPECT_NE(at54.find("<Priority><checked_type><is_init>1</is_init><value version=\"55\"><Priority>2</Priority>" +
                      Traits("ConfigurationManagement::PriorityConfiguration") + "</value></checked_type></Priority>"),
            std::string::npos);
  EXPECT_NE(at54.find("<FileOperations><checked_type><is_init>1</is_init><value><FileOperations><vector></vector>"
                      "</FileOperations>" + Traits("DiskManagement::InstallFilesOptions") + "</value>"),
            std::string::npos);
  const std::string at55 = Body(o, 55);
  EXPECT_NE(at55.find("<value version=\"54\"><FileOperations>"), std::string::npos);
  EXPECT_NE(at55.find("<value><Priority>2</Priority>"), std::string::npos);
}

TEST(DiskOptions, CopyAutomapAndConversionOptions) {
  EXPECT_EQ(Body(DisksAutomapOptions{}),
            Packet("<OriginalMappingOnly>0</OriginalMappingOnly><SignatureMode><NtSignatureMode>NT_SIGNATURE_AUTO"
                   "</NtSignatureMode></SignatureMode><UseIncrementalRollback>0</UseIncrementalRollback>"
                   "<TargetBootMode>0</TargetBootMode><KeepOriginalPartitionSizes>0</KeepOriginalPartitionSizes>"));
  CopyDiskOptions copy;
  copy.TargetBootMode = 4294967295u;
  EXPECT_EQ(Body(copy), Packet("<NTSignatureMode><NtSignatureMode>NT_SIGNATURE_NEW</NtSignatureMode></NTSignatureMode>"
                               "<MBROnly>0</MBROnly><IgnoreGeometryMismatch>0</IgnoreGeometryMismatch>"
                               "<DisableVolumesResize>0</DisableVolumesResize><UseIncrementalRollback>0"
                               "</UseIncrementalRollback><TargetBootMode>4294967295</TargetBootMode>"
                               "<KeepOriginalPartitionSizes>0</KeepOriginalPartitionSizes>"));
  ConvertDiskOptions convert;
  convert.PsType = Core::CheckedOptional<std::u16string>(u"");
  EXPECT_EQ(Body(convert), Packet("<PsType><checked_type><is_init>1</is_init><value></value></checked_type></PsType>"));
  EXPECT_EQ(Body(VolumesAutomapOptions{}),
            Packet("<AllowMapToExistingVolumes>0</AllowMapToExistingVolumes><OriginalMappingOnly>0"
                   "</OriginalMappingOnly><MinimalSize>" + kUnset + "</MinimalSize><TargetBootMode>0</TargetBootMode>"
                   "<UseIncrementalRollback>0</UseIncrementalRollback>"));
}

TEST(DiskOptions, DriversAndFiles) {
  EXPECT_EQ(Body(FileOperation{}), Packet("<Filename></Filename><Action><FileOperationType>FileCreate"
                                          "</FileOperationType></Action><Content></Content>"));
  FileOperation zero;
  zero.Action = static_cast<FileOperationType>(0);
  EXPECT_NE(Body(zero).find("<FileOperationType>0</FileOperationType>"), std::string::npos);

  DriverStorage storage{u"/drv", {u"u", u"p"}, true};
  EXPECT_EQ(Body(storage, 54),
            Packet("<Path>/drv</Path><Credentials version=\"1\"><UserName>u</UserName><Password>p</Password>" +
                   Traits("AccessManagement::Logon") + "</Credentials><HighPriority>1</HighPriority>"));
  EXPECT_NE(Body(storage, 1).find("<Credentials><UserName>"), std::string::npos);

  ApplyDriversOptions options;
  options.DedicatedDevices32 = {{}};
  options.DedicatedDevices64 = {{u"a", u"b"}};
  options.ForcedDrivers = {{u"n", u"c"}};
  EXPECT_EQ(Body(options, 0),
            Packet("<DriversStorages><list></list></DriversStorages><SearchMSDrivers>0</SearchMSDrivers>"
                   "<SearchRemovable>0</SearchRemovable><ForcedDrivers><list><item version=\"54\"><DriverName>n"
                   "</DriverName><DriverContent>c</DriverContent>" + Traits("DiskManagement::ForcedDriver") +
                   "</item></list></ForcedDrivers><DedicatedDevices32><list><item><list></list></item></list>"
                   "</DedicatedDevices32><DedicatedDevices64><list><item><list><item>a</item><item>b</item></list>"
                   "</item></list></DedicatedDevices64><Silent>0</Silent>"));
  serialize_test::WholeContainers whole;
  whole << options;
  EXPECT_EQ(whole.calls, (std::vector<std::string>{"list:DriversStorages", "list:ForcedDrivers", "list:DedicatedDevices32",
                                                   "list:item", "list:DedicatedDevices64", "list:item"}));
}

TEST(DiskOptions, ObjectSelection) {
  ObjectSelectionRules rules;
  rules.Objects = {{u"disk-1", Core::CheckedOptional<uint32_t>(1)}};
  rules.MountPoints = {u"/b", u"/a"};
  EXPECT_EQ(Body(rules, 0),
            Packet("<Objects><list><item version=\"54\"><Strid>disk-1</Strid><ID><checked_type><is_init>1</is_init>"
                   "<value>1</value></checked_type></ID>" + Traits("DiskManagement::BackupObject") +
                   "</item></list></Objects><DeviceSetMask>" + kUnset + "</DeviceSetMask><PropertySetMask>" + kUnset +
                   "</PropertySetMask><MountPoints><set><item>/a</item><item>/b</item></set></MountPoints>"
                   "<DeviceNames><list></list></DeviceNames>"));

  ObjectSelectionRules start;
  start.Objects = {{u"old", {}}};
  start.DeviceNames = {u"sda"};
  start.DeviceSetMask = Core::CheckedOptional<uint32_t>(3);
  const std::string object = "<item><Strid>o</Strid></item>";
  const ObjectSelectionRules two = ReadBody("<Objects><list>" + object + object + "<other/>" + object +
                                                "</list></Objects><MountPoints><set><item>/m</item><item>/m</item>"
                                                "</set></MountPoints>",
                                            start);
  EXPECT_EQ(two.Objects.size(), 2u);
  EXPECT_EQ(two.MountPoints.size(), 1u);
  EXPECT_EQ(two.DeviceNames, std::list<std::u16string>{u"sda"});
  const ObjectSelectionRules none = ReadBody("", start);
  EXPECT_EQ(none.Objects.front().Strid, u"old");
  EXPECT_EQ(none.DeviceSetMask.Get(), 3u);

  Object id{u"s", Core::CheckedOptional<uint32_t>(4)};
  EXPECT_FALSE(ReadBody("<ID><checked_type/></ID>", id).ID.HasValue());
  EXPECT_EQ(ReadBody("<Strid>t</Strid>", id).ID.Get(), 4u);
}

TEST(DiskOptions, RecipientsAndEncryptionParameters) {
  Crypto::Recipient r{{1, 2, 3}, u"secret"};
  const std::string obscured = Common::ToUtf8(test::OpenSslObscure(u"secret").c_str());
  EXPECT_EQ(Body(r, 1), Packet("<Certificate>AQID</Certificate><Password>" + obscured +
                               "<traits><trait  name=\"Obscured\" type=\"NilValue\"></trait></traits></Password>"));
  const Crypto::Recipient back = ReadBody("<Certificate>AQID</Certificate><Password>" + obscured + "</Password>",
                                          Crypto::Recipient{});
  EXPECT_EQ(back.Password, u"secret");
  EXPECT_EQ(back.Certificate, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(ReadBody("<Certificate>AQID</Certificate>", r).Password, u"secret") << "no Password: kept";
  EXPECT_EQ(ReadBody("<Password>" + obscured + "</Password>", r).Certificate.size(), 3u) << "no Certificate: kept";

  Crypto::EncryptionParameters params;
  params.Recipients = {r};
  const std::string at54 = Body(params, 54);
  EXPECT_NE(at54.find("<Recipients><vector><item version=\"1\"><Certificate>AQID</Certificate>"), std::string::npos);
  EXPECT_EQ(Body(params, 1).find("version="), std::string::npos);

  Crypto::EncryptionParameters start;
  start.Recipients = {r, r};
  EXPECT_EQ(ReadBody("<Algorithm><Algorithm>2abc</Algorithm></Algorithm>", start).Algorithm, Crypto::CRYPT_AES192);
  EXPECT_EQ(ReadBody("<Algorithm><Algorithm>crypt_aes256</Algorithm></Algorithm>", start).Algorithm, Crypto::CRYPT_NONE);
  EXPECT_EQ(ReadBody("<Recipients/>", start).Recipients.size(), 2u) << "no vector: untouched";
  const Crypto::EncryptionParameters one = ReadBody(
      "<Recipients><vector><item><Certificate>AQ==</Certificate></item><item><Certificate>!</Certificate></item>"
      "</vector></Recipients>",
      start);
  ASSERT_EQ(one.Recipients.size(), 2u) << "a malformed certificate keeps its default, the item stays";
  EXPECT_EQ(one.Recipients[0].Certificate, std::vector<uint8_t>{1});
}

}  // namespace
