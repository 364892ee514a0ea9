// The extended disk model's types on their own: the factories of the context and analysis classes (their
// own fields and code under "Root", never the envelope), the envelope's writer for objects it cannot name,
// the "optional" form, the GUID-keyed maps and the records that are only ever sent.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/common/guid.h"
#include "disk_wire.h"
#include "envelope_text.h"
#include "tests/enterprise/common/por/por_test_support.h"
#include "xidl/diskex_common.h"
#include "xidl/family_host.h"
#include "xidl/type_checkin.h"

namespace {

using namespace DiskManagementEx;
using portest::Describe;
using xidltest::Packet;
using xidltest::Traits;
using xidltest::Written;

// Each of the two stands for the envelope of one base class. Around wraps given text in the bare
// envelope, Tag makes the part that holds the code, and Of builds an envelope with both the code
// and the fields in "impl". Around(Tag(code)) is thus the form expected for an object that cannot
// be named, and Around("") the form for an empty pointer.
const xidltest::EnvelopeText kContext("Context");
const xidltest::EnvelopeText kAnalysis("Analysis");

// Walks the check-in table from the start and returns the first entry whose name matches in full,
// case included. The result points into the table and is null for a name that is not there, so
// callers assert on it before they use the factory.
const Xidl::CheckInEntry* Entry(const std::string& name) {
  for (size_t i = 0; i < Xidl::kCheckInCount; ++i) {
    if (name == Xidl::kCheckInTable[i].name) return &Xidl::kCheckInTable[i];
  }
  return nullptr;
}

using disktest::Element;
using disktest::G;

// An absent optional still writes its element, with "is_init" at 0 and no "value". Expected bodies
// therefore have to list the absent members too, in the writer's order.
std::string Unset(const std::string& name) { return Element(name, "<optional><is_init>0</is_init></optional>"); }
// The value goes in as it stands, without escaping, so it may be plain text such as MBR or ready
// markup such as a whole set.
std::string Set(const std::string& name, const std::string& value) {
  return Element(name, "<optional><is_init>1</is_init><value>" + value + "</value></optional>");
}

// Every class factory writes the class's own fields under "Root", its code first among them (last for
// the disk conversion), with version 3 and the class's name; no envelope element appears.
TEST(DiskExTypes, ClassFactoriesYieldTheirOwnFieldsAndCode) {
  // The pairs cover eight analyses and nine contexts. OPERATION_CHANGE_DISK appears with a context
  // alone, which is why a later test can use that code for an analysis the envelope has no class
  // for.
  struct Case {
    const char* type;
    const char* code;
  } cases[] = {
      {"DiskManagementEx::DeleteVolumeAnalysis", "OPERATION_DELETE_VOLUME"},
      {"DiskManagementEx::ConvertDiskAnalysis", "OPERATION_CONVERT_DISK"},
      {"DiskManagementEx::MigrateDisksAnalysis", "OPERATION_MIGRATE_DISKS"},
      {"DiskManagementEx::ConfigureOperatingSystemAnalysis", "OPERATION_CONFIGURE_OPERATING_SYSTEM"},
      {"DiskManagementEx::CopyDiskAnalysis", "OPERATION_COPY_DISK"},
      {"DiskManagementEx::CreateVolumeAnalysis", "OPERATION_CREATE_VOLUME"},
      {"DiskManagementEx::ChangeVolumeAnalysis", "OPERATION_CHANGE_VOLUME"},
      {"DiskManagementEx::CopyVolumeAnalysis", "OPERATION_COPY_VOLUME"},
      {"DiskManagementEx::DeleteVolumeContext", "OPERATION_DELETE_VOLUME"},
      {"DiskManagementEx::ChangeDiskContext", "OPERATION_CHANGE_DISK"},
      {"DiskManagementEx::ConvertDiskContext", "OPERATION_CONVERT_DISK"},
      {"DiskManagementEx::MigrateDisksContext", "OPERATION_MIGRATE_DISKS"},
      {"DiskManagementEx::ConfigureOperatingSystemContext", "OPERATION_CONFIGURE_OPERATING_SYSTEM"},
      {"DiskManagementEx::CopyDiskContext", "OPERATION_COPY_DISK"},
      {"DiskManagementEx::CreateVolumeContext", "OPERATION_CREATE_VOLUME"},
      {"DiskManagementEx::ChangeVolumeContext", "OPERATION_CHANGE_VOLUME"},
      {"DiskManagementEx::CopyVolumeContext", "OPERATION_COPY_VOLUME"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const Xidl::CheckInEntry* entry = Entry(c.type);
    // An assertion rather than an expectation: it leaves the test on a name absent from the table,
    // before the null entry is dereferenced. The lookup after the loop relies on this and does not
    // check again.
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->version, 3u);
    const std::string text = Describe(*entry->factory());
    // The closing quote makes the code match in full, so a longer constant with the same beginning
    // would not pass. The position is left open, because the disk conversion context describes its
    // code after its other members.
    EXPECT_NE(text.find("Opcode:(OperationCode:'" + std::string(c.code) + "',)"), std::string::npos) << text;
    EXPECT_NE(text.find("Is='" + std::string(c.type) + "',Version=3,"), std::string::npos) << text;
    // The search is case-sensitive, so "operationCode" does not hit the class's own
    // "OperationCode". The colon in "Context:" and "Analysis:" matters as well: a class name such
    // as DeleteVolumeContext ends in the same word, but there a quote follows it.
    for (const char* envelope : {"operationCode", "impl", "Context:", "Analysis:"}) {
      EXPECT_EQ(text.find(envelope), std::string::npos) << envelope << " in " << text;
    }
  }
  // The code-only analyses hold nothing else: their units differ in the code and the name alone.
  const std::string convert = Describe(*Entry("DiskManagementEx::ConvertDiskAnalysis")->factory());
  // The whole text is compared here, not a fragment, so a member added to this class would make
  // the check fail even if its code and name stayed right.
  EXPECT_EQ(convert,
            "(Opcode:(OperationCode:'OPERATION_CONVERT_DISK',),){Is='DiskManagementEx::ConvertDiskAnalysis',Version=3,}")
      << convert;
}

TEST(DiskExTypes, CopyDiskContextFactoryKeepsItsProportionalDefault) {
  const Xidl::CheckInEntry* entry = Entry("DiskManagementEx::CopyDiskContext");
  ASSERT_NE(entry, nullptr);
  const std::string text = Describe(*entry->factory());
  // The flag has to be on in an object fresh from the factory. A value-initialised bool would be
  // described as 0, so the default must be set by the class itself.
  EXPECT_NE(text.find("ProportionalCopy:1"), std::string::npos) << text;
  EXPECT_NE(text.find("SourceDiskID:guid0"), std::string::npos) << text;
  // An optional without a value is not left out of the description: it shows as nil with
  // is_init=0, which tells it apart from a member the class does not have.
  EXPECT_NE(text.find("NTSignatureMode:nil{IsOptional='optional',is_init=0,}"), std::string::npos) << text;
}

// Enumerations are described by constant name inside the name of their type, so each fragment pins
// both the type and the default. The last row differs: its member is an optional, and its default
// is to hold nothing.
TEST(DiskExTypes, EnumerationDefaultsOfTheRecords) {
  struct Case {
    const char* type;
    const char* fragment;
  } cases[] = {
      {"DiskManagementEx::Checkpoint", "RebootRequired:(RebootMode:'NOT_NEEDED',)"},
      {"DiskManagementEx::MountPoint", "Type:(MountPointType:'MOUNT_POINT_ROOT',)"},
      {"DiskManagementEx::OperatingSystem", "Type:(OperatingSystemType:'OS_TYPE_UNKNOWN',)"},
      {"DiskManagementEx::RestoreOptions", "UseActiveRestore:nil{IsOptional='optional',is_init=0,}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const Xidl::CheckInEntry* entry = Entry(c.type);
    ASSERT_NE(entry, nullptr);
    const std::string text = Describe(*entry->factory());
    EXPECT_NE(text.find(c.fragment), std::string::npos) << text;
  }
  // These two checks call the traits functions directly instead of going through the check-in
  // table, so they hold the functions to the names independently of the factories.
  xidltest::ExpectTypeTraits(&GetViewTraits, "DiskManagementEx::View");
  xidltest::ExpectTypeTraits(&GetCopyVolumeAnalysisTraits, "DiskManagementEx::CopyVolumeAnalysis");
}

// The disk conversion writes its code after its members; a document with the code first reads the same.
TEST(DiskExTypes, ConvertDiskContextWritesItsCodeLast) {
  ConvertDiskContext context;
  // Only DiskID is given. The three optional members are expected as unset elements, while
  // ResultGroupID is a plain GUID and is expected with its zero value written out.
  context.DiskID = G("00000000-0000-0000-0000-000000000001");
  const std::string zero = "00000000-0000-0000-0000-000000000000";
  const std::string body = "<DiskID>00000000-0000-0000-0000-000000000001</DiskID>" + Unset("PsType") +
                           Unset("TargetGroupID") + Unset("OperatingSystemID") + Element("ResultGroupID", zero) +
                           "<Opcode><OperationCode>OPERATION_CONVERT_DISK</OperationCode></Opcode>";
  EXPECT_EQ(Written([&](Serialization::Serializer& s) { WriteConvertDiskContext(s, context); }), Packet(body));
  ConvertDiskContext start;
  // The starting object gets a code other than the one in the document. With the class's own
  // default, the check on the code below would pass even if the reader skipped the element.
  start.Opcode = OPERATION_CHANGE_DISK;
  // The code stands first here, the reverse of the writer's order, and most members are left out.
  // This shows that the reader finds members by name and does not need the full list.
  const ConvertDiskContext read = xidltest::ReadBody(
      "<Opcode><OperationCode>OPERATION_CONVERT_DISK</OperationCode></Opcode>" + Set("PsType", "MBR"), start);
  EXPECT_EQ(read.Opcode, OPERATION_CONVERT_DISK);
  EXPECT_EQ(read.PsType, Core::FlaggedOptional<std::u16string>(u"MBR"));
}

// An object the envelope cannot name is reported and written without "impl": an analysis holding code 9, a
// code outside the constants, a class holding the code of a class that does not share its members (in both
// directions between a volume class and another).
TEST(DiskExTypes, EnvelopeWritesNoImplForAnObjectItCannotName) {
  auto changeDisk = std::make_shared<CopyDiskAnalysis>();
  changeDisk->Opcode = OPERATION_CHANGE_DISK;
  auto zero = std::make_shared<DeleteVolumeAnalysis>();
  // Zero matches no constant, so there is no name to write and the envelope is expected to hold
  // the number itself, "0".
  zero->Opcode = static_cast<OperationCode>(0);
  // This object and the next are a pair. Here a class outside the volume group holds a volume
  // code, and there a volume class holds an outside code. If the writer trusted the code alone, it
  // would treat the object as a class with other members.
  auto createCode = std::make_shared<DeleteVolumeAnalysis>();
  createCode->Opcode = OPERATION_CREATE_VOLUME;
  auto deleteCode = std::make_shared<CopyVolumeAnalysis>();
  deleteCode->Opcode = OPERATION_DELETE_VOLUME;
  struct Case {
    const char* label;
    std::shared_ptr<Analysis> value;
    std::string code;
  } cases[] = {
      {"code 9", changeDisk, "OPERATION_CHANGE_DISK"},
      {"code 0", zero, "0"},
      {"a volume class's code", createCode, "OPERATION_CREATE_VOLUME"},
      {"another class's code in a volume class", deleteCode, "OPERATION_DELETE_VOLUME"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The capture has to end before the next round begins one, since googletest allows a single
    // stderr capture at a time. Both the write and the end of the capture come before the checks.
    testing::internal::CaptureStderr();
    const std::string packet =
        Written([&](Serialization::Serializer& s) { Serialization::WriteField(s, "analysis", c.value); });
    const std::string log = testing::internal::GetCapturedStderr();
    // The code is still sent, in the envelope, although "impl" is not. For the first row that is
    // an envelope holding OPERATION_CHANGE_DISK and nothing more.
    EXPECT_EQ(packet, Packet("<analysis>" + kAnalysis.Around(kAnalysis.Tag(c.code)) + "</analysis>"));
    EXPECT_NE(log.find("Unknown polymorph type of Analysis!"), std::string::npos) << log;
  }
  // A context whose class and code agree carries its fields in "impl"; an empty pointer an empty envelope.
  auto del = std::make_shared<DeleteVolumeContext>();
  del->VolumeID = G("00000000-0000-0000-0000-0000000000FF");
  // The pointer is held as the base type, so the writer is given no static hint of the class and
  // has to find DeleteVolumeContext for itself.
  std::shared_ptr<Context> held = del;
  EXPECT_EQ(Written([&](Serialization::Serializer& s) { Serialization::WriteField(s, "context", held); }),
            Packet("<context>" +
                   kContext.Of("OPERATION_DELETE_VOLUME",
                               "<Opcode><OperationCode>OPERATION_DELETE_VOLUME</OperationCode></Opcode>"
                               "<VolumeID>00000000-0000-0000-0000-0000000000FF</VolumeID>") +
                   "</context>"));
  // Only this pointer is emptied; del still owns the object. With no object there is no code
  // either, so the envelope is expected to be quite empty, unlike the unnamed objects above, which
  // keep their code.
  held.reset();
  EXPECT_EQ(Written([&](Serialization::Serializer& s) { Serialization::WriteField(s, "context", held); }),
            Packet("<context>" + kContext.Around("") + "</context>"));
}

// The three volume classes share their members: one holding another one's code is written as the class its
// code names, its code in both places, nothing reported.
TEST(DiskExTypes, VolumeClassesAreWrittenAsTheClassTheirCodeNames) {
  auto asChange = std::make_shared<CreateVolumeContext>();
  asChange->Opcode = OPERATION_CHANGE_VOLUME;
  // Just this one object carries a member value. It shows that the object's own data goes out
  // under the other class's name, and not a fresh object of that class.
  asChange->Label = Core::FlaggedOptional<std::u16string>(u"Data");
  auto asCopy = std::make_shared<ChangeVolumeContext>();
  asCopy->Opcode = OPERATION_COPY_VOLUME;
  auto asCreate = std::make_shared<CopyVolumeContext>();
  asCreate->Opcode = OPERATION_CREATE_VOLUME;
  auto analysisAsCopy = std::make_shared<CreateVolumeAnalysis>();
  analysisAsCopy->Opcode = OPERATION_COPY_VOLUME;
  // Builds the body the three volume contexts share: the code, six unset members, the label, then
  // thirteen more unset members. The order is the writer's and the packet is compared as a whole,
  // so a member added to the classes needs its place here.
  const auto volume = [](const std::string& code, const std::string& label) {
    std::string members = "<Opcode><OperationCode>" + code + "</OperationCode></Opcode>";
    for (const char* name : {"Letter", "Offset", "Size", "FileSystemType", "BlockSize", "PartitionType"})
      members += Unset(name);
    // An empty label argument means an absent member, so this helper cannot express a label that
    // is present but empty.
    members += label.empty() ? Unset("Label") : Set("Label", label);
    for (const char* name : {"LayoutType", "HumanReadableName", "Primary", "Active", "Boot", "System", "HiddenType",
                             "TargetSpaceId", "SourceSpaceId", "ResultPartitionId", "Space", "Retained",
                             "OperatingSystemID"})
      members += Unset(name);
    return members;
  };
  std::string analysis = "<Opcode><OperationCode>OPERATION_COPY_VOLUME</OperationCode></Opcode>";
  for (const char* name : {"PossibleLetters", "PossibleFilesystemTypes", "PossibleBlockSizes", "FileSystemSizeLimit",
                           "PossibleSpace", "PossibleTargetSpaces", "IsBoot", "IsActive", "IsLogical",
                           "LabelConstraints"})
    analysis += Unset(name);
  struct Case {
    const char* label;
    // A function and not a pointer, because the rows write through two different base types. The
    // lambdas hold the objects by reference, which works as they run inside this test. Each
    // converts to the base pointer explicitly, so that the envelope is written and not the class
    // alone.
    std::function<void(Serialization::Serializer&)> write;
    std::string body;
  } cases[] = {
      {"create holding 3", [&](Serialization::Serializer& s) { Serialization::WriteField(s, "context", std::shared_ptr<Context>(asChange)); },
       "<context>" + kContext.Of("OPERATION_CHANGE_VOLUME", volume("OPERATION_CHANGE_VOLUME", "Data")) + "</context>"},
      {"change holding 4", [&](Serialization::Serializer& s) { Serialization::WriteField(s, "context", std::shared_ptr<Context>(asCopy)); },
       "<context>" + kContext.Of("OPERATION_COPY_VOLUME", volume("OPERATION_COPY_VOLUME", "")) + "</context>"},
      {"copy holding 2", [&](Serialization::Serializer& s) { Serialization::WriteField(s, "context", std::shared_ptr<Context>(asCreate)); },
       "<context>" + kContext.Of("OPERATION_CREATE_VOLUME", volume("OPERATION_CREATE_VOLUME", "")) + "</context>"},
      {"analysis holding 4", [&](Serialization::Serializer& s) { Serialization::WriteField(s, "analysis", std::shared_ptr<Analysis>(analysisAsCopy)); },
       "<analysis>" + kAnalysis.Of("OPERATION_COPY_VOLUME", analysis) + "</analysis>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::internal::CaptureStderr();
    const std::string packet = Written(c.write);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(packet, Packet(c.body));
    // The class name is left out of the search text, so one check serves the context rows and the
    // analysis row alike.
    EXPECT_EQ(log.find("Unknown polymorph type"), std::string::npos) << log;
  }
}

// "optional" > "is_init" [> "value"]: a present empty set stays present; an "is_init" true without a value
// reads as absent; a missing member keeps what it held; repeated set items collapse.
TEST(DiskExTypes, OptionalMembersInTheirOwnForm) {
  CreateVolumeAnalysis analysis;
  // The optional is built from an explicit empty set, which makes it present. A
  // default-constructed one would be absent and be written with "is_init" 0.
  analysis.IsBoot = Core::FlaggedOptional<std::set<AnalyseSetValue>>(std::set<AnalyseSetValue>{});
  // The constants are given with CAN_BE_TRUE first but expected with CAN_BE_FALSE first, because
  // std::set keeps its items sorted by value and the writer follows that order.
  analysis.IsActive = Core::FlaggedOptional<std::set<AnalyseSetValue>>(std::set{CAN_BE_TRUE, CAN_BE_FALSE});
  // The minimum is above the maximum on purpose: 10 and 5 are expected back as 10 and 5, so the
  // writer neither orders nor checks the limits.
  analysis.FileSystemSizeLimit = Core::FlaggedOptional<Range>(Range{10, 5});
  // Start 1, End 2 and Size 3 do not agree with one another, which shows that the size is written
  // as held and not worked out from the other two.
  analysis.PossibleSpace = Core::FlaggedOptional<std::vector<SmartSpace>>(std::vector<SmartSpace>{{{}, 1, 2, 3}});
  const std::string zero = "00000000-0000-0000-0000-000000000000";
  EXPECT_EQ(Written([&](Serialization::Serializer& s) { WriteCreateVolumeAnalysis(s, analysis); }),
            Packet("<Opcode><OperationCode>OPERATION_CREATE_VOLUME</OperationCode></Opcode>" + Unset("PossibleLetters") +
                   Unset("PossibleFilesystemTypes") + Unset("PossibleBlockSizes") +
                   Element("FileSystemSizeLimit", "<optional><is_init>1</is_init><value version=\"3\"><Min>10</Min>"
                                                  "<Max>5</Max>" + Traits("DiskManagementEx::Range") +
                                                  "</value></optional>") +
                   Set("PossibleSpace", "<vector><item version=\"3\"><DiskID>" + zero +
                                            "</DiskID><Start>1</Start><End>2</End><Size>3</Size>" +
                                            Traits("DiskManagementEx::SmartSpace") + "</item></vector>") +
                   Unset("PossibleTargetSpaces") + Set("IsBoot", "<set></set>") +
                   Set("IsActive", "<set><item><AnalyseSetValue>CAN_BE_FALSE</AnalyseSetValue></item><item>"
                                   "<AnalyseSetValue>CAN_BE_TRUE</AnalyseSetValue></item></set>") +
                   Unset("IsLogical") + Unset("LabelConstraints")));
  // Written where the writer already stands at 3, the range carries no version of its own.
  const std::string inner = Written([&](Serialization::Serializer& s) { WriteCreateVolumeAnalysis(s, analysis); }, 3);
  // The sought text has Min directly after a bare "value" tag, so a version attribute on that tag
  // would make the search fail.
  EXPECT_NE(inner.find(Set("FileSystemSizeLimit", "<Min>10</Min><Max>5</Max>" + Traits("DiskManagementEx::Range"))),
            std::string::npos)
      << inner;

  // Each member set here meets a different case: PossibleLetters must be cleared,
  // PossibleBlockSizes replaced, and LabelConstraints kept because the document does not name it.
  // Without these starting values, clearing and keeping could not be told from doing nothing.
  CreateVolumeAnalysis start;
  start.PossibleLetters = Core::FlaggedOptional<std::set<uint8_t>>(std::set<uint8_t>{1});
  start.PossibleBlockSizes = Core::FlaggedOptional<std::set<uint64_t>>(std::set<uint64_t>{1});
  start.LabelConstraints = Core::FlaggedOptional<VolumeLabelConstraints>(VolumeLabelConstraints{3, u"x"});
  const CreateVolumeAnalysis read = xidltest::ReadBody(
      Set("IsBoot", "<set></set>") + Element("PossibleLetters", "<optional><is_init>1</is_init></optional>") +
          Set("PossibleBlockSizes", "<set><item>4096</item><item>512</item><item>4096</item></set>"),
      start);
  EXPECT_EQ(read.IsBoot, Core::FlaggedOptional<std::set<AnalyseSetValue>>(std::set<AnalyseSetValue>{}));
  EXPECT_TRUE(read.PossibleLetters.IsNull());
  // The document lists 4096, 512 and 4096, which gives two items. The 1 from the starting object
  // is gone, so reading replaces a set and does not add to it.
  EXPECT_EQ(read.PossibleBlockSizes.Get(), (std::set<uint64_t>{512, 4096}));
  // The value is read on the next line, so an absent optional has to end the test here.
  ASSERT_FALSE(read.LabelConstraints.IsNull());
  EXPECT_EQ(read.LabelConstraints.Get().LegalLettersRegexp, u"x");
}

// Map entries come out in GUID order whatever the order of insertion, and a GUID key names its entry.
TEST(DiskExTypes, OperatingSystemMapsAreInGuidOrder) {
  OperatingSystem system;
  // The higher GUID goes in first, so the expected output, with ...01 before ...02, cannot come
  // from insertion order.
  system.DisksOnlineStatuses[G("00000000-0000-0000-0000-000000000002")] = false;
  system.DisksOnlineStatuses[G("00000000-0000-0000-0000-000000000001")] = true;
  system.MountPoints[G("00000000-0000-0000-0000-0000000000AA")] = {MountPoint{MOUNT_POINT_LETTER, u"D:"}};
  const std::string packet = Written([&](Serialization::Serializer& s) { WriteOperatingSystem(s, system); });
  EXPECT_NE(packet.find("<DisksOnlineStatuses><map><item><first>00000000-0000-0000-0000-000000000001</first>"
                        "<second>1</second></item><item><first>00000000-0000-0000-0000-000000000002</first><second>0"
                        "</second></item></map></DisksOnlineStatuses>"),
            std::string::npos)
      << packet;
  // A map value can itself be a container: the vector sits inside "second", and its item carries
  // its own version and traits as it would outside a map.
  EXPECT_NE(packet.find("<MountPoints><map><item><first>00000000-0000-0000-0000-0000000000AA</first><second><vector>"
                        "<item version=\"3\"><Type><MountPointType>MOUNT_POINT_LETTER</MountPointType></Type><Path>D:"
                        "</Path>" + Traits("DiskManagementEx::MountPoint") + "</item></vector></second></item></map>"
                        "</MountPoints>"),
            std::string::npos)
      << packet;
  // The key's text keeps its leading zeros and hyphens and uses upper-case hexadecimal digits.
  EXPECT_EQ(Serialization::MapKeyName(G("0000000A-0000-0000-0000-0000000000BC")), "0000000A-0000-0000-0000-0000000000BC");
}

// The backup parameters: twenty optional members, the encryption parameters under their own version and name,
// the compression algorithm by its constant.
TEST(DiskExTypes, BackupParametersAreOptionalsThroughout) {
  // The names stand in the order the writer uses, since they are joined into one body and compared
  // whole. Moving a member in the writer means moving it here.
  const char* names[] = {"TargetArchiveUri", "WriteSpeed", "SplitSize", "SectorBySector", "EncryptionParams",
                         "Description", "CompressionAlgorithm", "CompressionBlockSize", "MyBackupType",
                         "ExcludePagefiles", "CheckFileTimeStamp", "UseVSS", "MultivolumeSnapshot", "ChunkBlockSize",
                         "ResetFreeBlocksList", "UseSafeEditing", "ContinueLastSlice", "Masks", "ExcludeHidden",
                         "ExcludeSystem"};
  std::string unset;
  for (const char* name : names) unset += Unset(name);
  EXPECT_EQ(Written([](Serialization::Serializer& s) { WriteBackupParameters(s, BackupParameters{}); }), Packet(unset));

  BackupParameters params;
  params.CompressionAlgorithm = Core::FlaggedOptional<Crypto::compression_algorithm>(Crypto::ZLIB_0);
  params.Masks = Core::FlaggedOptional<std::vector<std::u16string>>(std::vector<std::u16string>{});
  params.EncryptionParams = Core::FlaggedOptional<Crypto::EncryptionParameters>(Crypto::EncryptionParameters{});
  // The writer starts at 3, so a version in the output marks a value that differs from it. The
  // encryption parameters have version 1 and must still state it, whereas a version 3 record such
  // as the range above drops its own.
  const std::string packet = Written([&](Serialization::Serializer& s) { WriteBackupParameters(s, params); }, 3);
  EXPECT_NE(packet.find(Set("CompressionAlgorithm", "<compression_algorithm>ZLIB_0</compression_algorithm>")),
            std::string::npos)
      << packet;
  EXPECT_NE(packet.find(Set("Masks", "<vector></vector>")), std::string::npos) << packet;
  EXPECT_NE(packet.find("<EncryptionParams><optional><is_init>1</is_init><value version=\"1\">"), std::string::npos)
      << packet;
  // Finding the traits right before the closing tag shows that they come last in the value, after
  // the record's members, without spelling those members out.
  EXPECT_NE(packet.find(Traits("Crypto::EncryptionParameters") + "</value>"), std::string::npos) << packet;
}

}  // namespace
