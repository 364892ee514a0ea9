// Records whose layout a host takes from the product's declarations and that hold a GUID after a narrower
// member or a disk-model optional: each mirror's size, alignment and member offsets against the library's
// type, one host-built object sent through a proxy (the packet written out by hand), and one the library
// fills from a reply read back through the mirror.
#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "abi/host_mirrors.h"
#include "enterprise/common/por/unit.h"
#include "xidl/archive_common.h"
#include "xidl/core_service_calls_common.h"
#include "xidl/disk_common.h"
#include "xidl/disk_model_common.h"
#include "xidl/disk_options_common.h"
#include "xidl/disk_wire.h"
#include "xidl/family_checks.h"
#include "xidl/group_common.h"
#include "xidl/job_common.h"
#include "xidl/log_common.h"
#include "xidl/storage_location_meta_accessor_common.h"
#include "xidl/tol_message_processor_common.h"

namespace {

using hostview::AsHost;
using hostview::AsLibrary;
using hostview::HostGuid;
using hostview::HostOptional;
using hostview::InitHeld;
using hostview::kHostGuid;
using hostview::kHostGuidText;
using hostview::kZeroGuidText;
using hostview::NullableHeld;
using hostview::SameBytes;
using xidltest::Traits;

// Held as std::string so that the packets below can be joined with + between literals and these
// texts. They are defined ahead of kMasterHeld and the helper functions, and are initialised in
// this order within the file.
const std::string kZero = kZeroGuidText;
const std::string kGuid = kHostGuidText;

// ---- Core::User: UID, Name, HasAdminPrivileges (null flag, bool), ProfileID ---------------------------

struct HostUser {
  // The members stand in memory order, which is not the order of the packet: there Name comes
  // before UID. The order here must follow the library's declaration, while the texts in the tests
  // follow the wire.
  std::u16string UID;
  std::u16string Name;
  // In this record the flag is a null flag: true means that there is no value. The disk-model
  // records further down use the same HostOptional with the opposite meaning, so check which kind
  // a record uses before setting a flag by hand.
  HostOptional<bool> HasAdminPrivileges;
  HostGuid ProfileID;
};

TEST(HostViewGuidRecords, UserLayout) {
  using L = Core::User;
  using H = HostUser;
  // L and H name the library's type and its mirror for the member list. A member added to the
  // mirror has its offset compared only when it is listed here as well.
  hostview::ExpectLayout<L, H>({HOSTVIEW_MEMBER(UID), HOSTVIEW_MEMBER(Name), HOSTVIEW_MEMBER(HasAdminPrivileges),
                                HOSTVIEW_MEMBER(ProfileID)});
}

// One object makes the whole trip: the host fills it, the library writes it into the request, then
// reads the scripted reply into the same storage. The request shows that the library reads the
// mirror rightly, and the checks after it show that it writes it rightly.
TEST(HostViewGuidRecords, UserBothWays) {
  // This must hold before the cast below: the library treats the host's object as its own type,
  // and with a smaller mirror it would read and write past the end. ASSERT stops the test here,
  // where EXPECT would let it go on.
  ASSERT_EQ(sizeof(Core::User), sizeof(HostUser));
  using Calls = xidltest::HostProxy<Core::ServiceCallsManager>;
  Calls proxy;
  // A fatal check, since the calls below go through this pointer.
  ASSERT_NE(proxy.api, nullptr);
  // The reply has to be in place before the call that reads it. Its ID, name and flag value differ
  // from what the host sends (u-2, bob and 1 against u-1, ann and 0), so members left untouched by
  // the reader would fail the checks at the end.
  proxy.channel->Script(test::ReplyWith(Calls::Reply(
      "GetConnectedUserInfo", "<info><Name>bob</Name><UID>u-2</UID><HasAdminPrivileges><optional_type><is_null>0"
                              "</is_null><value>1</value></optional_type></HasAdminPrivileges><ProfileID>" +
                                  kGuid + "</ProfileID></info>")));
  // Aggregate initialisation goes by position, so these values follow the mirror's member order.
  // NullableHeld(false) is a held value that happens to be false: it goes out as is_null 0 with
  // value 0, not as a null.
  HostUser user{u"u-1", u"ann", NullableHeld(false), kHostGuid};
  EXPECT_EQ(proxy.api->GetConnectedUserInfo(AsLibrary<Core::User>(user)).GetCode(), 0u);
  // The host's user goes out with its flag's value and its GUID unshifted.
  EXPECT_EQ(proxy.channel->LastPacket(),
            Calls::Request("GetConnectedUserInfo",
                           "<info><Name>ann</Name><UID>u-1</UID><HasAdminPrivileges><optional_type><is_null>0</is_null>"
                           "<value>0</value></optional_type></HasAdminPrivileges><ProfileID>" +
                               kGuid + "</ProfileID></info>"));
  // What the library read back lands in the host's members.
  EXPECT_EQ(user.UID, u"u-2");
  EXPECT_EQ(user.Name, u"bob");
  // The null flag is clear, so a value is held; the value itself has turned from the false that
  // was sent to the reply's 1. Checking both tells a shifted flag from a shifted value.
  EXPECT_FALSE(user.HasAdminPrivileges.flag);
  EXPECT_TRUE(user.HasAdminPrivileges.value);
  // Both the request and the reply carry this same GUID, so the check shows that the sixteen bytes
  // are whole after the trip, not that they were replaced.
  EXPECT_TRUE(SameBytes(user.ProfileID, kHostGuid));
}

// ---- StorageServer::SliceRecord: declared Guid, ArchiveGuid, StreamNumber .. MasterSliceID, Applications

struct HostSliceRecord {
  // Both GUIDs lead in memory, yet on the wire ArchiveGuid is written only after MasterSliceID;
  // SliceWire follows the wire order.
  HostGuid Guid;
  HostGuid ArchiveGuid;
  uint32_t StreamNumber;
  // The two GUIDs take 32 bytes and StreamNumber the next four, up to 36. Where a 64-bit integer
  // is aligned to 8, CreationTime starts at 40, after four bytes of padding.
  int64_t CreationTime;
  uint32_t Kind;
  std::u16string Description;
  uint32_t BackupSet;
  uint64_t Size;
  uint64_t SizeOnDisk;
  uint64_t DataSize;
  uint64_t OriginalDataSize;
  uint64_t CompressedDataSize;
  // As a member this name hides the function Traits inside the struct only; the tests below still
  // call the function, which gives the text closing a record.
  uint32_t Traits;
  // Two single bytes follow the 32-bit Traits, and ClientVersion needs a multiple of four, so two
  // bytes of padding come after them. Turning either flag into a wider type would move the members
  // that follow.
  bool AdditionalInfoPresent;
  bool IsDeletePretender;
  uint32_t ClientVersion;
  uint32_t IndexState;
  uint32_t PosInStream;
  uint32_t DataType;
  // A null flag followed at once by the GUID, where the GUID needs no alignment of its own. A GUID
  // type with a wider alignment would put a gap after the flag and shift the value.
  HostOptional<HostGuid> MasterSliceID;
  std::u16string Applications;
};

TEST(HostViewGuidRecords, SliceRecordLayout) {
  using L = StorageServer::SliceRecord;
  using H = HostSliceRecord;
  // The list covers the mirror from its first member to its last. With this many members of the
  // same width, two swapped ones would leave the size unchanged, and only the comparison by name
  // and offset tells them apart.
  hostview::ExpectLayout<L, H>(
      {HOSTVIEW_MEMBER(Guid), HOSTVIEW_MEMBER(ArchiveGuid), HOSTVIEW_MEMBER(StreamNumber), HOSTVIEW_MEMBER(CreationTime),
       HOSTVIEW_MEMBER(Kind), HOSTVIEW_MEMBER(Description), HOSTVIEW_MEMBER(BackupSet), HOSTVIEW_MEMBER(Size),
       HOSTVIEW_MEMBER(SizeOnDisk), HOSTVIEW_MEMBER(DataSize), HOSTVIEW_MEMBER(OriginalDataSize),
       HOSTVIEW_MEMBER(CompressedDataSize), HOSTVIEW_MEMBER(Traits), HOSTVIEW_MEMBER(AdditionalInfoPresent),
       HOSTVIEW_MEMBER(IsDeletePretender), HOSTVIEW_MEMBER(ClientVersion), HOSTVIEW_MEMBER(IndexState),
       HOSTVIEW_MEMBER(PosInStream), HOSTVIEW_MEMBER(DataType), HOSTVIEW_MEMBER(MasterSliceID),
       HOSTVIEW_MEMBER(Applications)});
}

// A slice's elements in wire order (ArchiveGuid after MasterSliceID); the numbers are those of the cases.
std::string SliceWire(const std::string& master, const std::string& applications) {
  // The same text serves the scripted reply and the expected request, so the two differ just in
  // what is passed in. StreamNumber 3 and DataType 9 are the values that the test sets; the zeros
  // and the empty Description come from a value-initialised record.
  return "<Guid>" + kGuid + "</Guid><StreamNumber>3</StreamNumber><CreationTime>0</CreationTime><Kind>0</Kind>"
         "<Description></Description><BackupSet>0</BackupSet><Size>0</Size><SizeOnDisk>0</SizeOnDisk><DataSize>0"
         "</DataSize><OriginalDataSize>0</OriginalDataSize><CompressedDataSize>0</CompressedDataSize><Traits>0"
         "</Traits><AdditionalInfoPresent>0</AdditionalInfoPresent><IsDeletePretender>0</IsDeletePretender>"
         "<ClientVersion>0</ClientVersion><IndexState>0</IndexState><PosInStream>0</PosInStream><DataType>9</DataType>"
         "<MasterSliceID>" + master + "</MasterSliceID><ArchiveGuid>" + kZero + "</ArchiveGuid><Applications>" +
         applications + "</Applications>";
}
// A nullable GUID that holds a value, in its wire form. It is used in both directions, so the
// reply brings back the same MasterSliceID that was sent.
const std::string kMasterHeld =
    "<optional_type><is_null>0</is_null><value>" + std::string(kHostGuidText) + "</value></optional_type>";

TEST(HostViewGuidRecords, SliceRecordBothWays) {
  // The size matters twice here, because the records stand in a vector: a vector finds its element
  // count and each element's address from the element size, so any difference would spoil both.
  ASSERT_EQ(sizeof(StorageServer::SliceRecord), sizeof(HostSliceRecord));
  using Accessor = xidltest::HostProxy<StorageServer::LocationMetaAccessor>;
  Accessor proxy;
  ASSERT_NE(proxy.api, nullptr);
  proxy.channel->Script(test::ReplyWith(Accessor::Reply(
      "GetSlicesInArchive", "<slices><vector><item>" + SliceWire(kMasterHeld, "sql") + "</item></vector></slices>")));
  // The one element is value-initialised, which makes the unset numbers and ArchiveGuid zero.
  // SliceWire relies on this when it writes zeros for them.
  std::vector<HostSliceRecord> slices(1);
  slices[0].Guid = kHostGuid;
  slices[0].StreamNumber = 3;
  slices[0].DataType = 9;
  // The value-initialised flag would already read as held, but with a zero GUID; this puts the
  // GUID that kMasterHeld expects behind it.
  slices[0].MasterSliceID = NullableHeld(kHostGuid);
  slices[0].Applications = u"app";
  // The vector itself is viewed as the library's, not a copy of it, so whatever the library does
  // to its elements is what the host sees in slices afterwards.
  auto& library = AsLibrary<std::vector<StorageServer::SliceRecord>>(slices);
  EXPECT_EQ(proxy.api->GetSlicesInArchive(StorageServer::GetSlicesInArchiveRequest{}, library).GetCode(), 0u);
  // The vector is passed for the answer, yet it also goes out with its content. A written item
  // carries a version and the Traits text at its end; the reply's item has neither and is still
  // read. The default request object gives zero GUIDs and a null StreamNumber.
  EXPECT_EQ(proxy.channel->LastPacket(),
            Accessor::Request("GetSlicesInArchive",
                              "<params><LocationGuid>" + kZero + "</LocationGuid><ArchiveGuid>" + kZero +
                                  "</ArchiveGuid><StreamNumber><optional_type><is_null>1</is_null></optional_type>"
                                  "</StreamNumber></params><slices><vector><item version=\"5\">" +
                                  SliceWire(kMasterHeld, "app") + Traits("StorageServer::SliceRecord") +
                                  "</item></vector></slices>"));
  // One record was sent and one came back. A size of 1 shows that the reader replaces the vector's
  // content; adding to it would give 2.
  ASSERT_EQ(slices.size(), 1u);
  EXPECT_TRUE(SameBytes(slices[0].Guid, kHostGuid));
  EXPECT_EQ(slices[0].DataType, 9u);
  EXPECT_FALSE(slices[0].MasterSliceID.flag);
  EXPECT_TRUE(SameBytes(slices[0].MasterSliceID.value, kHostGuid));
  // This text is what tells the two directions apart: app went out and sql came back, while the
  // GUIDs and DataType are equal in both. As the last member, it also shifts if anything before it
  // has the wrong width.
  EXPECT_EQ(slices[0].Applications, u"sql");
}

// ---- Tol::CommandMessage: ID, Command, Argument, Origin (optional_type of two GUIDs), Environment,
// TargetMachine, ForceQueue -----------------------------------------------------------------------------

struct HostActivityOrigin {
  // Two GUIDs side by side, 32 bytes in all. The message holds this record by value inside its
  // Origin optional, so its size decides where Environment and the members after it begin.
  HostGuid ParentProcess;
  HostGuid ParentActivity;
};

struct HostCommandMessage {
  std::u16string ID;
  HostGuid Command;
  // Held by shared pointer, so Unit's own layout has no effect on the offsets here. The mirror can
  // therefore use the library's type as it stands.
  std::shared_ptr<const Por::View::Unit> Argument;
  HostOptional<HostActivityOrigin> Origin;
  std::shared_ptr<const Por::View::Unit> Environment;
  HostGuid TargetMachine;
  // A narrow string, unlike the UTF-16 ID. The two kinds may well have the same size, so the
  // layout check alone need not notice a mix-up; the written text in the packet does.
  std::string ForceQueue;
};

TEST(HostViewGuidRecords, CommandMessageLayout) {
  {
    using L = Tol::ActivityOrigin;
    using H = HostActivityOrigin;
    // The braces give this pair its own L and H, so the names can be bound again for the message
    // below. The nested record is compared first because a difference in it would also show up as
    // wrong offsets in the message.
    hostview::ExpectLayout<L, H>({HOSTVIEW_MEMBER(ParentProcess), HOSTVIEW_MEMBER(ParentActivity)});
  }
  using L = Tol::CommandMessage;
  using H = HostCommandMessage;
  hostview::ExpectLayout<L, H>({HOSTVIEW_MEMBER(ID), HOSTVIEW_MEMBER(Command), HOSTVIEW_MEMBER(Argument),
                                HOSTVIEW_MEMBER(Origin), HOSTVIEW_MEMBER(Environment), HOSTVIEW_MEMBER(TargetMachine),
                                HOSTVIEW_MEMBER(ForceQueue)});
}

// The message is only written: a host-built one goes out with its origin; a default one the library makes
// reads as having none.
TEST(HostViewGuidRecords, CommandMessageBothWays) {
  // Needed before the cast, as in the other tests: the library reads the host's constant object
  // through its own type.
  ASSERT_EQ(sizeof(Tol::CommandMessage), sizeof(HostCommandMessage));
  using Processor = xidltest::HostProxy<Tol::MessageProcessor>;
  Processor proxy;
  ASSERT_NE(proxy.api, nullptr);
  // The values go by position, so a reordered mirror would have to be matched here. The empty
  // braces leave ParentActivity all zero, which is written as the zero GUID, and the two null
  // pointers come out as is_empty 1.
  const HostCommandMessage host{u"job-7", kHostGuid, nullptr, NullableHeld(HostActivityOrigin{kHostGuid, {}}),
                                nullptr, kHostGuid, "urgent"};
  Common::Guid activity;
  // The call needs a result object for the activity, and its default goes out in the request as a
  // zero GUID. No reply is scripted; the test asks just for code 0 and looks at what was sent.
  EXPECT_EQ(proxy.api->Process(AsLibrary<Tol::CommandMessage>(host), activity).GetCode(), 0u);
  // The wire order is not the member order: Command comes first and ID only after Environment. The
  // held Origin carries its own version and closing Traits text inside the value element.
  EXPECT_EQ(proxy.channel->LastPacket(),
            Processor::Request("Process",
                               "<message><Command>" + kGuid + "</Command><Argument><is_empty>1</is_empty></Argument>"
                               "<Origin><optional_type><is_null>0</is_null><value version=\"1\"><ParentProcess>" +
                                   kGuid + "</ParentProcess><ParentActivity>" + kZero + "</ParentActivity>" +
                                   Traits("Tol::ActivityOrigin") +
                                   "</value></optional_type></Origin><Environment><is_empty>1</is_empty>"
                                   "</Environment><ID>job-7</ID><TargetMachine>" + kGuid +
                                   "</TargetMachine><ForceQueue>urgent</ForceQueue></message><activity>" + kZero +
                                   "</activity>"));
  const Tol::CommandMessage made;
  // The flag read here is a null flag, so true means that the message has no origin. The object
  // was made by the library and is only looked at through the mirror.
  EXPECT_TRUE(AsHost<HostCommandMessage>(made).Origin.flag) << "no origin: the null flag is set";
}

// ---- DiskManagement::Context: every member but Space and Code a disk-model optional ------------------

// Space holds the library's SubDisk records and Alignment its AlignmentSettings: their own layouts are not
// this test's.
struct HostContext {
  // In the disk model the flag says that a value is held, the reverse of the nullable members
  // above: true is set, false is unset. InitHeld builds the held form for these members, as
  // NullableHeld does for the others.
  HostOptional<uint8_t> Letter;
  // Letter takes two bytes, the flag and a one-byte value, while this member starts at a multiple
  // of eight where a 64-bit integer is aligned so. That makes Offset begin at 8, with its value at
  // 16.
  HostOptional<uint64_t> Offset;
  HostOptional<uint64_t> Size;
  HostOptional<std::u16string> FileSystemType;
  HostOptional<std::u16string> PartitionType;
  HostOptional<std::u16string> Label;
  HostOptional<std::u16string> LayoutType;
  HostOptional<std::u16string> HumanReadableName;
  HostOptional<bool> Primary;
  HostOptional<bool> Active;
  HostOptional<bool> Boot;
  HostOptional<bool> System;
  HostOptional<bool> HiddenType;
  HostOptional<uint32_t> TargetSpaceId;
  HostOptional<uint32_t> SourceSpaceId;
  HostOptional<uint32_t> ResultPartitionId;
  // A plain list among the optionals: it has no flag, and an empty one is written as an empty list
  // rather than as an unset element.
  std::list<DiskManagement::SubDisk> Space;
  HostOptional<std::u16string> Password;
  // Also without a flag, so the packet always carries it; a value-initialised context would send
  // 0.
  uint32_t Code;
  // The optional holds the settings by value, so their size does move the members that follow,
  // even though their inner layout is left to the library's own type.
  HostOptional<DiskManagement::AlignmentSettings> Alignment;
  HostOptional<bool> LocalStrids;
  HostOptional<bool> LoadAllSlices;
  HostOptional<bool> EmulateOpenForRawArchives;
  HostOptional<uint32_t> TargetBootMode;
  HostOptional<bool> IncrementalRestore;
};

TEST(HostViewGuidRecords, ContextLayout) {
  using L = DiskManagement::Context;
  using H = HostContext;
  hostview::ExpectLayout<L, H>(
      {HOSTVIEW_MEMBER(Letter), HOSTVIEW_MEMBER(Offset), HOSTVIEW_MEMBER(Size), HOSTVIEW_MEMBER(FileSystemType),
       HOSTVIEW_MEMBER(PartitionType), HOSTVIEW_MEMBER(Label), HOSTVIEW_MEMBER(LayoutType),
       HOSTVIEW_MEMBER(HumanReadableName), HOSTVIEW_MEMBER(Primary), HOSTVIEW_MEMBER(Active), HOSTVIEW_MEMBER(Boot),
       HOSTVIEW_MEMBER(System), HOSTVIEW_MEMBER(HiddenType), HOSTVIEW_MEMBER(TargetSpaceId),
       HOSTVIEW_MEMBER(SourceSpaceId), HOSTVIEW_MEMBER(ResultPartitionId), HOSTVIEW_MEMBER(Space),
       HOSTVIEW_MEMBER(Password), HOSTVIEW_MEMBER(Code), HOSTVIEW_MEMBER(Alignment), HOSTVIEW_MEMBER(LocalStrids),
       HOSTVIEW_MEMBER(LoadAllSlices), HOSTVIEW_MEMBER(EmulateOpenForRawArchives), HOSTVIEW_MEMBER(TargetBootMode),
       HOSTVIEW_MEMBER(IncrementalRestore)});
}

// Some members go from set to unset and one from unset to set, so both changes of the flag are
// seen in host memory, besides the value of the plain Code.
TEST(HostViewGuidRecords, ContextBothWays) {
  using namespace disktest;
  ASSERT_EQ(sizeof(DiskManagement::Context), sizeof(HostContext));
  using Disks = xidltest::HostProxy<DiskManagement::DiskManager>;
  Disks proxy;
  ASSERT_NE(proxy.api, nullptr);
  // The reply's context holds its members up to Code, in order.
  proxy.channel->Script(test::ReplyWith(Disks::Reply(
      "Probe", "<context>" + Element("Letter", kUnset) + Element("Offset", Set("4096")) +
                   Unset({"Size", "FileSystemType", "PartitionType", "Label", "LayoutType", "HumanReadableName",
                          "Primary", "Active", "Boot", "System", "HiddenType", "TargetSpaceId", "SourceSpaceId",
                          "ResultPartitionId"}) +
                   "<Space><list></list></Space>" + Unset({"Password"}) + "<Code>2</Code></context>")));
  // Value-initialising is enough here: every flag becomes false, which in the disk model means
  // unset. The nullable records need the opposite and have to be filled in by hand, as the row
  // filter below shows.
  HostContext host{};
  // The letter is a one-byte integer, and the packet shows it as the decimal number 67 rather than
  // as a character.
  host.Letter = InitHeld(uint8_t{67});
  host.Primary = InitHeld(true);
  host.Code = 5;
  // The reply ends at Code, so this member is tested on the way out only. It stands near the end
  // of the record, where an earlier member of the wrong width would have moved it.
  host.TargetBootMode = InitHeld(uint32_t{2});
  auto& context = AsLibrary<DiskManagement::Context>(host);
  // The null view is written as an empty pointer element in front of the context.
  EXPECT_EQ(proxy.api->Probe(nullptr, context).GetCode(), 0u);
  // The whole packet is compared, so an unset optional must still appear in its place as an unset
  // element, and in order. A skipped element would fail just as a wrong value does.
  EXPECT_EQ(proxy.channel->LastPacket(),
            Disks::Request("Probe", Element("view", kNull) + "<context>" + Element("Letter", Set("67")) +
                                        Unset({"Offset", "Size", "FileSystemType", "PartitionType", "Label",
                                               "LayoutType", "HumanReadableName"}) +
                                        Element("Primary", Set("1")) +
                                        Unset({"Active", "Boot", "System", "HiddenType", "TargetSpaceId",
                                               "SourceSpaceId", "ResultPartitionId"}) +
                                        "<Space><list></list></Space>" + Unset({"Password"}) + "<Code>5</Code>" +
                                        Unset({"Alignment", "LocalStrids", "LoadAllSlices",
                                               "EmulateOpenForRawArchives"}) +
                                        Element("TargetBootMode", Set("2")) + Unset({"IncrementalRestore"}) +
                                        "</context>"));
  // The host had set this letter to 67. An unset element in the reply must clear the flag and not
  // leave the old value standing.
  EXPECT_FALSE(host.Letter.flag) << "the reply's unset letter";
  EXPECT_TRUE(host.Offset.flag);
  // The value was unset when sent, so the 4096 can only come from the reply.
  EXPECT_EQ(host.Offset.value, 4096u);
  EXPECT_FALSE(host.Primary.flag);
  EXPECT_EQ(host.Code, 2u);
}

// ---- DiskManagement::OperatingSystem and the Computer that holds it ----------------------------------

struct HostVersion {
  // Three 32-bit numbers, 12 bytes. In the optional below the flag takes one byte and the value
  // starts at 4, which makes that optional 16 bytes long.
  uint32_t Major;
  uint32_t Minor;
  uint32_t Build;
};
struct HostOperatingSystemVersionInformation {
  HostOptional<HostVersion> OSVersion;
  HostOptional<uint32_t> PlatformType;  // a 32-bit enumeration
  HostOptional<uint32_t> ProductType;
};
struct HostOperatingSystem {
  uint32_t ID;
  HostOptional<uint32_t> SpaceID;
  HostOptional<std::u16string> RootFolder;
  std::u16string DisplayName;
  uint32_t Type;  // a 32-bit enumeration
  // Held by value, not by pointer, so a change of size in the version record would move BootType
  // and the members after it.
  HostOperatingSystemVersionInformation VersionInformation;
  uint32_t BootType;
  HostOptional<uint32_t> BootSpaceID;
  HostOptional<uint32_t> BootDiskID;
  std::vector<uint32_t> PossibleBootTypes;
};
struct HostComputer {
  uint32_t ID;
  // A shared pointer has the same size whatever it points to, so the groups and disks can keep the
  // library's types. The operating systems use the mirror instead, because the test fills and
  // reads their members.
  std::vector<std::shared_ptr<DiskManagement::DiskGroup>> Groups;
  std::vector<std::shared_ptr<DiskManagement::Disk>> Disks;
  std::vector<std::shared_ptr<HostOperatingSystem>> OperatingSystems;
  uint32_t BootType;
  uint32_t ArchiveSupportingID;
  bool IsLocal;
};

TEST(HostViewGuidRecords, ComputerAndOperatingSystemLayout) {
  {
    using L = DiskManagement::OperatingSystemVersionInformation;
    using H = HostOperatingSystemVersionInformation;
    // The records are compared from the inside out: version information, then the operating system
    // that contains it, then the computer. The first failure in the output is then the closest to
    // its cause.
    hostview::ExpectLayout<L, H>(
        {HOSTVIEW_MEMBER(OSVersion), HOSTVIEW_MEMBER(PlatformType), HOSTVIEW_MEMBER(ProductType)});
  }
  {
    using L = DiskManagement::OperatingSystem;
    using H = HostOperatingSystem;
    hostview::ExpectLayout<L, H>({HOSTVIEW_MEMBER(ID), HOSTVIEW_MEMBER(SpaceID), HOSTVIEW_MEMBER(RootFolder),
                                  HOSTVIEW_MEMBER(DisplayName), HOSTVIEW_MEMBER(Type),
                                  HOSTVIEW_MEMBER(VersionInformation), HOSTVIEW_MEMBER(BootType),
                                  HOSTVIEW_MEMBER(BootSpaceID), HOSTVIEW_MEMBER(BootDiskID),
                                  HOSTVIEW_MEMBER(PossibleBootTypes)});
  }
  using L = DiskManagement::Computer;
  using H = HostComputer;
  hostview::ExpectLayout<L, H>({HOSTVIEW_MEMBER(ID), HOSTVIEW_MEMBER(Groups), HOSTVIEW_MEMBER(Disks),
                                HOSTVIEW_MEMBER(OperatingSystems), HOSTVIEW_MEMBER(BootType),
                                HOSTVIEW_MEMBER(ArchiveSupportingID), HOSTVIEW_MEMBER(IsLocal)});
}

// The archive manager's GetComputer sends the host's computer (mode 0) and reads the reply into it.
TEST(HostViewGuidRecords, ComputerBothWays) {
  using namespace disktest;
  // The computer's size alone does not cover this one: its vector holds pointers, so an operating
  // system of another size would leave the computer unchanged. Both directions read such objects
  // through the other side's type.
  ASSERT_EQ(sizeof(DiskManagement::OperatingSystem), sizeof(HostOperatingSystem));
  ASSERT_EQ(sizeof(DiskManagement::Computer), sizeof(HostComputer));
  using Archives = xidltest::HostProxy<ArchiveManagement::ArchiveManager>;
  Archives proxy;
  ASSERT_NE(proxy.api, nullptr);
  // The text stops inside the opening tag, before its closing bracket. The reply closes it at
  // once, while the expected request first adds a version attribute, so both can share this
  // prefix.
  const std::string osOpen = "<OperatingSystems><vector><item><shared_ptr><raw_ptr><ptr_mark>1</ptr_mark><ptr_value";
  const std::string osClose = "</ptr_value></raw_ptr></shared_ptr></item></vector></OperatingSystems>";
  // The reply names just a few members of the computer and of the operating system. Those it
  // leaves out are not an error, and the later check on BootDiskID looks at one of them.
  proxy.channel->Script(test::ReplyWith(Archives::Reply(
      "GetComputer", "<computer><ID>8</ID>" + osOpen + "><ID>4</ID>" + Element("SpaceID", Set("11")) +
                         Element("RootFolder", kUnset) + osClose + "<IsLocal>1</IsLocal></computer>")));

  // make_shared value-initialises the record, so the numbers not set below are zero. Type 0 is
  // what the expected text shows as OS_TYPE_UNKNOWN, and the empty vector and string come out as
  // empty elements.
  auto os = std::make_shared<HostOperatingSystem>();
  os->ID = 3;
  os->SpaceID = InitHeld(uint32_t{12});
  os->VersionInformation.ProductType = InitHeld(uint32_t{1});
  HostComputer host{};
  host.ID = 7;
  // The vector shares ownership with os. When the reply replaces the vector's content, the host's
  // record stays alive through this local pointer.
  host.OperatingSystems = {os};
  auto& computer = AsLibrary<DiskManagement::Computer>(host);
  // The same computer is input and output: its content is written into the request first, then
  // overwritten from the reply. The packet must therefore be judged by the values set above, ID 7
  // and not 8.
  EXPECT_EQ(proxy.api->GetComputer(u"s1", u"", AccessManagement::Logon{}, computer).GetCode(), 0u);
  const std::string sent = proxy.channel->LastPacket();
  const std::string osWire =
      osOpen + " version=\"54\"><ID>3</ID>" + Element("SpaceID", Set("12")) + Unset({"RootFolder"}) +
      "<DisplayName></DisplayName><Type><OperatingSystemType>OS_TYPE_UNKNOWN</OperatingSystemType></Type>"
      "<VersionInformation>" + Unset({"OSVersion", "PlatformType"}) + Element("ProductType", Set("1")) +
      Traits("DiskManagement::OperatingSystemVersionInformation") + "</VersionInformation><BootType>0</BootType>" +
      Unset({"BootSpaceID", "BootDiskID"}) + "<PossibleBootTypes><vector></vector></PossibleBootTypes>" +
      Traits("DiskManagement::OperatingSystem") + osClose;
  // Only the computer element is looked for, from its opening to its closing tag; the other
  // arguments in the packet are not this test's. The packet is printed on failure, since a failed
  // search says nothing about where the texts part.
  EXPECT_NE(sent.find("<computer><ID>7</ID><Groups><vector></vector></Groups><Disks><vector></vector></Disks>" + osWire +
                      "<BootType>0</BootType><ArchiveSupportingID>0</ArchiveSupportingID><IsLocal>0</IsLocal>"
                      "</computer>"),
            std::string::npos)
      << sent;

  // The reply's operating system is a new object the library made; the host reads it through its mirror.
  EXPECT_EQ(host.ID, 8u);
  EXPECT_TRUE(host.IsLocal);
  ASSERT_EQ(host.OperatingSystems.size(), 1u);
  // The object and its control block come from the library. The control block knows how to destroy
  // what it was made for, so releasing the pointer through the host's vector still runs the
  // library's own clean-up.
  const HostOperatingSystem& read = *host.OperatingSystems[0];
  EXPECT_EQ(read.ID, 4u);
  EXPECT_TRUE(read.SpaceID.flag);
  EXPECT_EQ(read.SpaceID.value, 11u);
  // The reply gives this member explicitly as unset, whereas BootDiskID below is not mentioned at
  // all; both must read as holding nothing.
  EXPECT_FALSE(read.RootFolder.flag);
  EXPECT_FALSE(read.BootDiskID.flag) << "a fresh object's optionals hold nothing";
}

// ---- GroupManagement::GroupFilter: OrphansOnly, InstanceID right after it, Tag ------------------------

struct HostGroupFilter {
  bool OrphansOnly;
  // With a GUID that needs no alignment this member lies at offset 1 and ends at 17, and Tag
  // starts at 24 if strings are aligned to 8. A GUID aligned to 8 would lie from 8 to 24, and Tag
  // would still start at 24.
  HostGuid InstanceID;
  std::pair<std::u16string, std::u16string> Tag;
};

TEST(HostViewGuidRecords, GroupFilterLayout) {
  using L = GroupManagement::GroupFilter;
  using H = HostGroupFilter;
  // The size could not reveal a wrongly aligned GUID in this record, since the padding before Tag
  // would absorb the difference. The offset of InstanceID does.
  hostview::ExpectLayout<L, H>({HOSTVIEW_MEMBER(OrphansOnly), HOSTVIEW_MEMBER(InstanceID), HOSTVIEW_MEMBER(Tag)});
}

// These two helpers build a GUID list for the group and the job test. An empty argument gives the
// empty list that goes out with the request.
std::string GuidList(const std::string& items) { return "<list>" + items + "</list>"; }
std::string GuidItem(const std::string& guid) { return "<item>" + guid + "</item>"; }

// The filter is only written; the GUID list the library fills is one of 16-byte entries.
TEST(HostViewGuidRecords, GroupFilterBothWays) {
  ASSERT_EQ(sizeof(GroupManagement::GroupFilter), sizeof(HostGroupFilter));
  using Groups = xidltest::HostProxy<GroupManagement::GroupManager>;
  Groups proxy;
  ASSERT_NE(proxy.api, nullptr);
  proxy.channel->Script(test::ReplyWith(Groups::Reply("GetIDs", "<result>" + GuidList(GuidItem(kGuid)) + "</result>")));
  const HostGroupFilter host{true, kHostGuid, {u"site", u"north"}};
  // Starts empty and is passed as the library's list of its own GUID type. The library adds the
  // nodes, and this list later releases them, so the two entry types must have the same size.
  std::list<HostGuid> ids;
  EXPECT_EQ(proxy.api->GetIDs(AsLibrary<GroupManagement::GroupFilter>(host), AsLibrary<std::list<Common::Guid>>(ids))
                .GetCode(),
            0u);
  // The result list is part of the request too, still empty at that point; the single GUID appears
  // only in the reply.
  EXPECT_EQ(proxy.channel->LastPacket(),
            Groups::Request("GetIDs", "<filter><OrphansOnly>1</OrphansOnly><InstanceID>" + kGuid +
                                          "</InstanceID><Tag><first>site</first><second>north</second></Tag></filter>"
                                          "<result>" + GuidList("") + "</result>"));
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_TRUE(SameBytes(ids.front(), kHostGuid));
}

// ---- JobManagement::JobFilter: CreationDate, Status, TaskID, Keys --------------------------------------

struct HostJobFilter {
  int64_t CreationDate;
  uint32_t Status;
  // CreationDate and Status take 12 bytes, so an unaligned GUID lies from 12 to 28 and Keys starts
  // at 32, given 8-byte alignment. A GUID aligned to 8 would lie from 16 to 32 and leave Keys and
  // the size as they are; only this member's offset would differ.
  HostGuid TaskID;
  std::list<std::string> Keys;
};

TEST(HostViewGuidRecords, JobFilterLayout) {
  using L = JobManagement::JobFilter;
  using H = HostJobFilter;
  hostview::ExpectLayout<L, H>(
      {HOSTVIEW_MEMBER(CreationDate), HOSTVIEW_MEMBER(Status), HOSTVIEW_MEMBER(TaskID), HOSTVIEW_MEMBER(Keys)});
}

TEST(HostViewGuidRecords, JobFilterBothWays) {
  ASSERT_EQ(sizeof(JobManagement::JobFilter), sizeof(HostJobFilter));
  using Jobs = xidltest::HostProxy<JobManagement::JobManager>;
  Jobs proxy;
  ASSERT_NE(proxy.api, nullptr);
  proxy.channel->Script(test::ReplyWith(Jobs::Reply("GetIDs", "<result>" + GuidList(GuidItem(kGuid)) + "</result>")));
  // The keys are given out of sorted order on purpose for the comparison below: k2 before k1 must
  // stay so in the packet, as a list keeps its order and a sorted container would not.
  const HostJobFilter host{1600000000, 4, kHostGuid, {"k2", "k1"}};
  std::list<HostGuid> ids;
  EXPECT_EQ(
      proxy.api->GetIDs(AsLibrary<JobManagement::JobFilter>(host), AsLibrary<std::list<Common::Guid>>(ids)).GetCode(),
      0u);
  EXPECT_EQ(proxy.channel->LastPacket(),
            Jobs::Request("GetIDs", "<filter><CreationDate>1600000000</CreationDate><Status>4</Status><TaskID>" + kGuid +
                                        "</TaskID><Keys><list><item>k2</item><item>k1</item></list></Keys></filter>"
                                        "<result>" + GuidList("") + "</result>"));
  // The list was empty when sent, so its single entry comes from the reply.
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_TRUE(SameBytes(ids.front(), kHostGuid));
}

// ---- LogViewManagement::RowFilter inside a RowSelection: optional GUIDs after their null flags --------

struct HostRowFilter {
  // These are nullable members: a set flag means that the condition is absent. The flag is at 0
  // and the GUID at 1 to 17, so the next optional, whose string needs alignment to 8, begins at
  // 24.
  HostOptional<HostGuid> TaskID;
  HostOptional<std::u16string> TaskOwner;
  HostOptional<std::u16string> TaskName;
  HostOptional<HostGuid> PolicyID;
  HostOptional<HostGuid> JobID;
  HostOptional<HostGuid> InstanceID;
  HostOptional<uint32_t> InstanceType;
  HostOptional<std::u16string> InstanceName;
  HostOptional<HostGuid> MachineID;
  HostOptional<std::u16string> MachineName;
  HostOptional<std::u16string> Category;
  HostOptional<uint32_t> Code;
  HostOptional<uint32_t> SeverityFlags;
  HostOptional<int64_t> StartDate;
  HostOptional<int64_t> FinishDate;
  HostOptional<std::set<Common::Guid>> JobIds;  // an ordered set of GUIDs; the standard set, as the library's
  HostOptional<HostGuid> ActivityType;
  HostOptional<std::u16string> ActivityName;
  HostOptional<std::set<Common::Guid>> WorkflowIDs;
  HostOptional<bool> FullLineOutput;
};
struct HostRowSelection {
  // The filter is embedded by value, so any wrong width among its members also moves the three
  // members below.
  HostRowFilter Filter;
  bool AscendingOrder;
  // AscendingOrder takes one byte, and three bytes of padding bring this 32-bit number to its
  // alignment.
  uint32_t StartOffset;
  uint32_t Limit;
};

TEST(HostViewGuidRecords, RowFilterLayout) {
  {
    using L = LogViewManagement::RowFilter;
    using H = HostRowFilter;
    // The filter is compared on its own before the selection, so that a fault inside it is not
    // reported merely as a shifted AscendingOrder.
    hostview::ExpectLayout<L, H>(
        {HOSTVIEW_MEMBER(TaskID), HOSTVIEW_MEMBER(TaskOwner), HOSTVIEW_MEMBER(TaskName), HOSTVIEW_MEMBER(PolicyID),
         HOSTVIEW_MEMBER(JobID), HOSTVIEW_MEMBER(InstanceID), HOSTVIEW_MEMBER(InstanceType),
         HOSTVIEW_MEMBER(InstanceName), HOSTVIEW_MEMBER(MachineID), HOSTVIEW_MEMBER(MachineName),
         HOSTVIEW_MEMBER(Category), HOSTVIEW_MEMBER(Code), HOSTVIEW_MEMBER(SeverityFlags), HOSTVIEW_MEMBER(StartDate),
         HOSTVIEW_MEMBER(FinishDate), HOSTVIEW_MEMBER(JobIds), HOSTVIEW_MEMBER(ActivityType),
         HOSTVIEW_MEMBER(ActivityName), HOSTVIEW_MEMBER(WorkflowIDs), HOSTVIEW_MEMBER(FullLineOutput)});
  }
  using L = LogViewManagement::RowSelection;
  using H = HostRowSelection;
  hostview::ExpectLayout<L, H>({HOSTVIEW_MEMBER(Filter), HOSTVIEW_MEMBER(AscendingOrder), HOSTVIEW_MEMBER(StartOffset),
                                HOSTVIEW_MEMBER(Limit)});
}

// The selection is only written: each held ID goes out whole after "is_null" 0; a default filter the
// library makes reads as null in every condition.
TEST(HostViewGuidRecords, RowFilterBothWays) {
  ASSERT_EQ(sizeof(LogViewManagement::RowSelection), sizeof(HostRowSelection));
  using Logs = xidltest::HostProxy<LogViewManagement::LogViewManager>;
  Logs proxy;
  ASSERT_NE(proxy.api, nullptr);
  // Every condition null (the null flag set), then three held.
  HostRowSelection host{};
  // A value-initialised flag would mean a held value here, and the filter would go out with zero
  // GUIDs, empty texts and zero numbers as real conditions. The flags are therefore set for the
  // whole filter; the loops are split by type because an array of pointers needs a single element
  // type.
  for (HostOptional<HostGuid>* id : {&host.Filter.TaskID, &host.Filter.PolicyID, &host.Filter.JobID,
                                     &host.Filter.InstanceID, &host.Filter.MachineID, &host.Filter.ActivityType})
    id->flag = true;
  for (HostOptional<std::u16string>* text : {&host.Filter.TaskOwner, &host.Filter.TaskName, &host.Filter.InstanceName,
                                             &host.Filter.MachineName, &host.Filter.Category, &host.Filter.ActivityName})
    text->flag = true;
  host.Filter.InstanceType.flag = host.Filter.Code.flag = host.Filter.SeverityFlags.flag = true;
  host.Filter.StartDate.flag = host.Filter.FinishDate.flag = true;
  host.Filter.JobIds.flag = host.Filter.WorkflowIDs.flag = host.Filter.FullLineOutput.flag = true;
  // Assigning the whole optional replaces the flag as well as the value, so the null flag set
  // above is cleared again for these three.
  host.Filter.JobID = NullableHeld(kHostGuid);
  host.Filter.MachineID = NullableHeld(kHostGuid);
  host.Filter.FullLineOutput = NullableHeld(true);
  host.AscendingOrder = true;
  host.Limit = 50;
  uint32_t total = 0;
  std::list<LogViewManagement::LogRow> rows;
  EXPECT_EQ(proxy.api->GetLogs(AsLibrary<LogViewManagement::RowSelection>(host), total, rows).GetCode(), 0u);
  const std::string sent = proxy.channel->LastPacket();
  // Builds the element of a held condition, value included; the lambda after it builds that of an
  // absent one, which has no value element at all.
  const auto held = [](const char* name, const std::string& value) {
    return std::string("<") + name + "><optional_type><is_null>0</is_null><value>" + value +
           "</value></optional_type></" + name + ">";
  };
  const auto null = [](const char* name) {
    return std::string("<") + name + "><optional_type><is_null>1</is_null></optional_type></" + name + ">";
  };
  // The parts are searched one by one, so the test does not fix the order of the conditions. The
  // last part runs to the closing tag and so does pin the selection's three plain members, with
  // the unset StartOffset as 0.
  for (const std::string& part : {held("JobID", kGuid), held("MachineID", kGuid), held("FullLineOutput", "1"),
                                  null("TaskID"), null("PolicyID"), null("ActivityType"), null("WorkflowIDs"),
                                  std::string("<AscendingOrder>1</AscendingOrder><StartOffset>0</StartOffset>"
                                              "<Limit>50</Limit></selection>")})
    EXPECT_NE(sent.find(part), std::string::npos) << part << "\nin " << sent;

  const LogViewManagement::RowFilter made;
  const HostRowFilter& seen = AsHost<HostRowFilter>(made);
  // Four conditions spread from the first member to the last. If the mirror were shifted somewhere
  // between them, a later flag would be read from another member's bytes.
  EXPECT_TRUE(seen.TaskID.flag && seen.MachineID.flag && seen.WorkflowIDs.flag && seen.FullLineOutput.flag);
}

// ---- DiskManagement::FileSystem and Volume: the volume's optional GPT type is a GUID after its flag -----

struct HostFileSystem {
  std::u16string Label;
  uint64_t Size;
  uint64_t BlockSize;
  uint64_t BlockCount;
  uint64_t FreeBlockCount;
  uint64_t BadBlockCount;
  std::u16string FSType;
  std::u16string FSTypeHuman;
  uint64_t UsefulInformation;
  std::u16string SerialNumber;
  uint64_t FilesCount;
  uint64_t FoldersCount;
  // The list object has the same size whatever it holds, so the library's error type can stand
  // here without being mirrored.
  std::list<Common::Error> FSErrors;
  HostOptional<uint32_t> InodeSize;
  HostOptional<uint64_t> InodeCount;
  HostOptional<uint32_t> BytesPerInode;
  HostOptional<uint64_t> FreeInodeCount;
  HostOptional<uint64_t> HardLinkCount;
  HostOptional<uint64_t> SymLinkCount;
  HostOptional<uint64_t> BlockDeviceCount;
  HostOptional<uint64_t> CharDeviceCount;
  HostOptional<uint64_t> SocketCount;
  HostOptional<uint64_t> FifoCount;
  HostOptional<uint64_t> SafeShrinkSize;
  HostOptional<uint64_t> JournalSize;
  HostOptional<uint32_t> ReservedSectors;
  HostOptional<uint32_t> FATSize;
  // The flag and its one-byte value take two bytes; the next optional holds a 32-bit number and
  // starts at a multiple of four, which leaves two bytes of padding.
  HostOptional<uint8_t> FATCount;
  HostOptional<uint32_t> UsedRootEntries;
  HostOptional<uint32_t> RootSize;
  HostOptional<uint32_t> ApfsRoles;
};

struct HostVolume {
  // Points to the mirror, so the test can fill the file system's members directly. The pointer's
  // size does not depend on that choice.
  std::shared_ptr<HostFileSystem> VolumeFileSystem;
  std::u16string VolumeLayoutType;
  std::u16string State;
  std::u16string TypeShort;
  std::u16string TypeLong;
  HostGuid VolumeGuid;
  uint32_t Number;
  std::u16string Letter;
  std::set<std::u16string> MountPoints;
  std::u16string Strid;
  std::u16string DeviceName;
  std::u16string HumanName;
  uint32_t HiddenType;  // a 32-bit enumeration
  // Four one-byte flags fill exactly four bytes after the 32-bit HiddenType, so MountVolumeID
  // follows them without padding.
  bool IsActive;
  bool IsPrimary;
  bool IsSystem;
  bool IsBoot;
  uint16_t MountVolumeID;
  std::u16string DevicePath;
  uint32_t SectorSize;
  HostOptional<std::u16string> UniqueID;
  HostOptional<std::u16string> FriendlyName;
  // The flag and the GUID take 17 bytes, an odd length. Counted from this member,
  // IsFileVaultLocked lies at 17 to 19 and Encryption at 20, since its 16-bit value needs an even
  // offset. With a GUID aligned to 8 this member alone would take 24 bytes.
  HostOptional<HostGuid> GptPartitionType;
  HostOptional<bool> IsFileVaultLocked;
  HostOptional<uint16_t> Encryption;
};

TEST(HostViewGuidRecords, FileSystemAndVolumeLayout) {
  {
    using L = DiskManagement::FileSystem;
    using H = HostFileSystem;
    // The long run of 64-bit optionals all look alike, so a swap of two neighbours cannot be seen
    // in the size. Listing each by name is what catches it.
    hostview::ExpectLayout<L, H>(
        {HOSTVIEW_MEMBER(Label), HOSTVIEW_MEMBER(Size), HOSTVIEW_MEMBER(BlockSize), HOSTVIEW_MEMBER(BlockCount),
         HOSTVIEW_MEMBER(FreeBlockCount), HOSTVIEW_MEMBER(BadBlockCount), HOSTVIEW_MEMBER(FSType),
         HOSTVIEW_MEMBER(FSTypeHuman), HOSTVIEW_MEMBER(UsefulInformation), HOSTVIEW_MEMBER(SerialNumber),
         HOSTVIEW_MEMBER(FilesCount), HOSTVIEW_MEMBER(FoldersCount), HOSTVIEW_MEMBER(FSErrors),
         HOSTVIEW_MEMBER(InodeSize), HOSTVIEW_MEMBER(InodeCount), HOSTVIEW_MEMBER(BytesPerInode),
         HOSTVIEW_MEMBER(FreeInodeCount), HOSTVIEW_MEMBER(HardLinkCount), HOSTVIEW_MEMBER(SymLinkCount),
         HOSTVIEW_MEMBER(BlockDeviceCount), HOSTVIEW_MEMBER(CharDeviceCount), HOSTVIEW_MEMBER(SocketCount),
         HOSTVIEW_MEMBER(FifoCount), HOSTVIEW_MEMBER(SafeShrinkSize), HOSTVIEW_MEMBER(JournalSize),
         HOSTVIEW_MEMBER(ReservedSectors), HOSTVIEW_MEMBER(FATSize), HOSTVIEW_MEMBER(FATCount),
         HOSTVIEW_MEMBER(UsedRootEntries), HOSTVIEW_MEMBER(RootSize), HOSTVIEW_MEMBER(ApfsRoles)});
  }
  using L = DiskManagement::Volume;
  using H = HostVolume;
  // The volume reaches its file system through a pointer, so the two comparisons are independent:
  // a wrong file system mirror would not show up here.
  hostview::ExpectLayout<L, H>(
      {HOSTVIEW_MEMBER(VolumeFileSystem), HOSTVIEW_MEMBER(VolumeLayoutType), HOSTVIEW_MEMBER(State),
       HOSTVIEW_MEMBER(TypeShort), HOSTVIEW_MEMBER(TypeLong), HOSTVIEW_MEMBER(VolumeGuid), HOSTVIEW_MEMBER(Number),
       HOSTVIEW_MEMBER(Letter), HOSTVIEW_MEMBER(MountPoints), HOSTVIEW_MEMBER(Strid), HOSTVIEW_MEMBER(DeviceName),
       HOSTVIEW_MEMBER(HumanName), HOSTVIEW_MEMBER(HiddenType), HOSTVIEW_MEMBER(IsActive), HOSTVIEW_MEMBER(IsPrimary),
       HOSTVIEW_MEMBER(IsSystem), HOSTVIEW_MEMBER(IsBoot), HOSTVIEW_MEMBER(MountVolumeID), HOSTVIEW_MEMBER(DevicePath),
       HOSTVIEW_MEMBER(SectorSize), HOSTVIEW_MEMBER(UniqueID), HOSTVIEW_MEMBER(FriendlyName),
       HOSTVIEW_MEMBER(GptPartitionType), HOSTVIEW_MEMBER(IsFileVaultLocked), HOSTVIEW_MEMBER(Encryption)});
}

// The volume's elements from VolumeGuid on, and the file system's from FATCount on, as the cases hold them.
std::string VolumeTail() {
  using namespace disktest;
  return "<VolumeGuid>" + kGuid + "</VolumeGuid><Number>4</Number>";
}
// The end of a volume, with IsFileVaultLocked left unset between two held members. That makes a
// flag read one place too early or too late visible. The text is both expected in the request and
// fed to the reader.
std::string VolumeOptionals() {
  using namespace disktest;
  return Unset({"UniqueID", "FriendlyName"}) + Element("GptPartitionType", Set(kGuid)) +
         Element("IsFileVaultLocked", kUnset) + Element("Encryption", Set("3"));
}
// Covers just the members from FATCount on: the two that the test sets and the two unset ones
// between them.
std::string FileSystemTail() {
  using namespace disktest;
  return Element("FATCount", Set("2")) + Unset({"UsedRootEntries", "RootSize"}) + Element("ApfsRoles", Set("5"));
}

// A host-built volume on a space of a disk group of the computer that GetComputer sends; the fields the
// library reads into a volume, seen through the mirror.
TEST(HostViewGuidRecords, VolumeBothWays) {
  using namespace disktest;
  // Both sizes must agree, since the library will follow pointers to host-made objects of both
  // types.
  ASSERT_EQ(sizeof(DiskManagement::Volume), sizeof(HostVolume));
  ASSERT_EQ(sizeof(DiskManagement::FileSystem), sizeof(HostFileSystem));
  using Archives = xidltest::HostProxy<ArchiveManagement::ArchiveManager>;
  Archives proxy;
  ASSERT_NE(proxy.api, nullptr);

  // The host's objects are built from the inside out: file system, volume, then the library's own
  // space, group and computer around them. The library reaches the host's volume by walking down
  // from the computer, as it would for one of its own.
  auto fileSystem = std::make_shared<HostFileSystem>();
  fileSystem->FATCount = InitHeld(uint8_t{2});
  fileSystem->ApfsRoles = InitHeld(uint32_t{5});
  auto volume = std::make_shared<HostVolume>();
  volume->VolumeFileSystem = fileSystem;
  volume->VolumeGuid = kHostGuid;
  volume->Number = 4;
  // Here the held flag is true, being a disk-model optional; the value is the GUID that
  // VolumeOptionals expects.
  volume->GptPartitionType = InitHeld(kHostGuid);
  volume->Encryption = InitHeld(uint16_t{3});
  auto space = std::make_shared<DiskManagement::Space>();
  // The cast changes the pointer's type but keeps the control block that make_shared created for
  // the mirror. The object is thus still destroyed as the HostVolume it was made as, whoever lets
  // go last.
  space->SpaceVolume = std::reinterpret_pointer_cast<DiskManagement::Volume>(volume);
  auto group = std::make_shared<DiskManagement::DiskGroup>();
  group->Spaces = {space};
  DiskManagement::Computer computer;
  computer.Groups = {group};
  // The request alone is of interest: no reply is scripted, and the computer is not looked at
  // after the call.
  EXPECT_EQ(proxy.api->GetComputer(u"s1", u"", AccessManagement::Logon{}, computer).GetCode(), 0u);
  const std::string sent = proxy.channel->LastPacket();
  // Three separate searches, because other elements of the volume lie between VolumeTail and
  // VolumeOptionals, and the file system is a record of its own within the volume.
  for (const std::string& part : {VolumeTail(), VolumeOptionals(), FileSystemTail()})
    EXPECT_NE(sent.find(part), std::string::npos) << part << "\nin " << sent;

  // Read by the library's volume reader, every member present in order.
  const std::string body =
      "<VolumeFileSystem>" + kNull + "</VolumeFileSystem><VolumeLayoutType></VolumeLayoutType><State></State>"
      "<TypeShort></TypeShort><TypeLong></TypeLong>" + VolumeTail() + "<Letter></Letter><MountPoints><set></set>"
      "</MountPoints><Strid></Strid><DeviceName></DeviceName><HumanName></HumanName>"
      "<IsActive>0</IsActive><IsPrimary>0</IsPrimary><IsSystem>0</IsSystem><IsBoot>0</IsBoot>"
      "<MountVolumeID>0</MountVolumeID><DevicePath></DevicePath><SectorSize>512</SectorSize>" + VolumeOptionals();
  // The reverse direction needs no call: the text goes straight to the reader, starting from a
  // default volume. The mirror is then only a view of the result, which has to stay alive while it
  // is used.
  const DiskManagement::Volume read = xidltest::ReadBody(body, DiskManagement::Volume{});
  const HostVolume& seen = AsHost<HostVolume>(read);
  EXPECT_TRUE(SameBytes(seen.VolumeGuid, kHostGuid));
  EXPECT_EQ(seen.Number, 4u);
  // Present in the reader's text only; the host's volume above left it at zero.
  EXPECT_EQ(seen.SectorSize, 512u);
  EXPECT_FALSE(seen.UniqueID.flag);
  EXPECT_TRUE(seen.GptPartitionType.flag);
  EXPECT_TRUE(SameBytes(seen.GptPartitionType.value, kHostGuid));
  // The unset member between two held ones: together with the checks around it, this shows that
  // the three flags are found at their own places.
  EXPECT_FALSE(seen.IsFileVaultLocked.flag);
  EXPECT_TRUE(seen.Encryption.flag);
  EXPECT_EQ(seen.Encryption.value, 3u);
}

// ---- DiskManagement::Analysis: eleven disk-model optionals of containers and records ------------------

struct HostAnalysis {
  // The container's size does not depend on its element type, so using the library's records as
  // elements adds no assumption about their layout to these offsets.
  HostOptional<std::vector<DiskManagement::SmartSpace>> PossibleSpace;
  // Unlike the containers, this record lies inside the optional itself, so its size does count for
  // the members below.
  HostOptional<DiskManagement::Range> FileSystemSizeLimit;
  HostOptional<std::vector<uint32_t>> PossibleTargetSpaces;
  HostOptional<std::set<DiskManagement::AnalyseSetValue>> IsBoot;
  HostOptional<std::set<DiskManagement::AnalyseSetValue>> IsActive;
  HostOptional<std::set<DiskManagement::AnalyseSetValue>> IsPrimary;
  HostOptional<std::set<DiskManagement::AnalyseSetValue>> IsLogical;
  HostOptional<std::set<uint8_t>> PossibleLetters;
  HostOptional<std::set<std::u16string>> PossibleFilesystemTypes;
  HostOptional<std::set<uint64_t>> PossibleBlockSizes;
  HostOptional<std::vector<DiskManagement::TargetSpace>> TargetSpaces;
};

TEST(HostViewGuidRecords, AnalysisLayout) {
  using L = DiskManagement::Analysis;
  using H = HostAnalysis;
  hostview::ExpectLayout<L, H>(
      {HOSTVIEW_MEMBER(PossibleSpace), HOSTVIEW_MEMBER(FileSystemSizeLimit), HOSTVIEW_MEMBER(PossibleTargetSpaces),
       HOSTVIEW_MEMBER(IsBoot), HOSTVIEW_MEMBER(IsActive), HOSTVIEW_MEMBER(IsPrimary), HOSTVIEW_MEMBER(IsLogical),
       HOSTVIEW_MEMBER(PossibleLetters), HOSTVIEW_MEMBER(PossibleFilesystemTypes),
       HOSTVIEW_MEMBER(PossibleBlockSizes), HOSTVIEW_MEMBER(TargetSpaces)});
}

TEST(HostViewGuidRecords, AnalysisBothWays) {
  using namespace disktest;
  // The host's object is written and then overwritten through the library's type, so the sizes
  // must agree first.
  ASSERT_EQ(sizeof(DiskManagement::Analysis), sizeof(HostAnalysis));
  using Disks = xidltest::HostProxy<DiskManagement::DiskManager>;
  Disks proxy;
  ASSERT_NE(proxy.api, nullptr);
  // The reply stops after IsBoot. It clears one member that the host had set and sets one that it
  // had not; the members after IsBoot are absent from it, and the test draws no conclusion about
  // them.
  proxy.channel->Script(test::ReplyWith(Disks::Reply(
      "Analyse", "<analysis>" + Unset({"PossibleSpace", "FileSystemSizeLimit", "PossibleTargetSpaces"}) +
                     Element("IsBoot", Set("<set><item><AnalyseSetValue>CAN_BE_TRUE</AnalyseSetValue></item></set>")) +
                     "</analysis>")));
  HostAnalysis host{};
  // One vector and one set are filled, so that the packet shows both kinds of container, a 32-bit
  // element and a one-byte element, each written as a number.
  host.PossibleTargetSpaces = InitHeld(std::vector<uint32_t>{4});
  host.PossibleLetters = InitHeld(std::set<uint8_t>{67});
  DiskManagement::Context context;
  EXPECT_EQ(proxy.api->Analyse(nullptr, context, AsLibrary<DiskManagement::Analysis>(host)).GetCode(), 0u);
  const std::string sent = proxy.channel->LastPacket();
  // The analysis is compared from opening to closing tag, with each member in wire order, set or
  // not. The null view and the default context that precede it in the packet are left out of the
  // comparison.
  const std::string analysis = "<analysis>" + Unset({"PossibleSpace", "FileSystemSizeLimit"}) +
                               Element("PossibleTargetSpaces", Set("<vector><item>4</item></vector>")) +
                               Unset({"IsBoot", "IsActive", "IsPrimary", "IsLogical"}) +
                               Element("PossibleLetters", Set("<set><item>67</item></set>")) +
                               Unset({"PossibleFilesystemTypes", "PossibleBlockSizes", "TargetSpaces"}) + "</analysis>";
  EXPECT_NE(sent.find(analysis), std::string::npos) << sent;
  // The value 4 was held when the request was sent; the unset element must have cleared its flag.
  EXPECT_FALSE(host.PossibleTargetSpaces.flag) << "the reply's unset member";
  EXPECT_TRUE(host.IsBoot.flag);
  // The reply names the enumerator as text, and the host finds the enumerator itself in its set.
  EXPECT_EQ(host.IsBoot.value, (std::set<DiskManagement::AnalyseSetValue>{DiskManagement::CAN_BE_TRUE}));
}

// ---- DiskManagement::BackupParameters: 65 disk-model optionals, DualPathCredentials declared after
// DualPath --------------------------------------------------------------------------------------------

template <typename T>
using Opt = HostOptional<T>;

struct HostBackupParameters {
  // The flags here mean that a value is held, as in the other disk-model records. Many members are
  // optionals of the same type, so the order of declaration is the main thing this mirror has to
  // get right.
  Opt<std::u16string> TargetArchiveUri;
  Opt<AccessManagement::Logon> LoginCredentials;
  Opt<uint64_t> DiskWriteSpeedLimitValue;
  // Takes two bytes, after which the next optional, with its 64-bit value, starts at a multiple of
  // eight: six bytes of padding where such a value is aligned to 8.
  Opt<uint8_t> DiskWriteSpeedLimitPercent;
  Opt<uint64_t> NetworkWriteSpeedLimitValue;
  Opt<uint8_t> NetworkWriteSpeedLimitPercent;
  Opt<uint64_t> SplitSize;
  Opt<Crypto::EncryptionParameters> EncryptionParams;
  Opt<std::u16string> Description;
  Opt<std::u16string> AdditionalInformation;
  Opt<Crypto::compression_algorithm> CompressionAlgorithm;
  Opt<uint32_t> CompressionBlockSize;
  Opt<uint32_t> MyBackupType;
  Opt<bool> FastIncremental;
  Opt<bool> ExcludePagefiles;
  Opt<bool> CheckFileTimeStamp;
  Opt<uint32_t> UseVSS;
  Opt<bool> MultivolumeSnapshot;
  Opt<uint32_t> ChunkBlockSize;
  Opt<bool> ResetFreeBlocksList;
  Opt<bool> UseSafeEditing;
  Opt<bool> ContinueLastSlice;
  Opt<std::vector<std::u16string>> Masks;
  Opt<bool> ExcludeHidden;
  Opt<bool> ExcludeSystem;
  Opt<uint32_t> SetLevel;
  Opt<bool> ExcludePYX;
  Opt<bool> AskOverwrite;
  Opt<std::u16string> DualPath;
  // In memory the credentials follow DualPath, but the expected packet below has
  // MediaSelectionRule directly after DualPath. Do not move this member to match the wire.
  Opt<AccessManagement::Logon> DualPathCredentials;
  Opt<uint32_t> MediaSelectionRule;
  Opt<bool> AskForFirstMedia;
  Opt<ConfigurationManagement::MediaComponentsConfiguration> MediaComponents;
  // Four optionals of bool in a row, two bytes each, pack into eight bytes without a gap. Widening
  // one would move everything after them.
  Opt<bool> DisableDedupeAtSource;
  Opt<bool> DismountMedia;
  Opt<bool> UseNativeVssProvider;
  Opt<bool> DeleteOldSlicesDuringBackup;
  Opt<ConfigurationManagement::SnapshotStorageConfiguration> SnapshotStorage;
  Opt<ConfigurationManagement::FtpConnectionConfiguration> FtpConfiguration;
  Opt<bool> SaveSoftwareRaidConfiguration;
  Opt<ConfigurationManagement::OnlineBackupConfiguration> OnlineBackup;
  Opt<bool> LegacyMode;
  Opt<std::u16string> UserDefinedLabel;
  // One of three members without a flag, next to Tapes and VolumeConfiguration below. Wrapping it
  // in Opt like its neighbours would add a flag and shift what follows.
  std::map<std::string, std::u16string> MetaInformation;
  Opt<uint32_t> UseVssFlags;
  Opt<ConfigurationManagement::LvmSnapshotsConfiguration> LvmSnapshots;
  Opt<ConfigurationManagement::BackupCatalogingConfiguration> BackupCataloging;
  Opt<ConfigurationManagement::EjectingRules> MediaEjectingRules;
  Opt<bool> CacheFSMeta;
  Opt<bool> FixedDriveBehaviorOnRemovable;
  Opt<uint32_t> CbtMode;
  Opt<bool> PreserveTapesPosition;
  Opt<bool> IgnoreBadSectors;
  Opt<bool> ForceVssFullBackup;
  Opt<std::vector<std::u16string>> IncludeMasks;
  Opt<uint32_t> ArchiveSlicing;
  Opt<uint32_t> InternalDeduplication;
  Opt<std::u16string> VolumeTrackerID;
  Opt<bool> FullBackupIsProhibited;
  Opt<std::u16string> TapeSet;
  Opt<bool> Archive3;
  // Held by value and without a flag, using the library's own type, so its size is right by
  // definition and only its position is under test.
  ConfigurationManagement::TapeBackupConfiguration Tapes;
  ConfigurationManagement::VolumeConfiguration VolumeConfiguration;
  Opt<uint32_t> MaxReadThreadCount;
  Opt<bool> TriggeredByPatchMgr;
  Opt<bool> CbtValidation;
  Opt<uint32_t> BackupLevel;
  Opt<bool> Notarize;
};

TEST(HostViewGuidRecords, BackupParametersLayout) {
  using L = DiskManagement::BackupParameters;
  using H = HostBackupParameters;
  // The nested configuration records are the same types on both sides. What is compared is
  // therefore the place of each member and the flag in front of it, not the inside of those
  // records.
  hostview::ExpectLayout<L, H>(
      {HOSTVIEW_MEMBER(TargetArchiveUri), HOSTVIEW_MEMBER(LoginCredentials), HOSTVIEW_MEMBER(DiskWriteSpeedLimitValue),
       HOSTVIEW_MEMBER(DiskWriteSpeedLimitPercent), HOSTVIEW_MEMBER(NetworkWriteSpeedLimitValue),
       HOSTVIEW_MEMBER(NetworkWriteSpeedLimitPercent), HOSTVIEW_MEMBER(SplitSize), HOSTVIEW_MEMBER(EncryptionParams),
       HOSTVIEW_MEMBER(Description), HOSTVIEW_MEMBER(AdditionalInformation), HOSTVIEW_MEMBER(CompressionAlgorithm),
       HOSTVIEW_MEMBER(CompressionBlockSize), HOSTVIEW_MEMBER(MyBackupType), HOSTVIEW_MEMBER(FastIncremental),
       HOSTVIEW_MEMBER(ExcludePagefiles), HOSTVIEW_MEMBER(CheckFileTimeStamp), HOSTVIEW_MEMBER(UseVSS),
       HOSTVIEW_MEMBER(MultivolumeSnapshot), HOSTVIEW_MEMBER(ChunkBlockSize), HOSTVIEW_MEMBER(ResetFreeBlocksList),
       HOSTVIEW_MEMBER(UseSafeEditing), HOSTVIEW_MEMBER(ContinueLastSlice), HOSTVIEW_MEMBER(Masks),
       HOSTVIEW_MEMBER(ExcludeHidden), HOSTVIEW_MEMBER(ExcludeSystem), HOSTVIEW_MEMBER(SetLevel),
       HOSTVIEW_MEMBER(ExcludePYX), HOSTVIEW_MEMBER(AskOverwrite), HOSTVIEW_MEMBER(DualPath),
       HOSTVIEW_MEMBER(DualPathCredentials), HOSTVIEW_MEMBER(MediaSelectionRule), HOSTVIEW_MEMBER(AskForFirstMedia),
       HOSTVIEW_MEMBER(MediaComponents), HOSTVIEW_MEMBER(DisableDedupeAtSource), HOSTVIEW_MEMBER(DismountMedia),
       HOSTVIEW_MEMBER(UseNativeVssProvider), HOSTVIEW_MEMBER(DeleteOldSlicesDuringBackup),
       HOSTVIEW_MEMBER(SnapshotStorage), HOSTVIEW_MEMBER(FtpConfiguration),
       HOSTVIEW_MEMBER(SaveSoftwareRaidConfiguration), HOSTVIEW_MEMBER(OnlineBackup), HOSTVIEW_MEMBER(LegacyMode),
       HOSTVIEW_MEMBER(UserDefinedLabel), HOSTVIEW_MEMBER(MetaInformation), HOSTVIEW_MEMBER(UseVssFlags),
       HOSTVIEW_MEMBER(LvmSnapshots), HOSTVIEW_MEMBER(BackupCataloging), HOSTVIEW_MEMBER(MediaEjectingRules),
       HOSTVIEW_MEMBER(CacheFSMeta), HOSTVIEW_MEMBER(FixedDriveBehaviorOnRemovable), HOSTVIEW_MEMBER(CbtMode),
       HOSTVIEW_MEMBER(PreserveTapesPosition), HOSTVIEW_MEMBER(IgnoreBadSectors), HOSTVIEW_MEMBER(ForceVssFullBackup),
       HOSTVIEW_MEMBER(IncludeMasks), HOSTVIEW_MEMBER(ArchiveSlicing), HOSTVIEW_MEMBER(InternalDeduplication),
       HOSTVIEW_MEMBER(VolumeTrackerID), HOSTVIEW_MEMBER(FullBackupIsProhibited), HOSTVIEW_MEMBER(TapeSet),
       HOSTVIEW_MEMBER(Archive3), HOSTVIEW_MEMBER(Tapes), HOSTVIEW_MEMBER(VolumeConfiguration),
       HOSTVIEW_MEMBER(MaxReadThreadCount), HOSTVIEW_MEMBER(TriggeredByPatchMgr), HOSTVIEW_MEMBER(CbtValidation),
       HOSTVIEW_MEMBER(BackupLevel), HOSTVIEW_MEMBER(Notarize)});
}

// The parameters start from the library's default (its nested configuration records are the library's to
// build); the host sets three optionals through the mirror, and reads the library-made default as holding
// nothing.
TEST(HostViewGuidRecords, BackupParametersBothWays) {
  using namespace disktest;
  ASSERT_EQ(sizeof(DiskManagement::BackupParameters), sizeof(HostBackupParameters));
  // Constant and untouched, to look at the library's defaults alone; the object that the test
  // changes is a second one below.
  const DiskManagement::BackupParameters made;
  const HostBackupParameters& fresh = AsHost<HostBackupParameters>(made);
  // The four flags lie at the start, near the start, in the middle and at the end of the record.
  // Joining them with || makes the check fail if a single one is set.
  EXPECT_FALSE(fresh.TargetArchiveUri.flag || fresh.SplitSize.flag || fresh.DualPathCredentials.flag ||
               fresh.Notarize.flag);

  DiskManagement::BackupParameters params;
  // AsHost gives a constant view, hence the cast. Writing through it is allowed because params
  // itself is not constant; the same cast on made above would not be.
  auto& host = const_cast<HostBackupParameters&>(AsHost<HostBackupParameters>(params));
  // The three members set here stand near the start, in the middle and at the very end, so a shift
  // in between would put at least one value into the wrong element of the packet.
  host.SplitSize = InitHeld(uint64_t{1024});
  host.DualPath = InitHeld(std::u16string(u"nas"));
  host.Notarize = InitHeld(true);
  using Disks = xidltest::HostProxy<DiskManagement::DiskManager>;
  Disks proxy;
  ASSERT_NE(proxy.api, nullptr);
  std::shared_ptr<DiskManagement::View> view;
  // The view is an empty pointer and the selection rules are default ones, as just the parameters
  // matter here. The library receives params itself, with the host's writes already in it.
  EXPECT_EQ(proxy.api->Backup(view, DiskManagement::ObjectSelectionRules{}, params).GetCode(), 0u);
  const std::string sent = proxy.channel->LastPacket();
  // The first part is tied to the opening tag and the last to the closing one, so these also prove
  // that nothing comes before TargetArchiveUri or after Notarize. The middle part places DualPath
  // between its two unset neighbours on the wire.
  for (const std::string& part :
       {"<params>" + Unset({"TargetArchiveUri", "LoginCredentials", "DiskWriteSpeedLimitValue",
                            "DiskWriteSpeedLimitPercent", "NetworkWriteSpeedLimitValue",
                            "NetworkWriteSpeedLimitPercent"}) + Element("SplitSize", Set("1024")),
        Element("AskOverwrite", kUnset) + Element("DualPath", Set("nas")) + Element("MediaSelectionRule", kUnset),
        Unset({"BackupLevel"}) + Element("Notarize", Set("1")) + "</params>"})
    EXPECT_NE(sent.find(part), std::string::npos) << part << "\nin " << sent;
}

}  // namespace
