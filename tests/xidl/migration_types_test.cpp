// The migration records that describe disks and virtual machines, the parameter records, the records of a
// whole virtual machine's restore and the command records: their writers and the disk readers.
#include <gtest/gtest.h>

#include <functional>

#include "core/common/text.h"
#include "family_checks.h"
#include "logged_errors.h"
#include "support/openssl_obscurer.h"
#include "enterprise/serialize/whole_containers.h"
#include "tests/enterprise/common/por/por_test_support.h"
#include "xidl/migration_commands_common.h"
#include "xidl/migration_common.h"
#include "xidl/type_checkin.h"

namespace {

using namespace MigrationManagement;
using xidltest::Packet;
using xidltest::ReadBody;
using xidltest::Traits;
using xidltest::Written;

// Wire form of an unset optional: the is_null mark alone, with no value element. A set optional
// carries is_null 0 followed by a value, as the Bus field shows further down.
const std::string kNull = "<optional_type><is_null>1</is_null></optional_type>";

// Body of a default-constructed VMDisk in the order the writer emits it. The defaults that are not
// zero or empty are Type 1 and DeleteOnTermination 1. Empty collections still write their inner
// vector or list element, so they cannot be dropped from this text.
std::string DefaultDiskWire() {
  return "<Index>0</Index><Size>0</Size><Type>1</Type><Volumes><vector></vector></Volumes><AllocationType>0"
         "</AllocationType><BusNumber>0</BusNumber><DeviceNumber>0</DeviceNumber><SectorSize>0</SectorSize>"
         "<Metadata><list></list></Metadata><Storage></Storage><IsBoot>0</IsBoot><DeleteOnTermination>1"
         "</DeleteOnTermination><StoragePolicyID></StoragePolicyID>";
}

TEST(MigrationTypes, DefaultDiskAndConfiguration) {
  // Comparing the whole packet pins field order and rules out extra fields. It also shows that the
  // outermost record writes no traits of its own, unlike the nested records below.
  EXPECT_EQ(Written([](auto& w) { WriteVMDisk(w, VMDisk{}); }), Packet(DefaultDiskWire()));
  const std::string configuration = Written([](auto& w) { WriteVMConfiguration(w, VMConfiguration{}); }, 17);
  // Packet("") has an empty body, so the offset of its closing tag is also where a body starts.
  // Equality with that offset proves the text is the first thing in the body, while a missing text
  // gives npos and fails. The same comparison is used for the other opening fields below.
  EXPECT_EQ(configuration.find("<Type>23</Type><Storage></Storage><Name></Name><Memory>" + kNull + "</Memory>"),
            Packet("").find("</XML"));
  // FlavorID travels last, after CoreThreads; the network record needs no version at 17.
  EXPECT_NE(configuration.find("<ProcessorsMax>" + kNull + "</ProcessorsMax><CoreThreads>" + kNull +
                               "</CoreThreads><FlavorID>" + kNull + "</FlavorID></XML"),
            std::string::npos);
  EXPECT_NE(configuration.find("<Network><IsTemplate>0</IsTemplate><NetworkAdapters><vector></vector>"
                               "</NetworkAdapters>" + Traits("MigrationManagement::NetworkSettings") + "</Network>"),
            std::string::npos);
  NetworkAdapter adapter;
  // The pairs are given with b first and expected with a first, so the output must follow key
  // order rather than insertion order.
  adapter.Properties = {{u"b", u"2"}, {u"a", u"1"}};
  EXPECT_EQ(Written([&](auto& w) { WriteNetworkAdapter(w, adapter); }),
            Packet("<Type>0</Type><NetworkName></NetworkName><Connected>1</Connected><Properties><map><item><first>a"
                   "</first><second>1</second></item><item><first>b</first><second>2</second></item></map>"
                   "</Properties>"));
  xidltest::ExpectTypeTraits(GetVMConfigurationTraits, "MigrationManagement::VMConfiguration");
}

// A start mode is written by name when its number has one. Mode 3 becomes IsBoot and 0 becomes
// IsAuto, while 5 has no name, so its digits are written and one enum error is logged. The write
// still completes in that case.
TEST(MigrationTypes, ServiceStartModes) {
  struct Case {
    uint32_t mode;
    const char* text;
    // Number of enum errors the write is expected to log: zero for a named mode.
    size_t logged;
  };
  for (const Case& c : {Case{3, "IsBoot", 0}, Case{0, "IsAuto", 0}, Case{5, "5", 1}}) {
    SCOPED_TRACE(c.text);
    std::string written;
    // The write runs inside the callback so that the errors it logs are counted. The text goes to
    // a variable outside the callback because it is checked afterwards.
    const size_t logged = xidltest::LoggedEnumErrors([&] {
      Service service;
      // The cast lets a number without a name reach the writer.
      service.Start = static_cast<StartMode>(c.mode);
      written = Written([&](auto& w) { WriteService(w, service); });
    });
    EXPECT_EQ(logged, c.logged);
    EXPECT_NE(written.find(std::string("<Start><StartMode>") + c.text + "</StartMode></Start>"), std::string::npos);
  }
}

TEST(MigrationTypes, DiskReaderFindsFieldsByNameAndKeepsTheRest) {
  VMDisk start;
  start.Storage = u"kept";
  // The elements are deliberately not in the writer's order: Metadata comes before Volumes and
  // Type, Value before Key, and Size before Index. A reader that depended on position would fail
  // here. Storage and DeleteOnTermination are left out, so both must keep what the start record
  // held.
  const VMDisk read = ReadBody(
      "<Metadata><list><item><Value>AQI=</Value><Key><ID>k</ID><Flags>4</Flags></Key></item></list></Metadata>"
      "<Volumes><vector><item><Size>9</Size><Index>C</Index></item></vector></Volumes><Type>7</Type>",
      start);
  EXPECT_EQ(read.Type, 7u);
  EXPECT_EQ(read.Storage, u"kept");
  // Absent from the body, so the default of true has to survive the read.
  EXPECT_TRUE(read.DeleteOnTermination);
  // ASSERT stops the test on a wrong size, because the next lines index the vector. The same holds
  // for Metadata below, where front() on an empty list would be undefined behaviour.
  ASSERT_EQ(read.Volumes.size(), 1u);
  EXPECT_EQ(read.Volumes[0].Index, u"C");
  EXPECT_EQ(read.Volumes[0].Size, 9u);
  ASSERT_EQ(read.Metadata.size(), 1u);
  EXPECT_EQ(read.Metadata.front().Key.ID, "k");
  EXPECT_EQ(read.Metadata.front().Key.Flags, 4u);
}

TEST(MigrationTypes, ParameterRecords) {
  // Body of an empty logon, followed by its traits as a nested record. The credentials fields of
  // all three parameter records below expect the same text, each under version 1 because the
  // writer stands at 17.
  const std::string logon = "<UserName></UserName><Password></Password>" + Traits("AccessManagement::Logon");
  MigrationParameters migration;
  // Despite its name, the field travels as a list of first and second pairs, not as a map element.
  migration.Map = {{u"k", u"v"}};
  // TargetVMInformation has no version attribute because the writer is already at 17, but the
  // credentials inside it switch to 1 again. After that switch the remaining fields carry on at
  // 17.
  EXPECT_EQ(Written([&](auto& w) { WriteMigrationParameters(w, migration); }, 17),
            Packet("<SourceURI></SourceURI><SourceCredentials version=\"1\">" + logon +
                   "</SourceCredentials><SourceVMType>23</SourceVMType><TargetVMInformation><Type>23</Type>"
                   "<LocationURI></LocationURI><LocationCredentials version=\"1\">" + logon +
                   "</LocationCredentials><Name></Name><Disks><vector></vector></Disks><Memory>0</Memory>" +
                   Traits("MigrationManagement::VMInformation") +
                   "</TargetVMInformation><Type>4</Type><Map><list><item><first>k</first><second>v</second></item>"
                   "</list></Map><Flags>0</Flags><AffectedServices><list></list></AffectedServices>"));
  // The braces fill only the first member, Volumes, with one entry. The other fields show their
  // defaults, such as 23 for TargetVMType.
  EXPECT_EQ(Written([](auto& w) { WriteBackupParameters(w, BackupParameters{{u"C:"}}); }, 17),
            Packet("<Volumes><vector><item>C:</item></vector></Volumes><TargetVMType>23</TargetVMType><TargetURI>"
                   "</TargetURI><TargetCredentials version=\"1\">" + logon +
                   "</TargetCredentials><TargetName></TargetName><Flags>0</Flags>"));
  // The archive password never travels in plain text and is marked obscured; the other fields carry no trait.
  SourceImage image{u"slice", {}, u"arch\u00EFve"};
  // The expected password is made by obscuring the same text a second time, so the exact
  // comparison holds only while equal input gives equal output. The non-ASCII letter also
  // exercises the conversion to UTF-8. The trait sits inside the element, after the text.
  EXPECT_EQ(Written([&](auto& w) { WriteSourceImage(w, image); }, 17),
            Packet("<SliceUri>slice</SliceUri><LocationCredentials version=\"1\">" + logon +
                   "</LocationCredentials><ArchivePassword>" +
                   Common::ToUtf8(test::OpenSslObscure(u"arch\u00EFve").c_str()) +
                   "<traits><trait  name=\"Obscured\" type=\"NilValue\"></trait></traits></ArchivePassword>"));
}

// A null shared pointer writes mark 0 and no ptr_value. A set one writes mark 1 and then the
// object in ptr_value, as the backup record below shows.
const std::string kNullView = "<shared_ptr><raw_ptr><ptr_mark>0</ptr_mark></raw_ptr></shared_ptr>";

// Body of a default disk configuration, used both as a whole packet and as a vector item, where
// the traits are appended. DeleteOnTermination is 0 here but 1 in the default VMDisk, so the two
// texts are not interchangeable.
std::string DefaultDiskConfigurationWire() {
  return "<ID></ID><Storage></Storage><Provisioning>1</Provisioning><Interface>0</Interface><Capacity>0</Capacity>"
         "<DeleteOnTermination>0</DeleteOnTermination><StoragePolicyID></StoragePolicyID><Metadata><list></list>"
         "</Metadata><Bus>" + kNull + "</Bus><Target>" + kNull + "</Target>";
}

// Gives the version attribute with its leading space, or nothing when no switch is expected, so it
// can follow a tag name directly. For example, "<Options" plus a switched "54" plus ">" reads
// <Options version="54">, and unswitched it reads <Options>.
std::string VersionAttribute(bool switched, const char* version) {
  return switched ? std::string(" version=\"") + version + "\"" : std::string();
}

TEST(MigrationTypes, RestoreRecordsDefaults) {
  EXPECT_EQ(Written([](auto& w) { WriteVMDiskConfiguration(w, VMDiskConfiguration{}); }),
            Packet(DefaultDiskConfigurationWire()));
  EXPECT_EQ(Written([](auto& w) { WriteVmTargetLocation(w, VmTargetLocation{}); }),
            Packet("<Type>0</Type><ServerID></ServerID><PoolID>" + kNull + "</PoolID><Storage></Storage><Uri></Uri>"
                   "<DiskRecoveryConfigurations><vector></vector></DiskRecoveryConfigurations><Datacenter>"
                   "</Datacenter><ProjectID>" + kNull + "</ProjectID>"));
  // Written at 17 so that Network needs no version attribute. In the restore test below the same
  // record is written at 1, and there Network does carry one.
  EXPECT_EQ(Written([](auto& w) { WriteHardwareConfiguration(w, HardwareConfiguration{}); }, 17),
            Packet("<Memory>" + kNull + "</Memory><Processors>" + kNull + "</Processors><ProcessorCores>" + kNull +
                   "</ProcessorCores><Network><IsTemplate>0</IsTemplate><NetworkAdapters><vector></vector>"
                   "</NetworkAdapters>" + Traits("MigrationManagement::NetworkSettings") + "</Network><Version>"
                   "</Version><FlavorID>" + kNull + "</FlavorID><ProcessorsMax>" + kNull + "</ProcessorsMax>"
                   "<CoreThreads>" + kNull + "</CoreThreads>"));
  // The braced list needs one common element type, so the accessors must all share a signature.
  // The names may differ in length because std::pair deduces a const char* from each literal.
  for (const auto& [accessor, name] :
       {std::pair{&GetVMDiskConfigurationTraits, "MigrationManagement::VMDiskConfiguration"},
        std::pair{&GetVmTargetLocationTraits, "MigrationManagement::VmTargetLocation"},
        std::pair{&GetHardwareConfigurationTraits, "MigrationManagement::HardwareConfiguration"},
        std::pair{&GetRestoreEntireVmParametersTraits, "MigrationManagement::RestoreEntireVmParameters"}}) {
    xidltest::ExpectTypeTraits(accessor, name);
  }
}

// Each nested record switches the writer to its own module's version only when the writer is elsewhere;
// inside a record of version 1 the disk metadata items switch to 17 again.
TEST(MigrationTypes, WholeMachineRestoreSwitchesVersionsPerField) {
  RestoreEntireVmParameters params;
  VMDiskConfiguration disk;
  disk.Metadata.push_back(VMDiskMetadata{{"k", 1}, {}});
  disk.Bus.Set(3);
  params.Destination.DiskRecoveryConfigurations = {disk};
  params.StorageCredentials.Set(Common::Credentials{u"admin", u"pw"});
  // The three starting versions cover both outcomes for each switched field. At 1 only
  // SourceArchive and Options are marked, at 54 only Destination, the credentials and Hardware,
  // and at 17 all five are, since none of them belongs to 17.
  for (uint64_t version : {uint64_t{1}, uint64_t{17}, uint64_t{54}}) {
    SCOPED_TRACE(version);
    const std::string written = Written([&](auto& w) { WriteRestoreEntireVmParameters(w, params); }, version);
    EXPECT_EQ(written.find("<SourceArchive" + VersionAttribute(version != 54, "54") + "><ID>0</ID>"),
              Packet("").find("</XML"));
    // This also proves that the version is restored after a nested record. Starting at 1,
    // SourceArchive moves the writer to 54, yet Destination must appear without an attribute,
    // which requires the writer to be back at 1.
    EXPECT_NE(written.find("</SourceArchive><Type>0</Type><Flags>0</Flags><Destination" +
                           VersionAttribute(version != 1, "1") + "><Type>0</Type>"),
              std::string::npos);
    // Inside the destination the writer is at 1: the configurations need no switch, their metadata does.
    EXPECT_NE(written.find("<DiskRecoveryConfigurations><vector><item><ID></ID>"), std::string::npos);
    EXPECT_NE(written.find("<Metadata><list><item version=\"17\"><Key><ID>k</ID><Flags>1</Flags>"),
              std::string::npos);
    // A plain number inside an optional carries neither version nor traits, in contrast to the
    // credentials record checked next.
    EXPECT_NE(written.find("<Bus><optional_type><is_null>0</is_null><value>3</value></optional_type></Bus>"),
              std::string::npos);
    // For an optional record the version attribute belongs to the value element, not to
    // StorageCredentials itself. Hardware follows directly and makes its own switch from the
    // starting version.
    EXPECT_NE(written.find("<StorageCredentials><optional_type><is_null>0</is_null><value" +
                           VersionAttribute(version != 1, "1") + "><UserName>admin</UserName><Password>pw"
                           "</Password>" + Traits("Common::Credentials") + "</value></optional_type>"
                           "</StorageCredentials><Hardware" + VersionAttribute(version != 1, "1") + ">"),
              std::string::npos);
    // Expected in all three runs, even the one that starts at 17, because Hardware has already
    // moved the writer to 1 when Network is reached.
    EXPECT_NE(written.find("<Network version=\"17\">"), std::string::npos);
    EXPECT_NE(written.find("<Options" + VersionAttribute(version != 54, "54") + ">"), std::string::npos);
  }
}

TEST(MigrationTypes, VirtualMachineParameterRecords) {
  VMRestoreParameters restore;
  restore.Flags = 7;
  // One default configuration is enough to show the item's version attribute and its traits.
  restore.DiskRecoveryConfigurations.resize(1);
  const std::string restoreWire = Written([&](auto& w) { WriteVMRestoreParameters(w, restore); }, 17);
  EXPECT_EQ(restoreWire.find("<VM><Type>23</Type>"), Packet("").find("</XML"));
  // The configurations switch a writer at 17 to 1; a null view is its mark alone.
  EXPECT_NE(restoreWire.find(Traits("MigrationManagement::VMConfiguration") + "</VM><DMView>" + kNullView +
                             "</DMView><Flags>7</Flags><DiskRecoveryConfigurations><vector><item version=\"1\">" +
                             DefaultDiskConfigurationWire() + Traits("MigrationManagement::VMDiskConfiguration") +
                             "</item></vector></DiskRecoveryConfigurations></XML"),
            std::string::npos);

  ConvertArchiveParameters convert;
  convert.DisksLayoutHints = {{5, u"ds"}};
  const std::string convertWire = Written([&](auto& w) { WriteConvertArchiveParameters(w, convert); }, 17);
  // The archive belongs to version 54, so it is marked, while the VM that follows has no attribute
  // because the writer has returned to 17.
  EXPECT_EQ(convertWire.find("<SourceArchive version=\"54\"><ID>0</ID>"), Packet("").find("</XML"));
  EXPECT_NE(convertWire.find("</SourceArchive><VM><Type>23</Type>"), std::string::npos);
  // The layout hint item has traits but no version attribute, so it is written at 17 like its
  // parent. Ending the expected text with the closing tag proves that DisksLayoutHints is the last
  // field.
  EXPECT_NE(convertWire.find("</VM><Flags>0</Flags><StorageCredentials>" + kNull + "</StorageCredentials>"
                             "<DisksLayoutHints><vector><item><Size>5</Size><Storage>ds</Storage>" +
                             Traits("MigrationManagement::DiskLayoutHint") + "</item></vector></DisksLayoutHints>"
                             "</XML"),
            std::string::npos);
  // Reuses the record with the optional now set. The logon is a version 1 record, so the value
  // element is marked under a writer at 17.
  convert.StorageCredentials.Set(AccessManagement::Logon{u"u", u"p"});
  EXPECT_NE(Written([&](auto& w) { WriteConvertArchiveParameters(w, convert); }, 17)
                .find("<StorageCredentials><optional_type><is_null>0</is_null><value version=\"1\"><UserName>u"
                      "</UserName><Password>p</Password>" + Traits("AccessManagement::Logon") + "</value>"),
            std::string::npos);

  VMBackupParameters backup;
  backup.Uri = u"vm://a";
  // A non-null view makes the pointer write mark 1 and its object. The version attribute then goes
  // on ptr_value, since the view is written at 54.
  backup.DMView = std::make_shared<DiskManagement::View>();
  backup.DMView->ID = 9;
  const std::string backupWire = Written([&](auto& w) { WriteVMBackupParameters(w, backup); }, 17);
  EXPECT_EQ(backupWire.find("<Uri>vm://a</Uri><DMView><shared_ptr><raw_ptr><ptr_mark>1</ptr_mark><ptr_value "
                            "version=\"54\"><Script></Script>"),
            Packet("").find("</XML"));
  // ID is not the view's first field, so it is searched for on its own, with a value that differs
  // from the defaults.
  EXPECT_NE(backupWire.find("<ID>9</ID>"), std::string::npos);
  EXPECT_NE(backupWire.find("</DMView><SelectionRules version=\"54\"><Objects><list></list></Objects>"),
            std::string::npos);
  // The rules and the parameters each carry version 54, so the writer must return to 17 between
  // them. Otherwise the second attribute would be absent.
  EXPECT_NE(backupWire.find(Traits("DiskManagement::ObjectSelectionRules") +
                            "</SelectionRules><Parameters version=\"54\"><TargetArchiveUri><checked_type>"),
            std::string::npos);
  EXPECT_NE(backupWire.find(Traits("DiskManagement::BackupParameters") + "</Parameters></XML"), std::string::npos);
}

// The command records: nested migration records under 17, optional command records under 1.
TEST(MigrationCommands, BackupParamsVersionsAndOptionals) {
  using namespace MigrationManagement::Commands;
  // Starting at 1, Backup is the only field here that switches. The unset optionals write just
  // their null marks and end the packet.
  const std::string defaults = Written([](auto& w) { WriteBackupParams(w, BackupParams{}); }, 1);
  EXPECT_EQ(defaults.find("<Backup version=\"17\"><Uri></Uri><DMView>" + kNullView), Packet("").find("</XML"));
  EXPECT_NE(defaults.find(Traits("MigrationManagement::VMBackupParameters") + "</Backup><Meta>" + kNull +
                          "</Meta><SnapshotData>" + kNull + "</SnapshotData></XML"),
            std::string::npos);

  BackupParams both;
  both.Meta.Set(CustomMetadata{u"vm1"});
  CustomSnapshotData snapshot;
  snapshot.Source.SliceUri = u"slice";
  // One default disk is enough to make the version switch inside the snapshot data visible.
  snapshot.TargetDisks.resize(1);
  both.SnapshotData.Set(snapshot);
  // The two versions mirror each other. At 1 Backup is marked and the optional values are not; at
  // 17 the values are marked and Backup is not.
  for (uint64_t version : {uint64_t{1}, uint64_t{17}}) {
    SCOPED_TRACE(version);
    const std::string written = Written([&](auto& w) { WriteBackupParams(w, both); }, version);
    EXPECT_EQ(written.find("<Backup" + VersionAttribute(version != 17, "17") + "><Uri>"), Packet("").find("</XML"));
    // Source shows version 17 in both runs, because the snapshot data around it is written at 1
    // whatever the starting version was.
    EXPECT_NE(written.find("<Meta><optional_type><is_null>0</is_null><value" + VersionAttribute(version != 1, "1") +
                           "><VMName>vm1</VMName>" + Traits("MigrationManagement::Commands::CustomMetadata") +
                           "</value></optional_type></Meta><SnapshotData><optional_type><is_null>0</is_null><value" +
                           VersionAttribute(version != 1, "1") + "><Source version=\"17\"><SliceUri>slice"),
              std::string::npos);
    // Inside the snapshot data the writer is at 1, so each disk switches to 17.
    EXPECT_NE(written.find("</Source><TargetDisks><vector><item version=\"17\"><ID>0</ID>"), std::string::npos);
    EXPECT_NE(written.find(Traits("MigrationManagement::VirtualDisk") + "</item></vector></TargetDisks>" +
                           Traits("MigrationManagement::Commands::CustomSnapshotData") +
                           "</value></optional_type></SnapshotData></XML"),
              std::string::npos);
  }
  xidltest::ExpectTypeTraits(GetBackupParamsTraits, "MigrationManagement::Commands::BackupParams");
}

TEST(MigrationCommands, OneRecordEachAndTheBootabilityFix) {
  using namespace MigrationManagement::Commands;
  const std::string convert = Written([](auto& w) { WriteConvertParams(w, ConvertParams{}); }, 1);
  // Two switches in a row: the command is at 1, its Convert record at 17 and the archive inside
  // that at 54.
  EXPECT_EQ(convert.find("<Convert version=\"17\"><SourceArchive version=\"54\">"), Packet("").find("</XML"));
  EXPECT_NE(convert.find(Traits("MigrationManagement::ConvertArchiveParameters") + "</Convert></XML"),
            std::string::npos);
  const std::string restore = Written([](auto& w) { WriteRestoreParams(w, RestoreParams{}); }, 1);
  EXPECT_EQ(restore.find("<Restore version=\"17\"><VM><Type>23</Type>"), Packet("").find("</XML"));
  EXPECT_NE(restore.find(Traits("MigrationManagement::VMRestoreParameters") + "</Restore></XML"), std::string::npos);

  const std::string fix = Written([](auto& w) { WriteFixBootabilityParams(w, FixBootabilityParams{}); }, 1);
  EXPECT_EQ(fix.find("<VM version=\"17\"><Type>23</Type>"), Packet("").find("</XML"));
  // The remaining fields belong to the command itself and follow the machine's traits without any
  // version attribute.
  EXPECT_NE(fix.find(Traits("MigrationManagement::VMConfiguration") + "</VM><SourceType>23</SourceType>"
                     "<ApplyDriversOnly>0</ApplyDriversOnly><FileOperations><vector></vector></FileOperations>"
                     "<DisableAgent>0</DisableAgent></XML"),
            std::string::npos);
  FixBootabilityParams params;
  // The number must come out as 65535. Written as a signed 16-bit value it would read -1.
  params.SourceType = 65535;
  // The file operation is a version 54 record, so its item is marked under a writer at 1. Its
  // action is written by name inside an element of the enum type, like the start modes above.
  params.FileOperations.push_back(DiskManagement::FileOperation{u"boot.ini", DiskManagement::FileDelete, {}});
  const std::string written = Written([&](auto& w) { WriteFixBootabilityParams(w, params); }, 1);
  EXPECT_NE(written.find("<SourceType>65535</SourceType>"), std::string::npos);
  EXPECT_NE(written.find("<FileOperations><vector><item version=\"54\"><Filename>boot.ini</Filename><Action>"
                         "<FileOperationType>FileDelete</FileOperationType></Action>"),
            std::string::npos);
}

// A serializer that takes whole containers gets the disks as one hand-over, items without version or traits.
TEST(MigrationCommands, SnapshotDisksGoWholeToAContainerAwareWriter) {
  using namespace MigrationManagement::Commands;
  CustomSnapshotData snapshot;
  snapshot.TargetDisks.resize(2);
  // Giving the second disk another ID makes the two items distinguishable, so their order can be
  // checked.
  snapshot.TargetDisks[1].ID = 1;
  serialize_test::WholeContainers whole;
  whole.SetVersion(1);
  WriteCustomSnapshotData(whole, snapshot);
  // The hand-over must leave the writer at the version it started with, or fields written after it
  // would be marked wrongly.
  EXPECT_EQ(whole.GetVersion(), 1u);
  std::vector<uint8_t> bytes;
  whole.inner.GetData(bytes);
  const std::string packet(bytes.begin(), bytes.end());
  // The call log proves that the container route was taken; the packet checks below then cover
  // what it wrote.
  EXPECT_NE(whole.calls.end(), std::find(whole.calls.begin(), whole.calls.end(), "container:TargetDisks"));
  EXPECT_NE(packet.find("<whole><item><ID>0</ID>"), std::string::npos) << packet;
  EXPECT_NE(packet.find("</item><item><ID>1</ID>"), std::string::npos) << packet;
  // The element-wise route in the earlier test writes these traits after each disk, so finding
  // them here would mean the items were written as separate records.
  EXPECT_EQ(packet.find(Traits("MigrationManagement::VirtualDisk")), std::string::npos) << packet;
}

// The factories' units: the disk backup parameters inside a backup command keep their nested defaults and
// only "is_init" false for each unset member; a machine configuration has Type 23 and null optionals.
TEST(MigrationCommands, FactoriesHoldTheNestedDefaults) {
  // The second template argument is the version, and it reappears as Version=1 at the end of the
  // description checked below.
  const std::string backup =
      portest::Describe(*Xidl::TypeFactory<MigrationManagement::Commands::BackupParams, 1>());
  EXPECT_NE(backup.find("Tapes:(Devices:[]{IsContainer='vector',},Multiplexing:nil{IsOptional='optional_type',"
                        "is_null=1,},Multistreaming:nil{IsOptional='optional_type',is_null=1,},OverwriteDataOnTape:0,"
                        "PreserveTapesPosition:1,TapeSet:'',)"),
            std::string::npos)
      << backup;
  // The whole group is compared because its defaults are mixed: multi-volume snapshots and the
  // shadow service are on, UseVssFlags is 16 and the rest are 0.
  EXPECT_NE(backup.find("VolumeConfiguration:(ForceDisableImplicitExclusions:0,ForceVssFullBackup:0,"
                        "UseAllVssWritersExceptDisabled:0,UseMultiVolumeSnapshot:1,UseNativeVssProvider:0,"
                        "UseVolumeShadowService:1,UseVssFlags:16,)"),
            std::string::npos)
      << backup;
  EXPECT_NE(backup.find("Meta:nil{IsOptional='optional_type',is_null=1,},SnapshotData:nil{IsOptional="
                        "'optional_type',is_null=1,},){Is='MigrationManagement::Commands::BackupParams',Version=1,}"),
            std::string::npos)
      << backup;
  // Counts occurrences by searching again one character after each hit, so overlapping matches
  // would count too: "aa" occurs twice in "aaa".
  const auto count = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  // Guards the next check, which would also pass with both counts at zero if the nested parameters
  // were missing.
  EXPECT_GT(count(backup, "'checked_type'"), 60u);
  // Each mention of checked_type must be part of an unset mark. A member that was set would add to
  // the first count but not to the second.
  EXPECT_EQ(count(backup, "'checked_type'"), count(backup, "IsOptional='checked_type',is_init=0,}"));

  const std::string configuration = portest::Describe(*Xidl::TypeFactory<VMConfiguration, 17>());
  EXPECT_NE(configuration.find(",Type:23,"), std::string::npos) << configuration;
  // The number is exact, so adding or removing an optional field of VMConfiguration or of a record
  // nested in it means updating it. The next line rules out optionals that hold a value.
  EXPECT_EQ(count(configuration, "IsOptional='optional_type',is_null=1,}"), 10u) << configuration;
  EXPECT_EQ(count(configuration, "is_null=0"), 0u) << configuration;
}

}  // namespace
