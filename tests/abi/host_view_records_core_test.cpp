// Records of the archive, file, job, event, ESXi and disk families as a host compiled against the product's
// declarations lays them out: its own structures (below, in namespace host), written from the declared member
// tables, compared member by member with ours, handed to the library's proxies over the fake channel, and
// filled by the library from replies and read back through the host's declaration. Where a declaration
// holds a member that travels with the value but is never written, the host's value of it must survive the
// call and never reach the packet; where the declared order differs from the written one, the packet keeps
// the written order while every value comes from its declared place.
//
// A record of another family nested in one of these is taken as that family declares it (our type of it).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/common/guid.h"
#include "xidl/archive_common.h"
#include "xidl/disk_common.h"
#include "xidl/disk_model_common.h"
#include "xidl/disk_options_common.h"
#include "xidl/diskex_common.h"
#include "xidl/disk_wire.h"
#include "xidl/dms_common.h"
#include "xidl/esxi_backup_common.h"
#include "xidl/event_common.h"
#include "xidl/family_host.h"
#include "xidl/file_common.h"
#include "xidl/filebackup_common.h"
#include "xidl/job_common.h"
#include "support/openssl_obscurer.h"
#include "abi/host_mirrors.h"

namespace host {

using Guid = hostview::HostGuid;
template <typename T>
using Optional = hostview::HostOptional<T>;  // the flag, then the value

// A file-system entry: the type of the entry sits near the end of the structure, though it is written seventh.
struct Item {
  std::u16string ID;
  std::u16string Path;
  std::u16string FileName;
  std::u16string DisplayName;
  std::u16string PrincipalName;
  uint64_t Size = 0;
  uint32_t DriveType = 0;  // file_type
  int64_t ModificationTime = 0;
  int64_t CreationTime = 0;
  int64_t AccessTime = 0;
  bool Hidden = false;
  uint32_t HasSubdirectoriesFlag = 0;  // subdir_existance
  uint64_t SubDirectoriesNumber = 0;
  uint64_t FilesNumber = 0;
  std::map<std::u16string, std::u16string> Properties;
  uint32_t FileType = 0;  // file_type
  uint64_t FileTypeEx = 0;
};

// Passed by value: two bools travel in a register.
struct GetFileInfoOptions {
  bool IncludeFolderSize = false;
  bool IncludeFileNotaryCertificate = false;
};

// The centralized job record: the local record's eleven members, then the machine.
struct CentralizedJobInfo {
  Guid ID{};
  uint32_t Status = 0;
  std::map<std::string, std::u16string> PausingReason;
  Guid TaskID{};
  int64_t WhenStarted = 0;
  int64_t WhenPaused = 0;
  int64_t WhenFinished = 0;
  double Progress = 0;
  Core::User Owner;
  Core::Progress ProgressEx;
  std::map<std::string, std::u16string> Cookies;
  Guid MachineID{};
};

// Passed by value to GetIDs.
struct JobFilter {
  int64_t CreationDate = 0;
  uint32_t Status = 0;
  Guid TaskID{};
  std::list<std::string> Keys;
};

// An event: a class of its own whose one virtual operation is its destructor.
class Event {
 public:
  virtual ~Event() = default;
  Guid ID{};
  uint32_t Category = 1;
  uint32_t Type = 0;
  uint32_t SubType = 0;
  uint32_t Severity = 2;
  Guid MachineID{};
  int64_t Time = 0;
  Guid JobID{};
  std::u16string Message;
  std::vector<uint8_t> RawData;
  std::map<std::string, std::u16string> Context;
};


// How an ESXi archive is written; the last flag travels with the value and is never written.
struct BackupOptions {
  ConfigurationManagement::ArchiveProtectionConfiguration ArchiveProtection;
  uint32_t Compression = 1;
  uint64_t SplitSize = 9223372036854775807u;
  bool FTPActiveMode = false;
  bool flag = true;
};

struct EsxiBackupParameters {
  std::u16string TargetServer;
  Common::Credentials ServerCredentials;
  std::u16string ArchiveName;
  std::u16string LocationUri;
  Optional<Common::Credentials> LocationCredentials{true, {}};  // a null flag: empty
  BackupOptions Options;
  ConfigurationManagement::RetentionRulesConfiguration RetentionParameters;
  bool ValidateAfterBackup = false;
  std::u16string ArchiveDisplayName;
};

// The slice made; a second text travels with it and is neither written nor read.
struct EsxiBackupResult {
  std::u16string SliceID;
  std::u16string text;
};

// A file-level backup's parameters: a list of texts after ExcludeSystem and a flag after Notarized are never
// written.
struct FileBackupParams {
  uint32_t IncType = 0;
  int64_t SplitSize = 9223372036854775807;
  int64_t WriteSpeed = 0;
  Crypto::EncryptionParameters EncryptionParams;
  bool AskFirstMedia = false;
  bool AskTapeOverwrite = false;
  bool PreserveSecurity = false;
  bool DecryptEncrypted = false;
  bool ExcludeMountedNetworkShares = false;
  bool ExcludeHidden = false;
  bool ExcludeSystem = false;
  std::list<std::u16string> texts;
  std::list<FileManagement::PathListItem> PathList;
  AccessManagement::Logon Credentials;
  AccessManagement::Logon SourceCredentials;
  std::u16string Comment;
  bool AllowSilentMedia = false;
  bool IgnoreBadSectors = false;
  bool AllowOverwriteTape = false;
  bool MultiVolumeSnapshot = false;
  uint32_t RotationScheme = 0;
  ConfigurationManagement::BackupConfiguration FileBackupOptions;
  uint32_t SetLevel = 0;
  bool LegacyMode = false;
  ConfigurationManagement::OnlineBackupConfiguration OnlineBackup;
  std::map<std::string, std::u16string> BackupEnvironment;
  bool UseLegacyModeNaming = false;
  bool FullBackupIsProhibited = false;
  std::u16string TapeSet;
  bool Archive3 = false;
  bool Notarized = false;
  bool flag = true;
};

// A maintenance plan's archive event: the location credentials are held before the archive's.
struct ArchiveEventInfo {
  std::u16string Uri;
  AccessManagement::Logon LocationCredentials;
  AccessManagement::Logon ArchiveCredentials;
  std::map<std::string, std::u16string> Attributes;
};

// A copy-disk candidate's judgement: the check results are held before the verdict.
struct TargetDisk {
  uint32_t DiskID = 0;
  std::vector<Common::Error> CheckResults;
  uint32_t Verdict = 0;
};
struct TargetSpace {
  uint32_t SpaceID = 0;
  std::vector<Common::Error> CheckResults;
  uint32_t Verdict = 0;
  bool ResizeDenied = false;
};

// Passed by value to GetView2: two bools in a register.
struct ViewOptions {
  bool ExcludeSourceOsInfo = false;
  bool ExcludeTargetOsInfo = false;
};

namespace ex {

// The hidden type, the flags and the number stand before the letter in memory.
struct Volume {
  std::shared_ptr<DiskManagementEx::FileSystem> VolumeFileSystem;
  std::u16string VolumeLayoutType;
  std::u16string State;
  std::u16string TypeShort;
  std::u16string TypeLong;
  Guid VolumeGuid{};
  std::u16string HiddenType;
  bool IsActive = false;
  bool IsPrimary = false;
  uint32_t Number = 0;
  bool IsSystem = false;
  bool IsBoot = false;
  bool IsService = false;
  std::u16string Letter;
  std::u16string Strid;
  std::u16string DeviceName;
  std::u16string HumanName;
};

// A second text between Scheme and DiskGroupGuid is never written or read.
struct DiskGroup {
  Guid ID{};
  std::vector<std::shared_ptr<DiskManagementEx::Space>> Spaces;
  std::vector<std::shared_ptr<DiskManagementEx::Disk>> Disks;
  std::u16string Scheme;
  std::u16string text;
  Guid DiskGroupGuid{};
  bool IsForeign = false;
};

// 16 plain bytes after the archive and two texts at the end are never written or read.
struct View {
  std::string Script;
  std::u16string SourceArchiveUri;
  uint8_t bytes[16] = {};
  std::shared_ptr<DiskManagementEx::Computer> Target;
  std::shared_ptr<DiskManagementEx::Computer> Source;
  Guid ID{};
  std::vector<uint8_t> CryptoInformation;
  Common::Credentials LoginCredentials;
  bool VerifyBefore = false;
  bool VerifyAfter = false;
  std::u16string text1;
  std::u16string text2;
};

// Passed by value to GetView.
struct ComputerIdentifier {
  Guid ID{};
  std::u16string ArchiveUri;
  Guid SliceID{};
  Common::Credentials LoginCredentials;
};

// Every written member is an optional whose flag says a value is held; a flag byte and two texts after the
// archive and a 4-byte word at the end are never written.
struct BackupParameters {
  Optional<std::u16string> TargetArchiveUri;
  uint8_t flag = 0;
  std::u16string text1;
  std::u16string text2;
  Optional<uint64_t> WriteSpeed;
  Optional<uint64_t> SplitSize;
  Optional<bool> SectorBySector;
  Optional<Crypto::EncryptionParameters> EncryptionParams;
  Optional<std::u16string> Description;
  Optional<uint32_t> CompressionAlgorithm;
  Optional<uint32_t> CompressionBlockSize;
  Optional<uint32_t> MyBackupType;
  Optional<bool> ExcludePagefiles;
  Optional<bool> CheckFileTimeStamp;
  Optional<uint32_t> UseVSS;
  Optional<bool> MultivolumeSnapshot;
  Optional<uint32_t> ChunkBlockSize;
  Optional<bool> ResetFreeBlocksList;
  Optional<bool> UseSafeEditing;
  Optional<bool> ContinueLastSlice;
  Optional<std::vector<std::u16string>> Masks;
  Optional<bool> ExcludeHidden;
  Optional<bool> ExcludeSystem;
  uint32_t word = 0;
};

}  // namespace ex
}  // namespace host

namespace {

using xidltest::Traits;

// ---- Layout: the host's declaration against ours ------------------------------------------------------------

struct MemberOffsets {
  const char* name;
  size_t host;
  size_t library;
};

template <typename Record, typename T>
size_t OffsetOf(T Record::*member) {
  const Record record{};
  return static_cast<size_t>(reinterpret_cast<const char*>(&(record.*member)) -
                             reinterpret_cast<const char*>(&record));
}

// One row of a layout table: a member that lies at the same place in the host's declaration and in ours. The
// members a writer never writes have no row: their host values are followed through the calls below, and a
// record that lacks one shifts the members after it and its size.
#define SAME(name) \
  MemberOffsets { #name, OffsetOf(&Host::name), OffsetOf(&Ours::name) }

// The host's declaration of a record, paired with ours and with the table of its members.
template <typename Host>
struct Mirror;
#define MIRROR(HostType, OurType, ...)                                      \
  template <>                                                              \
  struct Mirror<HostType> {                                                \
    using Host = HostType;                                                 \
    using Ours = OurType;                                                  \
    static std::vector<MemberOffsets> Members() { return {__VA_ARGS__}; } \
  };

template <typename Host>
bool SameLayout() {
  using Ours = typename Mirror<Host>::Ours;
  if (sizeof(Host) != sizeof(Ours) || alignof(Host) != alignof(Ours)) return false;
  for (const MemberOffsets& member : Mirror<Host>::Members()) {
    if (member.host != member.library) return false;
  }
  return true;
}

template <typename Host>
void ExpectLayout() {
  using Ours = typename Mirror<Host>::Ours;
  EXPECT_EQ(sizeof(Host), sizeof(Ours)) << "size";
  EXPECT_EQ(alignof(Host), alignof(Ours)) << "alignment";
  for (const MemberOffsets& member : Mirror<Host>::Members()) EXPECT_EQ(member.host, member.library) << member.name;
}

// What the host's code looks like when it calls a virtual operation: the slot of the declared table, the
// arguments as the declaration passes them (a by-value record of plain members travels in registers).
template <typename Signature>
Signature SlotFunction(void* object, size_t slot) {
  return reinterpret_cast<Signature>((*static_cast<void***>(object))[slot]);
}

// Before a host's object is handed over as ours: a record laid out otherwise would be misread or read past its end.
#define ASSERT_SAME_LAYOUT(Host) ASSERT_TRUE(SameLayout<Host>()) << #Host " is laid out otherwise than ours"

std::string Element(const std::string& name, const std::string& content) {
  return "<" + name + ">" + content + "</" + name + ">";
}
std::string Obscured(const std::u16string& plain) { return Common::ToUtf8(test::OpenSslObscure(plain).c_str()); }

const char kG1[] = "11111111-2222-3333-4444-555555555555";
const char kG2[] = "22222222-0000-0000-0000-00000000000A";
const char kG3[] = "33333333-0000-0000-0000-00000000000B";
const char kG4[] = "44444444-0000-0000-0000-00000000000C";
const char kZero[] = "00000000-0000-0000-0000-000000000000";
using disktest::G;
host::Guid HG(const char* text) {
  const Common::Guid guid = G(text);
  static_assert(sizeof(guid) == sizeof(host::Guid));
  host::Guid stored;
  std::memcpy(stored.bytes, &guid, sizeof(stored.bytes));
  return stored;
}

// ---- The layout tables of the host's declarations -------------------------------------------------------

MIRROR(host::Item, FileManagement::Item, SAME(ID), SAME(Path), SAME(FileName), SAME(DisplayName), SAME(PrincipalName),
       SAME(Size), SAME(DriveType), SAME(ModificationTime), SAME(CreationTime), SAME(AccessTime), SAME(Hidden),
       SAME(HasSubdirectoriesFlag), SAME(SubDirectoriesNumber), SAME(FilesNumber), SAME(Properties), SAME(FileType),
       SAME(FileTypeEx));

MIRROR(host::GetFileInfoOptions, FileManagement::GetFileInfoOptions, SAME(IncludeFolderSize),
       SAME(IncludeFileNotaryCertificate));

MIRROR(host::CentralizedJobInfo, JobManagement::CentralizedJobInfo, SAME(ID), SAME(Status), SAME(PausingReason),
       SAME(TaskID), SAME(WhenStarted), SAME(WhenPaused), SAME(WhenFinished), SAME(Progress), SAME(Owner),
       SAME(ProgressEx), SAME(Cookies), SAME(MachineID));

MIRROR(host::JobFilter, JobManagement::JobFilter, SAME(CreationDate), SAME(Status), SAME(TaskID), SAME(Keys));

MIRROR(host::Event, EventManagement::Event, SAME(ID), SAME(Category), SAME(Type), SAME(SubType), SAME(Severity),
       SAME(MachineID), SAME(Time), SAME(JobID), SAME(Message), SAME(RawData), SAME(Context));

MIRROR(host::BackupOptions, BackupManagement::BackupOptions, SAME(ArchiveProtection), SAME(Compression),
       SAME(SplitSize), SAME(FTPActiveMode));

MIRROR(host::EsxiBackupParameters, BackupManagement::EsxiBackupParameters, SAME(TargetServer),
       SAME(ServerCredentials), SAME(ArchiveName), SAME(LocationUri), SAME(LocationCredentials), SAME(Options),
       SAME(RetentionParameters), SAME(ValidateAfterBackup), SAME(ArchiveDisplayName));

MIRROR(host::EsxiBackupResult, BackupManagement::EsxiBackupResult, SAME(SliceID));

MIRROR(host::FileBackupParams, FileManagement::FileBackupParams, SAME(IncType), SAME(SplitSize), SAME(WriteSpeed),
       SAME(EncryptionParams), SAME(AskFirstMedia), SAME(AskTapeOverwrite), SAME(PreserveSecurity),
       SAME(DecryptEncrypted), SAME(ExcludeMountedNetworkShares), SAME(ExcludeHidden), SAME(ExcludeSystem),
       SAME(PathList), SAME(Credentials), SAME(SourceCredentials), SAME(Comment), SAME(AllowSilentMedia),
       SAME(IgnoreBadSectors), SAME(AllowOverwriteTape), SAME(MultiVolumeSnapshot), SAME(RotationScheme),
       SAME(FileBackupOptions), SAME(SetLevel), SAME(LegacyMode), SAME(OnlineBackup), SAME(BackupEnvironment),
       SAME(UseLegacyModeNaming), SAME(FullBackupIsProhibited), SAME(TapeSet), SAME(Archive3), SAME(Notarized));

MIRROR(host::ArchiveEventInfo, DMS::ArchiveEventInfo, SAME(Uri), SAME(LocationCredentials), SAME(ArchiveCredentials),
       SAME(Attributes));

MIRROR(host::TargetDisk, DiskManagement::TargetDisk, SAME(DiskID), SAME(CheckResults), SAME(Verdict));

MIRROR(host::TargetSpace, DiskManagement::TargetSpace, SAME(SpaceID), SAME(CheckResults), SAME(Verdict),
       SAME(ResizeDenied));

MIRROR(host::ViewOptions, DiskManagement::ViewOptions, SAME(ExcludeSourceOsInfo), SAME(ExcludeTargetOsInfo));

MIRROR(host::ex::Volume, DiskManagementEx::Volume, SAME(VolumeFileSystem), SAME(VolumeLayoutType), SAME(State),
       SAME(TypeShort), SAME(TypeLong), SAME(VolumeGuid), SAME(HiddenType), SAME(IsActive), SAME(IsPrimary),
       SAME(Number), SAME(IsSystem), SAME(IsBoot), SAME(IsService), SAME(Letter), SAME(Strid), SAME(DeviceName),
       SAME(HumanName));

MIRROR(host::ex::DiskGroup, DiskManagementEx::DiskGroup, SAME(ID), SAME(Spaces), SAME(Disks), SAME(Scheme),
       SAME(DiskGroupGuid), SAME(IsForeign));

MIRROR(host::ex::View, DiskManagementEx::View, SAME(Script), SAME(SourceArchiveUri), SAME(Target), SAME(Source),
       SAME(ID), SAME(CryptoInformation), SAME(LoginCredentials), SAME(VerifyBefore), SAME(VerifyAfter));

MIRROR(host::ex::ComputerIdentifier, DiskManagementEx::ComputerIdentifier, SAME(ID), SAME(ArchiveUri), SAME(SliceID),
       SAME(LoginCredentials));

MIRROR(host::ex::BackupParameters, DiskManagementEx::BackupParameters, SAME(TargetArchiveUri), SAME(WriteSpeed),
       SAME(SplitSize), SAME(SectorBySector), SAME(EncryptionParams), SAME(Description), SAME(CompressionAlgorithm),
       SAME(CompressionBlockSize), SAME(MyBackupType), SAME(ExcludePagefiles), SAME(CheckFileTimeStamp), SAME(UseVSS),
       SAME(MultivolumeSnapshot), SAME(ChunkBlockSize), SAME(ResetFreeBlocksList), SAME(UseSafeEditing),
       SAME(ContinueLastSlice), SAME(Masks), SAME(ExcludeHidden), SAME(ExcludeSystem));

// ---- File items -------------------------------------------------------------------------------------------------

TEST(HostViewFileItems, ItemAndOptionsLayout) {
  ExpectLayout<host::Item>();
  ExpectLayout<host::GetFileInfoOptions>();
}

host::Item HostItem() {
  host::Item item;
  item.ID = u"i1";
  item.FileName = u"a.txt";
  item.Size = 42;
  item.DriveType = FileManagement::FILE_FIXED_DRIVE;
  item.Hidden = true;
  item.HasSubdirectoriesFlag = FileManagement::SUBDIR_PRESENT;
  item.Properties = {{u"k", u"v"}};
  item.FileType = FileManagement::FILE_DIRECTORY;
  item.FileTypeEx = 7;
  return item;
}

// The host's item goes out with its type seventh on the wire, read from the structure's sixteenth member.
TEST(HostViewFileItems, HostItemsGoOutInWireOrder) {
  xidltest::HostProxy<ArchiveManagement::ArchiveManager> archives;
  ASSERT_NE(archives.api, nullptr);
  ASSERT_SAME_LAYOUT(host::Item);
  const AccessManagement::Logon logon{u"op", u"pw"};
  std::vector<host::Item> items{HostItem()};
  ASSERT_EQ(archives.api
                ->GetFileItems(u"s1", u"", logon, u"/etc", FileManagement::FILES,
                               hostview::AsLibrary<std::vector<FileManagement::Item>>(items))
                .GetCode(),
            0u);
  const std::string item =
      "<item version=\"5\"><ID>i1</ID><Path></Path><FileName>a.txt</FileName><DisplayName></DisplayName>"
      "<PrincipalName></PrincipalName><Size>42</Size><FileType><file_type>FILE_DIRECTORY</file_type></FileType>"
      "<DriveType><file_type>FILE_FIXED_DRIVE</file_type></DriveType><ModificationTime>0</ModificationTime>"
      "<CreationTime>0</CreationTime><AccessTime>0</AccessTime><Hidden>1</Hidden><HasSubdirectoriesFlag>"
      "<subdir_existance>SUBDIR_PRESENT</subdir_existance></HasSubdirectoriesFlag><SubDirectoriesNumber>0"
      "</SubDirectoriesNumber><FilesNumber>0</FilesNumber><Properties><map><item><first>k</first><second>v</second>"
      "</item></map></Properties><FileTypeEx>7</FileTypeEx>" + Traits("FileManagement::Item") + "</item>";
  EXPECT_EQ(archives.channel->LastPacket(),
            archives.Request("GetFileItems", "<sliceUri>s1</sliceUri><archivePassword>" + Obscured(u"") +
                                                 "</archivePassword><locationCredential><UserName>op</UserName>"
                                                 "<Password>pw</Password></locationCredential><path>/etc</path>"
                                                 "<filter><BrowseFilter>FILES</BrowseFilter></filter><items><vector>" +
                                                 item + "</vector></items>"));
}

// GetFileInfo called through its declared slot with the options by value; the reply lands in the host's item.
TEST(HostViewFileItems, OptionsByValueAndTheItemFilled) {
  xidltest::HostProxy<FileManagement::FileManager> files;
  ASSERT_NE(files.api, nullptr);
  ASSERT_SAME_LAYOUT(host::Item);
  ASSERT_SAME_LAYOUT(host::GetFileInfoOptions);
  files.channel->Script(test::ReplyWith(files.Reply(
      "GetFileInfo", "<item><FileType><file_type>FILE_DIRECTORY</file_type></FileType><Size>9</Size><FileTypeEx>3"
                     "</FileTypeEx><Properties><map><item><first>a</first><second>b</second></item></map>"
                     "</Properties></item>")));
  // Destructor pair, then the methods in ordinal order: GetFileInfo is the third.
  using GetFileInfo = Common::Error (*)(void*, const std::u16string&, const AccessManagement::Logon&,
                                        host::GetFileInfoOptions, host::Item&);
  host::Item item;
  item.DisplayName = u"kept";
  const Common::Error result = SlotFunction<GetFileInfo>(files.api, 4)(
      files.api, u"/a", AccessManagement::Logon{u"u", u"p"}, host::GetFileInfoOptions{true, false}, item);
  EXPECT_EQ(result.GetCode(), 0u);
  EXPECT_EQ(files.channel->LastPacket(),
            files.Request("GetFileInfo", "<path>/a</path><cred><UserName>u</UserName><Password>p</Password></cred>"
                                         "<options><IncludeFolderSize>1</IncludeFolderSize>"
                                         "<IncludeFileNotaryCertificate>0</IncludeFileNotaryCertificate></options>"));
  EXPECT_EQ(item.FileType, static_cast<uint32_t>(FileManagement::FILE_DIRECTORY));
  EXPECT_EQ(item.DriveType, 0u);
  EXPECT_EQ(item.Size, 9u);
  EXPECT_EQ(item.FileTypeEx, 3u);
  EXPECT_EQ(item.DisplayName, u"kept");
  EXPECT_EQ(item.Properties, (std::map<std::u16string, std::u16string>{{u"a", u"b"}}));
}

// ---- Job records ------------------------------------------------------------------------------------------------

TEST(HostViewJobRecords, CentralizedJobInfoAndFilterLayout) {
  ExpectLayout<host::CentralizedJobInfo>();
  ExpectLayout<host::JobFilter>();
}

// The host's records travel with the caller's list and come back filled; the machine, last in memory, is
// written between the owner and the progress.
TEST(HostViewJobRecords, RecordsSentAndFilledThroughTheHostsDeclaration) {
  xidltest::HostProxy<JobManagement::JobManager> jobs;
  ASSERT_NE(jobs.api, nullptr);
  ASSERT_SAME_LAYOUT(host::CentralizedJobInfo);
  host::CentralizedJobInfo sent;
  sent.ID = HG(kG1);
  sent.Status = 3;
  sent.MachineID = HG(kG2);
  sent.ProgressEx.SetTimestamp(1700000000);
  sent.Cookies = {{"c", u"d"}};
  std::list<host::CentralizedJobInfo> records{sent};
  jobs.channel->Script(test::ReplyWith(jobs.Reply(
      "GetList", std::string("<result><list><item><ID>") + kG3 + "</ID><Status>5</Status><MachineID>" + kG4 +
                     "</MachineID><Cookies><map><item><first>e</first><second>f</second></item></map></Cookies>"
                     "</item></list></result>")));
  ASSERT_EQ(jobs.api->GetList({}, hostview::AsLibrary<std::list<JobManagement::CentralizedJobInfo>>(records)).GetCode(), 0u);

  const std::string owner =
      std::string("<Owner version=\"3\"><Name></Name><UID></UID><HasAdminPrivileges><optional_type><is_null>1"
                  "</is_null></optional_type></HasAdminPrivileges><ProfileID>") +
      kZero + "</ProfileID>" + Traits("Core::User") + "</Owner>";
  const std::string progress = "<ProgressEx version=\"1\"><Total>0</Total><Current>0</Current><Message></Message>"
                               "<ApplicationData></ApplicationData><Timestamp>1700000000</Timestamp>" +
                               Traits("Core::Progress") + "</ProgressEx>";
  const std::string primaryKey = "<traits><trait  name=\"PrimaryKey\" type=\"NilValue\"></trait></traits>";
  EXPECT_EQ(jobs.channel->LastPacket(),
            jobs.Request("GetList", std::string("<ids><list></list></ids><result><list><item version=\"2\"><ID>") +
                                        kG1 + primaryKey + "</ID><Status>3</Status><PausingReason><map></map>"
                                        "</PausingReason><TaskID>" + kZero + "</TaskID><WhenStarted>0</WhenStarted>"
                                        "<WhenPaused>0</WhenPaused><WhenFinished>0</WhenFinished><Progress>0"
                                        "</Progress>" + owner + "<MachineID>" + kG2 + "</MachineID>" + progress +
                                        "<Cookies><map><item><first>c</first><second>d</second></item></map>"
                                        "</Cookies>" + Traits("JobManagement::CentralizedJobInfo") +
                                        "</item></list></result>"));
  ASSERT_EQ(records.size(), 1u);
  const host::CentralizedJobInfo& read = records.front();
  EXPECT_TRUE(hostview::SameBytes(read.ID, HG(kG3)));
  EXPECT_EQ(read.Status, 5u);
  EXPECT_TRUE(hostview::SameBytes(read.MachineID, HG(kG4)));
  EXPECT_EQ(read.Cookies, (std::map<std::string, std::u16string>{{"e", u"f"}}));
}

// GetIDs called through its declared slot with the host's filter by value.
TEST(HostViewJobRecords, FilterByValue) {
  xidltest::HostProxy<JobManagement::JobManager> jobs;
  ASSERT_NE(jobs.api, nullptr);
  ASSERT_SAME_LAYOUT(host::JobFilter);
  using GetIDs = Common::Error (*)(void*, host::JobFilter, std::list<Common::Guid>&);
  std::list<Common::Guid> ids;
  host::JobFilter filter{1600000000, 4, HG(kG1), {"k2", "k1"}};
  EXPECT_EQ(SlotFunction<GetIDs>(jobs.api, 2)(jobs.api, filter, ids).GetCode(), 0u);
  EXPECT_EQ(jobs.channel->LastPacket(),
            jobs.Request("GetIDs", std::string("<filter><CreationDate>1600000000</CreationDate><Status>4</Status>"
                                               "<TaskID>") +
                                       kG1 + "</TaskID><Keys><list><item>k2</item><item>k1</item></list></Keys>"
                                       "</filter><result><list></list></result>"));
}

// ---- Events -----------------------------------------------------------------------------------------------------

TEST(HostViewEvent, Layout) {
  ExpectLayout<host::Event>();
}

// A library-made event seen through the host's declaration. The undefined-behaviour build's check of the
// dynamic type would reject the host's class of another name, so it is not asked here.
__attribute__((no_sanitize("vptr"))) void ExpectAbsorbed(const EventManagement::Event& made) {
  const host::Event& event = reinterpret_cast<const host::Event&>(made);
  EXPECT_TRUE(hostview::SameBytes(event.ID, HG(kG3)));
  EXPECT_EQ(event.Severity, 4u);
  EXPECT_TRUE(hostview::SameBytes(event.JobID, HG(kG4)));
  EXPECT_EQ(event.Message, u"read");
  EXPECT_EQ(event.Context, (std::map<std::string, std::u16string>{{"k", u"v"}}));
}

TEST(HostViewEvent, LibraryEventsReadThroughTheHostsDeclaration) {
  xidltest::HostProxy<EventManagement::EventManager> events;
  ASSERT_NE(events.api, nullptr);
  ASSERT_SAME_LAYOUT(host::Event);
  events.channel->Script(test::ReplyWith(events.Reply(
      "AbsorbQueue", std::string("<result><list><item><ID>") + kG3 + "</ID><Severity>4</Severity><JobID>" + kG4 +
                         "</JobID><Message>read</Message><Context><map><item><first>k</first><second>v</second>"
                         "</item></map></Context></item></list></result>")));
  std::list<EventManagement::Event> absorbed;
  ASSERT_EQ(events.api->AbsorbQueue(1, absorbed).GetCode(), 0u);
  ASSERT_EQ(absorbed.size(), 1u);
  ExpectAbsorbed(absorbed.front());
}

// A host's event, a class the library knows nothing of, is written from its declared places and released by
// the host's own deleter. The sanitized build's dynamic-type check refuses a class of another name, and it
// runs together with the address sanitizer, so that build leaves this case out.
TEST(HostViewEvent, HostEventSent) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the dynamic-type check refuses the host's own class";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
  GTEST_SKIP() << "the dynamic-type check refuses the host's own class";
#endif
#endif
  xidltest::HostProxy<EventManagement::EventManager> events;
  ASSERT_NE(events.api, nullptr);
  ASSERT_SAME_LAYOUT(host::Event);
  auto mine = std::make_shared<host::Event>();
  mine->ID = HG(kG1);
  mine->Type = 7;
  mine->JobID = HG(kG2);
  mine->Message = u"m";
  mine->Context = {{"k", u"v"}};
  ASSERT_EQ(events.api->Dispatch(std::reinterpret_pointer_cast<EventManagement::Event>(mine)).GetCode(), 0u);
  EXPECT_EQ(mine.use_count(), 1);
  const std::string id = std::string("<ID>") + kG1 +
                         "<traits><trait  name=\"PrimaryKey\" type=\"NilValue\"></trait><trait  name=\"Type\" "
                         "type=\"StringValue\">EventManagement::Event</trait></traits></ID>";
  EXPECT_EQ(events.channel->LastPacket(),
            events.Request("Dispatch", "<event><shared_ptr><raw_ptr><ptr_mark>1</ptr_mark><ptr_value version=\"1\">" +
                                           id + "<Category>1</Category><Type>7</Type><SubType>0</SubType>"
                                           "<Severity>2</Severity><MachineID>" + kZero + "</MachineID><Time>0</Time>"
                                           "<JobID>" + kG2 + "</JobID><Message>m</Message><RawData></RawData>"
                                           "<Context><map><item><first>k</first><second>v</second></item></map>"
                                           "</Context>" + Traits("EventManagement::Event") +
                                           "</ptr_value></raw_ptr></shared_ptr></event>"));
}

// ---- ESXi backup ------------------------------------------------------------------------------------------------

TEST(HostViewEsxiBackup, Layout) {
  ExpectLayout<host::BackupOptions>();
  ExpectLayout<host::EsxiBackupParameters>();
  ExpectLayout<host::EsxiBackupResult>();
}

// The host's unwritten flag and text stay out of the packet and keep their values through the reply.
TEST(HostViewEsxiBackup, UnwrittenMembersStayWithTheHost) {
  xidltest::HostProxy<BackupManagement::EsxiBackupManager> backup(458, "PN16BackupManagement17EsxiBackupManagerE");
  ASSERT_NE(backup.api, nullptr);
  ASSERT_SAME_LAYOUT(host::EsxiBackupParameters);
  ASSERT_SAME_LAYOUT(host::EsxiBackupResult);
  host::EsxiBackupParameters params;
  params.TargetServer = u"esx";
  params.Options.Compression = 3;
  params.Options.SplitSize = 5;
  params.Options.FTPActiveMode = true;
  params.Options.flag = false;
  params.ValidateAfterBackup = true;
  params.ArchiveDisplayName = u"N";
  host::EsxiBackupResult result{u"old", u"mine"};
  backup.channel->Script(
      test::ReplyWith(backup.Reply("Backup", "<backupResult><SliceID>new</SliceID></backupResult>")));
  ASSERT_EQ(backup.api
                ->Backup(hostview::AsLibrary<BackupManagement::EsxiBackupParameters>(params),
                         hostview::AsLibrary<BackupManagement::EsxiBackupResult>(result))
                .GetCode(),
            0u);
  const std::string packet = backup.channel->LastPacket();
  EXPECT_NE(packet.find("<request_EsxiBackupManager_Backup><params><TargetServer>esx</TargetServer>"),
            std::string::npos);
  EXPECT_NE(packet.find("</ArchiveProtection><Compression>3</Compression><SplitSize>5</SplitSize><FTPActiveMode>1"
                        "</FTPActiveMode>" + Traits("BackupManagement::BackupOptions") + "</Options>"),
            std::string::npos)
      << packet;
  EXPECT_NE(packet.find("</RetentionParameters><ValidateAfterBackup>1</ValidateAfterBackup><ArchiveDisplayName>N"
                        "</ArchiveDisplayName></params><backupResult><SliceID>old</SliceID></backupResult>"
                        "</request_EsxiBackupManager_Backup>"),
            std::string::npos)
      << packet;
  EXPECT_EQ(result.SliceID, u"new");
  EXPECT_EQ(result.text, u"mine");
  EXPECT_FALSE(params.Options.flag);
}

// ---- File backup parameters ---------------------------------------------------------------------------------

TEST(HostViewFileBackupParams, Layout) {
  ExpectLayout<host::FileBackupParams>();
}

TEST(HostViewFileBackupParams, UnwrittenMembersStayOutOfThePacket) {
  xidltest::HostProxy<FileManagement::FileBackupManager> backups;
  ASSERT_NE(backups.api, nullptr);
  ASSERT_SAME_LAYOUT(host::FileBackupParams);
  host::FileBackupParams params;
  params.ExcludeSystem = true;
  params.texts = {u"never", u"sent"};
  params.PathList.push_back({});
  params.PathList.back().Path = u"/home";
  params.Comment = u"c";
  params.Archive3 = true;
  params.Notarized = true;
  params.flag = false;
  FileManagement::FileBackupParams& ours = hostview::AsLibrary<FileManagement::FileBackupParams>(params);
  ASSERT_EQ(backups.api->Backup(u"bsp://a", ours).GetCode(), 0u);
  const std::string packet = backups.channel->LastPacket();
  EXPECT_NE(packet.find("<ExcludeHidden>0</ExcludeHidden><ExcludeSystem>1</ExcludeSystem><PathList><list>"
                        "<item version=\"9\"><Type>"),
            std::string::npos)
      << packet;
  EXPECT_NE(packet.find("<TapeSet></TapeSet><Archive3>1</Archive3><Notarized>1</Notarized></params>"),
            std::string::npos)
      << packet;
  EXPECT_EQ(packet.find("never"), std::string::npos);
  EXPECT_EQ(params.texts.size(), 2u);
  EXPECT_FALSE(params.flag);
}

// ---- Plan events and the disk model --------------------------------------------------------------------------

// No interface carries the plan's archive event: its layout is all a host relies on.
TEST(HostViewPlanRecords, ArchiveEventInfoLayout) {
  ExpectLayout<host::ArchiveEventInfo>();
}

TEST(HostViewDiskModel, CandidatesLayout) {
  ExpectLayout<host::TargetDisk>();
  ExpectLayout<host::TargetSpace>();
  ExpectLayout<host::ViewOptions>();
}

// The candidates the library reads from a reply are found at their declared places by the host.
TEST(HostViewDiskModel, CandidatesReadThroughTheHostsDeclaration) {
  xidltest::HostProxy<DiskManagement::DiskManager> disks;
  ASSERT_NE(disks.api, nullptr);
  ASSERT_SAME_LAYOUT(host::TargetDisk);
  const std::string error = xidltest::PacketBody(xidltest::Written([](Serialization::Serializer& s) {
    s.WriteError(ElementDescriptor("item"), Common::Error(0x40005, Common::SourceLocation{}));
  }));
  disks.channel->Script(test::ReplyWith(disks.Reply(
      "AnalyseCopyDisk", "<analysis><TargetDisks><checked_type><is_init>1</is_init><value><vector><item><DiskID>4"
                         "</DiskID><Verdict>2</Verdict><CheckResults><vector>" + error + error +
                         "</vector></CheckResults></item></vector></value></checked_type></TargetDisks></analysis>")));
  DiskManagement::CopyDiskAnalysis analysis;
  ASSERT_EQ(disks.api->AnalyseCopyDisk(nullptr, 1, analysis, {}).GetCode(), 0u);
  ASSERT_EQ(analysis.TargetDisks.Get().size(), 1u);
  const host::TargetDisk& disk = hostview::AsHost<host::TargetDisk>(analysis.TargetDisks.Get()[0]);
  EXPECT_EQ(disk.DiskID, 4u);
  EXPECT_EQ(disk.Verdict, 2u);
  ASSERT_EQ(disk.CheckResults.size(), 2u);
  EXPECT_EQ(disk.CheckResults[1].GetCode(), 0x40005u);
}

// GetView2 called through its declared slot, the last of the 36: the options by value in a register.
TEST(HostViewDiskModel, ViewOptionsByValue) {
  xidltest::HostProxy<DiskManagement::DiskManager> disks;
  ASSERT_NE(disks.api, nullptr);
  ASSERT_SAME_LAYOUT(host::ViewOptions);
  using GetView2 = Common::Error (*)(void*, std::shared_ptr<DiskManagement::View>&, DiskManagement::ComputerIdentifier,
                                     host::ViewOptions);
  std::shared_ptr<DiskManagement::View> view;
  DiskManagement::ComputerIdentifier id;
  EXPECT_EQ(SlotFunction<GetView2>(disks.api, 37)(disks.api, view, id, host::ViewOptions{false, true}).GetCode(), 0u);
  EXPECT_EQ(disks.channel->LastPacket(),
            disks.Request("GetView2", "<view>" + disktest::kNull + "</view><compID>" +
                                          disktest::IdentifierFields(0, "", u"", "", "") +
                                          "</compID><options><ExcludeSourceOsInfo>0</ExcludeSourceOsInfo>"
                                          "<ExcludeTargetOsInfo>1</ExcludeTargetOsInfo></options>"));
}

// ---- The extended disk model ----------------------------------------------------------------------------------

TEST(HostViewDiskExModel, Layout) {
  ExpectLayout<host::ex::Volume>();
  ExpectLayout<host::ex::DiskGroup>();
  ExpectLayout<host::ex::View>();
  ExpectLayout<host::ex::ComputerIdentifier>();
  ExpectLayout<host::ex::BackupParameters>();
}

std::string Pointer(const std::string& value) {
  return "<shared_ptr><raw_ptr><ptr_mark>1</ptr_mark>" + value + "</raw_ptr></shared_ptr>";
}
const std::string kNullPointer = "<shared_ptr><raw_ptr><ptr_mark>0</ptr_mark></raw_ptr></shared_ptr>";

// The host's view, holding a target whose group is the host's and whose space holds the host's volume, goes
// out with every member from its declared place and none of the unwritten ones; the reply is read into the
// host's objects, whose unwritten members keep their values.
TEST(HostViewDiskExModel, HostViewSentAndFilled) {
  xidltest::HostProxy<DiskManagementEx::DiskManagerEx> manager;
  ASSERT_NE(manager.api, nullptr);
  ASSERT_SAME_LAYOUT(host::ex::Volume);
  ASSERT_SAME_LAYOUT(host::ex::DiskGroup);
  ASSERT_SAME_LAYOUT(host::ex::View);
  ASSERT_SAME_LAYOUT(host::ex::ComputerIdentifier);

  auto volume = std::make_shared<host::ex::Volume>();
  volume->VolumeGuid = HG(kG4);
  volume->HiddenType = u"hid";
  volume->IsActive = true;
  volume->Number = 2;
  volume->IsService = true;
  volume->Letter = u"C";
  volume->HumanName = u"sys";
  auto space = std::make_shared<DiskManagementEx::Space>();
  space->ID = G(kG3);
  space->SpaceVolume = std::reinterpret_pointer_cast<DiskManagementEx::Volume>(volume);
  auto group = std::make_shared<host::ex::DiskGroup>();
  group->ID = HG(kG2);
  group->Spaces = {space};
  group->Scheme = u"GPT";
  group->text = u"never sent";
  group->IsForeign = true;
  auto target = std::make_shared<DiskManagementEx::Computer>();
  target->ID = G(kG1);
  target->Groups = {std::reinterpret_pointer_cast<DiskManagementEx::DiskGroup>(group)};

  host::ex::View view;
  view.Script = "list";
  view.SourceArchiveUri = u"bsp://a";
  std::memset(view.bytes, 0xAB, sizeof(view.bytes));
  view.Target = target;
  view.ID = HG(kG1);
  view.LoginCredentials = {u"u", u"p"};
  view.VerifyAfter = true;
  view.text1 = u"first";
  view.text2 = u"second";
  host::ex::ComputerIdentifier id{HG(kG2), u"bsp://s", HG(kG3), {u"a", u"b"}};

  manager.channel->Script(test::ReplyWith(manager.Reply(
      "GetView", "<view><Script>read</Script><Target>" +
                     Pointer("<ptr_value>" + Element("ID", kG1) + "<Groups><vector><item>" +
                             Pointer("<ptr_value><ID>" + std::string(kG3) + "</ID><Spaces><vector><item>" +
                                     Pointer("<ptr_value><SpaceVolume>" +
                                             Pointer("<ptr_value><HiddenType>h2</HiddenType><Number>5</Number>"
                                                     "<Letter>D</Letter><IsBoot>1</IsBoot></ptr_value>") +
                                             "</SpaceVolume></ptr_value>") +
                                     "</item></vector></Spaces><Scheme>MBR</Scheme><DiskGroupGuid>" + kG4 +
                                     "</DiskGroupGuid></ptr_value>") +
                             "</item></vector></Groups></ptr_value>") +
                     "</Target><VerifyBefore>1</VerifyBefore></view>")));
  // Destructor pair, then GetView.
  using GetView = Common::Error (*)(void*, host::ex::View&, host::ex::ComputerIdentifier);
  ASSERT_EQ(SlotFunction<GetView>(manager.api, 2)(manager.api, view, id).GetCode(), 0u);

  const std::string credentials = "<UserName>u</UserName><Password>p</Password>" + Traits("Common::Credentials");
  const std::string volumeWire =
      "<ptr_value><VolumeFileSystem>" + kNullPointer +
      "</VolumeFileSystem><VolumeLayoutType></VolumeLayoutType><State></State><TypeShort></TypeShort><TypeLong>"
      "</TypeLong><VolumeGuid>" + kG4 + "</VolumeGuid><Number>2</Number><Letter>C</Letter><Strid></Strid>"
      "<DeviceName></DeviceName><HumanName>sys</HumanName><HiddenType>hid</HiddenType><IsActive>1</IsActive>"
      "<IsPrimary>0</IsPrimary><IsSystem>0</IsSystem><IsBoot>0</IsBoot><IsService>1</IsService>" +
      Traits("DiskManagementEx::Volume") + "</ptr_value>";
  const std::string spaceWire = "<ptr_value><ID>" + std::string(kG3) +
                                "</ID><Size>0</Size><SubDisks><vector></vector></SubDisks><SpaceVolume>" +
                                Pointer(volumeWire) + "</SpaceVolume><DisplayName></DisplayName><GroupID>" + kZero +
                                "</GroupID><PsType></PsType><PsTypeHuman></PsTypeHuman>" +
                                Traits("DiskManagementEx::Space") + "</ptr_value>";
  const std::string groupWire = "<ptr_value><ID>" + std::string(kG2) + "</ID><Spaces><vector><item>" +
                                Pointer(spaceWire) + "</item></vector></Spaces><Disks><vector></vector></Disks>"
                                "<Scheme>GPT</Scheme><DiskGroupGuid>" + kZero + "</DiskGroupGuid><IsForeign>1"
                                "</IsForeign>" + Traits("DiskManagementEx::DiskGroup") + "</ptr_value>";
  const std::string computerWire =
      "<ptr_value version=\"3\"><ID>" + std::string(kG1) + "</ID><Groups><vector><item>" + Pointer(groupWire) +
      "</item></vector></Groups><Disks><vector></vector></Disks><OperatingSystems><vector></vector>"
      "</OperatingSystems><OnlineOperatingSystemID><optional><is_init>0</is_init></optional>"
      "</OnlineOperatingSystemID>" + Traits("DiskManagementEx::Computer") + "</ptr_value>";
  EXPECT_EQ(manager.channel->LastPacket(),
            manager.Request("GetView", "<view><Script>list</Script><SourceArchiveUri>bsp://a</SourceArchiveUri>"
                                       "<Target>" + Pointer(computerWire) + "</Target><Source>" + kNullPointer +
                                       "</Source><ID>" + kG1 + "</ID><CryptoInformation></CryptoInformation>"
                                       "<LoginCredentials version=\"1\">" + credentials + "</LoginCredentials>"
                                       "<VerifyBefore>0</VerifyBefore><VerifyAfter>1</VerifyAfter></view><compID><ID>" +
                                       kG2 + "</ID><ArchiveUri>bsp://s</ArchiveUri><SliceID>" + kG3 +
                                       "</SliceID><LoginCredentials version=\"1\"><UserName>a</UserName><Password>b"
                                       "</Password>" + Traits("Common::Credentials") +
                                       "</LoginCredentials></compID>"));

  // What the library made from the reply, seen through the host's declarations.
  EXPECT_EQ(view.Script, "read");
  EXPECT_TRUE(view.VerifyBefore);
  EXPECT_EQ(view.text1, u"first");
  EXPECT_EQ(view.text2, u"second");
  EXPECT_EQ(view.bytes[0], 0xAB);
  EXPECT_EQ(view.bytes[15], 0xAB);
  ASSERT_NE(view.Target, nullptr);
  ASSERT_EQ(view.Target->Groups.size(), 1u);
  const host::ex::DiskGroup& readGroup = hostview::AsHost<host::ex::DiskGroup>(*view.Target->Groups[0]);
  EXPECT_TRUE(hostview::SameBytes(readGroup.ID, HG(kG3)));
  EXPECT_EQ(readGroup.Scheme, u"MBR");
  EXPECT_EQ(readGroup.text, u"");
  EXPECT_TRUE(hostview::SameBytes(readGroup.DiskGroupGuid, HG(kG4)));
  ASSERT_EQ(readGroup.Spaces.size(), 1u);
  ASSERT_NE(readGroup.Spaces[0]->SpaceVolume, nullptr);
  const host::ex::Volume& readVolume = hostview::AsHost<host::ex::Volume>(*readGroup.Spaces[0]->SpaceVolume);
  EXPECT_EQ(readVolume.HiddenType, u"h2");
  EXPECT_EQ(readVolume.Number, 5u);
  EXPECT_EQ(readVolume.Letter, u"D");
  EXPECT_TRUE(readVolume.IsBoot);
  EXPECT_FALSE(readVolume.IsService);
}

}  // namespace
