// The disk model's writers and readers: trait lists and field traits, the enumerations, the object graph of
// computers, disk groups, disks, spaces, volumes and file systems as a tree of shared pointers, the
// analyses, contexts, operations and checkpoints, and what a reply missing, reordering or garbling members
// leaves behind.
#include <gtest/gtest.h>

#include <functional>

#include "core/common/log_sink.h"
#include "core/common/text.h"
#include "enterprise/serialize/whole_containers.h"
#include "family_host.h"
#include "support/disk_view_fixture.h"
#include "support/openssl_obscurer.h"
#include "xidl/disk_options_common.h"

namespace {

using namespace DiskManagement;
using xidltest::Packet;
using xidltest::ReadBody;
using xidltest::Traits;

const std::string kNull = "<shared_ptr><raw_ptr><ptr_mark>0</ptr_mark></raw_ptr></shared_ptr>";
const std::string kObscuredTrait = "<traits><trait  name=\"Obscured\" type=\"NilValue\"></trait></traits>";
const std::string kZeroGuid = "00000000-0000-0000-0000-000000000000";
const std::string kNoError = "AQ==";  // the wire form of the no-error value, base64

// What a field written through the library's writer at `version` looks like.
template <typename T>
std::string Field(const char* name, const T& value, uint64_t version = 0) {
  return xidltest::Written([&](Serialization::Serializer& s) { Serialization::WriteField(s, name, value); }, version);
}

template <typename T>
std::string Body(const T& value, uint64_t version = 0) {
  return xidltest::Written([&](Serialization::Serializer& s) { s << value; }, version);
}

// A field read from `body` into `start`.
template <typename T>
T ReadField(const std::string& body, const char* name, T start) {
  const std::string packet = Packet(body);
  Serialization::XMLPacketDeserializer reader(reinterpret_cast<const uint8_t*>(packet.data()), packet.size(), 0);
  Serialization::ReadField(reader, name, start);
  return start;
}

std::string Ptr(const std::string& inner, const std::string& type, const std::string& version = "") {
  return "<shared_ptr><raw_ptr><ptr_mark>1</ptr_mark><ptr_value" + version + ">" + inner + Traits(type) +
         "</ptr_value></raw_ptr></shared_ptr>";
}

TEST(DiskModel, EveryTypeHasItsOwnTraitList) {
  const std::pair<const TypeTraitsList& (*)(), const char*> accessors[] = {
      {GetFileSystemTraits, "DiskManagement::FileSystem"},
      {GetVolumeTraits, "DiskManagement::Volume"},
      {GetSubDiskTraits, "DiskManagement::SubDisk"},
      {GetSpaceTraits, "DiskManagement::Space"},
      {GetDiskTraits, "DiskManagement::Disk"},
      {GetDiskGroupTraits, "DiskManagement::DiskGroup"},
      {GetVersionTraits, "DiskManagement::Version"},
      {GetOperatingSystemVersionInformationTraits, "DiskManagement::OperatingSystemVersionInformation"},
      {GetOperatingSystemTraits, "DiskManagement::OperatingSystem"},
      {GetComputerTraits, "DiskManagement::Computer"},
      {GetComputerIdentifierTraits, "DiskManagement::ComputerIdentifier"},
      {GetViewTraits, "DiskManagement::View"},
      {GetBackupParametersTraits, "DiskManagement::BackupParameters"},
      {GetSmartSpaceTraits, "DiskManagement::SmartSpace"},
      {GetRangeTraits, "DiskManagement::Range"},
      {GetAnalysisTraits, "DiskManagement::Analysis"},
      {GetAlignmentSettingsTraits, "DiskManagement::AlignmentSettings"},
      {GetContextTraits, "DiskManagement::Context"},
      {GetOperationTraits, "DiskManagement::Operation"},
      {GetCopyDiskOptionsTraits, "DiskManagement::CopyDiskOptions"},
      {GetDriverStorageTraits, "DiskManagement::DriverStorage"},
      {GetForcedDriverTraits, "DiskManagement::ForcedDriver"},
      {GetApplyDriversOptionsTraits, "DiskManagement::ApplyDriversOptions"},
      {GetInstallMacosOptionsTraits, "DiskManagement::InstallMacosOptions"},
      {GetFileOperationTraits, "DiskManagement::FileOperation"},
      {GetInstallFilesOptionsTraits, "DiskManagement::InstallFilesOptions"},
      {GetRestoreBackupOptionsTraits, "DiskManagement::RestoreBackupOptions"},
      {GetBackupObjectTraits, "DiskManagement::BackupObject"},
      {GetObjectSelectionRulesTraits, "DiskManagement::ObjectSelectionRules"},
      {GetCheckpointTraits, "DiskManagement::Checkpoint"},
      {GetDisksAutomapOptionsTraits, "DiskManagement::DisksAutomapOptions"},
      {GetVolumesAutomapOptionsTraits, "DiskManagement::VolumesAutomapOptions"},
      {GetTargetSpaceTraits, "DiskManagement::TargetSpace"},
      {GetTargetDiskTraits, "DiskManagement::TargetDisk"},
      {GetConvertDiskOptionsTraits, "DiskManagement::ConvertDiskOptions"},
      {GetCopyDiskAnalysisTraits, "DiskManagement::CopyDiskAnalysis"},
      {GetDiskOperationResultTraits, "DiskManagement::DiskOperationResult"},
      {GetViewOptionsTraits, "DiskManagement::ViewOptions"},
      {Crypto::GetRecipientTraits, "Crypto::Recipient"},
      {Crypto::GetEncryptionParametersTraits, "Crypto::EncryptionParameters"},
  };
  for (const auto& [accessor, name] : accessors) {
    SCOPED_TRACE(name);
    xidltest::ExpectTypeTraits(accessor, name);
  }
}

// The two identifying types mark their "Password" and nothing else; the context's password is plain.
TEST(DiskModel, OnlyTheIdentifyingPasswordsAreObscuredAndMarked) {
  ComputerIdentifier id{7, u"bsp://slice", u"p\u00E4ss", {u"ann", u"pw"}};
  const std::string packet = Body(id, 54);
  EXPECT_EQ(packet, Packet("<ID>7</ID><SliceUri>bsp://slice</SliceUri><Password>" +
                           Common::ToUtf8(test::OpenSslObscure(u"p\u00E4ss").c_str()) + kObscuredTrait +
                           "</Password><LoginCredentials version=\"1\"><UserName>ann</UserName><Password>pw"
                           "</Password>" + Traits("AccessManagement::Logon") + "</LoginCredentials>"));
  EXPECT_EQ(id.Password, u"p\u00E4ss") << "the written object keeps its plain text";
  ComputerIdentifier back = ReadBody(xidltest::PacketBody(packet), ComputerIdentifier{});
  EXPECT_EQ(back.Password, u"p\u00E4ss");
  EXPECT_EQ(back.LoginCredentials.Password, u"pw");

  View view;
  view.Password = u"";
  const std::string viewPacket = Body(view, 54);
  const std::string emptyObscured = Common::ToUtf8(test::OpenSslObscure(u"").c_str());
  ASSERT_FALSE(emptyObscured.empty());
  EXPECT_NE(viewPacket.find("<Password>" + emptyObscured + kObscuredTrait + "</Password>"), std::string::npos);
  size_t marked = 0;
  for (size_t at = viewPacket.find(kObscuredTrait); at != std::string::npos; at = viewPacket.find(kObscuredTrait, at + 1))
    ++marked;
  EXPECT_EQ(marked, 2u) << "the view's password and its target identifier's, nothing else";

  Context context;
  context.Password = Core::CheckedOptional<std::u16string>(u"clear");
  const std::string contextPacket = Body(context, 54);
  EXPECT_NE(contextPacket.find("<Password><checked_type><is_init>1</is_init><value>clear</value></checked_type>"
                               "</Password>"),
            std::string::npos);
  EXPECT_EQ(contextPacket.find("Obscured"), std::string::npos);
}

TEST(DiskModel, PasswordsFromTheReply) {
  View view;
  view.Password = u"old";
  view.ID = 1;
  const std::string obscured = Common::ToUtf8(test::OpenSslObscure(u"new").c_str());
  EXPECT_EQ(ReadBody("<Password>" + obscured + "</Password>", view).Password, u"new") << "with or without the trait";
  View garbled = ReadBody("<Password>not base64!</Password><ID>9</ID>", view);
  EXPECT_EQ(garbled.Password, u"") << "a text that does not unobscure gives the empty password";
  EXPECT_EQ(garbled.ID, 9u);
  EXPECT_EQ(ReadBody("<ID>9</ID>", view).Password, u"old") << "no element: kept";
}

// Every enumeration: each constant by name out and back, a value without a constant as its signed decimal
// text, and a name without a constant as the number it begins with.
struct EnumCase {
  const char* element;
  std::vector<std::pair<uint32_t, std::string>> constants;
  std::function<std::string(uint32_t)> write;
  std::function<uint32_t(const std::string&)> read;  // null: the enumeration has no reader
};

template <typename E>
EnumCase Enum(const char* element, std::vector<std::pair<uint32_t, std::string>> constants, bool readable) {
  EnumCase c{element, std::move(constants),
             [](uint32_t v) { return Field("F", static_cast<E>(v)); }, nullptr};
  if (readable) {
    c.read = [](const std::string& body) { return static_cast<uint32_t>(ReadField(body, "F", static_cast<E>(77))); };
  }
  return c;
}

TEST(DiskModel, EnumerationsByConstantName) {
  const EnumCase cases[] = {
      Enum<HiddenMode>("HiddenMode", {{0, "HM_NONE"}, {1, "HM_NORMAL"}, {2, "HM_NT"}}, true),
      Enum<OperatingSystemType>("OperatingSystemType",
                                {{0, "OS_TYPE_UNKNOWN"}, {1, "OS_TYPE_BOOT_MEDIA"}, {2, "OS_TYPE_WINDOWS"},
                                 {3, "OS_TYPE_LINUX"}, {4, "OS_TYPE_MACOS"}, {5, "OS_TYPE_ESX"}, {6, "OS_TYPE_SOLARIS"}},
                                true),
      Enum<OperatingSystemPlatformType>("OperatingSystemPlatformType",
                                        {{0, "OS_PLATFORM_X86"}, {1, "OS_PLATFORM_X86_64"}, {2, "OS_PLATFORM_ARM64"}},
                                        true),
      Enum<AnalyseSetValue>("AnalyseSetValue", {{0, "NO_MEANING"}, {1, "CAN_BE_FALSE"}, {2, "CAN_BE_TRUE"}}, true),
      Enum<NtSignatureMode>("NtSignatureMode",
                            {{0, "NT_SIGNATURE_NEW"}, {1, "NT_SIGNATURE_LITE"}, {2, "NT_SIGNATURE_COPY"},
                             {3, "NT_SIGNATURE_AUTO"}},
                            false),
      Enum<FileOperationType>("FileOperationType", {{1, "FileCreate"}, {2, "FileDelete"}}, false),
      Enum<RebootMode>("RebootMode",
                       {{0, "NOT_NEEDED"}, {1, "NEEDED_BEFORE"}, {2, "NEEDED_AFTER"}, {3, "NEEDED_AFTER_MANDATORY"}},
                       true),
      Enum<Crypto::Algorithm>("Algorithm",
                              {{0, "CRYPT_NONE"}, {1, "CRYPT_AES128"}, {2, "CRYPT_AES192"}, {3, "CRYPT_AES256"}}, true),
      Enum<Crypto::compression_algorithm>(
          "compression_algorithm",
          {{0, "UNCOMPRESSED"}, {1, "FAST_ZIP"}, {2, "ZLIB_0"}, {3, "ZLIB_1"}, {4, "ZLIB_2"}, {5, "ZLIB_3"},
           {6, "ZLIB_4"}, {7, "ZLIB_5"}, {8, "ZLIB_6"}, {9, "ZLIB_7"}, {10, "ZLIB_8"}, {11, "ZLIB_9"}},
          true),
  };
  const auto wire = [](const char* element, const std::string& text) {
    return "<F><" + std::string(element) + ">" + text + "</" + element + "></F>";
  };
  for (const EnumCase& c : cases) {
    SCOPED_TRACE(c.element);
    for (const auto& [value, text] : c.constants) {
      EXPECT_EQ(c.write(value), Packet(wire(c.element, text)));
      if (c.read) {
        EXPECT_EQ(c.read(wire(c.element, text)), value);
      }
    }
    EXPECT_EQ(c.write(4294967295u), Packet(wire(c.element, "-1")));
    EXPECT_EQ(c.write(12345), Packet(wire(c.element, "12345")));
    if (!c.read) continue;
    EXPECT_EQ(c.read(wire(c.element, "-1")), 4294967295u) << "every value survives a write and a read";
    EXPECT_EQ(c.read(wire(c.element, " 12abc")), 12u);
    EXPECT_EQ(c.read(wire(c.element, "abc")), 0u);
    EXPECT_EQ(c.read(wire(c.element, "")), 0u);
    EXPECT_EQ(c.read(wire(c.element, "4294967296")), 0u) << "the lowest 32 bits";
    std::string lower = c.constants.back().second;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(c.read(wire(c.element, lower)), 0u) << "names compare case-sensitively";
    EXPECT_EQ(c.read("<F><Other>HM_NT</Other></F>"), 77u) << "no inner element: the field keeps its value";
  }
}

TEST(DiskModel, EnumerationMismatchesAreLoggedAtTheirOwnSites) {
  test::RecordingSink sink(true);
  {
    test::ScopedLogRegistry registry(sink);
    Field("F", static_cast<FileOperationType>(0));
    ReadField("<F><RebootMode>sometimes</RebootMode></F>", "F", NOT_NEEDED);
    Field("F", static_cast<Crypto::Algorithm>(7));
    ReadField("<F><compression_algorithm>ZLIB_10</compression_algorithm></F>", "F", Crypto::UNCOMPRESSED);
  }
  std::vector<test::LogEntry> errors;
  for (const auto& entry : sink.entries) {
    if (entry.isError) errors.push_back(entry);
  }
  const struct {
    uint32_t line;
    uint64_t tag;
    std::u16string text;
  } expected[] = {
      {742, 0x359EB90D2BB9DD96ull, u"Invalid enum value: "},
      {817, 0x359EB90D2BB9DDE1ull, u"SERIALIZER_ERROR_INVALID_ENUM_VALUE"},
      {183, 0x6CB9D5E2EED5BF58ull, u"Invalid enum value: "},
      {158, 0x6CB9D5E2EED5BF3Full, u"SERIALIZER_ERROR_INVALID_ENUM_VALUE"},
  };
  ASSERT_EQ(errors.size(), std::size(expected));
  for (size_t i = 0; i < errors.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(errors[i].level, 3);
    EXPECT_EQ(errors[i].facility, 0x9Cu);
    EXPECT_EQ(errors[i].code, 8u);
    EXPECT_EQ(errors[i].line, expected[i].line);
    EXPECT_EQ(errors[i].lineTag, expected[i].tag);
    EXPECT_EQ(errors[i].text, expected[i].text);
  }
}

// ---- disks, spaces, disk groups -----------------------------------------------------------------------

std::string SubDiskWire(uint32_t disk, uint64_t start, uint64_t size) {
  return "<DiskID>" + std::to_string(disk) + "</DiskID><Start>" + std::to_string(start) + "</Start><Size>" +
         std::to_string(size) + "</Size>";
}

TEST(DiskModel, DefaultDiskGroupAndSpaceWithoutVolume) {
  EXPECT_EQ(Body(DiskGroup{}, 54),
            Packet("<ID>0</ID><Spaces><vector></vector></Spaces><Disks><vector></vector></Disks><Scheme></Scheme>"
                   "<DiskGroupGuid>" + kZeroGuid + "</DiskGroupGuid><UniqueID></UniqueID><FriendlyName></FriendlyName>"));
  Space space;
  space.ID = 3;
  EXPECT_EQ(Body(space, 54),
            Packet("<ID>3</ID><Size>0</Size><SubDisks><vector></vector></SubDisks><SpaceVolume>" + kNull +
                   "</SpaceVolume><DisplayName></DisplayName><GroupID>0</GroupID><PsType></PsType>"
                   "<IsPartOfComposite>0</IsPartOfComposite><FreeSpace>0</FreeSpace><MountID>0</MountID>"
                   "<MountStrid></MountStrid>"));
  Space had;
  had.SpaceVolume = std::make_shared<Volume>();
  EXPECT_EQ(ReadBody(xidltest::PacketBody(Body(space, 54)), had).SpaceVolume, nullptr);
}

// The volume's pointer switches the writer to 54 only when it stands elsewhere; the file system inside it
// is already at 54.
TEST(DiskModel, PointedObjectsCarryTheModuleVersionOnlyWhenTheySwitch) {
  Space space;
  space.SpaceVolume = std::make_shared<Volume>();
  space.SpaceVolume->VolumeFileSystem = std::make_shared<FileSystem>();
  const std::string at0 = Body(space, 0);
  EXPECT_NE(at0.find("<SpaceVolume><shared_ptr><raw_ptr><ptr_mark>1</ptr_mark><ptr_value version=\"54\">"
                     "<VolumeFileSystem><shared_ptr><raw_ptr><ptr_mark>1</ptr_mark><ptr_value><Label>"),
            std::string::npos);
  const std::string at54 = Body(space, 54);
  EXPECT_EQ(at54.find("version="), std::string::npos);
}

TEST(DiskModel, ASharedPieceIsWrittenUnderEachHolderAndReadBackTwice) {
  auto piece = std::make_shared<SubDisk>(SubDisk{1, 2048, 4096});
  auto disk = std::make_shared<Disk>();
  disk->ID = 1;
  disk->SubDisks = {piece};
  auto space = std::make_shared<Space>();
  space->SubDisks = {piece, nullptr};
  DiskGroup group;
  group.Spaces = {space};
  group.Disks = {disk};
  const std::string written = Body(group, 54);
  const std::string pieceWire = Ptr(SubDiskWire(1, 2048, 4096), "DiskManagement::SubDisk");
  size_t count = 0;
  for (size_t at = written.find(pieceWire); at != std::string::npos; at = written.find(pieceWire, at + 1)) ++count;
  EXPECT_EQ(count, 2u);
  EXPECT_NE(written.find("<item>" + kNull + "</item>"), std::string::npos);

  DiskGroup back = ReadBody(xidltest::PacketBody(written), DiskGroup{});
  ASSERT_EQ(back.Spaces.size(), 1u);
  ASSERT_EQ(back.Disks.size(), 1u);
  ASSERT_EQ(back.Spaces[0]->SubDisks.size(), 2u);
  EXPECT_EQ(back.Spaces[0]->SubDisks[1], nullptr) << "a null entry at the same position";
  ASSERT_EQ(back.Disks[0]->SubDisks.size(), 1u);
  EXPECT_NE(back.Spaces[0]->SubDisks[0], back.Disks[0]->SubDisks[0]);
  EXPECT_EQ(back.Spaces[0]->SubDisks[0]->Start, 2048u);
  EXPECT_EQ(back.Disks[0]->SubDisks[0]->Size, 4096u);
}

std::string SpaceItem(uint32_t id) {
  return "<item><shared_ptr><raw_ptr><ptr_mark>1</ptr_mark><ptr_value><ID>" + std::to_string(id) +
         "</ID></ptr_value></raw_ptr></shared_ptr></item>";
}

TEST(DiskModel, DiskGroupFromTheReply) {
  const std::string brokenSpace = "<item><shared_ptr><raw_ptr><ptr_mark>1</ptr_mark></raw_ptr></shared_ptr></item>";
  const std::string disks = "<Disks><vector><item><shared_ptr><raw_ptr><ptr_mark>1</ptr_mark><ptr_value><ID>5</ID>"
                            "<SubDisks><vector></vector></SubDisks></ptr_value></raw_ptr></shared_ptr></item></vector>"
                            "</Disks>";
  struct Case {
    const char* label;
    std::string body;
    std::vector<int> spaces;  // -1: a null entry
    int disk;                 // the first disk's ID, -1 when the group holds none
    std::u16string name;
  };
  const Case cases[] = {
      {"a space without ptr_value: kept before it, null, nothing after; the later members still read",
       "<ID>1</ID><Spaces><vector>" + SpaceItem(10) + brokenSpace + SpaceItem(12) + "</vector></Spaces>" + disks +
           "<FriendlyName>g</FriendlyName>",
       {10, -1}, 5, u"g"},
      {"reordered members", "<FriendlyName>r</FriendlyName>" + disks + "<Spaces><vector>" + SpaceItem(3) +
                                "</vector></Spaces><ID>1</ID>",
       {3}, 5, u"r"},
      {"no Spaces and no Disks: both kept", "<FriendlyName>x</FriendlyName>", {99}, 98, u"x"},
      {"another child ends the spaces", "<Spaces><vector>" + SpaceItem(4) + "<other/>" + SpaceItem(6) +
                                            "</vector></Spaces>",
       {4}, 98, u"old"},
      {"a malformed number reads as 0", "<Spaces><vector>" + SpaceItem(4) + "</vector></Spaces><ID>x</ID>", {4}, 98,
       u"old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DiskGroup start;
    start.ID = 9;
    start.FriendlyName = u"old";
    start.Spaces = {std::make_shared<Space>()};
    start.Spaces[0]->ID = 99;
    start.Disks = {std::make_shared<Disk>()};
    start.Disks[0]->ID = 98;
    const DiskGroup back = ReadBody(c.body, start);
    ASSERT_EQ(back.Spaces.size(), c.spaces.size());
    for (size_t i = 0; i < c.spaces.size(); ++i) {
      if (c.spaces[i] < 0) {
        EXPECT_EQ(back.Spaces[i], nullptr);
      } else {
        ASSERT_NE(back.Spaces[i], nullptr);
        EXPECT_EQ(back.Spaces[i]->ID, static_cast<uint32_t>(c.spaces[i]));
      }
    }
    ASSERT_EQ(back.Disks.size(), 1u);
    EXPECT_EQ(back.Disks[0]->ID, static_cast<uint32_t>(c.disk));
    EXPECT_EQ(back.FriendlyName, c.name);
  }
}

TEST(DiskModel, DiskFromTheReply) {
  Disk start;
  start.ID = 1;
  start.DeviceName = u"keep";
  start.IsNotarized = true;
  start.DiskGuid = Common::Guid("00000001-0000-0000-0000-000000000000");
  start.SubDisks = {std::make_shared<SubDisk>()};
  const Disk missing = ReadBody("<ID>2</ID><Size>3</Size><DiskState>s</DiskState><IsNotarized>0</IsNotarized>", start);
  EXPECT_EQ(missing.ID, 2u);
  EXPECT_EQ(missing.DeviceName, u"keep") << "missing: kept";
  EXPECT_FALSE(missing.IsNotarized) << "a member missing before it hides nothing";
  EXPECT_EQ(missing.SubDisks.size(), 1u) << "no SubDisks: the pieces are kept";
  EXPECT_EQ(missing.DiskGuid, start.DiskGuid);
  EXPECT_TRUE(ReadBody("<SubDisks><vector></vector></SubDisks>", start).SubDisks.empty());

  // Behind a pointer every disk starts from its defaults.
  std::vector<std::shared_ptr<Disk>> disks;
  disks = ReadField("<F><vector><item><shared_ptr><raw_ptr><ptr_mark>1</ptr_mark><ptr_value><ID>4</ID></ptr_value>"
                    "</raw_ptr></shared_ptr></item></vector></F>",
                    "F", disks);
  ASSERT_EQ(disks.size(), 1u);
  EXPECT_EQ(disks[0]->DiskGuid, Common::Guid());
  EXPECT_EQ(disks[0]->DeviceName, u"");
}

// ---- volumes and file systems -------------------------------------------------------------------------

TEST(DiskModel, FileSystemOptionalsAndErrors) {
  FileSystem fs;
  fs.FATCount = Core::CheckedOptional<uint8_t>(2);
  const std::string written = Body(fs, 54);
  size_t unset = 0;
  for (size_t at = written.find("<checked_type><is_init>0</is_init></checked_type>"); at != std::string::npos;
       at = written.find("<checked_type><is_init>0</is_init></checked_type>", at + 1))
    ++unset;
  EXPECT_EQ(unset, 17u) << "18 optionals, one of them set";
  EXPECT_NE(written.find("<FATCount><checked_type><is_init>1</is_init><value>2</value></checked_type></FATCount>"),
            std::string::npos);
  EXPECT_NE(written.find("<FSErrors><list></list></FSErrors>"), std::string::npos);

  FileSystem start;
  start.FSErrors = {Common::Error(0x40001, Common::SourceLocation{})};
  const std::string ok = "<item></item>";
  EXPECT_EQ(ReadBody("<FSErrors><list>" + ok + ok + ok + "<other/>" + ok + "</list></FSErrors>", start).FSErrors.size(),
            3u);
  EXPECT_TRUE(ReadBody("<FSErrors><list></list></FSErrors>", start).FSErrors.empty());
}

TEST(DiskModel, VolumeFromTheReply) {
  Volume start;
  start.Letter = u"C";
  start.Number = 4;
  start.HiddenType = HM_NT;
  start.UniqueID = Core::CheckedOptional<std::u16string>(u"u");
  start.VolumeFileSystem = std::make_shared<FileSystem>();
  start.VolumeFileSystem->Label = u"sys";
  const std::string fsPtr = "<VolumeFileSystem><shared_ptr><raw_ptr><ptr_mark>1</ptr_mark>";
  struct Case {
    const char* label;
    std::string body;
    std::function<void(const Volume&)> check;
  };
  const Case cases[] = {
      {"only Letter", "<Letter>D</Letter>",
       [&](const Volume& v) {
         EXPECT_EQ(v.Letter, u"D");
         EXPECT_EQ(v.Number, 4u);
         EXPECT_EQ(v.HiddenType, HM_NT);
         EXPECT_EQ(v.UniqueID.Get(), u"u");
         EXPECT_EQ(v.VolumeFileSystem, start.VolumeFileSystem);
       }},
      {"a null file system", "<VolumeFileSystem>" + kNull + "</VolumeFileSystem>",
       [](const Volume& v) { EXPECT_EQ(v.VolumeFileSystem, nullptr); }},
      {"mark 1 without ptr_value: kept", fsPtr + "</raw_ptr></shared_ptr></VolumeFileSystem>",
       [&](const Volume& v) { EXPECT_EQ(v.VolumeFileSystem, start.VolumeFileSystem); }},
      {"a new file system", fsPtr + "<ptr_value><Label>new</Label></ptr_value></raw_ptr></shared_ptr></VolumeFileSystem>",
       [&](const Volume& v) {
         ASSERT_NE(v.VolumeFileSystem, nullptr);
         EXPECT_NE(v.VolumeFileSystem, start.VolumeFileSystem);
         EXPECT_EQ(v.VolumeFileSystem->Label, u"new");
         EXPECT_EQ(start.VolumeFileSystem->Label, u"sys");
       }},
      {"hidden type and optionals",
       "<UniqueID><checked_type/></UniqueID><HiddenType><HiddenMode>HM_NORMAL</HiddenMode></HiddenType>"
       "<Encryption><checked_type><is_init>1</is_init><value>65535</value></checked_type></Encryption>"
       "<MountPoints><set><item>/b</item><item>/a</item><item>/b</item></set></MountPoints>",
       [](const Volume& v) {
         EXPECT_FALSE(v.UniqueID.HasValue());
         EXPECT_EQ(v.HiddenType, HM_NORMAL);
         EXPECT_EQ(v.Encryption.Get(), 65535);
         EXPECT_EQ(v.MountPoints, (std::set<std::u16string>{u"/a", u"/b"}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    c.check(ReadBody(c.body, start));
  }
}

// ---- operating systems, computers, views --------------------------------------------------------------

TEST(DiskModel, OperatingSystemFromTheReply) {
  OperatingSystem start;
  start.SpaceID = Core::CheckedOptional<uint32_t>(5);
  start.VersionInformation.OSVersion = Core::CheckedOptional<Version>(Version{1, 2, 3});
  const OperatingSystem noSpace = ReadBody("<Type><OperatingSystemType>7</OperatingSystemType></Type>", start);
  EXPECT_EQ(noSpace.SpaceID.Get(), 5u);
  EXPECT_EQ(static_cast<uint32_t>(noSpace.Type), 7u);
  EXPECT_FALSE(ReadBody("<SpaceID><checked_type/></SpaceID>", start).SpaceID.HasValue());
  const OperatingSystem version = ReadBody(
      "<VersionInformation><OSVersion><checked_type><is_init>1</is_init><value><Major>6</Major><Minor>1</Minor>"
      "</value></checked_type></OSVersion><PlatformType><checked_type><is_init>1</is_init><value>"
      "<OperatingSystemPlatformType>OS_PLATFORM_ARM64</OperatingSystemPlatformType></value></checked_type>"
      "</PlatformType></VersionInformation>",
      start);
  ASSERT_TRUE(version.VersionInformation.OSVersion.HasValue());
  EXPECT_EQ(version.VersionInformation.OSVersion.Get().Major, 6u);
  EXPECT_EQ(version.VersionInformation.OSVersion.Get().Build, 0u) << "a fresh Version, not the old one";
  EXPECT_EQ(version.VersionInformation.PlatformType.Get(), OS_PLATFORM_ARM64);

  OperatingSystem unset;
  EXPECT_NE(Body(unset, 54).find("<VersionInformation><OSVersion><checked_type><is_init>0</is_init></checked_type>"
                                 "</OSVersion>"),
            std::string::npos);
}

std::string GroupItem(uint32_t id) {
  return "<item><shared_ptr><raw_ptr><ptr_mark>1</ptr_mark><ptr_value><ID>" + std::to_string(id) +
         "</ID></ptr_value></raw_ptr></shared_ptr></item>";
}

TEST(DiskModel, ComputerFromTheReply) {
  Computer start;
  start.OperatingSystems = {std::make_shared<OperatingSystem>(), std::make_shared<OperatingSystem>(),
                            std::make_shared<OperatingSystem>()};
  start.IsLocal = true;
  const Computer back = ReadBody(
      "<Groups><vector>" + GroupItem(1) + GroupItem(2) + "<item><shared_ptr><ptr_mark>1</ptr_mark></shared_ptr></item>" +
          GroupItem(4) + "</vector></Groups><Disks><vector>" + GroupItem(8) +
          "</vector></Disks><OperatingSystems><vector></vector></OperatingSystems><IsLocal>0</IsLocal>",
      start);
  ASSERT_EQ(back.Groups.size(), 3u);
  EXPECT_EQ(back.Groups[0]->ID, 1u);
  EXPECT_EQ(back.Groups[1]->ID, 2u);
  EXPECT_EQ(back.Groups[2], nullptr);
  ASSERT_EQ(back.Disks.size(), 1u);
  EXPECT_EQ(back.Disks[0]->ID, 8u);
  EXPECT_TRUE(back.OperatingSystems.empty());
  EXPECT_FALSE(back.IsLocal);
}

TEST(DiskModel, ViewComputersAreATree) {
  View view;
  EXPECT_EQ(Body(view, 54),
            Packet("<Script></Script><SourceArchiveUri></SourceArchiveUri><Target>" + kNull + "</Target><Source>" +
                   kNull + "</Source><ID>0</ID><CryptoInformation></CryptoInformation><Password>" +
                   Common::ToUtf8(test::OpenSslObscure(u"").c_str()) + kObscuredTrait +
                   "</Password><LoginCredentials version=\"1\"><UserName></UserName><Password></Password>" +
                   Traits("AccessManagement::Logon") +
                   "</LoginCredentials><VerifyBefore>0</VerifyBefore><VerifyAfter>0</VerifyAfter><TargetIdentifier>"
                   "<ID>0</ID><SliceUri></SliceUri><Password>" + Common::ToUtf8(test::OpenSslObscure(u"").c_str()) +
                   kObscuredTrait + "</Password><LoginCredentials version=\"1\"><UserName></UserName><Password>"
                   "</Password>" + Traits("AccessManagement::Logon") + "</LoginCredentials>" +
                   Traits("DiskManagement::ComputerIdentifier") + "</TargetIdentifier>"));
  EXPECT_NE(Body(view, 3).find("<TargetIdentifier version=\"54\">"), std::string::npos);

  auto computer = std::make_shared<Computer>();
  computer->ID = 42;
  view.Target = view.Source = computer;
  const View back = ReadBody(xidltest::PacketBody(Body(view, 54)), View{});
  ASSERT_NE(back.Target, nullptr);
  ASSERT_NE(back.Source, nullptr);
  EXPECT_NE(back.Target, back.Source);
  EXPECT_EQ(back.Target->ID, 42u);
  EXPECT_EQ(back.Source->ID, 42u);
  View had = back;
  EXPECT_EQ(ReadBody("<Target>" + kNull + "</Target><Source>" + kNull + "</Source>", had).Target, nullptr);
}

TEST(DiskModel, ComputerVectorsReachAContainerAwareSerializerWhole) {
  Computer computer;
  computer.Groups = {std::make_shared<DiskGroup>()};
  computer.OperatingSystems = {nullptr};
  serialize_test::WholeContainers whole;
  whole.SetVersion(54);
  whole << computer;
  // The group inside hands its own vectors over as well: every item is written through the same serializer.
  EXPECT_EQ(whole.calls, (std::vector<std::string>{"container:Groups", "container:Spaces", "container:Disks",
                                                   "container:Disks", "container:OperatingSystems"}));
  std::vector<uint8_t> bytes;
  whole.inner.GetData(bytes);
  const std::string packet(bytes.begin(), bytes.end());
  EXPECT_EQ(packet.find("<vector>"), std::string::npos);
  EXPECT_NE(packet.find("<whole><item>" + kNull + "</item></whole>"), std::string::npos);
}

TEST(DiskModel, ViewOptionsAreWrittenOnly) {
  EXPECT_EQ(Body(ViewOptions{}, 54), Packet("<ExcludeSourceOsInfo>0</ExcludeSourceOsInfo><ExcludeTargetOsInfo>0"
                                            "</ExcludeTargetOsInfo>"));
}

// ---- analyses -----------------------------------------------------------------------------------------

TEST(DiskModel, AnalysisWritesOnlyTheSetMembers) {
  Analysis a;
  a.IsBoot = Core::CheckedOptional<std::set<AnalyseSetValue>>(std::set<AnalyseSetValue>{CAN_BE_TRUE, CAN_BE_FALSE});
  a.FileSystemSizeLimit = Core::CheckedOptional<Range>(Range{});
  a.PossibleSpace = Core::CheckedOptional<std::vector<SmartSpace>>(std::vector<SmartSpace>{{1, 2, 3, 4}});
  a.PossibleLetters = Core::CheckedOptional<std::set<uint8_t>>(std::set<uint8_t>{});
  const std::string written = Body(a, 3);
  EXPECT_NE(written.find("<IsBoot><checked_type><is_init>1</is_init><value><set><item><AnalyseSetValue>CAN_BE_FALSE"
                         "</AnalyseSetValue></item><item><AnalyseSetValue>CAN_BE_TRUE</AnalyseSetValue></item></set>"
                         "</value></checked_type></IsBoot>"),
            std::string::npos);
  EXPECT_NE(written.find("<FileSystemSizeLimit><checked_type><is_init>1</is_init><value version=\"54\"><Min>0</Min>"
                         "<Max>0</Max>" + Traits("DiskManagement::Range") + "</value>"),
            std::string::npos);
  EXPECT_NE(written.find("<PossibleSpace><checked_type><is_init>1</is_init><value><vector><item version=\"54\">"
                         "<DiskID>1</DiskID><Start>2</Start><End>3</End><Size>4</Size>" +
                         Traits("DiskManagement::SmartSpace") + "</item></vector></value>"),
            std::string::npos);
  EXPECT_NE(written.find("<PossibleLetters><checked_type><is_init>1</is_init><value><set></set></value>"),
            std::string::npos);
  EXPECT_NE(written.find("<TargetSpaces><checked_type><is_init>0</is_init></checked_type></TargetSpaces>"),
            std::string::npos);
}

TEST(DiskModel, AnalysisFromTheReply) {
  Analysis start;
  start.TargetSpaces = Core::CheckedOptional<std::vector<TargetSpace>>(std::vector<TargetSpace>(2));
  start.IsActive = Core::CheckedOptional<std::set<AnalyseSetValue>>(std::set<AnalyseSetValue>{NO_MEANING});
  const std::string item = "<item><AnalyseSetValue>CAN_BE_TRUE</AnalyseSetValue></item>";
  struct Case {
    const char* label;
    std::string body;
    int targetSpaces;  // -1: not set
    std::set<AnalyseSetValue> active;
    bool activeSet;
  };
  const Case cases[] = {
      {"nothing: both kept", "", 2, {NO_MEANING}, true},
      {"checked_type without is_init: empty", "<TargetSpaces><checked_type/></TargetSpaces>", -1, {NO_MEANING}, true},
      {"is_init without value: empty", "<TargetSpaces><checked_type><is_init>1</is_init></checked_type></TargetSpaces>",
       -1, {NO_MEANING}, true},
      {"a flag set in any order, repeated values once",
       "<IsActive><checked_type><is_init>1</is_init><value><set>" + item +
           "<item><AnalyseSetValue>CAN_BE_FALSE</AnalyseSetValue></item>" + item + "</set></value></checked_type>"
           "</IsActive>",
       2, {CAN_BE_FALSE, CAN_BE_TRUE}, true},
      {"an item without AnalyseSetValue empties the flag field",
       "<IsActive><checked_type><is_init>1</is_init><value><set>" + item + "<item/></set></value></checked_type>"
       "</IsActive>",
       2, {}, false},
      {"another child ends the items",
       "<IsActive><checked_type><is_init>1</is_init><value><set>" + item + "<other/><item><AnalyseSetValue>"
       "CAN_BE_FALSE</AnalyseSetValue></item></set></value></checked_type></IsActive>",
       2, {CAN_BE_TRUE}, true},
      {"a target space without CheckResults keeps its default",
       "<TargetSpaces><checked_type><is_init>1</is_init><value><vector><item><SpaceID>3</SpaceID></item></vector>"
       "</value></checked_type></TargetSpaces>",
       1, {NO_MEANING}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Analysis back = ReadBody(c.body, start);
    ASSERT_EQ(back.TargetSpaces.HasValue(), c.targetSpaces >= 0);
    if (c.targetSpaces >= 0) {
      ASSERT_EQ(back.TargetSpaces.Get().size(), static_cast<size_t>(c.targetSpaces));
      EXPECT_EQ(back.TargetSpaces.Get()[0].CheckResults.size(), 1u);
    }
    ASSERT_EQ(back.IsActive.HasValue(), c.activeSet);
    if (c.activeSet) {
      EXPECT_EQ(back.IsActive.Get(), c.active);
    }
  }
}

TEST(DiskModel, TargetJudgementsHoldOneNoErrorResultByDefault) {
  EXPECT_EQ(Body(TargetSpace{}, 54),
            Packet("<SpaceID>0</SpaceID><Verdict>0</Verdict><CheckResults><vector><item>" + kNoError +
                   "</item></vector></CheckResults><ResizeDenied>0</ResizeDenied>"));
  TargetSpace empty;
  empty.CheckResults.clear();
  EXPECT_NE(Body(empty, 54).find("<CheckResults><vector></vector></CheckResults>"), std::string::npos);
  TargetDisk start;
  start.CheckResults = {Common::Error(0x40001, Common::SourceLocation{}), Common::Error()};
  EXPECT_EQ(ReadBody("<DiskID>2</DiskID>", start).CheckResults.size(), 2u);
  EXPECT_TRUE(ReadBody("<CheckResults><vector></vector></CheckResults>", start).CheckResults.empty());

  CopyDiskAnalysis analysis;
  EXPECT_EQ(Body(analysis, 54), Packet("<TargetDisks><checked_type><is_init>0</is_init></checked_type></TargetDisks>"));
  analysis.TargetDisks = Core::CheckedOptional<std::vector<TargetDisk>>(std::vector<TargetDisk>{TargetDisk{}});
  EXPECT_EQ(Body(analysis, 0),
            Packet("<TargetDisks><checked_type><is_init>1</is_init><value><vector><item version=\"54\"><DiskID>0"
                   "</DiskID><Verdict>0</Verdict><CheckResults><vector><item>" + kNoError + "</item></vector></CheckResults>" +
                   Traits("DiskManagement::TargetDisk") + "</item></vector></value></checked_type></TargetDisks>"));
  const CopyDiskAnalysis back = ReadBody(
      "<TargetDisks><checked_type><is_init>1</is_init><value><vector><item><Verdict>6</Verdict></item></vector>"
      "</value></checked_type></TargetDisks>",
      CopyDiskAnalysis{});
  ASSERT_TRUE(back.TargetDisks.HasValue());
  ASSERT_EQ(back.TargetDisks.Get().size(), 1u);
  EXPECT_EQ(back.TargetDisks.Get()[0].Verdict, 6u);
  EXPECT_EQ(back.TargetDisks.Get()[0].CheckResults.size(), 1u);
}

// ---- contexts, operations, checkpoints ----------------------------------------------------------------

TEST(DiskModel, ContextWritesItsExtentsAsRecords) {
  Context c;
  c.Space = {{1, 2, 3}, {4, 5, 6}};
  const std::string at0 = Body(c, 0);
  size_t unset = 0;
  for (size_t at = at0.find("<is_init>0</is_init>"); at != std::string::npos; at = at0.find("<is_init>0</is_init>", at + 1))
    ++unset;
  EXPECT_EQ(unset, 23u);
  EXPECT_NE(at0.find("<Space><list><item version=\"54\">" + SubDiskWire(1, 2, 3) + Traits("DiskManagement::SubDisk") +
                     "</item><item version=\"54\">" + SubDiskWire(4, 5, 6) + Traits("DiskManagement::SubDisk") +
                     "</item></list></Space><Password>"),
            std::string::npos);
  EXPECT_NE(Body(c, 54).find("<Space><list><item>" + SubDiskWire(1, 2, 3)), std::string::npos);
  EXPECT_NE(at0.find("<Code>0</Code>"), std::string::npos);
}

TEST(DiskModel, ContextFromTheReply) {
  Context start;
  start.Alignment = Core::CheckedOptional<AlignmentSettings>(AlignmentSettings{1, 2, 3});
  start.Code = 8;
  const Context extents = ReadBody("<Space><list><item><DiskID>1</DiskID><Size>9</Size></item><item><DiskID>2</DiskID>"
                                   "</item></list></Space>",
                                   start);
  ASSERT_EQ(extents.Space.size(), 2u);
  EXPECT_EQ(extents.Space.front().Start, 0u) << "a missing member stays 0 and the next item is read";
  EXPECT_EQ(extents.Space.back().DiskID, 2u);
  EXPECT_EQ(extents.Alignment.Get().Type, 2u) << "no Alignment: unchanged";
  EXPECT_FALSE(ReadBody("<Alignment><checked_type><is_init>1</is_init></checked_type></Alignment>", start)
                   .Alignment.HasValue());
  const Context partial = ReadBody(
      "<Alignment><checked_type><is_init>1</is_init><value><Mode>5</Mode><CustomValue>7</CustomValue></value>"
      "</checked_type></Alignment>",
      start);
  EXPECT_EQ(partial.Alignment.Get().Type, 0u) << "read into fresh settings";
  EXPECT_EQ(partial.Alignment.Get().CustomValue, 7u);
  EXPECT_EQ(partial.Code, 8u);
}

std::string ContextItem(const std::string& inner) {
  return "<item><shared_ptr><raw_ptr><ptr_mark>1</ptr_mark>" + inner + "</raw_ptr></shared_ptr></item>";
}

TEST(DiskModel, OperationsAndCheckpoints) {
  Checkpoint cp;
  cp.RebootRequired = NEEDED_AFTER_MANDATORY;
  auto context = std::make_shared<Context>();
  cp.Contexts = {context, context};
  const std::string at54 = Body(cp, 54);
  EXPECT_EQ(at54.find("<Precondition version"), std::string::npos);
  EXPECT_NE(Body(cp, 1).find("<Precondition version=\"54\">"), std::string::npos);
  EXPECT_NE(at54.find("<RebootRequired><RebootMode>NEEDED_AFTER_MANDATORY</RebootMode></RebootRequired>"),
            std::string::npos);
  const Checkpoint twice = ReadBody(xidltest::PacketBody(at54), Checkpoint{});
  EXPECT_EQ(twice.RebootRequired, NEEDED_AFTER_MANDATORY);
  ASSERT_EQ(twice.Contexts.size(), 2u);
  EXPECT_NE(twice.Contexts[0], twice.Contexts[1]);

  Checkpoint start;
  start.Description = u"kept";
  const Checkpoint broken = ReadBody(
      "<Contexts><vector>" + ContextItem("<ptr_value><Code>1</Code></ptr_value>") + ContextItem("") +
          ContextItem("<ptr_value><Code>3</Code></ptr_value>") + "</vector></Contexts>",
      start);
  ASSERT_EQ(broken.Contexts.size(), 2u);
  EXPECT_EQ(broken.Contexts[0]->Code, 1u);
  EXPECT_EQ(broken.Contexts[1], nullptr);
  EXPECT_EQ(broken.Description, u"kept");

  Operation op;
  op.Type = u"resize";
  EXPECT_EQ(Body(op, 54), Packet("<Type>resize</Type><Targets><list></list></Targets><ViewBefore>" + kNull +
                                 "</ViewBefore>"));
  Operation had;
  had.Targets = {1, 2};
  had.ViewBefore = std::make_shared<View>();
  const Operation back = ReadBody(xidltest::PacketBody(Body(op, 54)), had);
  EXPECT_TRUE(back.Targets.empty());
  EXPECT_EQ(back.ViewBefore, nullptr);
  const Operation targets = ReadBody("<Targets><list><item>4</item><item>x</item><item>6</item></list></Targets>", had);
  EXPECT_EQ(targets.Targets, (std::list<uint32_t>{4, 0, 6})) << "a malformed number reads as 0";

  serialize_test::WholeContainers whole;
  whole << op << cp;
  EXPECT_EQ(whole.calls, (std::vector<std::string>{"list:Targets", "container:Contexts", "list:Space", "list:Space"}));
}

}  // namespace

namespace {

// Hundreds of disks, spaces and volumes written and read back: the same view again, rebuilt as a tree.
TEST(DiskModel, ALargeViewRoundTrips) {
  const std::shared_ptr<View> view = disk_fixture::LargeView(300);
  const std::string written = Body(*view, 54);
  View back = ReadBody(xidltest::PacketBody(written), View{});
  EXPECT_EQ(Body(back, 54), written);
  ASSERT_NE(back.Target, nullptr);
  ASSERT_NE(back.Source, nullptr);
  EXPECT_NE(back.Target, back.Source);
  ASSERT_EQ(back.Target->Disks.size(), 300u);
  ASSERT_EQ(back.Target->Groups.size(), 38u);
  EXPECT_NE(back.Target->Disks[8], back.Target->Groups[1]->Disks[0]) << "no identity on the wire";
  EXPECT_EQ(back.Target->Groups[1]->Disks[0]->Strid, u"disk-8");
  const auto& volume = back.Source->Groups[37]->Spaces[3]->SpaceVolume;
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(volume->Strid, u"vol-299");
  EXPECT_EQ(volume->UniqueID.Get(), u"uid-299");
  EXPECT_EQ(volume->VolumeFileSystem->FATCount.Get(), 2);
  EXPECT_FALSE(volume->VolumeFileSystem->InodeCount.HasValue());
  EXPECT_EQ(back.Password, u"view password");
  EXPECT_EQ(back.Target->OperatingSystems[5]->VersionInformation.OSVersion.Get().Build, 40u);
}

}  // namespace
